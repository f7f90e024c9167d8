// The "_kQdllinfo" record: which version words are valid, absent or not
// executable; initialisation and termination run once and set and clear
// the library's cell; and program entries found under their name variants.
#include <gtest/gtest.h>
#include <string.h>
#include "loader/dll_info.h"
#include "os/module_loading.h"

namespace {

TEST(DllInfo, TheVersionWordDecidesWhetherTheRecordCounts)
{
    const struct {
        uint32_t version;
        ld_dllinfo_state state;
    } rows[] = {
        {0x01000000, ld_dllinfo_valid},
        {0x01FFFFFE, ld_dllinfo_absent},   // valid, but marked ignored (0x00800000)
        {0x01080000, ld_dllinfo_valid},
        {0x01800000, ld_dllinfo_absent},
        {0x00FFFFFF, ld_dllinfo_not_executable},
        {0x02000000, ld_dllinfo_not_executable},
        {0x01000001, ld_dllinfo_not_executable},
        {0x00000000, ld_dllinfo_not_executable},
    };
    for (const auto& row : rows) {
        ld_dllinfo info{};
        info.version = row.version;
        EXPECT_EQ(ld_dllinfo_check(&info), row.state) << std::hex << row.version;
    }
    EXPECT_EQ(ld_dllinfo_check(nullptr), ld_dllinfo_absent);
}

int inits, terms;
void init_one() { ++inits; }
void init_two() { inits += 10; }
void term_one() { ++terms; }

TEST(DllInfo, InitialisationAndTerminationRunOnce)
{
    inits = terms = 0;
    void (*init_list[])() = {init_one, init_two, nullptr};
    void (*term_list[])() = {term_one, nullptr};
    void* cell = nullptr;
    ld_dllinfo info{};
    info.version = 0x01000000;
    info.init_list = init_list;
    info.term_list = term_list;
    info.module_cell = &cell;
    int record = 0;
    EXPECT_TRUE(ld_dllinfo_initialise(&info, &record));
    EXPECT_TRUE(ld_dllinfo_initialise(&info, &record));
    EXPECT_EQ(inits, 11);
    EXPECT_EQ(cell, &record);
    EXPECT_TRUE(info.version & ld_dllinfo_init_ran);
    ld_dllinfo_terminate(&info);
    ld_dllinfo_terminate(&info);
    EXPECT_EQ(terms, 1);
    EXPECT_EQ(cell, nullptr);
    EXPECT_TRUE(info.version & ld_dllinfo_term_ran);
    ld_dllinfo no_cell{};
    no_cell.version = 0x01000000;
    EXPECT_FALSE(ld_dllinfo_initialise(&no_cell, &record));
}

TEST(DllInfo, EntriesAreFoundUnderTheirNameVariants)
{
    void* module = nullptr;
    ASSERT_EQ(os_load_module(TARNRUN_MODULE_EXPORTS, &module, nullptr), 1);
    const struct {
        const char* asked;
        const char* found;
        int value;
    } rows[] = {
        {"ABCDEFGHIJKLMNOPQRSTUVWXYZ0123", "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123", 30},
        {"ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789AB", "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123", 30},
        {"abcdefghijklmnopqrstuvwxyz0123456789ab", "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123", 30},
        {"LOWERPROG", "lowerprog", 1},
        {"LowerProg", "lowerprog", 1},
        {"upperprog", "UPPERPROG", 2},
    };
    for (const auto& row : rows) {
        char found[260] = "";
        auto entry = reinterpret_cast<int (*)()>(ld_module_symbol_variants(module, row.asked, found));
        ASSERT_NE(entry, nullptr) << row.asked;
        EXPECT_EQ(entry(), row.value) << row.asked;
        EXPECT_STREQ(found, row.found) << row.asked;
    }
    for (const char* absent : {"ABCDEFGHIJKLMNOPQRSTUVWXYZ012", "NOPROG", "", "fixture_hidden"})
        EXPECT_EQ(ld_module_symbol_variants(module, absent, nullptr), nullptr) << absent;
    os_free_module(module);
}

} // namespace
