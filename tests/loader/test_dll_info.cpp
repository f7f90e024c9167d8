// The "_kQdllinfo" record: which version words are valid, absent or not
// executable; initialisation and termination run once and set and clear
// the library's cell; and program entries found under their name variants.
#include <gtest/gtest.h>
#include <string.h>
#include "loader/dll_info.h"
#include "os/module_loading.h"
#include "tarnrun/tarnrun.h"

namespace {

// Checks hand-built library records, name lookups in a loaded module, and the run-time's own
// record. The hand-built records go through ld_dllinfo_check, or through ld_dllinfo_initialise and
// then ld_dllinfo_terminate, which mark their progress in the record's version word, so a record
// carries its state from call to call. The lookups call what they find, so a wrong address shows
// as a wrong value. The last test walks the null-terminated entry table of _kQdllinfo. The
// counters inits and terms are shared by the list functions and are cleared before use.
TEST(DllInfo, TheVersionWordDecidesWhetherTheRecordCounts)
{
    // The ignore mark is a single bit: 0x01080000 has it clear and is valid, 0x01800000 has it set
    // and counts as absent. 0x00FFFFFF and 0x02000000 lie just outside the top byte 0x01, and
    // 0x01000001 is refused within it.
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
    // No record at all gives the same answer as an ignored one, not the refusal a bad version word
    // gets.
    EXPECT_EQ(ld_dllinfo_check(nullptr), ld_dllinfo_absent);
}

int inits, terms;
void init_one() { ++inits; }
// Adds ten so that the sum shows which functions ran: 1 + 10 = 11 means each ran once, and a
// second pass would give 22.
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
    // Only the address of this int matters: it stands in the cell for the library's module record.
    int record = 0;
    EXPECT_TRUE(ld_dllinfo_initialise(&info, &record));
    // The repeated call still answers true, although it runs no list function.
    EXPECT_TRUE(ld_dllinfo_initialise(&info, &record));
    EXPECT_EQ(inits, 11);
    EXPECT_EQ(cell, &record);
    EXPECT_TRUE(info.version & ld_dllinfo_init_ran);
    ld_dllinfo_terminate(&info);
    ld_dllinfo_terminate(&info);
    EXPECT_EQ(terms, 1);
    EXPECT_EQ(cell, nullptr);
    EXPECT_TRUE(info.version & ld_dllinfo_term_ran);
    // This zeroed record has neither lists nor a cell, and initialisation answers false although
    // the version word is valid.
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
    // The first name has 29 characters, one short of an export: a longer name is cut to 30, but a
    // shorter one is not completed.
    for (const char* absent : {"ABCDEFGHIJKLMNOPQRSTUVWXYZ012", "NOPROG", "", "fixture_hidden"})
        EXPECT_EQ(ld_module_symbol_variants(module, absent, nullptr), nullptr) << absent;
    os_free_module(module);
}

} // namespace

namespace {

// The run-time's own record lists every name exported by name, with 0x100
// on the names programs do not CALL.
TEST(DllInfo, TheRunTimesOwnRecordListsItsExports)
{
    EXPECT_EQ(ld_dllinfo_check(&_kQdllinfo), ld_dllinfo_valid);
    ASSERT_NE(_kQdllinfo.entries, nullptr);
    ASSERT_NE(_kQdllinfo.module_cell, nullptr);
    // A null address leaves the address of that row unchecked; its presence and flags are still
    // compared.
    const struct {
        const char* name;
        uint32_t flags;
        const void* address;
    } rows[] = {
        {"cobdlload", 0, reinterpret_cast<const void*>(&cobdlload)},
        {"CBL_XMLIO", 0, reinterpret_cast<const void*>(&CBL_XMLIO)},
        {"kQt_ld_tab_atomic_start", 0x100, nullptr},
        {"_kQdllinfo", 0, &_kQdllinfo},
    };
    uint32_t count = 0;
    for (const void* const* e = _kQdllinfo.entries; *e; ++e)
        ++count;
    EXPECT_GT(count, 100u);
    for (const auto& row : rows) {
        const ld_dll_entry_descriptor* found = nullptr;
        for (const void* const* e = _kQdllinfo.entries; *e; ++e) {
            auto* d = static_cast<const ld_dll_entry_descriptor*>(*e);
            if (strcmp(d->name, row.name) == 0)
                found = d;
        }
        ASSERT_NE(found, nullptr) << row.name;
        EXPECT_EQ(found->flags, row.flags) << row.name;
        if (row.address) {
            EXPECT_EQ(found->address, row.address) << row.name;
        }
    }
    // Names exported by ordinal only are not in it.
    for (const void* const* e = _kQdllinfo.entries; *e; ++e)
        EXPECT_STRNE(static_cast<const ld_dll_entry_descriptor*>(*e)->name, "rt_load_request_error");
}

} // namespace
