// Directory-list searches: a given ";" list or "PATH" as a ":" list, only
// programs counted, no current directory added, bounded by the buffer.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>
#include <string>
#include "os/executable_search.h"
#include "platform/environment.h"
#include "../support/temp_directory.h"

namespace {

// Sets one environment variable for a scope, putting back what was there.
struct env_scope {
    std::string name, old;
    bool had;
    env_scope(const char* n, const char* value) : name(n)
    {
        const char* v = getenv(n);
        had = v != nullptr;
        if (v)
            old = v;
        if (value)
            plat_env_set(n, value);
        else
            plat_env_unset(n);
    }
    ~env_scope()
    {
        if (had)
            plat_env_set(name.c_str(), old.c_str());
        else
            plat_env_unset(name.c_str());
    }
};

// a/prog: text with the execute bit; b/prog: ELF without it; c/prog: a
// directory; d/prog: a script; e/prog: ELF; f/data: a plain file.
struct search_tree {
    temp_directory dir;
    search_tree()
    {
        for (const char* d : {"a", "b", "c", "c/prog", "d", "e", "f"})
            mkdir(dir.at(d).c_str(), 0755);
        put("a/prog", "echo\n", 0755);
        put("b/prog", "\x7f" "ELF", 0644);
        put("d/prog", "#!/bin/sh\n", 0755);
        put("e/prog", "\x7f" "ELF", 0755);
        put("f/data", "x", 0644);
    }
    void put(const char* name, const std::string& bytes, mode_t mode)
    {
        dir.file(name, bytes);
        chmod(dir.at(name).c_str(), mode);
    }
    std::string at(const char* name) const { return dir.at(name); }
};

std::string found_by(const char* name, const char* list, char separator, os_find_kind kind, uint32_t size = 512)
{
    char buffer[512];
    int r = os_path_list_find(name, list, separator, kind, buffer, size);
    return r ? std::string(buffer) : std::string("-");
}

}   // namespace

TEST(DirectoryListSearch, TheFirstCandidateOfTheKindAlongTheListIsFound)
{
    search_tree t;
    const std::string a = t.at("a"), b = t.at("b"), c = t.at("c"), d = t.at("d"), e = t.at("e"), f = t.at("f");
    struct Case {
        std::string list;
        std::string name;
        char separator;
        os_find_kind kind;
        std::string found;   // "-": not found
    } cases[] = {
        // Not a program: no magic, no execute bit, a directory.
        {a + ";" + b + ";" + c + ";" + d, "prog", ';', os_find_program, d + "/prog"},
        {";;" + e + "/;" + d, "prog", ';', os_find_program, e + "/prog"},
        {a + ";" + b + ";" + c, "prog", ';', os_find_program, "-"},
        {a + ":" + e, "prog", ':', os_find_program, e + "/prog"},
        // A ":" list is one element when ";" separates.
        {a + ":" + e, "prog", ';', os_find_program, "-"},
        // Plain files: any regular file, directories passed over.
        {c + ";" + b + ";" + a, "prog", ';', os_find_plain_file, b + "/prog"},
        {f, "data", ';', os_find_plain_file, f + "/data"},
        {f, "data", ';', os_find_program, "-"},
        // No extension is added.
        {e, "prog.exe", ';', os_find_program, "-"},
        // A name with a directory part inside a listed directory.
        {t.dir.path, "e/prog", ';', os_find_program, e + "/prog"},
        // An absolute name is taken as it is, whatever the list.
        {a, e + "/prog", ';', os_find_program, e + "/prog"},
        {e, a + "/prog", ';', os_find_program, "-"},
        {";;", "prog", ';', os_find_program, "-"},
        {"", "prog", ';', os_find_program, "-"},
        {e, "", ';', os_find_program, "-"},
    };
    for (const Case& k : cases)
        EXPECT_EQ(found_by(k.name.c_str(), k.list.c_str(), k.separator, k.kind), k.found) << k.list << " " << k.name;
}

TEST(DirectoryListSearch, APathThatDoesNotFitCountsAsNotThere)
{
    search_tree t;
    std::string full = t.at("e") + "/prog";
    std::string list = t.at("e");
    uint32_t exact = uint32_t(full.size() + 1);
    EXPECT_EQ(found_by("prog", list.c_str(), ';', os_find_program, exact), full);
    EXPECT_EQ(found_by("prog", list.c_str(), ';', os_find_program, exact - 1), "-");
    // A later directory whose path fits is still tried.
    std::string both = t.at("e") + ";" + t.at("d");
    char small[512];
    std::string d_full = t.at("d") + "/prog";
    ASSERT_EQ(d_full.size(), full.size());   // same length: neither fits
    EXPECT_EQ(os_path_list_find("prog", both.c_str(), ';', os_find_program, small, exact - 1), 0);
    EXPECT_EQ(small[0], '\0');
    EXPECT_EQ(os_path_list_find("prog", both.c_str(), ';', os_find_program, small, 0), 0);
}

namespace {
std::string checked_path;
int check_answer = 0;
int record_check(const char* path)
{
    checked_path = path;
    return check_answer;
}
}   // namespace

TEST(DirectoryListSearch, DeviceSearchWalksTheGivenListOrPathAndAnswersTheCheck)
{
    search_tree t;
    const std::string a = t.at("a"), d = t.at("d"), e = t.at("e");
    char cwd[4096];
    ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
    // The current directory holds a program that no list names.
    ASSERT_EQ(chdir(e.c_str()), 0);
    struct Case {
        std::string path_value;   // "=": "PATH" unset
        std::string search;       // "=": no search path given
        std::string found;        // "-": not found
    } cases[] = {
        {a + ":" + d, "=", d + "/prog"},
        // The given list wins over "PATH", and is split at ";".
        {a + ":" + d, a + ";" + e, e + "/prog"},
        {"", a + ";" + d, d + "/prog"},
        // Empty elements and an unset "PATH" never mean the current directory.
        {"::" + a + ":", "=", "-"},
        {"", "=", "-"},
        {"=", "=", "-"},
        {a + ";" + d, "=", "-"},
        {a + ":" + d, "", "-"},
    };
    for (const Case& c : cases) {
        const std::string& value = c.path_value;
        env_scope path("PATH", value == "=" ? nullptr : value.c_str());
        char buffer[512];
        const char* search = c.search == "=" ? nullptr : c.search.c_str();
        int r = os_dev_find_in_path("prog", search, buffer, sizeof buffer, nullptr);
        EXPECT_EQ(r ? std::string(buffer) : std::string("-"), c.found) << value << " / " << c.search;
    }
    ASSERT_EQ(chdir(cwd), 0);

    // With a check routine its answer is the answer, for the found path;
    // it is not called when nothing is found.
    char buffer[512];
    for (int answer : {0, 1, 7}) {
        check_answer = answer;
        checked_path.clear();
        EXPECT_EQ(os_dev_find_in_path("prog", (a + ";" + d).c_str(), buffer, sizeof buffer, record_check), answer);
        EXPECT_EQ(checked_path, d + "/prog");
    }
    checked_path.clear();
    EXPECT_EQ(os_dev_find_in_path("prog", a.c_str(), buffer, sizeof buffer, record_check), 0);
    EXPECT_EQ(checked_path, "");
}
