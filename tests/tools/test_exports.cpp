// The library shows exactly the names of the export table, and the ordinal
// table answers the ordinal-only entries.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <fstream>
#include <set>
#include <stdio.h>
#include <string>
#include "platform/module.h"

namespace {

std::set<std::string> read_lines(FILE* f)
{
    std::set<std::string> out;
    char buf[512];
    while (fgets(buf, sizeof buf, f)) {
        std::string s(buf);
        while (!s.empty() && (s.back() == '\n' || s.back() == '\r'))
            s.pop_back();
        if (!s.empty())
            out.insert(s);
    }
    return out;
}

} // namespace

TEST(Exports, DynamicSymbolsAreExactlyTheTable)
{
    std::string cmd = std::string("nm -D --defined-only ") + TARNRUN_LIBRARY + " | awk '{print $3}' | grep -v '^TARNRUN' ";
    FILE* p = popen(cmd.c_str(), "r");
    ASSERT_NE(p, nullptr);
    auto visible = read_lines(p);
    pclose(p);
    FILE* f = fopen(TARNRUN_GENERATED_DIR "/exported_names.txt", "r");
    ASSERT_NE(f, nullptr);
    auto listed = read_lines(f);
    fclose(f);
    EXPECT_EQ(visible, listed);
}

TEST(Exports, OrdinalOnlyEntriesAreReachedByOrdinal)
{
    void* lib = dlopen(TARNRUN_LIBRARY, RTLD_NOW);
    ASSERT_NE(lib, nullptr) << dlerror();
    EXPECT_EQ(dlsym(lib, "os_cond_init"), nullptr);
    EXPECT_NE(plat_module_symbol_by_ordinal(lib, 832), nullptr);
    EXPECT_NE(plat_module_symbol_by_ordinal(lib, 911), nullptr);
    for (uint32_t ordinal : {951u, 2011u, 2018u, 2019u})   // the x87 store and the "$COBDIR" lookups
        EXPECT_NE(plat_module_symbol_by_ordinal(lib, ordinal), nullptr) << ordinal;
    EXPECT_EQ(dlsym(lib, "rt_cobdir_open"), nullptr);
    EXPECT_EQ(plat_module_symbol_by_ordinal(lib, 1), nullptr);
    EXPECT_NE(dlsym(lib, "cobthreadtidydll"), nullptr);
    dlclose(lib);
}

TEST(Exports, AnAliasRowIsASecondNameOfItsTarget)
{
    void* lib = dlopen(TARNRUN_LIBRARY, RTLD_NOW);
    ASSERT_NE(lib, nullptr) << dlerror();
    void* target = dlsym(lib, "_kQginitdat_dll");
    EXPECT_NE(target, nullptr);
    EXPECT_EQ(dlsym(lib, "_kQginitdat"), target);
    dlclose(lib);
}
