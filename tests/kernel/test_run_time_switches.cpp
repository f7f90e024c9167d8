// The run-time switches: the parse of switch strings under each apply mode,
// the queue before the switch stage, the observers, the one store that
// every view reads, and the record a child process starts with.
#include <gtest/gtest.h>
#include <string.h>
#include <algorithm>
#include <unistd.h>
#include <string>
#include <vector>
#include "kernel/process_callbacks.h"
#include "kernel/run_time_errors.h"
#include "kernel/run_time_switches.h"
#include "kernel/tunables.h"
#include "os/process_creation.h"
#include "support/temp_directory.h"
#include "tarnrun/tarnrun.h"

namespace {

uint8_t* table() { return kQ_rt_switches_addr(); }
uint8_t& level_byte(char letter) { return table()[rt_switch_count + (letter - 'A')]; }
uint8_t& flag_byte(char letter) { return table()[rt_switch_count + rt_switch_letter_count + (letter - 'a')]; }

// The switches as they were, with the module restarted around the test:
// the mode collecting again, the queue and the observer list empty.
struct switch_state {
    uint8_t saved[rt_tunable_block_size];
    switch_state()
    {
        memcpy(saved, rt_tunables_block, sizeof saved);
        rt_switch_tidy();
        rt_switch_init();
        memset(table(), 0, rt_switch_count + 2 * rt_switch_letter_count);
    }
    ~switch_state()
    {
        rt_switch_tidy();
        memcpy(rt_tunables_block, saved, sizeof saved);
        rt_switch_init();
    }
};

struct counting_observer {
    rt_switch_observer node{nullptr, [](rt_switch_observer* n) { reinterpret_cast<counting_observer*>(n)->calls++; }};
    int calls = 0;
};

TEST(RunTimeSwitches, TheParseSetsWhatTheModeAllows)
{
    struct parse_case {
        const char* text;
        uint32_t mode;
        bool case_sensitive;
        std::vector<std::pair<char, uint8_t>> levels;   // letters with a non-zero byte
        std::vector<int> on;                            // programmable switches on
        std::vector<std::pair<char, uint8_t>> flags;
    } cases[] = {
        {"-A+B", rt_switch_stage_flags, false, {{'B', 0x01}}, {}, {}},
        {"A3", rt_switch_stage_flags, false, {{'A', 0x08}}, {}, {}},
        {"A9", rt_switch_stage_flags, false, {{'A', 0x01}}, {}, {}},
        {"A12C7", rt_switch_stage_flags, false, {{'A', 0x02}, {'C', 0x80}}, {}, {}},
        {"B0B5-B0", rt_switch_stage_flags, false, {{'B', 0x20}}, {}, {}},
        {"5 63 64 100", rt_switch_stage_flags, false, {}, {5, 63}, {}},
        {"7-7+8", rt_switch_stage_flags, false, {}, {8}, {}},
        {"99999999999999999999 1", rt_switch_stage_flags, false, {}, {1}, {}},
        {"a,b;(c)", rt_switch_stage_flags, false, {{'A', 1}, {'B', 1}, {'C', 1}}, {}, {}},
        // Only programmable switches: letters stay, but "A" at level 0 is always honoured.
        {"A B2 A1 4", rt_switch_programmable, false, {{'A', 0x01}}, {4}, {}},
        // Only letters: numbers are skipped.
        {"Q 4", rt_switch_letters, false, {{'Q', 0x01}}, {}, {}},
        {"Q 4", 0, false, {}, {}, {}},
        // Case-sensitive: lower case is the flags, with d, s and l numbers apart.
        {"a-b+zQ", rt_switch_stage_flags, true, {{'Q', 1}}, {}, {{'a', 1}, {'z', 1}}},
        {"d12 3", rt_switch_stage_flags, true, {}, {3}, {}},
        {"x2", rt_switch_stage_flags, true, {}, {2}, {{'x', 1}}},
    };
    for (const parse_case& c : cases) {
        switch_state state;
        rt_tunables_block[tn_at_case_sensitivity] = c.case_sensitive;
        rt_switch_apply(c.mode);
        rt_switch_string(c.text);
        for (char letter = 'A'; letter <= 'Z'; letter++) {
            uint8_t want = 0;
            for (auto& l : c.levels)
                if (l.first == letter)
                    want = l.second;
            EXPECT_EQ(level_byte(letter), want) << c.text << " " << letter;
        }
        for (int i = 0; i < int(rt_switch_count); i++) {
            bool want = std::find(c.on.begin(), c.on.end(), i) != c.on.end();
            EXPECT_EQ(table()[i], want) << c.text << " switch " << i;
        }
        for (char letter = 'a'; letter <= 'z'; letter++) {
            uint8_t want = 0;
            for (auto& f : c.flags)
                if (f.first == letter)
                    want = f.second;
            EXPECT_EQ(flag_byte(letter), want) << c.text << " " << letter;
        }
    }
}

TEST(RunTimeSwitches, NumericSettingsTakeTheirNumberOnlyWhenCaseSensitive)
{
    switch_state state;
    rt_tunables_block[tn_at_case_sensitivity] = 1;
    rt_switch_apply(rt_switch_stage_flags);
    rt_switch_string("d7 s12 l4294967299");
    EXPECT_EQ(rt_switch_numeric('d'), 7u);
    EXPECT_EQ(rt_switch_numeric('s'), 12u);
    EXPECT_EQ(rt_switch_numeric('l'), 0xFFFFFFFFu);    // too large: the largest
    EXPECT_EQ(table()[12], 0);
    rt_switch_string("5 s-5");                         // a sign is a sense: "s" has no number here
    EXPECT_EQ(rt_switch_numeric('s'), 12u);
    EXPECT_EQ(table()[5], 0);
    rt_switch_string("d s");                           // no number: the settings stay
    EXPECT_EQ(rt_switch_numeric('d'), 7u);
    EXPECT_EQ(rt_switch_numeric('s'), 12u);
    rt_switch_apply(rt_switch_programmable);
    rt_switch_string("d99");                           // the mode forbids it
    EXPECT_EQ(rt_switch_numeric('d'), 7u);
    rt_tunables_block[tn_at_case_sensitivity] = 0;
    rt_switch_apply(rt_switch_stage_flags & ~rt_switch_initial);
    rt_switch_string("d5");                            // "D" with level 5
    EXPECT_EQ(rt_switch_numeric('d'), 7u);
    EXPECT_EQ(level_byte('D'), 0x20);
}

TEST(RunTimeSwitches, CobswAndEarlyStringsWaitForTheSwitchStageInTheirOrder)
{
    cobputenv("COBSW=+B+C3");
    switch_state state;   // its rt_switch_init reads COBSW
    cobputenv("COBSW=");
    counting_observer early;
    kQt_rt_switch_register(&early.node);
    rt_switch_string("-B+D");
    rt_switch_string("12");
    EXPECT_EQ(level_byte('B'), 0);
    EXPECT_EQ(level_byte('C'), 0);
    EXPECT_EQ(table()[12], 0);
    EXPECT_EQ(early.calls, 0);
    EXPECT_EQ(rt_switch_mode(), rt_switch_collecting);

    rt_switch_stage();
    EXPECT_EQ(level_byte('B'), 0);    // set by COBSW, then cleared by the later string
    EXPECT_EQ(level_byte('C'), 0x08);
    EXPECT_EQ(level_byte('D'), 0x01);
    EXPECT_EQ(table()[12], 1);
    EXPECT_EQ(early.calls, 1);
    EXPECT_EQ(rt_switch_mode(), rt_switch_stage_flags);

    // A second initial application is refused; a string is parsed at once.
    rt_switch_stage();
    EXPECT_EQ(early.calls, 1);
    rt_switch_string("E");
    EXPECT_EQ(level_byte('E'), 0x01);
    EXPECT_EQ(early.calls, 2);
}

TEST(RunTimeSwitches, ObserversAreToldOnceAtRegistrationAfterTheFirstApplication)
{
    switch_state state;
    counting_observer before, after, twice;
    kQt_rt_switch_register(&before.node);
    rt_switch_apply(rt_switch_stage_flags);
    EXPECT_EQ(before.calls, 1);
    kQt_rt_switch_register(&after.node);
    EXPECT_EQ(after.calls, 1);
    EXPECT_EQ(before.calls, 1);
    kQt_rt_switch_register(&twice.node);
    kQt_rt_switch_register(&twice.node);   // already listed: neither called nor listed again
    EXPECT_EQ(twice.calls, 1);
    rt_switch_string("F");
    EXPECT_EQ(before.calls, 2);
    EXPECT_EQ(after.calls, 2);
    EXPECT_EQ(twice.calls, 2);
    kQt_rt_switch_deregister(&after.node);
    kQt_rt_switch_deregister(&after.node);
    rt_switch_apply(rt_switch_programmable);
    EXPECT_EQ(before.calls, 3);
    EXPECT_EQ(after.calls, 2);
    EXPECT_EQ(twice.calls, 3);
}

TEST(RunTimeSwitches, AnObserverMayTakeItselfOutWhileItIsTold)
{
    switch_state state;
    static counting_observer others;
    static rt_switch_observer once = {nullptr, [](rt_switch_observer* n) { kQt_rt_switch_deregister(n); }};
    others.calls = 0;
    kQt_rt_switch_register(&others.node);
    kQt_rt_switch_register(&once);   // the head: told first, and it leaves
    rt_switch_stage();
    EXPECT_EQ(others.calls, 1);      // the one after it is still told
    rt_switch_string("G");
    EXPECT_EQ(others.calls, 2);
}

// The programmable switches are the tunable cobol_switch, the level bytes
// slot 37 (its bit fields and rt_error_setting's bytes among them).
TEST(RunTimeSwitches, EveryViewReadsTheOneStore)
{
    switch_state state;
    rt_switch_apply(rt_switch_stage_flags);
    rt_switch_string("9 K4 I2");
    EXPECT_EQ(rt_tunable_value(tn_cobol_switch, 9), 1u);
    EXPECT_EQ(rt_tunables_block[tn_at_switch_bytes + 10], 0x10);
    EXPECT_EQ(rt_error_setting(rt_setting_switch_byte_10) & 0x10, 0x10u);
    EXPECT_EQ(rt_tunable_value(tn_errors_to_stderr), 1u);
    rt_switch_string("-I2");
    EXPECT_EQ(rt_tunable_value(tn_errors_to_stderr), 0u);
    // And the other way round: a tunable set by name is a switch.
    const uint8_t on[4] = {0, 0, 0, 1};
    ASSERT_EQ(kQ_setrtsconf("errors_to_stderr", on), 0);
    EXPECT_EQ(level_byte('I'), 0x04);
    ASSERT_EQ(rt_tunable_store(rt_tunables_block, &rt_tunable_table[tn_cobol_switch], 33, 1), 0);
    EXPECT_EQ(table()[33], 1);
}

TEST(RunTimeSwitches, RunUnitEventsApplyTheProgrammableSwitchesUnlessInternal)
{
    switch_state state;   // the start-up put the two procedures on lists 2 and 3
    rt_switch_apply(rt_switch_stage_flags);
    counting_observer watch;
    kQt_rt_switch_register(&watch.node);
    rt_run_unit_event internal = {nullptr, rt_run_unit_event_internal};
    rt_proc_list_run(nullptr, rt_proc_list_run_unit_start, &internal);
    EXPECT_EQ(rt_switch_mode(), rt_switch_stage_flags);
    EXPECT_EQ(watch.calls, 1);
    rt_run_unit_event outside = {nullptr, 0};
    rt_proc_list_run(nullptr, rt_proc_list_run_unit_end, &outside);
    EXPECT_EQ(rt_switch_mode(), rt_switch_programmable);
    EXPECT_EQ(watch.calls, 2);
    rt_switch_string("H 20");   // letters are no longer set after that
    EXPECT_EQ(level_byte('H'), 0);
    EXPECT_EQ(table()[20], 1);
}

TEST(RunTimeSwitches, TheChildRecordHoldsEachSettingInItsOwnField)
{
    switch_state state;
    rt_tunables_block[tn_at_case_sensitivity] = 1;
    rt_switch_apply(rt_switch_stage_flags);
    rt_switch_string("d11 s22 l33 0 63 A B7 Z q");
    EXPECT_EQ(rt_switch_resource_size(0), 128u);
    EXPECT_EQ(rt_switch_resource_size(os_spawn_keep_block), 0u);
    EXPECT_EQ(rt_switch_resource_size(os_spawn_keep_block | os_spawn_wait), 0u);
    uint8_t bytes[128];
    memset(bytes, 0xEE, sizeof bytes);
    ASSERT_EQ(rt_switch_resource_write(nullptr, bytes, sizeof bytes), 1);
    uint32_t words[3];
    memcpy(words, bytes, sizeof words);
    EXPECT_EQ(words[0], 11u);
    EXPECT_EQ(words[1], 22u);
    EXPECT_EQ(words[2], 33u);
    EXPECT_EQ(bytes[12 + 0], 1);
    EXPECT_EQ(bytes[12 + 63], 1);
    EXPECT_EQ(bytes[12 + 1], 0);
    EXPECT_EQ(bytes[76 + 0], 0x01);
    EXPECT_EQ(bytes[76 + 1], 0x80);
    EXPECT_EQ(bytes[76 + 25], 0x01);
    EXPECT_EQ(bytes[102 + ('q' - 'a')], 1);
    EXPECT_EQ(bytes[102 + 0], 0);

    // Read back into a cleared state: each field lands in its own place, and
    // the mode becomes 0, so that later strings change nothing.
    std::vector<uint8_t> record(bytes, bytes + sizeof bytes);
    rt_switch_tidy();
    rt_switch_init();
    memset(table(), 0, rt_switch_count + 2 * rt_switch_letter_count);
    counting_observer watch;
    kQt_rt_switch_register(&watch.node);
    rt_switch_resource_read(nullptr, record.data(), uint32_t(record.size()));
    EXPECT_EQ(watch.calls, 1);
    EXPECT_EQ(rt_switch_mode(), 0u);
    EXPECT_EQ(rt_switch_numeric('d'), 11u);
    EXPECT_EQ(rt_switch_numeric('s'), 22u);
    EXPECT_EQ(rt_switch_numeric('l'), 33u);
    EXPECT_EQ(memcmp(table(), record.data() + 12, 116), 0);
    rt_switch_stage();
    rt_switch_string("C 5 d1");
    EXPECT_EQ(level_byte('C'), 0);
    EXPECT_EQ(table()[5], 0);
    EXPECT_EQ(rt_switch_numeric('d'), 11u);
    EXPECT_EQ(watch.calls, 2);   // the string still tells the observers; the stage did not
    // Without a record the observers are still told.
    rt_switch_resource_read(nullptr, nullptr, 0);
    EXPECT_EQ(watch.calls, 3);
}

// A real child: it starts with the parent's settings, not its own COBSW.
TEST(RunTimeSwitches, AChildStartsWithItsParentsSwitchesAndIgnoresItsOwnCobsw)
{
    switch_state state;
    rt_tunables_block[tn_at_case_sensitivity] = 1;
    rt_switch_apply(rt_switch_stage_flags);
    rt_switch_string("d5 s6 l7 3 40 B2 Q y");
    temp_directory dir;
    std::string report = dir.at("report");
    std::string cobsw = "COBSW=+R 41 -Q d5";
    const char* environment[] = {cobsw.c_str(), nullptr};
    uint32_t pid = 0;
    ASSERT_EQ(os_spawn(&pid, TARNRUN_SWITCH_CHILD, report.c_str(), os_spawn_wait, environment, nullptr), 0u);
    std::string text = dir.read("report");
    EXPECT_NE(text.find("before:0\nmode:0\n"), std::string::npos) << text;   // the record came, the stage was refused
    EXPECT_NE(text.find("d:5\ns:6\nl:7\n"), std::string::npos) << text;
    EXPECT_NE(text.find("on: 3 40\n"), std::string::npos) << text;
    EXPECT_NE(text.find("B:04\n"), std::string::npos) << text;
    EXPECT_NE(text.find("Q:01\n"), std::string::npos) << text;
    EXPECT_NE(text.find("y:01\n"), std::string::npos) << text;
    EXPECT_EQ(text.find("R:"), std::string::npos) << text;
    EXPECT_EQ(text.find("F:"), std::string::npos) << text;   // the parent had cleared the initial F

    // With flag 0x0002 there is no record: the child has its own settings.
    ASSERT_EQ(os_spawn(&pid, TARNRUN_SWITCH_CHILD, report.c_str(), os_spawn_wait | os_spawn_keep_block,
                       environment, nullptr),
              0u);
    text = dir.read("report");
    EXPECT_NE(text.find("before:16\nmode:35\n"), std::string::npos) << text;
    EXPECT_NE(text.find("R:01\n"), std::string::npos) << text;
    EXPECT_NE(text.find("on: 41\n"), std::string::npos) << text;
    EXPECT_EQ(text.find("Q:"), std::string::npos) << text;
}

} // namespace
