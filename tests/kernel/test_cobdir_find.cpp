// The "COBDIR" search: empty elements skipped, directories passed over,
// the first plain file's path answered.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <filesystem>
#include <fstream>
#include <string>
#include "kernel/cobdir_find.h"
#include "memory/memory.h"
#include "platform/environment.h"

namespace fs = std::filesystem;

TEST(CobdirFind, TheFirstPlainFileAlongTheListIsFound)
{
    // mkdtemp replaces the X characters in place, so this has to be a writable array, and root is
    // copied from it only afterwards.
    char templ[] = "/tmp/tarnrun-cobdir-XXXXXX";
    ASSERT_NE(mkdtemp(templ), nullptr);
    const std::string root = templ;
    fs::create_directories(root + "/a/target.cfg");   // a directory of that name does not count
    fs::create_directories(root + "/b");
    fs::create_directories(root + "/c");
    std::ofstream(root + "/b/target.cfg") << "b";
    std::ofstream(root + "/c/target.cfg") << "c";

    // The text is copied because changing the variable can invalidate the pointer from getenv.
    // Later on, old only tells whether there was a value to put back.
    std::string saved;
    const char* old = getenv("COBDIR");
    if (old)
        saved = old;
    // In the first list the empty elements are skipped, "/a" holds only a directory of that name,
    // and "/b/" answers before "/c". Its trailing slash is not doubled in the path.
    struct Case {
        std::string list;
        std::string found;   // empty: null
    } cases[] = {
        {";;" + root + "/a;;" + root + "/b/;" + root + "/c", root + "/b/target.cfg"},
        {root + "/c;" + root + "/b", root + "/c/target.cfg"},
        {root + "/a", ""},
        {";;", ""},
    };
    for (const Case& c : cases) {
        plat_env_set("COBDIR", c.list.c_str());
        char* path = rt_cobdir_find_file("target.cfg");
        EXPECT_EQ(path ? std::string(path) : std::string(), c.found) << c.list;
        if (path)
            mem_free_core(path, nullptr, 0);
    }
    plat_env_unset("COBDIR");
    // An unset variable is a different case from ";;", which is set but has no usable element.
    EXPECT_EQ(rt_cobdir_find_file("target.cfg"), nullptr);
    if (old)
        plat_env_set("COBDIR", saved.c_str());
    fs::remove_all(root);
}
