// The tunable table and block: the ordinal accessors of the library, the
// reads and writes by name, and the readers that now take their values
// from the block (floating-point format, file-name settings, error display).
#include <gtest/gtest.h>
#include <string.h>
#include <string>
#include "iface/filename_settings.h"
#include "kernel/floating_point_format.h"
#include "kernel/run_time_errors.h"
#include "kernel/tunables.h"
#include "memory/memory.h"
#include "platform/environment.h"
#include "platform/module.h"

namespace {

uint32_t be(const uint8_t* p) { return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3]; }

struct be_word {
    uint8_t b[4];
    explicit be_word(uint32_t v) : b{uint8_t(v >> 24), uint8_t(v >> 16), uint8_t(v >> 8), uint8_t(v)} {}
};

// Each test leaves the run-time's block as it found it.
class Tunables : public ::testing::Test {
protected:
    uint8_t saved[rt_tunable_block_size];
    void SetUp() override { memcpy(saved, rt_tunables_block, sizeof saved); }
    void TearDown() override
    {
        rt_tunable_store(rt_tunables_block, &rt_tunable_table[tn_core_filename], 0, 0);   // frees a copy
        memcpy(rt_tunables_block, saved, sizeof saved);
    }
    static int get(const char* name, uint8_t* buffer, uint32_t length_in = 0, uint32_t* length_out = nullptr)
    {
        be_word length(length_in);
        int rc = kQ_getrtsconf(name, nullptr, length.b, buffer);
        if (length_out)
            *length_out = be(length.b);
        return rc;
    }
    static uint32_t get_value(const char* name)
    {
        uint8_t buffer[4] = {0xEE, 0xEE, 0xEE, 0xEE};
        EXPECT_EQ(get(name, buffer), 0) << name;
        return be(buffer);
    }
    static int set(const char* name, uint32_t value) { return kQ_setrtsconf(name, be_word(value).b); }
    static void set_core_filename(const char* text)
    {
        char* copy = static_cast<char*>(mem_alloc_core(uint32_t(strlen(text) + 1), nullptr, nullptr, 0, 133));
        strcpy(copy, text);
        ASSERT_EQ(rt_tunable_store(rt_tunables_block, &rt_tunable_table[tn_core_filename], 0, uintptr_t(copy)), 0);
    }
};

} // namespace

TEST(TunableTable, TheLibrarysOrdinalsServeTheTable)
{
    void* lib = plat_module_open(TARNRUN_LIBRARY);
    ASSERT_NE(lib, nullptr) << plat_module_error();
    auto entry = [lib](uint32_t ordinal) { return const_cast<void*>(plat_module_symbol_by_ordinal(lib, ordinal)); };
    auto table_get = reinterpret_cast<const rt_tunable* (*)(uint32_t*)>(entry(2139));
    auto last = reinterpret_cast<int (*)()>(entry(2055));
    auto descriptor = reinterpret_cast<const rt_tunable* (*)(uint32_t)>(entry(2056));
    auto index_of = reinterpret_cast<int (*)(const rt_tunable*)>(entry(2054));
    auto block = static_cast<const uint8_t*>(plat_module_symbol_by_ordinal(lib, 2049));
    ASSERT_TRUE(table_get && last && descriptor && index_of && block && plat_module_symbol_by_ordinal(lib, 2053));

    uint32_t count = 0;
    const rt_tunable* table = table_get(&count);
    EXPECT_EQ(count, 113u);
    EXPECT_EQ(last(), 112);
    EXPECT_EQ(descriptor(113), nullptr);
    EXPECT_EQ(descriptor(0xFFFFFFFFu), nullptr);
    EXPECT_EQ(descriptor(112), nullptr);   // an empty slot
    EXPECT_EQ(descriptor(37), &table[37]);
    EXPECT_EQ(index_of(&table[86]), 86);
    rt_tunable foreign = table[86];
    EXPECT_EQ(index_of(&foreign), -1);
    EXPECT_EQ(index_of(nullptr), -1);
    // The block the table describes is the library's own, at its initial values.
    EXPECT_EQ(block[table[tn_errors_to_stderr].offset] >> table[tn_errors_to_stderr].step & 1, 1);
}

TEST(TunableTable, NamesSlotsAndRanges)
{
    int named = 0, empty = 0;
    for (const rt_tunable& t : rt_tunable_table) {
        named += t.name != nullptr;
        empty += t.name == nullptr && t.flags == 0;
    }
    EXPECT_EQ(named, 94);
    EXPECT_EQ(empty, 113 - 94 - 3);
    struct { rt_tunable_slot slot; const char* name; } fixed[] = {
        {tn_current_day, "current_day"},       {tn_current_month, "current_month"},
        {tn_current_year, "current_year"},     {tn_current_hour, "current_hour"},
        {tn_current_minute, "current_minute"}, {tn_current_second, "current_second"},
        {tn_timewarp_dynamic, "timewarp_dynamic"}, {tn_datewarp_dynamic, "datewarp_dynamic"},
        {tn_memory_strategy, "memory_strategy"}, {tn_memory_free_check_size, "memory_free_check_size"},
    };
    uint32_t slots[] = {34, 35, 36, 76, 77, 78, 79, 80, 85, 86};
    for (size_t i = 0; i < std::size(fixed); i++) {
        EXPECT_EQ(uint32_t(fixed[i].slot), slots[i]);
        EXPECT_STREQ(rt_tunable_table[slots[i]].name, fixed[i].name);
    }
    for (uint32_t hidden : {37u, 41u, 82u}) {
        EXPECT_EQ(rt_tunable_table[hidden].name, nullptr);
        EXPECT_TRUE(rt_tunable_table[hidden].flags & rt_tunable_unreachable);
    }
    EXPECT_EQ(rt_tunable_table[37].count, 25u);
    EXPECT_EQ(rt_tunable_table[tn_shared_memory_segment_size].max, 4294967295u);
    EXPECT_EQ(rt_tunable_word(tn_at_memory_strategy), 1u);
    EXPECT_EQ(rt_tunable_word(tn_at_memory_free_check_size), 100u);
    const uint8_t switches[] = {0, 0, 0, 0, 0, 1, 0, 0, 4, 0, 1, 0, 1, 1, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    EXPECT_EQ(memcmp(rt_tunables_block + tn_at_switch_bytes, switches, sizeof switches), 0);
}

TEST_F(Tunables, GetByNameAnswersBigEndianValues)
{
    EXPECT_EQ(get_value("errors_to_stderr "), 1u);           // a bit of switch byte 8
    EXPECT_EQ(get_value("ERRORS_TO_STDERR"), 1u);            // any case
    EXPECT_EQ(get_value("memory_free_check_size"), 100u);
    EXPECT_EQ(get_value("filename_quote_char"), uint32_t('"'));
    EXPECT_EQ(get_value("console_size"), 0u);
    uint8_t buffer[4];
    EXPECT_EQ(get("no_such_tunable", buffer), -1);
    EXPECT_EQ(get("cobol_switch", buffer), 79);              // an array has no single value
    // Names beyond 31 characters are not reachable this way.
    EXPECT_EQ(get("entry_point_mapper_disable_auto_aliasing", buffer), -1);
}

TEST_F(Tunables, GetOfAStringCutsOrPadsToTheBuffer)
{
    const char twenty[] = "abcdefghijklmnopqrst";
    set_core_filename(twenty);
    struct { uint32_t size; std::string expect; } cases[] = {
        {10, "abcdefghij"},
        {30, std::string(twenty) + std::string(10, ' ')},
        {0, ""},
    };
    for (auto& c : cases) {
        uint8_t buffer[40];
        memset(buffer, '#', sizeof buffer);
        uint32_t length = 0;
        ASSERT_EQ(get("core_filename", buffer, c.size, &length), 0);
        EXPECT_EQ(length, 20u);
        EXPECT_EQ(std::string(reinterpret_cast<char*>(buffer), c.size), c.expect);
        EXPECT_EQ(buffer[c.size], '#') << "wrote past the buffer of " << c.size;
    }
    rt_tunable_store(rt_tunables_block, &rt_tunable_table[tn_core_filename], 0, 0);
    uint8_t buffer[4] = {'#', '#', '#', '#'};
    uint32_t length = 99;
    ASSERT_EQ(get("core_filename", buffer, 3, &length), 0);   // a null string reads as empty
    EXPECT_EQ(length, 0u);
    EXPECT_EQ(memcmp(buffer, "   #", 4), 0);
}

TEST_F(Tunables, SetByNameStoresUncheckedValues)
{
    EXPECT_EQ(set("max_file_handles", 5), 0);   // below its minimum: no check here
    EXPECT_EQ(rt_tunable_value(tn_max_file_handles), 5u);
    EXPECT_EQ(set("core_filename", 1), 79);
    EXPECT_EQ(rt_tunable_word(tn_at_core_filename), 0u);
    EXPECT_EQ(set("no_such_tunable", 1), -1);
    EXPECT_EQ(set("long_filenames", 0x101), 0);   // the low byte
    EXPECT_EQ(rt_tunable_byte(tn_at_long_filenames), 1u);
    EXPECT_EQ(set("console_size", 0xFE), 0);      // two bits at bit 4 of switch byte 2
    EXPECT_EQ(rt_tunables_block[tn_at_switch_bytes + 2], 0x20);
    EXPECT_EQ(set("errors_to_stderr", 0), 0);     // only its bit of byte 8 changes
    EXPECT_EQ(rt_tunables_block[tn_at_switch_bytes + 8], 0);
    EXPECT_EQ(get_value("errors_to_stderr"), 0u);
    EXPECT_EQ(set("filename_escape_char", '^'), 0);
    EXPECT_EQ(get_value("filename_escape_char"), uint32_t('^'));
}

TEST_F(Tunables, TheSwitchBitWordSetsOneBitOfEitherArray)
{
    const rt_tunable* word = &rt_tunable_table[tn_switch_bit_set];
    auto pack = [](uint32_t alt, uint32_t byte, uint32_t bit, uint32_t on) {
        return alt | byte << 1 | bit << 6 | on << 9;
    };
    ASSERT_EQ(rt_tunable_store(rt_tunables_block, word, 0, pack(0, 25, 7, 1)), 0);
    EXPECT_EQ(rt_tunables_block[tn_at_switch_bytes + 25], 0x80);
    ASSERT_EQ(rt_tunable_store(rt_tunables_block, word, 0, pack(1, 3, 2, 1)), 0);
    EXPECT_EQ(rt_tunables_block[tn_at_switch_bytes_alt + 3], 0x04);
    EXPECT_EQ(rt_tunables_block[tn_at_switch_bytes + 3], 0x00);
    ASSERT_EQ(rt_tunable_store(rt_tunables_block, word, 0, pack(0, 8, 2, 0)), 0);
    EXPECT_EQ(rt_tunables_block[tn_at_switch_bytes + 8], 0x00);
    uint8_t before[rt_tunable_block_size];
    memcpy(before, rt_tunables_block, sizeof before);
    for (uint32_t byte : {26u, 31u}) {
        EXPECT_EQ(rt_tunable_store(rt_tunables_block, word, 0, pack(0, byte, 0, 1)), 79) << byte;
        EXPECT_EQ(rt_tunable_store(rt_tunables_block, word, 0, pack(1, byte, 0, 1)), 79) << byte;
    }
    EXPECT_EQ(memcmp(before, rt_tunables_block, sizeof before), 0);
}

TEST_F(Tunables, ReadersTakeTheirValuesFromTheBlock)
{
    ASSERT_EQ(set("filename_quote_char", '\''), 0);
    ASSERT_EQ(set("device_name_detection", 0), 0);
    EXPECT_EQ(filename_tunables_read().quote_char, '\'');
    EXPECT_EQ(filename_tunables_read().device_detection, 0);
    EXPECT_EQ(rt_error_setting(rt_setting_errors_to_stderr), 1u);
    ASSERT_EQ(set("errors_to_stderr", 0), 0);
    ASSERT_EQ(set("console_redirection", 1), 0);
    EXPECT_EQ(rt_error_setting(rt_setting_errors_to_stderr), 0u);
    EXPECT_EQ(rt_error_setting(rt_setting_console_redirection), 1u);
    EXPECT_EQ(rt_error_setting(rt_setting_switch_byte_10), 1u);
}

TEST_F(Tunables, MainframeFloatingPointTakesOnlyExactTrue)
{
    struct { const char* value; int expect; } cases[] = {
        {"TRUE", 1}, {"true", 1}, {"True", 0}, {"yes", 0}, {"", 0}, {"true ", 0},
    };
    for (auto& c : cases) {
        rt_tunables_block[tn_at_mainframe_floating_point] = uint8_t(!c.expect);
        ASSERT_EQ(plat_env_set("MAINFRAME_FLOATING_POINT", c.value), 0);
        rt_float_format_init();
        EXPECT_EQ(kQ_GetFloatingPointFormat(), c.expect) << '"' << c.value << '"';
        EXPECT_EQ(get_value("mainframe_floating_point"), uint32_t(c.expect));
    }
    plat_env_unset("MAINFRAME_FLOATING_POINT");
    rt_tunables_block[tn_at_mainframe_floating_point] = 1;   // unset: the tunable keeps its value
    rt_float_format_init();
    EXPECT_EQ(kQ_GetFloatingPointFormat(), 1);
}

TEST_F(Tunables, DefaultCancelModeIsClearedByARequestOfZero)
{
    ASSERT_EQ(set("default_cancel_mode", 2), 0);
    EXPECT_EQ(rt_default_cancel_mode(1), 2u);   // read as it stands
    EXPECT_EQ(rt_default_cancel_mode(0), 0u);   // cleared first
    EXPECT_EQ(rt_tunable_value(tn_default_cancel_mode), 0u);
    ASSERT_EQ(set("default_cancel_mode", 1), 0);
    EXPECT_EQ(rt_default_cancel_mode(7), 1u);
}
