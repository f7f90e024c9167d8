// CBL_ERROR_PROC, CBL_EXIT_PROC and the library routines that raise errors.
#include <gtest/gtest.h>
#include <atomic>
#include <chrono>
#include <thread>
#include <stdio.h>
#include <string.h>
#include <unistd.h>
#include <string>
#include "cbl/error_routines.h"
#include "exec/call_glue.h"
#include "exec/error_procs.h"
#include "exec/exit_procs.h"
#include "kernel/run_time_errors.h"
#include "kernel/run_unit_stop.h"
#include "platform/jump.h"
#include "support/raise_captured.h"

namespace {

// Running order of the procedures, each adding its own mark. SetUp empties it once per test, so a
// second raise within one test appends to the marks of the first.
std::string order;

int cobol_stops(char*)   // a COBOL error procedure answering 0
{
    order += "cobol;";
    return 0;
}
// The comma in the searched text keeps a longer code such as 1140 from passing as 114. A "?" in
// the trace means that the procedure ran but was handed some other message. Answering 1 lets the
// display run after it.
int cobol_goes_on(char* message)
{
    order += std::string("cobol:") + (strstr(message, "error code: 114,") ? "114" : "?") + ";";
    return 1;
}

class ErrorRoutines : public ::testing::Test {
  protected:
    void SetUp() override
    {
        // In this style the child of a death test re-executes the program and runs just the test
        // concerned, so procedures installed by earlier tests of this process are not in the
        // child's lists.
        GTEST_FLAG_SET(death_test_style, "threadsafe");
        order.clear();
    }
};

void* address_of(int (*p)(char*)) { return reinterpret_cast<void*>(p); }
// Lookups take the list's own routine type, so the address that was installed is converted the
// same way before it is searched for.
rt_plist_routine routine_of(int (*p)(char*)) { return reinterpret_cast<rt_plist_routine>(address_of(p)); }

} // namespace

TEST_F(ErrorRoutines, AnErrorProcAnsweringZeroSuppressesTheDisplayAndIsGoneAfterwards)
{
    const uint8_t install = 0;
    // CBL_ERROR_PROC takes the address of a variable holding the procedure's address, which is why
    // the pointer needs a variable of its own.
    void* procedure = address_of(cobol_stops);
    ASSERT_EQ(CBL_ERROR_PROC(&install, &procedure), 0);
    uint8_t rank = 0;
    ASSERT_NE(rt_plist_find(rt_error_procs, routine_of(cobol_stops), &rank), nullptr);
    EXPECT_EQ(rank, 127);
    testing::internal::CaptureStderr();
    raise_surviving([] { kQt_execerr(114); });
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(order, "cobol;");
    // The entry goes away with the error that ran it, while the display's entry stays. The second
    // half of the test therefore has to install its procedure afresh.
    EXPECT_EQ(rt_plist_find(rt_error_procs, routine_of(cobol_stops), nullptr), nullptr);
    EXPECT_NE(rt_plist_find(rt_error_procs, rt_error_display_proc, nullptr), nullptr);

    // One that goes on runs before the display, with the message.
    procedure = address_of(cobol_goes_on);
    ASSERT_EQ(CBL_ERROR_PROC(&install, &procedure), 0);
    testing::internal::CaptureStderr();
    raise_surviving([] { kQt_execerr(114); });
    std::string shown = testing::internal::GetCapturedStderr();
    EXPECT_EQ(order, "cobol;cobol:114;");
    EXPECT_NE(shown.find("error code: 114,"), std::string::npos);
}

TEST_F(ErrorRoutines, ErrorProcFlagsRemoveRefuseAndKeepScopes)
{
    void* procedure = address_of(cobol_goes_on);
    // Flags 0, 254 and 252 install, 1 removes, and 7 is refused with -1. A remove answers 0 when
    // the procedure was there and 1 when it was not, as the two removes in a row show.
    const uint8_t install = 0, remove = 1, other = 7, process = 254, run_unit = 252;
    EXPECT_EQ(CBL_ERROR_PROC(&install, &procedure), 0);
    EXPECT_EQ(CBL_ERROR_PROC(&install, &procedure), 0);   // already there: kept once
    EXPECT_EQ(CBL_ERROR_PROC(&remove, &procedure), 0);
    EXPECT_EQ(CBL_ERROR_PROC(&remove, &procedure), 1);
    EXPECT_EQ(CBL_ERROR_PROC(&other, &procedure), -1);
    EXPECT_EQ(CBL_ERROR_PROC(&process, &procedure), 0);
    EXPECT_EQ(CBL_ERROR_PROC(&run_unit, &procedure), 0);
    EXPECT_EQ(CBL_ERROR_PROC(&remove, &procedure), 0);
    // The same procedure in another run unit's scope makes the install fail.
    ASSERT_NE(rt_plist_add(&rt_error_procs, 0, 127, 5, routine_of(cobol_goes_on), rt_proc_cobol), nullptr);
    EXPECT_EQ(CBL_ERROR_PROC(&install, &procedure), 1);
    EXPECT_EQ(CBL_ERROR_PROC(&remove, &procedure), 0);
}

namespace {
int first_c(char*)
{
    order += "first;";
    return 1;
}
int second_c(char*)
{
    order += "second;";
    return 0;
}
} // namespace

TEST_F(ErrorRoutines, CErrorProceduresTakeRanksFromPriorities)
{
    // A first argument of 2 is refused with null and installs nothing that the calls below could
    // meet; 1 is accepted.
    EXPECT_EQ(cobadderrorproc(2, 10, first_c), nullptr);
    void* second = cobposterrorproc(250, second_c);
    // Installed after second_c yet expected to run before it, because the rank decides and not the
    // order of installing. A higher priority gives a lower rank: 250 becomes 5, and 300 becomes 0,
    // which fits 255 minus the priority with 0 as the floor.
    void* first = cobadderrorproc(1, 300, first_c);
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    // Ranks start at 99, a value neither procedure should get, so a lookup that left them
    // unwritten would fail the checks.
    uint8_t first_rank = 99, second_rank = 99;
    ASSERT_NE(rt_plist_find(rt_error_procs, routine_of(first_c), &first_rank), nullptr);
    ASSERT_NE(rt_plist_find(rt_error_procs, routine_of(second_c), &second_rank), nullptr);
    EXPECT_EQ(first_rank, 0);
    EXPECT_EQ(second_rank, 5);
    EXPECT_EQ(cobadderrorproc(1, 300, first_c), first);   // the same scope: the existing entry
    raise_surviving([] { kQt_execerr(114); });
    // second_c answers 0, which ends the run through the list before the display, but the
    // display's entry must survive for later errors.
    EXPECT_EQ(order, "first;second;");
    EXPECT_NE(rt_plist_find(rt_error_procs, rt_error_display_proc, nullptr), nullptr);

    // Unlike cobadderrorproc, this call makes a new entry even for a routine already listed, so
    // the two results differ. One removal by routine must then take out both.
    void* a = rt_error_proc_add_dup(100, first_c);
    void* b = rt_error_proc_add_dup(90, first_c);
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, a);
    rt_plist_routine gone[] = {routine_of(first_c)};
    rt_error_procs_remove(gone, 1);
    EXPECT_EQ(rt_plist_find(rt_error_procs, routine_of(first_c), nullptr), nullptr);
}

TEST_F(ErrorRoutines, ApiErrorCodesMapToExecutionErrors)
{
    // An error of 0 means that the code has no execution error of its own. The report test below
    // shows what becomes of that: 1018 is raised as 181, while 999 is raised under its own number.
    struct { int code; int error; } table[] = {{1000, 105}, {1001, 181}, {1003, 181}, {1004, 14}, {1005, 105},
                                               {1006, 100}, {1007, 25},  {1008, 107}, {1009, 181}, {1010, 20},
                                               {1011, 118}, {1012, 36},  {1013, 107}, {1017, 181}, {1018, 0},
                                               {999, 0}};
    for (auto& t : table)
        EXPECT_EQ(cbl_api_error_number(t.code), t.error) << t.code;
}

namespace {

#pragma pack(push, 1)
// Five 16-bit words without padding, 10 bytes in all, since the called routine reads them through
// a cast to call_descriptor.
struct site {
    uint16_t kind;
    uint16_t words[3];
    uint16_t name_length;
};
#pragma pack(pop)

// report_through_site takes no arguments, so the call site and the code reach it through these two
// variables, which must be set before each raise.
site report_site;
int report_code;

void report_through_site()
{
    // The text runs on past the name on purpose. Only name_length, 6 in these cases, tells the
    // routine to stop after MYFUNC.
    static const char name[] = "MYFUNC  trailing";
    uint32_t arguments[3] = {uint32_t(report_code), uint32_t(uintptr_t(name)), 0xABCD};
    call_with_argument_vector(reinterpret_cast<void*>(CBL_ERROR_API_REPORT), 3, arguments,
                              reinterpret_cast<const call_descriptor*>(&report_site), 0);
}

} // namespace

TEST_F(ErrorRoutines, ApiReportsNameTheRoutineAsTheCallSiteSays)
{
    // The site's kind decides the wording: 2 gives the name, 1 gives just "CBL_", 3 adds the
    // handle as eight hexadecimal digits, and 0 raises 181 in the reporting routine's own name.
    // The number comes from the table tested above, so 1004 is shown as error 14.
    struct { uint16_t kind; int code; const char* want; } cases[] = {
        {2, 1004, "error code: 14, pc=0, call=1, seg=0\n14      error message text not found (MYFUNC API error 1004)"},
        {1, 1006, "error code: 100,"},
        {1, 1006, "(CBL_ API error 1006)"},
        {3, 1007, "(MYFUNC API error=1007, handle=0x0000ABCD)"},
        {0, 1004, "error code: 181, pc=0, call=1, seg=0\n181      error message text not found (in CBL_ERROR_API_REPORT)"},
        {2, 1018, "error code: 181,"},
        {2, 999, "error code: 999,"},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.want);
        report_site = {c.kind, {0, 0, 0}, 6};
        report_code = c.code;
        std::string m = raise_captured(report_through_site);
        EXPECT_NE(m.find(c.want), std::string::npos) << m;
    }
    // A direct call, without a descriptor, gives the same wording as kind 3: 1010 becomes error 20
    // and the handle 0x12 is padded to 0x00000012.
    std::string m = raise_captured([] { CBL_ERROR_API_REPORT(1010, "CBL_OPEN", reinterpret_cast<void*>(0x12)); });
    EXPECT_NE(m.find("error code: 20,"), std::string::npos) << m;
    EXPECT_NE(m.find("(CBL_OPEN API error=1010, handle=0x00000012)"), std::string::npos) << m;
}

TEST_F(ErrorRoutines, RtsAndRuntimeErrorsRaiseWithTheirDetails)
{
    // A first argument of 0 raises the given error itself, with the caller's text in brackets if
    // there is one. With 1 or 2 the number moves into the bracketed detail instead.
    struct { void (*raise)(); const char* want; } cases[] = {
        {[] { CBL_RTS_ERROR(1, 9, nullptr, 0, nullptr); }, "error code: 181, pc=0, call=1, seg=0\n181      error message text not found (CBL_RTS_ERROR API error 9)"},
        {[] { CBL_RTS_ERROR(0, 9, "PROG", 35, nullptr, "HERE"); }, "file 'PROG'\nerror code: 9, pc=0, call=1, seg=0\n9      error message text not found (in HERE)"},
        {[] { CBL_RTS_ERROR(0, 9, nullptr, 0, nullptr); }, "error code: 9, pc=0, call=1, seg=0\n9      error message text not found "},
        {[] { CBL_RUNTIME_ERROR(2, nullptr); }, "(CBL_RUNTIME_ERROR API error 150)"},
        {[] { CBL_RUNTIME_ERROR(0, "why"); }, "error code: 150, pc=0, call=1, seg=0\n150      error message text not found (why)"},
        {[] { CBL_RUNTIME_ERROR(0, nullptr); }, "Execution error : file ''\nerror code: 150,"},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.want);
        std::string m = raise_captured(c.raise);
        EXPECT_NE(m.find(c.want), std::string::npos) << m;
    }
    std::string m = raise_captured([] {
        // A name of 400 characters is too long for the message, which must cut it and mark the cut
        // with three dots.
        static std::string wide(400, 'z');
        CBL_RTS_ERROR(0, 9, nullptr, 35, nullptr, wide.c_str());
    });
    EXPECT_NE(m.find("zzz..."), std::string::npos) << m;
}

namespace {
// The exit procedures write to stderr because EXPECT_EXIT matches the child's stderr; a trace kept
// in a variable would be lost with the child.
void exit_a() { fputs("a\n", stderr); }
void exit_b() { fputs("b\n", stderr); }
void exit_c() { fputs("c\n", stderr); }
void exit_stops()
{
    fputs("stops\n", stderr);
    cobexit(0);
    fputs("after stop\n", stderr);
}
// The block is a local copy, so a priority written back by a query would be lost here. Tests that
// query call CBL_EXIT_PROC themselves.
int install(uint8_t flag, void (*procedure)(), uint8_t priority = 0)
{
    cbl_exit_proc_block block{reinterpret_cast<void*>(procedure), priority};
    return CBL_EXIT_PROC(&flag, &block);
}
} // namespace

TEST_F(ErrorRoutines, ExitProcFlagsInstallQueryAndRefuse)
{
    cbl_exit_proc_block block{reinterpret_cast<void*>(exit_a), 0};
    // Flag 2 looks a procedure up: -1 when it is not installed, otherwise 0 with its rank written
    // into the block. That is how the defaults show, 150 for flag 254 and 64 for flag 252, while
    // flag 3 keeps the 205 it was given.
    uint8_t query = 2;
    EXPECT_EQ(CBL_EXIT_PROC(&query, &block), -1);
    EXPECT_EQ(install(254, exit_a), 0);
    EXPECT_EQ(CBL_EXIT_PROC(&query, &block), 0);
    EXPECT_EQ(block.priority, 150);
    EXPECT_EQ(install(3, exit_b, 205), 0);
    uint8_t rank = 0;
    rt_plist_entry* b = rt_plist_find(rt_exit_procs, reinterpret_cast<rt_plist_routine>(reinterpret_cast<void*>(exit_b)), &rank);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(rank, 205);
    EXPECT_EQ(b->scope, 0u);
    EXPECT_EQ(install(7, exit_b), -1);
    EXPECT_EQ(install(1, exit_b), 0);
    EXPECT_EQ(install(1, exit_b), 1);
    EXPECT_EQ(install(253, exit_c, 99), 0);
    EXPECT_EQ(install(252, exit_c), 0);   // moves to 64
    block = {reinterpret_cast<void*>(exit_c), 0};
    EXPECT_EQ(CBL_EXIT_PROC(&query, &block), 0);
    EXPECT_EQ(block.priority, 64);
    // The last two removes leave none of the three procedures installed when this process ends.
    EXPECT_EQ(install(1, exit_c), 0);
    EXPECT_EQ(install(1, exit_a), 0);
}

TEST_F(ErrorRoutines, ExitProcsRunOnceInRankOrderAtStopRun)
{
    EXPECT_EXIT(
        {
            install(0, exit_b);          // 64
            install(0, exit_b);          // still once
            install(255, exit_c, 150);
            install(255, exit_a, 10);
            cobexit(0);
        },
        ::testing::ExitedWithCode(0), "^a\nb\nc\n$");
}

TEST_F(ErrorRoutines, AStopRunInsideAnExitProcEndsOnlyThatProcedure)
{
    EXPECT_EXIT(
        {
            install(255, exit_stops, 10);
            install(255, exit_b, 20);
            cobexit(3);
        },
        ::testing::ExitedWithCode(3), "^stops\nb\n$");
}

TEST_F(ErrorRoutines, ExitProcsRunAfterAnErrorBeforeItsDisplay)
{
    EXPECT_EXIT(
        {
            install(255, exit_a, 10);    // a termination procedure
            install(255, exit_c, 200);   // runs at the stop
            kQt_execerr(173);
        },
        ::testing::ExitedWithCode(32), "^a\n\nExecution error : file ''\nerror code: 173,[^\n]*\n173 [^\n]*\n\nc\n$");
}

// A run unit aborted under a stop point goes on; the error lock its
// termination took must not stay with it, or every later error of another
// thread waits for ever.
TEST_F(ErrorRoutines, AnAbortSurvivedThroughAStopPointLetsTheErrorLockGo)
{
    raise_surviving([] { CBL_ABORT_RUN_UNIT(3); });
    std::atomic<bool> entered{false};
    // The lock is asked for on another thread because that is where a lock left held would block.
    std::thread other([&] {
        if (rt_error_lock_enter() == 0) {
            entered = true;
            rt_error_lock_leave();
        }
    });
    // Waits at most 500 times 10 milliseconds, five seconds, so a lock still held fails the test
    // instead of hanging it.
    for (int i = 0; i < 500 && !entered; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_TRUE(entered);
    // Joining a thread stuck on the lock would never return, and destroying a thread neither
    // joined nor detached ends the program.
    if (entered)
        other.join();
    else
        other.detach();
}
