// Start-up and the tidy of the whole run-time: what the library's attach
// left, cobinit's stages, a cobtidy then cobinit cycle, a stop requested
// from inside the tidy, the library's closing sequence and the lists'
// fixed order. Tests that tidy the run-time run in a child process.
#include <gtest/gtest.h>
#include <stdio.h>
#include <string.h>
#include <unistd.h>
#include <fstream>
#include <string>
#include <vector>
#include "iface/component_sequencer.h"
#include "kernel/config_file.h"
#include "kernel/run_time_start.h"
#include "kernel/run_time_state.h"
#include "kernel/run_unit_stop.h"
#include "kernel/start_lists.h"
#include "os/library_attach.h"
#include "kernel/start_end_state.h"
#include "platform/environment.h"
#include "tests/support/watchdog.h"

namespace {

std::vector<std::string> steps;
void step(const char* s) { steps.push_back(s); }

// A copy of a real list with the tests' own entries put in at a position.
std::vector<rt_list_entry> with_entries(const rt_list_entry* real, size_t at, std::vector<rt_list_entry> extra)
{
    std::vector<rt_list_entry> out;
    for (size_t i = 0; real[i]; i++) {
        if (i == at)
            out.insert(out.end(), extra.begin(), extra.end());
        out.push_back(real[i]);
    }
    if (at == size_t(-1))
        out.insert(out.end(), extra.begin(), extra.end());
    out.push_back(nullptr);
    return out;
}

std::string joined()
{
    std::string s;
    for (auto& x : steps)
        s += x + ";";
    return s;
}

[[noreturn]] void finish(bool ok, const char* what)
{
    if (!ok)
        fprintf(stderr, "%s: %s\n", what, joined().c_str());
    _exit(ok ? 0 : 1);
}

class RunTimeStart : public ::testing::Test {
  protected:
    void SetUp() override { GTEST_FLAG_SET(death_test_style, "threadsafe"); }
};

int position_of(const rt_list_entry_name* names, uint32_t count, const char* routine)
{
    for (uint32_t i = 0; i < count; i++)
        if (strcmp(names[i].routine, routine) == 0)
            return int(i);
    return -1;
}

} // namespace

TEST_F(RunTimeStart, TheLibrarysAttachStartedTheRunTimeForTheAttachingThread)
{
    EXPECT_TRUE(_kQinit & rt_stage_init_list);
    EXPECT_EQ(rts_process_state.state, uint32_t(rts_started));
    EXPECT_EQ(rt_component_sequencer.state, uint32_t(rts_started));
    EXPECT_TRUE(rt_thread_area_key_open());
    EXPECT_EQ(rt_active_byte, 1);
    EXPECT_EQ(rt_monitors_exist, 1u);
    ASSERT_NE(rt_thread_area_peek(), nullptr);   // the attach ran on this thread
    EXPECT_EQ(rt_thread_area_peek()->host_entry, 1u);
    EXPECT_EQ(os_hooks.init_word, &_kQinit);
}

TEST_F(RunTimeStart, CobinitRunsTheSwitchStageOnceAndStagesRunOnlyOnce)
{
    EXPECT_EXIT(
        {
            static int switches;
            rt_start_needs.switch_stage = [] { switches++; };
            bool ok = cobinit() == 0 && _kQinit == 3 && switches == 1;
            ok = ok && cobinit() == 0 && switches == 1 && rt_first_entry_init(3) == 0;
            finish(ok, "stages");
        },
        ::testing::ExitedWithCode(0), "");
}

// After a tidy, cobinit runs the initialisation list again but not the
// early list; a second cobinit runs nothing, and a cobinit from inside an
// initialisation entry returns at once.
void tidy_then_init_cycle()
{
    exit_after_ms(3000);
    static std::vector<rt_list_entry> early, init;
    early = with_entries(rt_early_init_list, size_t(-1), {[](int) { step("early"); }});
    init = with_entries(rt_init_list, size_t(-1), {[](int) {
                            step("init");
                            step(cobinit() == 0 && !(_kQinit & 1) ? "inner cobinit returned" : "inner wrong");
                        }});
    rts_process_state.start_routines = early.data();
    rt_component_sequencer.start_routines = init.data();
    bool ok = cobtidy() == 0 && _kQinit == 0 && rt_active_byte == 0 && !rt_thread_area_key_open();
    ok = ok && rt_component_sequencer.state == rts_not_started && rts_process_state.state == rts_started;
    ok = ok && cobinit() == 0 && cobinit() == 0 && _kQinit == 3 && rt_active_byte == 1;
    ok = ok && rt_thread_area_key_open() && rt_thread_area_current() != nullptr;
    ok = ok && joined() == "init;inner cobinit returned;";
    finish(ok, "cycle");
}

TEST_F(RunTimeStart, CobtidyThenCobinitRerunsOnlyTheInitialisationList)
{
    EXPECT_EXIT(tidy_then_init_cycle(), ::testing::ExitedWithCode(0), "");
}

// A cobexit from an initialisation entry tidies the run-time and ends the
// process with its own code, not with a code left from an earlier stop.
void exit_from_an_init_entry()
{
    exit_after_ms(3000);
    static std::vector<rt_list_entry> init;
    init = with_entries(rt_init_list, size_t(-1), {[](int) { cobexit(7); }});
    cobtidy();
    rt_component_sequencer.start_routines = init.data();
    cobinit();
    _exit(1);
}

TEST_F(RunTimeStart, ACobexitFromAnInitialisationEntryExitsWithItsCode)
{
    EXPECT_EXIT(exit_from_an_init_entry(), ::testing::ExitedWithCode(7), "");
}

// A stop requested by a tidy entry jumps back into the tidy, which goes on
// with the next entry; the entry that asked never returns.
void stop_inside_the_tidy()
{
    exit_after_ms(3000);
    static std::vector<rt_list_entry> tidy;
    tidy = with_entries(rt_tidy_list, 0,
                        {[](int) { step("a"); },
                         [](int) {
                             step("b");
                             cobtidy();
                             step("b returned");
                         },
                         [](int) { step("c"); }});
    rt_component_sequencer.end_routines = tidy.data();
    bool ok = cobtidy() == 0 && joined() == "a;b;c;" && _kQinit == 0 && rt_active_byte == 0;
    ok = ok && rt_component_sequencer.state == rts_not_started;
    rt_component_sequencer.end_routines = rt_tidy_list;
    ok = ok && cobinit() == 0 && rt_thread_area_key_open();
    ok = ok && rt_thread_area_current()->termination_state == 0;
    finish(ok, "resume");
}

TEST_F(RunTimeStart, AStopFromATidyEntryResumesAtTheNextEntry)
{
    EXPECT_EXIT(stop_inside_the_tidy(), ::testing::ExitedWithCode(0), "");
}

// A start-up after a tidy is an initialisation again: an error it raises
// is reported as raised during initialisation, not finalisation.
void failing_second_start()
{
    exit_after_ms(3000);
    std::string path = "/tmp/tarnrun_restart_" + std::to_string(getpid()) + ".cfg";
    std::ofstream(path) << "set cobconfig_error_report = true\nset bogus = 1\n";
    cobtidy();
    plat_env_set("COBCONFIG", path.c_str());
    rt_config_load();   // the failure is raised by the initialisation list's report step
    unlink(path.c_str());
    cobinit();
    _exit(1);
}

TEST_F(RunTimeStart, AnErrorDuringASecondStartIsReportedAsDuringInitialisation)
{
    EXPECT_EXIT(failing_second_start(), ::testing::ExitedWithCode(32),
                "^rts32 : Error 79 encountered during initialization\n$");
}

// Every tidy step is harmless when its component never started.
TEST_F(RunTimeStart, TheTidyListCanRunTwice)
{
    EXPECT_EXIT(
        {
            for (const rt_list_entry* e = rt_tidy_list; *e; e++)
                (*e)(0);
            for (const rt_list_entry* e = rt_tidy_list; *e; e++)
                (*e)(0);
            finish(!rt_thread_area_key_open() && rt_monitors_exist == 0, "tidy twice");
        },
        ::testing::ExitedWithCode(0), "");
}

void closing_sequence()
{
    exit_after_ms(3000);
    static std::vector<rt_list_entry> early_tidy;
    early_tidy = with_entries(rt_early_tidy_list, size_t(-1), {[](int) { step("early tidy"); }});
    rts_process_state.end_routines = early_tidy.data();
    rt_library_closing(0);
    bool ok = os_closing == 1 && _kQinit == 0 && rts_process_state.state == rts_ended;
    ok = ok && !rt_thread_area_key_open() && joined() == "early tidy;";
    if (!ok)
        finish(false, "closing");
    rts_start_once();   // the process-level start never runs again
    _exit(2);
}

TEST_F(RunTimeStart, TheClosingSequenceEndsTheProcessLevelStartForGood)
{
    EXPECT_EXIT(closing_sequence(), ::testing::ExitedWithCode(32), "Error 90 encountered during finalization");
}

TEST_F(RunTimeStart, ClearStackForgetsTheCurrentFrameOnlyWhileInitialised)
{
    rt_thread_area* area = rt_thread_area_current();
    int frame;
    area->current_frame = &frame;
    uint32_t saved = _kQinit;
    _kQinit = 0;
    EXPECT_EQ(cobthreadclearstack(), 0);
    EXPECT_EQ(area->current_frame, &frame);
    _kQinit = saved;
    EXPECT_EQ(cobthreadclearstack(), 0);
    EXPECT_EQ(area->current_frame, nullptr);
}

// The stop relies on this order: the active byte is set after the area key
// exists and cleared before it is closed; locks and monitors outlive the
// steps that use them.
TEST(StartLists, RealStepsSitInTheirOrderAndTheListsHaveTheirLengths)
{
    struct { const rt_list_entry* list; uint32_t count; } lists[] = {
        {rt_early_init_list, rt_early_init_count}, {rt_init_list, rt_init_count},
        {rt_tidy_list, rt_tidy_count}, {rt_early_tidy_list, rt_early_tidy_count},
    };
    for (auto& l : lists) {
        for (uint32_t i = 0; i < l.count; i++)
            EXPECT_NE(l.list[i], nullptr) << i;
        EXPECT_EQ(l.list[l.count], nullptr);
    }
    auto init = [](const char* r) { return position_of(rt_init_names, rt_init_count, r); };
    auto tidy = [](const char* r) { return position_of(rt_tidy_names, rt_tidy_count, r); };
    EXPECT_EQ(init("rt_lock_registry_init"), 0);
    EXPECT_LT(init("rt_monitor_list_init"), init("rt_run_time_monitors_create"));
    EXPECT_LT(init("rt_run_time_monitors_create"), init("rt_thread_area_key_create"));
    EXPECT_LT(init("rt_thread_area_key_create"), init("rt_active_byte_set"));
    EXPECT_LT(tidy("rt_cancel_programs_sorted"), tidy("rt_active_byte_clear"));
    EXPECT_LT(tidy("rt_run_time_monitors_destroy"), tidy("rt_monitor_list_tidy"));
    EXPECT_LT(tidy("rt_active_byte_clear"), tidy("rt_thread_area_key_close"));
    EXPECT_LT(tidy("rt_thread_area_key_close"), tidy("rt_monitor_list_tidy"));
    EXPECT_EQ(tidy("rt_lock_registry_tidy"), int(rt_tidy_count) - 1);
    EXPECT_EQ(init("rt_active_byte_set"), 26);
    EXPECT_EQ(tidy("rt_thread_area_key_close"), 70);
}
