// Run units started inside the process, through a test's own record: the
// notification that installs the run-unit handlers, the scope key a thread
// inside the record has, a deferring run unit's errors, and what the start
// and end events do to the error and exit procedures.
#include <gtest/gtest.h>
#include <string>
#include <vector>
#include "exec/error_procs.h"
#include "exec/exit_procs.h"
#include "kernel/process_callbacks.h"
#include "kernel/run_unit_record.h"
#include "support/raise_captured.h"

namespace {

std::vector<int> ran;

template <int tag>
int logging_proc(void*, uint32_t)
{
    ran.push_back(tag);
    return 1;
}

// Error procedures get the message; the tag goes with it.
std::string scope_message;
int scope_proc(char* message)
{
    ran.push_back(1);
    scope_message = message;
    return 1;
}

rt_plist_routine as_routine(rt_error_procedure p)
{
    return reinterpret_cast<rt_plist_routine>(reinterpret_cast<void*>(p));
}

// The live entries of a routine in one scope.
int entries(rt_plist* list, rt_plist_routine routine, uint32_t scope)
{
    int n = 0;
    for (rt_plist_entry* e = list ? list->first : nullptr; e; e = e->next)
        n += e->routine == routine && e->scope == scope && !(e->flags & rt_plist_removal_pending);
    return n;
}

class RunUnitEvents : public ::testing::Test {
  protected:
    void SetUp() override
    {
        ASSERT_EQ(cobinit(), 0);
        // Only the start-up's run-unit support is on the lists.
        rt_proc_lists_process_end();
        rt_error_ru_hooks_install();
        area = rt_thread_area_current();
        record = rt_run_unit_record_create();
        ASSERT_NE(record, nullptr);
        ran.clear();
        scope_message.clear();
    }
    void TearDown() override
    {
        leave();
        area->ru_no_defer = 0;
        rt_plist_drop_scope(rt_error_procs, record->scope_key);
        rt_plist_drop_scope(rt_exit_procs, record->scope_key);
        rt_run_unit_record_free(record);
        rt_proc_lists_process_end();
    }
    void enter(uint32_t bits = rt_thread_flags_own_run_unit)
    {
        area->thread_flags |= bits;
        area->run_unit = record;
    }
    void leave()
    {
        area->thread_flags &= ~rt_thread_flags_run_unit_scope;
        area->run_unit = nullptr;
    }
    void notify() { rt_proc_list_run(area, rt_proc_list_notification, nullptr); }
    void start(uint32_t flags = 0)
    {
        rt_run_unit_event event{record, flags};
        rt_proc_list_run(area, rt_proc_list_run_unit_start, &event);
    }
    uint32_t end(uint32_t flags = rt_run_unit_event_exit_procs_due)
    {
        rt_run_unit_event event{record, flags};
        rt_proc_list_run(area, rt_proc_list_run_unit_end, &event);
        return event.flags;
    }
    int ru_procs() { return entries(rt_error_procs, rt_error_ru_proc, record->scope_key); }

    rt_thread_area* area = nullptr;
    run_unit_record* record = nullptr;
};

TEST_F(RunUnitEvents, TheNotificationInstallsTheHandlersOnce)
{
    record->flags_b = rt_run_unit_defers_errors;
    rt_plist_add(&rt_exit_procs, 0, 10, record->scope_key, logging_proc<10>, 0);
    start();
    end();
    EXPECT_EQ(record->error_processor, nullptr) << "no handler before the notification";
    EXPECT_EQ(ru_procs(), 0);
    EXPECT_TRUE(ran.empty());

    notify();
    notify();
    start();
    EXPECT_EQ(record->error_processor, &rt_error_process);
    EXPECT_EQ(ru_procs(), 1) << "one start handler however often the notification ran";
    end();
    EXPECT_EQ(ran, std::vector<int>{10}) << "the run unit's exit procedure runs once";
    EXPECT_EQ(ru_procs(), 0);
}

TEST_F(RunUnitEvents, AThreadInsideTheRecordHasItsScopeKey)
{
    const uint32_t key = record->scope_key;
    ASSERT_NE(key, 0u);
    struct row {
        uint32_t bits;
        bool with_record;
        uint32_t want;   // kinds 1-3; kind 0 is always 0
    };
    const row rows[] = {
        {0, true, 0},         {0x1, true, key},        {0x2, true, key},  {0x3, true, key},
        {0x1000000, true, key}, {0x1000001, true, key}, {0x3, false, 0},  {0x800, true, 0},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(testing::Message() << "flags " << std::hex << r.bits << (r.with_record ? "" : " no record"));
        area->thread_flags |= r.bits;
        area->run_unit = r.with_record ? record : nullptr;
        EXPECT_EQ(rt_plist_scope_key(0), 0u);
        for (int kind = 1; kind <= 3; kind++)
            EXPECT_EQ(rt_plist_scope_key(kind), r.want) << "kind " << kind;
        area->thread_flags &= ~r.bits;
        leave();
    }
}

TEST_F(RunUnitEvents, AnErrorProcedureOfTheRunUnitRunsOnlyForItsErrors)
{
    enter();
    ASSERT_NE(cobadderrorproc(0, 100, scope_proc), nullptr);
    EXPECT_EQ(entries(rt_error_procs, as_routine(scope_proc), record->scope_key), 1);
    leave();

    // An error of the process's own run unit: its procedures, not the run unit's.
    std::string shown = raise_captured([] { kQt_execerr(114); });
    EXPECT_NE(shown.find("error code: 114"), std::string::npos);
    EXPECT_TRUE(ran.empty());

    // Inside the run unit, its own procedure gets the message; the
    // process-wide capture does not run.
    enter();
    shown = raise_captured([] { kQt_execerr(115); });
    EXPECT_EQ(shown, "");
    EXPECT_EQ(ran, std::vector<int>{1});
    EXPECT_NE(scope_message.find("error code: 115"), std::string::npos);
}

namespace {
void raise_with_detail() { kQt_rt_error_msgtxt(121, rt_kind_runtime, "PROG", "detail %d", 7); }
void raise_at_location() { kQt_rt_error_loc(114, rt_kind_object_code, nullptr, 7, 0x99); }
void raise_second() { kQt_execerr(173); }
int exit_proc_runs;
void counting_exit_proc() { exit_proc_runs++; }
} // namespace

TEST_F(RunUnitEvents, ADeferringRunUnitRecordsItsFirstErrorAndEndsWithoutADisplay)
{
    struct row {
        void (*raise)();
        int kind, number;
        const char* name;
        const char* text;
        uint32_t location1, location2;
    };
    const row rows[] = {
        {raise_with_detail, rt_kind_runtime, 121, "PROG", "detail 7", 0, 0},
        {raise_at_location, rt_kind_object_code, 114, nullptr, nullptr, 7, 0x99},
    };
    ASSERT_NE(cobaddexitproc(1, 250, counting_exit_proc), nullptr);   // a termination procedure
    record->flags_b = rt_run_unit_defers_errors;
    for (const row& r : rows) {
        SCOPED_TRACE(r.number);
        record->flags_a = 0;
        exit_proc_runs = 0;
        area->exit_code = 0;
        enter();
        ASSERT_NE(cobadderrorproc(0, 100, scope_proc), nullptr);
        testing::internal::CaptureStderr();
        std::string shown = raise_captured(r.raise);
        std::string written = testing::internal::GetCapturedStderr();
        EXPECT_EQ(shown, "");
        EXPECT_EQ(written, "");
        EXPECT_TRUE(ran.empty()) << "no error procedure ran";
        EXPECT_EQ(exit_proc_runs, 0) << "no termination procedure ran";
        EXPECT_EQ(area->exit_code, 32u);
        EXPECT_EQ(rt_error_in_progress(area), 0);
        EXPECT_TRUE(record->flags_a & rt_run_unit_error_recorded);
        EXPECT_EQ(record->error_kind, r.kind);
        EXPECT_EQ(record->error_number, r.number);
        EXPECT_STREQ(record->program_name, r.name);
        EXPECT_STREQ(record->message_text, r.text);
        EXPECT_EQ(record->location1, r.location1);
        EXPECT_EQ(record->location2, r.location2);

        // A second error ends the run unit at once: the first stays recorded.
        area->exit_code = 0;
        std::string again = raise_captured(raise_second);
        EXPECT_EQ(again, "");
        EXPECT_EQ(area->exit_code, 32u);
        EXPECT_EQ(record->error_number, r.number);
        EXPECT_TRUE(ran.empty());
        EXPECT_EQ(exit_proc_runs, 0);
        rt_plist_drop_scope(rt_error_procs, record->scope_key);
    }
}

namespace {
int light_tidies;
void count_light_tidy(rt_thread_area*) { light_tidies++; }
} // namespace

TEST_F(RunUnitEvents, WithTheNoDeferFlagTheErrorIsProcessedHereWithTheLightTidy)
{
    notify();
    record->flags_b = rt_run_unit_defers_errors;
    record->flags_a = rt_run_unit_error_recorded;
    record->error_number = 121;
    start();
    ASSERT_EQ(ru_procs(), 1);
    ASSERT_NE(cobaddexitproc(1, 250, counting_exit_proc), nullptr);
    exit_proc_runs = 0;
    light_tidies = 0;
    rt_error_needs.deferred_tidy = count_light_tidy;
    enter(0x1);
    area->ru_no_defer = 1;
    ASSERT_NE(cobadderrorproc(0, 100, scope_proc), nullptr);
    area->thread_flags &= ~rt_thread_flags_ru_proc_seen;

    std::string shown = raise_captured([] { kQt_execerr(114); });
    rt_error_needs.deferred_tidy = nullptr;
    EXPECT_EQ(shown, "") << "the process-wide procedures are not the run unit's";
    EXPECT_EQ(light_tidies, 1);
    EXPECT_EQ(exit_proc_runs, 0) << "the light tidy replaces the termination procedures";
    EXPECT_EQ(ran, std::vector<int>{1});
    EXPECT_EQ(record->error_number, 121) << "nothing is recorded";
    // The run unit's own procedure saw the message first.
    EXPECT_TRUE(area->thread_flags & rt_thread_flags_ru_proc_seen);
    EXPECT_EQ(rt_error_hook_code(area), 114u);
    ASSERT_NE(record->status_message, nullptr);
    EXPECT_EQ(std::string(record->status_message), scope_message);
    EXPECT_NE(scope_message.find("error code: 114"), std::string::npos);
}

TEST_F(RunUnitEvents, ARecordThatKeepsItsProceduresLosesOnlyItsOwnErrorProcedure)
{
    notify();
    for (bool keeps : {false, true}) {
        SCOPED_TRACE(keeps ? "keeps its procedures" : "plain");
        record->flags_a = keeps ? uint32_t(rt_run_unit_keeps_procedures) : 0u;
        record->flags_b = rt_run_unit_defers_errors;
        start();
        rt_plist_add(&rt_error_procs, 0, 40, record->scope_key, logging_proc<40>, 0);
        ASSERT_EQ(ru_procs(), 1);
        end();
        EXPECT_EQ(ru_procs(), 0);
        EXPECT_EQ(entries(rt_error_procs, logging_proc<40>, record->scope_key), keeps ? 1 : 0);
        EXPECT_NE(rt_plist_find(rt_error_procs, rt_error_display_proc, nullptr), nullptr)
            << "process-wide procedures stay";
        rt_plist_drop_scope(rt_error_procs, record->scope_key);
    }
}

namespace {

// What the run-unit end has done by the time each probe of list 3 runs.
struct stage {
    std::vector<int> ran;
    uint32_t flags;
};
std::vector<stage> stages;
uint32_t probe_scope;

void probe(rt_thread_area*, void* argument)
{
    stages.push_back({ran, static_cast<rt_run_unit_event*>(argument)->flags});
}
// Between the runs and the removal: an exit procedure of the scope that has not run.
void add_late(rt_thread_area*, void*) { rt_plist_add(&rt_exit_procs, 0, 20, probe_scope, logging_proc<20>, 0); }

} // namespace

TEST_F(RunUnitEvents, TheRunUnitEndRunsItsExitProceduresInTwoHalvesThenDropsTheRest)
{
    notify();
    probe_scope = record->scope_key;
    rt_proc_list_add(probe, rt_proc_list_run_unit_end, 150, 0);
    rt_proc_list_add(probe, rt_proc_list_run_unit_end, 250, 0);
    rt_proc_list_add(add_late, rt_proc_list_run_unit_end, 300, 0);
    for (bool keeps : {false, true}) {
        SCOPED_TRACE(keeps ? "keeps its procedures" : "plain");
        ran.clear();
        stages.clear();
        record->flags_a = keeps ? uint32_t(rt_run_unit_keeps_procedures) : 0u;
        rt_plist_add(&rt_exit_procs, 0, 255, record->scope_key, logging_proc<255>, 0);
        rt_plist_add(&rt_exit_procs, 0, 128, record->scope_key, logging_proc<128>, 0);
        rt_plist_add(&rt_exit_procs, 0, 127, record->scope_key, logging_proc<127>, 0);
        rt_plist_add(&rt_exit_procs, 0, 10, record->scope_key, logging_proc<10>, 0);
        rt_plist_add(&rt_exit_procs, 0, 11, 0, logging_proc<11>, 0);   // the process's own

        uint32_t flags = end(rt_run_unit_event_exit_procs_due | 0x100);
        const uint32_t due = rt_run_unit_event_exit_procs_due | 0x100;
        const uint32_t done = rt_run_unit_event_exit_procs_done | 0x100;
        ASSERT_EQ(stages.size(), 2u);
        if (keeps) {
            EXPECT_TRUE(ran.empty());
            EXPECT_EQ(flags, due);
            EXPECT_EQ(entries(rt_exit_procs, logging_proc<20>, record->scope_key), 1);
            EXPECT_EQ(entries(rt_exit_procs, logging_proc<10>, record->scope_key), 1);
        } else {
            EXPECT_EQ(stages[0].ran, (std::vector<int>{10, 127}));
            EXPECT_EQ(stages[0].flags, due);
            EXPECT_EQ(stages[1].ran, (std::vector<int>{10, 127, 128, 255}));
            EXPECT_EQ(stages[1].flags, done);
            EXPECT_EQ(ran, (std::vector<int>{10, 127, 128, 255})) << "the late one is dropped, not run";
            EXPECT_EQ(flags, done);
            EXPECT_EQ(entries(rt_exit_procs, logging_proc<20>, record->scope_key), 0);
        }
        EXPECT_EQ(entries(rt_exit_procs, logging_proc<11>, 0), 1);
        rt_plist_drop_scope(rt_exit_procs, record->scope_key);
        rt_plist_drop_scope(rt_exit_procs, 0);
    }
}

TEST_F(RunUnitEvents, AnInternalEventChangesNothing)
{
    notify();
    record->flags_b = rt_run_unit_defers_errors;
    const uint32_t internal = rt_run_unit_event_internal | rt_run_unit_event_exit_procs_due;
    start(internal);
    EXPECT_EQ(record->error_processor, nullptr);
    EXPECT_EQ(ru_procs(), 0);

    rt_plist_add(&rt_exit_procs, 0, 10, record->scope_key, logging_proc<10>, 0);
    rt_plist_add(&rt_exit_procs, 0, 200, record->scope_key, logging_proc<200>, 0);
    rt_plist_add(&rt_error_procs, 0, 40, record->scope_key, logging_proc<40>, 0);
    EXPECT_EQ(end(internal), internal);
    EXPECT_TRUE(ran.empty());
    EXPECT_EQ(entries(rt_exit_procs, logging_proc<10>, record->scope_key), 1);
    EXPECT_EQ(entries(rt_exit_procs, logging_proc<200>, record->scope_key), 1);
    EXPECT_EQ(entries(rt_error_procs, logging_proc<40>, record->scope_key), 1);
}

} // namespace
