// The error processor: phases and fatal paths, the message byte for byte,
// its tables, and the consistency-failure reporter.
#include <gtest/gtest.h>
#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>
#include <atomic>
#include <set>
#include <string>
#include <thread>
#include "exec/error_procs.h"
#include "kernel/run_time_errors.h"
#include "kernel/run_unit_record.h"
#include "platform/jump.h"
#include "support/raise_captured.h"

namespace {

// Cuts off the three-byte trailer: a zero, then the error number in two bytes with the high byte
// first. A message shorter than three bytes would wrap the unsigned subtraction and come back
// whole.
std::string text_of(const std::string& message) { return message.substr(0, message.size() - 3); }

// With the threadsafe style, the child of a death test starts the program anew and runs the test
// body from its beginning. Code ahead of an EXPECT_EXIT is therefore run in the child too.
class RunTimeErrors : public ::testing::Test {
  protected:
    void SetUp() override { GTEST_FLAG_SET(death_test_style, "threadsafe"); }
};

} // namespace

TEST_F(RunTimeErrors, OutsideTheRunningPhaseOneLineIsWrittenAndTheProcessEnds)
{
    // The pattern is anchored at both ends, so output of the message lookup on the same stream
    // would make the test fail, as would a second line.
    EXPECT_EXIT(
        {
            rt_errors.phase = 0;
            // No message is looked up: a lookup would show on the stream.
            rt_text_needs.message = [](int) -> const char* {
                fputs("message looked up\n", stderr);
                return nullptr;
            };
            kQt_rt_error(123, rt_kind_runtime, "prog");
        },
        ::testing::ExitedWithCode(32), "^rts32 : Error 123 encountered during initialization\n$");
    EXPECT_EXIT(
        {
            rt_error_phase_final();
            kQt_execerr(7);
        },
        ::testing::ExitedWithCode(32), "^rts32 : Error 7 encountered during finalization\n$");
}

namespace {
// Raises a second error while the first is in its phase 1, which leads to the nested case that
// ends the process.
int raising_hook(rt_thread_area*, int phase, rt_error_resume_routine)
{
    if (phase == 1)
        kQt_execerr(55);
    return 1;
}
} // namespace

TEST_F(RunTimeErrors, AnErrorDuringErrorProcessingIsFatal)
{
    // Error 173 is being processed when the hook raises 55. The fatal line names 173, the error
    // that was interrupted, not the new one.
    EXPECT_EXIT(
        {
            rt_thread_area* area = rt_thread_area_current();
            rt_error_hook_set(area, raising_hook);
            area->thread_flags |= rt_thread_flags_error_hook;
            kQt_execerr(173);
        },
        ::testing::ExitedWithCode(32), "^rts32: Fatal Error while attempting to process error 173\n$");
    // Marks error 77 as in progress by hand and then delivers signal 2. The _exit(1) is reached
    // only if the call returns, and then fails the check for code 32.
    EXPECT_EXIT(
        {
            rt_error_in_progress(rt_thread_area_current()) = 77;
            rt_run_termination_guarded(nullptr, 0, 2);
            _exit(1);
        },
        ::testing::ExitedWithCode(32), "^rts32: Signal 2 received while attempting to process error 77\n$");
    // With -1 in progress the process ends without writing anything, still with code 32.
    EXPECT_EXIT(
        {
            rt_error_in_progress(rt_thread_area_current()) = -1;
            kQt_execerr(9);
        },
        ::testing::ExitedWithCode(32), "^$");
}

TEST_F(RunTimeErrors, TheMessageIsAssembledByteForByteWithItsTrailer)
{
    std::string m = raise_captured([] { kQt_rt_error(173, rt_kind_runtime, nullptr); });
    // 173 is 0xAD, so the trailer is 00 00 AD. Its length of 3 is passed explicitly because a
    // plain literal would end at the first zero.
    EXPECT_EQ(m, std::string("\nRuntime error : file ''\nerror code: 173, pc=0, call=1, seg=0\n"
                             "173      error message text not found ") +
                     std::string("\0\x00\xAD", 3));
    m = raise_captured([] { kQt_rt_error(0x1234, rt_kind_runtime, "PROG"); });
    // The number is stored high byte first, so 0x1234 ends the message as 12 34.
    EXPECT_EQ(m.substr(m.size() - 2), std::string("\x12\x34", 2));
    EXPECT_NE(m.find("file 'PROG'"), std::string::npos);
    // Neither number nor detail: the heading's final newline goes.
    m = raise_captured([] { kQt_rt_error(0, rt_kind_runtime, nullptr); });
    EXPECT_EQ(text_of(m), "\nRuntime error : file ''\nerror code: 0, pc=0, call=1, seg=0");
    m = raise_captured([] { _kQerr(200, 1, 0x2A); });
    // The pc is shown in hexadecimal, 0x2A as 2A, and the second argument appears as the segment.
    EXPECT_EQ(text_of(m), "\nObject Code error : file ''\nerror code: 200, pc=2A, call=1, seg=1\n"
                          "200      error message text not found ");
}

TEST_F(RunTimeErrors, EachKindHasItsHeading)
{
    // The object code kind has two headings: with a first location of 0xFFFFFFFF it is reported as
    // an execution error. Kinds outside the known ones, here 0 and 9, give UNKNOWN.
    struct { int kind; uint32_t location1; const char* heading; } cases[] = {
        {rt_kind_load, 0, "Load"},       {rt_kind_runtime, 0, "Runtime"},
        {rt_kind_execution, 0, "Execution"}, {rt_kind_object_code, 3, "Object Code"},
        {rt_kind_object_code, 0xFFFFFFFF, "Execution"}, {0, 0, "UNKNOWN"}, {9, 0, "UNKNOWN"},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.heading);
        // Statics carry the row into the lambda, which has no capture.
        static int kind;
        static uint32_t location1;
        kind = c.kind;
        location1 = c.location1;
        std::string m = raise_captured([] { kQt_rt_error_loc(5, kind, nullptr, location1, 0); });
        // A search backwards from position 0 can match only at the start, so this tests for a
        // prefix.
        EXPECT_EQ(m.rfind(std::string("\n") + c.heading + " error : file ''\n", 0), 0u) << m;
    }
}

TEST_F(RunTimeErrors, FileStatusesGiveTheirNumberTextAndErrorNumber)
{
    std::string m = raise_captured([] {
        // The second byte is the binary value 13, not a digit, and is shown as three digits,
        // 9/013. The same 13 is the number of the message text and ends the trailer as 00 0D.
        static const uint8_t status[2] = {'9', 13};
        rt_io_status_error(status, "DATA");
    });
    EXPECT_NE(m.find("I/O error : file 'DATA'\nerror code: 9/013 (ANS74), pc=0"), std::string::npos) << m;
    EXPECT_NE(m.find("\n13      error message text not found "), std::string::npos) << m;
    EXPECT_EQ(m.substr(m.size() - 2), std::string("\x00\x0D", 2));
    EXPECT_EQ(rt_thread_area_current()->last_error, rt_thread_area_current()->io_error);

    // The message number comes from io_error here, not from the status: status 3/5 with 39 set
    // looks up text 39 and leaves 39 in last_error.
    rt_thread_area_current()->io_error = 39;
    m = raise_captured([] {
        static const uint8_t status[2] = {'3', '5'};
        rt_io_status_error(status, nullptr);
    });
    EXPECT_NE(m.find("error code: 3/5 (Alternate), pc=0"), std::string::npos) << m;
    EXPECT_NE(m.find("\n39      error message text not found "), std::string::npos) << m;
    EXPECT_EQ(rt_thread_area_current()->last_error, 39u);
    // The field belongs to the thread and would otherwise influence later file errors.
    rt_thread_area_current()->io_error = 0;
}

TEST_F(RunTimeErrors, ALongDetailIsCutAndMarkedAndTheBufferKeepsItsCapacity)
{
    std::string m = raise_captured([] {
        static std::string long_detail(600, 'd');
        kQt_rt_error_msgtxt(150, rt_kind_execution, nullptr, "%s", long_detail.c_str());
    });
    std::string text = text_of(m);
    EXPECT_LT(text.size(), size_t(rt_errors.capacity));
    EXPECT_EQ(rt_errors.capacity, 584u);
    ASSERT_GE(text.size(), 3u);
    EXPECT_EQ(text.substr(text.size() - 3), "...");
    // The 600 characters are cut to 255 in all, which is 252 times 'd' and the three dots.
    EXPECT_EQ(text.size() - text.find("ddd"), 255u);
    // The buffer itself cuts too: a format that would overrun it.
    rt_errors.length = 0;
    static std::string wide(700, 'w');
    // Here the long text is the format itself, which avoids the limit on the detail and reaches
    // the limit of the buffer.
    _kQbldrtsmsg(31, wide.c_str());
    EXPECT_EQ(rt_errors.length, rt_errors.capacity - 1);
    EXPECT_EQ(strlen(rt_errors.buffer), rt_errors.capacity - 1);
    // With a capacity of 584 the length stops at 583: 580 characters, three dots from index 580,
    // and the terminating zero in the last byte.
    EXPECT_EQ(std::string(rt_errors.buffer + rt_errors.capacity - 4), "...");
    _kQbldrtsmsg(31, "more");   // a full buffer takes nothing
    EXPECT_EQ(rt_errors.length, rt_errors.capacity - 1);
    // The buffer is shared by the errors that follow, so the length is put back to empty.
    rt_errors.length = 0;
}

TEST_F(RunTimeErrors, AddressesShowAsEightUpperCaseHexDigits)
{
    std::string m = raise_captured(
        [] { kQt_rt_error_msgid(252, rt_kind_execution, nullptr, 41, reinterpret_cast<void*>(0xab12cd), 291, 1, "x"); });
    // The address 0xab12cd is padded to eight digits and put in upper case, while the type and
    // stomp values stay decimal.
    EXPECT_NE(m.find("(addr=00AB12CD, type=291, stomp=1 <x>)"), std::string::npos) << m;
    m = raise_captured([] { kQt_rt_error_msgtxt(5, rt_kind_execution, nullptr, "(%n)", nullptr); });
    EXPECT_EQ(m.find("(%n)"), std::string::npos);   // refused: nothing is written through the argument
}

TEST_F(RunTimeErrors, ConsistencyFailuresReportTheIdentsFileAndRevision)
{
    std::string m = raise_captured(
        [] { rt_assert_fail(200, 0, "@(#)$Id: rtinit.c 42 2025/01/01 $", "other.cpp", 7, 0); });
    EXPECT_NE(m.find("Execution error"), std::string::npos);
    // File and revision are taken from the ident, rtinit.c and 42, and replace the file name
    // passed beside it. Kind 0 gives the execution heading.
    EXPECT_NE(m.find("(in rtinit.c:42, line 7)"), std::string::npos) << m;
    m = raise_captured([] { rt_assert_fail(200, rt_kind_load, "@(#)$Id: rtinit.c 42 $", "other.cpp", 7, 9); });
    EXPECT_NE(m.find("Load error"), std::string::npos);
    // A last argument other than 0 is a second line number: 7 becomes the original line and 9 the
    // line after REPLACE.
    EXPECT_NE(m.find("(in rtinit.c:42, original line 7, or line 9 after REPLACE)"), std::string::npos) << m;
    m = raise_captured([] { rt_assert_fail(200, 0, "no ident", "other.cpp", 3, 0); });
    // Text that does not have the form of an ident falls back to the file name passed in, with no
    // revision.
    EXPECT_NE(m.find("(in other.cpp, line 3)"), std::string::npos) << m;
    m = raise_captured([] { _kQerr2(201, "prog.cbl", 12); });
    EXPECT_NE(m.find("Object Code error"), std::string::npos);
    EXPECT_NE(m.find("(in prog.cbl, line 12)"), std::string::npos) << m;
}

TEST_F(RunTimeErrors, TheRaisingEntriesFillInTheirDetails)
{
    // For rt_load_error_names the detail depends on the error: 118 wraps the name as a symbol, 107
    // and 173 show the text as given, and a null text leaves out the parentheses. The number of
    // the x"91" routine is written in hexadecimal.
    struct { void (*raise)(); const char* want; } cases[] = {
        {[] { rt_error_in_routine(114, "CBL_X"); }, "error code: 114,"},
        {[] { rt_error_in_routine(114, "CBL_X"); }, "(in CBL_X)"},
        {[] { rt_error_in_xroutine(181, 0x91); }, "(in x\"91\" routine)"},
        {[] { static const uint8_t b = 163; _kQiD78F(&b); }, "Execution error : file ''\nerror code: 163,"},
        {[] { _kQundef(); }, "error code: 107,"},
        {[] { kQ_RTSERR(9, "P", "why"); }, "file 'P'\nerror code: 9, pc=0, call=1, seg=0\n9      error message text not found (why)"},
        {[] { kQ_pp_error(); }, "Load error : file ''\nerror code: 198,"},
        {[] { kQt_ld_error_name(173, "MISSING"); }, "Load error : file 'MISSING'"},
        {[] { rt_runtime_error_name(114, "P2"); }, "Runtime error : file 'P2'"},
        {[] { rt_load_error_names(118, "LIB", "entry"); }, "Load error : file 'LIB'\nerror code: 118, pc=0, call=1, seg=0\n118      error message text not found (Symbol `entry')"},
        {[] { rt_load_error_names(107, "LIB", "why"); }, "107      error message text not found (why)"},
        {[] { rt_load_error_names(173, "LIB", "mod.so"); }, "173      error message text not found (mod.so)"},
        {[] { rt_load_error_names(173, "LIB", nullptr); }, "Load error : file 'LIB'\nerror code: 173, pc=0, call=1, seg=0\n173      error message text not found "},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.want);
        std::string m = raise_captured(c.raise);
        EXPECT_NE(m.find(c.want), std::string::npos) << m;
    }
}

TEST_F(RunTimeErrors, WhichErrorsEndTheRunUnit)
{
    run_unit_record plain{}, every{};
    every.flags_a = rt_run_unit_every_error_ends;
    // Error 0 does not end the run unit even when the flag is set, and 39 ends it only with the
    // flag. From 40 on, ending is the rule and 42 an exception. Without a record, 114 still ends
    // it.
    struct { void* record; int error; int ends; } cases[] = {
        {&plain, 0, 0},  {&plain, 39, 0}, {&every, 39, 1}, {&every, 0, 0}, {&plain, 40, 1},
        {&plain, 42, 0}, {&plain, 227, 0}, {&plain, 228, 1}, {&plain, 173, 0}, {nullptr, 114, 1},
    };
    for (auto& c : cases)
        EXPECT_EQ(rt_error_ends_run_unit(c.record, c.error), c.ends) << c.error;
    // Every number from 40 to 299 ends the run unit except exactly these.
    const std::set<int> survived = {42,  44,  48,  65,  68,  75,  82,  99,  100, 103, 113, 141, 144, 152, 153, 154,
                                    162, 163, 166, 172, 173, 175, 177, 179, 182, 183, 186, 190, 203, 218, 227};
    for (int n = 40; n < 300; ++n) {
        EXPECT_EQ(rt_error_ends_run_unit(&plain, n), survived.count(n) ? 0 : 1) << n;
        // With the flag set the exceptions no longer count, so each number in the range must
        // answer 1.
        EXPECT_EQ(rt_error_ends_run_unit(&every, n), 1) << n;
    }
}

TEST_F(RunTimeErrors, TheDisplayWritesToStandardErrorAndComesBackForTheNextError)
{
    EXPECT_EXIT(kQt_execerr(173), ::testing::ExitedWithCode(32),
                "^\nExecution error : file ''\nerror code: 173, pc=0, call=1, seg=0\n"
                "173      error message text not found \n\n$");
    testing::internal::CaptureStderr();
    for (int i = 0; i < 2; ++i) {
        rt_thread_area* volatile area = rt_thread_area_current();
        // The save answers 0 when it is made. When the error returns to this point the answer is
        // not 0, so the block is skipped and the loop goes on to raise the second error.
        if (plat_jump_save(&area->stop_point) == 0) {
            // Set after the save, because an error may jump to the stop point only once it has
            // been filled in.
            area->stop_point_active = 1;
            kQt_execerr(114);
        }
    }
    std::string shown = testing::internal::GetCapturedStderr();
    size_t first = shown.find("error code: 114,");
    ASSERT_NE(first, std::string::npos);
    // Finding the number a second time shows that the first error did not leave the display
    // switched off.
    EXPECT_NE(shown.find("error code: 114,", first + 1), std::string::npos) << shown;
}

TEST_F(RunTimeErrors, InCgiModeTheFirstOutputOnStandardOutputIsTheContentType)
{
    // The death test's child runs this body again: it takes the parent's file.
    static std::string path;
    // The parent sets this variable before it starts the child, so the child finds it and uses the
    // same file instead of making another.
    if (const char* given = getenv("TARNRUN_TEST_CGI_OUT")) {
        path = given;
    } else {
        char name[] = "/tmp/tarnrun_cgi_XXXXXX";
        int fd = mkstemp(name);
        ASSERT_GE(fd, 0);
        close(fd);
        path = name;
        setenv("TARNRUN_TEST_CGI_OUT", name, 1);
    }
    // Standard output goes to the file from inside the child, because the death test matches only
    // standard error. A failed reopen ends with 1 and so fails the check.
    EXPECT_EXIT(
        {
            setenv("REQUEST_METHOD", "GET", 1);
            if (!freopen(path.c_str(), "w", stdout))
                _exit(1);
            rt_error_phase_running();
            kQt_execerr(173);
        },
        ::testing::ExitedWithCode(32), "");
    // Without this, a repeat of the test in the same process would take itself for the child and
    // use a deleted file.
    unsetenv("TARNRUN_TEST_CGI_OUT");
    FILE* f = fopen(path.c_str(), "r");
    ASSERT_NE(f, nullptr);
    char text[512] = {};
    size_t n = fread(text, 1, sizeof text - 1, f);
    fclose(f);
    unlink(path.c_str());
    // Tests for a prefix: nothing may come before the header line, and an empty line must end it
    // before the error text begins.
    EXPECT_EQ(std::string(text, n).rfind("Content-type: text/plain\n\n\nExecution error : file ''", 0), 0u)
        << std::string(text, n);
}

namespace {
std::string phases;
// Writes down each phase, with an "m" when the finished message can already be read in phase 2, so
// a complete pass gives "12m3".
int recording_hook(rt_thread_area* area, int phase, rt_error_resume_routine)
{
    phases += std::to_string(phase);
    if (phase == 2 && rt_error_hook_message(area) && strstr(rt_error_hook_message(area), "error code: 114,"))
        phases += "m";
    return phase == 2 ? 0 : 1;   // 0 in phase 2: the error procedures are skipped
}
} // namespace

TEST_F(RunTimeErrors, TheThreadsErrorHookIsCalledInItsThreePhases)
{
    rt_thread_area* area = rt_thread_area_current();
    rt_error_hook_set(area, recording_hook);
    area->thread_flags |= rt_thread_flags_error_hook;
    phases.clear();
    std::string m = raise_captured([] { kQt_execerr(114); });
    // The flag goes first, so that the thread is not marked as having a hook after the hook is
    // gone.
    area->thread_flags &= ~rt_thread_flags_error_hook;
    rt_error_hook_set(area, nullptr);
    EXPECT_EQ(phases, "12m3");
    EXPECT_EQ(m, "");   // the capturing procedure did not run
    // The code remains readable after the hook has been taken out.
    EXPECT_EQ(rt_error_hook_code(area), 114u);
    // The capture is still installed: take it out for the tests that follow.
    rt_plist_routine gone[] = {reinterpret_cast<rt_plist_routine>(reinterpret_cast<void*>(capture_message))};
    // The capture normally runs as an error procedure. The hook's answer in phase 2 skipped those,
    // so the capture has to be removed by hand.
    rt_error_procs_remove(gone, 1);
}

TEST_F(RunTimeErrors, TheErrorLockIsRecursiveAndKeepsOtherThreadsOut)
{
    // An error that the process survives lets go of the lock its
    // termination kept.
    raise_captured([] { kQt_execerr(114); });
    EXPECT_EQ(rt_error_lock_enter(), 0u);
    // The same thread enters again without waiting. Each enter needs a leave of its own, so two
    // are owed from here.
    EXPECT_EQ(rt_error_lock_enter(), 0u);
    static std::atomic<int> entered{0};
    std::thread other([] {
        rt_error_lock_enter();
        entered = 1;
        rt_error_lock_leave();
    });
    // Gives the other thread time to reach the lock. The check that follows would mean little if
    // that thread had not started yet.
    usleep(20000);
    EXPECT_EQ(entered.load(), 0);
    rt_error_lock_leave();
    usleep(5000);
    // One leave is still owed, so the other thread must go on waiting. The second leave lets it
    // in, and the join makes the final check certain.
    EXPECT_EQ(entered.load(), 0);
    rt_error_lock_leave();
    other.join();
    EXPECT_EQ(entered.load(), 1);
}

TEST_F(RunTimeErrors, TheDisplayFollowsConsoleRedirectionAndCanPauseForOneKey)
{
    // Static, because the replacement setting function is a plain function pointer and reads them
    // without a capture.
    static uint32_t redirected, pause;
    uint32_t (*saved)(rt_error_setting_id) = rt_error_setting;
    rt_error_setting = [](rt_error_setting_id id) -> uint32_t {
        switch (id) {
        case rt_setting_console_redirection: return redirected;
        case rt_setting_switch_byte_10: return pause;
        default: return 0;
        }
    };
    // The text goes to standard error, or to standard output when redirection is on. A switch byte
    // of 0x10 adds the prompt and the wait for a key.
    struct { uint32_t redirected, pause; const char* on_error, *on_output; } cases[] = {
        {0, 0, "shown\n\n", ""},
        {1, 0, "", "shown\n\n"},
        {1, 0x10, "", "shown\n\nPress any key to continue...\n"},
    };
    // Standard input holds two keys: each pause takes one.
    char keys[] = "/tmp/tarnrun_keys_XXXXXX";
    int fd = mkstemp(keys);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(write(fd, "ab", 2), 2);
    close(fd);
    ASSERT_NE(freopen(keys, "r", stdin), nullptr);
    for (auto& c : cases) {
        redirected = c.redirected;
        pause = c.pause;
        // A fresh, writable array for each case, so that one display cannot affect the text of the
        // next.
        char message[] = "shown";
        testing::internal::CaptureStderr();
        testing::internal::CaptureStdout();
        EXPECT_EQ(rt_error_display_console(message), -1);
        EXPECT_EQ(testing::internal::GetCapturedStdout(), c.on_output) << c.redirected << c.pause;
        EXPECT_EQ(testing::internal::GetCapturedStderr(), c.on_error) << c.redirected << c.pause;
    }
    // Just one of the three cases pauses, so 'a' has been taken and 'b' must be next.
    EXPECT_EQ(fgetc(stdin), 'b');
    // Standard input is the test program's own. It is moved off the key file before that file is
    // deleted, so that later reads find an empty input.
    ASSERT_NE(freopen("/dev/null", "r", stdin), nullptr);
    unlink(keys);
    rt_error_setting = saved;
}

TEST_F(RunTimeErrors, GetErrnoAnswersTheSystemsLastErrorNumber)
{
    int number = 0;
    errno = ENOENT;
    EXPECT_EQ(kQ_get_errno(&number), 0);
    EXPECT_EQ(number, ENOENT);
    // A second, different number shows that errno is read at each call and not remembered from the
    // first.
    errno = EAGAIN;
    EXPECT_EQ(kQ_get_errno(&number), 0);
    EXPECT_EQ(number, EAGAIN);
    // A null pointer is accepted and still answers 0.
    EXPECT_EQ(kQ_get_errno(nullptr), 0);
}
