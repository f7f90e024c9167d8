// Module loading: the qualified names of support modules, loads and the
// failure record of a library that exists but does not load, the blocked
// names, ordinals, the module of an address, and the export listing of a
// library file, whole and damaged.
#include <gtest/gtest.h>
#include <limits.h>
#include <fstream>
#include <stdlib.h>
#include <string.h>
#include <set>
#include <string>
#include "os/export_listing.h"
#include "os/library_attach.h"
#include "os/module_loading.h"
#include "support/temp_directory.h"

namespace {

struct directory_scope {
    char* saved = os_module_directory_ptr;
    explicit directory_scope(char* dir) { os_module_directory_ptr = dir; }
    ~directory_scope() { os_module_directory_ptr = saved; }
};

TEST(ModuleQualify, JoinsTheRunTimeDirectoryWithTheBaseName)
{
    char dir[] = "/opt/rt/";
    directory_scope scope(dir);
    const struct {
        const char* name;
        const char* qualified;
    } rows[] = {
        {"xmlmod", "/opt/rt/xmlmod.so"},
        {"x.lib", "/opt/rt/x.lib"},
        {"a/b/x", "/opt/rt/x.so"},
        {"a\\b\\x.so", "/opt/rt/x.so"},
        {"C:mod", "/opt/rt/mod.so"},
    };
    for (const auto& row : rows) {
        const char* q = os_module_qualify(row.name);
        ASSERT_NE(q, nullptr) << row.name;
        EXPECT_STREQ(q, row.qualified) << row.name;
    }
    std::string long_name(600, 'm');
    const char* q = os_module_qualify(long_name.c_str());
    ASSERT_NE(q, nullptr);
    EXPECT_EQ(std::string(q), "/opt/rt/" + long_name + ".so");
}

TEST(ModuleQualify, AnUnknownDirectoryIsRefused)
{
    directory_scope scope(nullptr);
    EXPECT_EQ(os_module_qualify("xmlmod"), nullptr);
    char empty[] = "";
    directory_scope scope2(empty);
    EXPECT_EQ(os_module_qualify("xmlmod"), nullptr);
}

struct loaded_fixture {
    void* module = nullptr;
    loaded_fixture() { os_load_module(TARNRUN_MODULE_EXPORTS, &module, nullptr); }
    ~loaded_fixture() { os_free_module(module); }
};

TEST(ModuleLoad, BindsNamesAndOrdinalsButNotBlockedNamesOfForeignModules)
{
    loaded_fixture f;
    ASSERT_NE(f.module, nullptr);
    auto add = reinterpret_cast<int (*)(int, int)>(os_get_proc_address(f.module, "fixture_add"));
    ASSERT_NE(add, nullptr);
    EXPECT_EQ(add(2, 3), 5);
    EXPECT_EQ(os_get_proc_address(f.module, "fixture_hidden"), nullptr);
    for (const char* blocked : {"system", "SYSTEM", "DllOleLoadClasses", "DLLOLELOADCLASSES"})
        EXPECT_EQ(os_get_proc_address(f.module, blocked), nullptr) << blocked;
    EXPECT_NE(os_get_proc_address(os_own_module(), "system"), nullptr);

    EXPECT_EQ(os_get_proc_by_ordinal(f.module, 5), reinterpret_cast<void*>(add));
    EXPECT_EQ(os_get_proc_by_ordinal(f.module, 1), os_get_proc_address(f.module, "fixture_twice"));
    EXPECT_EQ(os_get_proc_by_ordinal(f.module, 3), nullptr);
    void* plain = nullptr;
    ASSERT_EQ(os_load_module(TARNRUN_MODULE_NEEDS_DEPENDENCY, &plain, nullptr), 0);
}

TEST(ModuleLoad, ALibraryWithAMissingDependencyGives174)
{
    os_load_report report{};
    void* module = &report;
    EXPECT_EQ(os_load_module(TARNRUN_MODULE_NEEDS_DEPENDENCY, &module, &report), 0);
    EXPECT_EQ(module, nullptr);
    EXPECT_EQ(report.status, 2u);
    EXPECT_EQ(report.error, 174u);
    EXPECT_STREQ(report.name, TARNRUN_MODULE_NEEDS_DEPENDENCY);

    // A file that is no library is the same fault; a missing file records nothing.
    temp_directory dir;
    std::string text = dir.file("text.so", "not a library");
    os_load_report bad{};
    EXPECT_EQ(os_load_module(text.c_str(), &module, &bad), 0);
    EXPECT_EQ(bad.error, 174u);
    for (std::string missing : {dir.at("absent.so"), std::string("tarnrun_no_such_module.so")}) {
        os_load_report none{};
        EXPECT_EQ(os_load_module(missing.c_str(), &module, &none), 0) << missing;
        EXPECT_EQ(none.status, 0u) << missing;
        EXPECT_EQ(none.error, 0u) << missing;
    }
}

TEST(ModulePath, FindsTheModuleOfAnAddress)
{
    loaded_fixture f;
    ASSERT_NE(f.module, nullptr);
    void* add = os_get_proc_address(f.module, "fixture_add");
    char name[260] = "";
    void* with_name = nullptr;
    void* only = nullptr;
    EXPECT_EQ(os_module_path(0, add, name, &with_name, &only), 0);
    char full[PATH_MAX];
    ASSERT_NE(realpath(TARNRUN_MODULE_EXPORTS, full), nullptr);
    EXPECT_STREQ(name, full);
    EXPECT_EQ(with_name, f.module);
    EXPECT_EQ(only, nullptr);

    with_name = nullptr;
    EXPECT_EQ(os_module_path(1, add, nullptr, &with_name, &only), 0);
    EXPECT_EQ(only, f.module);
    EXPECT_EQ(with_name, nullptr);

    EXPECT_EQ(os_module_path(1, reinterpret_cast<void*>(&os_own_module), nullptr, nullptr, &only), 0);
    EXPECT_EQ(only, os_own_module());
    EXPECT_EQ(os_module_path(0, reinterpret_cast<void*>(16), name, &with_name, &only), -1);
    EXPECT_EQ(os_module_path(2, add, name, &with_name, &only), 181);
}

std::set<std::string> listed(const char* library)
{
    os_export_name_routine first = nullptr, next = nullptr;
    os_export_end_routine end = nullptr;
    os_export_list* list = os_export_list_open(nullptr, library, &first, &next, &end);
    std::set<std::string> names;
    if (!list)
        return names;
    uint32_t length = 0;
    for (const char* n = first(nullptr, list, &length); n; n = next(nullptr, list, &length)) {
        EXPECT_EQ(strlen(n), length);
        names.insert(std::string(n, length));
    }
    EXPECT_EQ(next(nullptr, list, &length), nullptr);
    end(nullptr, list);
    return names;
}

TEST(ExportListing, ListsTheDefinedVisibleNamesWithoutLoading)
{
    std::set<std::string> names = listed(TARNRUN_MODULE_EXPORTS);
    for (const char* name : {"fixture_add", "fixture_twice", "fixture_data", "system", "tarnrun_ordinals",
                             "tarnrun_ordinal_count"})
        EXPECT_TRUE(names.count(name)) << name;
    for (const char* name : {"fixture_hidden", "fixture_static", "dependency_value"})
        EXPECT_FALSE(names.count(name)) << name;
    // The library whose dependency is missing cannot load, yet its names are listed.
    std::set<std::string> other = listed(TARNRUN_MODULE_NEEDS_DEPENDENCY);
    EXPECT_TRUE(other.count("needs_dependency"));
    EXPECT_FALSE(other.count("dependency_value"));
}

// The offsets of a library file's parts, read the way the listing reads them.
struct elf_parts {
    std::string bytes;
    uint32_t section_table = 0, entry_size = 0, count = 0;
    uint32_t dynsym = 0, dynstr = 0;   // indexes
    uint32_t word(uint32_t at) const { uint32_t v; memcpy(&v, bytes.data() + at, 4); return v; }
    void set_word(uint32_t at, uint32_t v) { memcpy(&bytes[at], &v, 4); }
    uint32_t section(uint32_t index, uint32_t field) const { return section_table + index * entry_size + field; }
    explicit elf_parts(std::string b) : bytes(std::move(b))
    {
        section_table = word(0x20);
        uint16_t h;
        memcpy(&h, bytes.data() + 0x2E, 2);
        entry_size = h;
        memcpy(&h, bytes.data() + 0x30, 2);
        count = h;
        for (uint32_t i = 0; i < count; ++i)
            if (word(section(i, 4)) == 11)
                dynsym = i;
        dynstr = word(section(dynsym, 24));
    }
};

TEST(ExportListing, DamagedFilesAnswerNull)
{
    temp_directory dir;
    std::string whole;
    {
        std::ifstream in(TARNRUN_MODULE_EXPORTS, std::ios::binary);
        whole.assign(std::istreambuf_iterator<char>(in), {});
    }
    ASSERT_GT(whole.size(), 1000u);
    const elf_parts base(whole);
    ASSERT_NE(base.dynsym, 0u);
    const uint32_t far = 0x7FFFFFF0;
    const struct {
        const char* what;
        void (*damage)(elf_parts&);
    } rows[] = {
        {"cut to 40 bytes", [](elf_parts& e) { e.bytes.resize(40); }},
        {"cut before the section table", [](elf_parts& e) { e.bytes.resize(e.section_table + 8); }},
        {"no magic", [](elf_parts& e) { e.bytes[1] = 'X'; }},
        {"64-bit class", [](elf_parts& e) { e.bytes[4] = 2; }},
        {"section table far away", [](elf_parts& e) { e.set_word(0x20, far); }},
        {"too many sections", [](elf_parts& e) { e.bytes[0x30] = char(0xFF); e.bytes[0x31] = char(0x7F); }},
        {"string table index out of range", [](elf_parts& e) { e.set_word(e.section(e.dynsym, 24), 999); }},
        {"symbols past the end", [](elf_parts& e) { e.set_word(e.section(e.dynsym, 16), far); }},
        {"symbol size past the end", [](elf_parts& e) { e.set_word(e.section(e.dynsym, 20), far); }},
        {"strings past the end", [](elf_parts& e) { e.set_word(e.section(e.dynstr, 20), far); }},
        {"a name offset past its table",
         [](elf_parts& e) { e.set_word(e.word(e.section(e.dynsym, 16)) + 16, e.word(e.section(e.dynstr, 20)) + 5); }},
        {"a name running off its table",
         [](elf_parts& e) {
             uint32_t size = e.word(e.section(e.dynstr, 20));
             e.bytes[e.word(e.section(e.dynstr, 16)) + size - 1] = 'x';
             e.set_word(e.word(e.section(e.dynsym, 16)) + 16, size - 1);
         }},
        {"no dynamic symbols", [](elf_parts& e) { e.set_word(e.section(e.dynsym, 4), 2); }},
    };
    for (const auto& row : rows) {
        elf_parts copy = base;
        row.damage(copy);
        std::string path = dir.file("damaged.so", copy.bytes);
        EXPECT_TRUE(listed(path.c_str()).empty()) << row.what;
    }
    EXPECT_TRUE(listed(dir.at("absent.so").c_str()).empty());
    EXPECT_TRUE(listed(dir.file("empty.so").c_str()).empty());
}

} // namespace
