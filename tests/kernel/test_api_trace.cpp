// Every API routine writes its entry event (0x80000038) and its exit event
// (0x80000039) with its own routine number as sub-event, and with the
// argument or result its schema takes; routines that do not return write
// the entry event alone.
#include <gtest/gtest.h>
#include <stdio.h>
#include <string.h>
#include <unistd.h>
#include <string>
#include "cbl/byte_stream_files.h"
#include "cbl/error_routines.h"
#include "exec/error_procs.h"
#include "exec/cancel_by_name.h"
#include "exec/exit_procs.h"
#include "iface/cobol_text.h"
#include "iface/environment.h"
#include "kernel/message_routines.h"
#include "kernel/program_cancel.h"
#include "kernel/run_time_start.h"
#include "kernel/run_unit_stop.h"
#include "platform/jump.h"
#include "support/fake_tracer_session.h"

namespace {

// The API events recorded so far, as "38/<routine>" and "39/<routine>",
// each followed by its further items: a text in quotes, a value after "=".
std::string api_events(const fake_state* fake)
{
    std::string out;
    // The fake keeps its events in 64 slots and emitted goes on counting past that, so event n
    // sits in slot n % 64 until a later one takes its place. With 70 emitted, the loop runs from 6
    // to 69, oldest first, and skips the six that were overwritten.
    uint32_t first = fake->emitted > 64 ? fake->emitted - 64 : 0;
    for (uint32_t n = first; n < fake->emitted; ++n) {
        const fake_event& e = fake->events[n % 64];
        if (e.event != 0x38 && e.event != 0x39)
            continue;
        int32_t routine;
        // The routine number is the first four bytes of item 0. That item is used up here, which
        // is why the loop over further items starts at 1.
        memcpy(&routine, e.items[0].bytes, 4);
        // The event codes are hexadecimal, but 38 and 39 are written as decimal literals so that
        // the text reads like the code; to_string(0x38) would give 56.
        out += (out.empty() ? "" : " ") + std::to_string(e.event == 0x38 ? 38 : 39) + "/" + std::to_string(routine);
        for (uint32_t i = 1; i < e.count; ++i) {
            if (e.items[i].type == tarnrun_item_text)
                out += std::string(" '") + e.items[i].text + "'";
            else
                out += " =" + std::to_string(e.items[i].word);
        }
        // Level 1 is the expected level and stays out of the text. Another level adds words that
        // no expected string has, so the comparison fails and shows it.
        if (e.level != 1)
            out += " level " + std::to_string(e.level);
    }
    return out;
}

int stops(char*) { return 0; }   // an error procedure that keeps the display quiet
int goes_on(char*) { return 1; }
void exit_procedure() {}

// Runs a routine that ends the run unit through a stop point the test sets.
__attribute__((noinline)) void survive(void (*routine)())
{
    rt_thread_area* volatile area = rt_thread_area_current();
    // Zero is the answer of the direct return: the stop point now holds a usable position, so it
    // can be marked active and the routine started. A stop that jumps back arrives here with a
    // nonzero answer, skips the block and lets survive return to its caller like an ordinary
    // function. Marking it active before the save would leave a stop with nowhere to go.
    if (plat_jump_save(&area->stop_point) == 0) {
        area->stop_point_active = 1;
        routine();
    }
}

// Starts a tracer session before each test and turns one call into the text of its API events. The
// tests keep their calls in tables and compare whole strings, so a missing, additional or
// reordered event fails just as a wrong value does.
class ApiTrace : public ::testing::Test {
  protected:
    void SetUp() override
    {
        // In this style the death test's child process runs the test binary anew up to the death
        // statement, instead of carrying on from a bare fork. SetUp therefore runs in the child as
        // well and gives it a session of its own.
        GTEST_FLAG_SET(death_test_style, "threadsafe");
        session.start(1, "API");
    }
    // The events of one call, the records cleared before it.
    std::string events_of(void (*call)())
    {
        // Resetting the count is enough to forget earlier events: old records stay in their slots,
        // but api_events reads no further than emitted.
        session.fake->emitted = 0;
        call();
        return api_events(session.fake);
    }
    fake_tracer_session session;
};

} // namespace

TEST_F(ApiTrace, EachRoutineTracesItsNumberOnEntryAndExit)
{
    // The calls are plain function pointers, so their lambdas can't capture. The entry is static
    // to let the cobaddexitproc row hand it to the cobremoveexitproc row, which must therefore
    // stay after it.
    static void* exit_entry;
    struct { const char* routine; void (*call)(); const char* want; } cases[] = {
        {"cobinit", [] { cobinit(); }, "38/7 39/7"},
        {"cobthreadtidy", [] { cobthreadtidy(); }, "38/4 39/4"},
        {"cobadderrorproc", [] { cobadderrorproc(1, 10, goes_on); }, "38/173 39/173"},
        {"cobposterrorproc", [] { cobposterrorproc(10, goes_on); }, "38/155 39/155"},
        {"cobaddexitproc", [] { exit_entry = cobaddexitproc(1, 10, exit_procedure); }, "38/174 39/174"},
        {"cobremoveexitproc", [] { cobremoveexitproc(exit_entry); }, "38/157 39/157"},
        {"cobpostexitproc", [] { cobpostexitproc(10, exit_procedure); }, "38/154 39/154"},
        {"CBL_ERROR_PROC",
         [] {
             uint8_t install = 0;
             // The routine is given the address of a variable that holds the procedure, not the
             // procedure itself.
             void* procedure = reinterpret_cast<void*>(goes_on);
             CBL_ERROR_PROC(&install, &procedure);
         },
         "38/109 39/109"},
        {"CBL_EXIT_PROC",
         [] {
             uint8_t install = 0;
             cbl_exit_proc_block block{reinterpret_cast<void*>(exit_procedure), 0};
             CBL_EXIT_PROC(&install, &block);
         },
         "38/107 39/107"},
        {"cobgetenv", [] { cobgetenv("TARNRUN_API_TRACE_UNSET"); }, "38/8 'TARNRUN_API_TRACE_UNSET' 39/8 =0"},
        {"cobputenv", [] { cobputenv("TARNRUN_API_TRACE=1"); }, "38/9 'TARNRUN_API_TRACE=1' 39/9 =0"},
        {"CBL_NLS_OPEN_MSG_FILE",
         [] {
             uint8_t length = 0, handle[4];
             CBL_NLS_OPEN_MSG_FILE("", &length, handle);
         },
         "38/146 39/146 =13"},
        {"CBL_NLS_READ_MSG",
         [] {
             uint8_t handle[4] = {}, numbers[4] = {0, 1, 0, 1}, buffer[2] = {0, 1};
             CBL_NLS_READ_MSG(handle, numbers, buffer, nullptr);
         },
         "38/147 39/147 =403"},
        {"CBL_NLS_GET_MSG",
         [] {
             nls_get_parameters p = {};
             char buffer[4];
             CBL_NLS_GET_MSG("x", nullptr, nullptr, &p, buffer, nullptr);
         },
         "38/145 39/145 =403"},
        {"CBL_NLS_CLOSE_MSG_FILE",
         [] {
             uint8_t handle[4] = {};
             CBL_NLS_CLOSE_MSG_FILE(handle);
         },
         "38/148 39/148 =404"},
        {"cobfilename_convert", [] { cobfilename_convert(7, nullptr, 0, nullptr, nullptr); }, "38/168 39/168"},
        {"cobstringconvert",
         [] {
             // The entry event shows the 8 and the 6 of the call but not the text "foo"; the exit
             // event carries two values, 0 and 4.
             unsigned int n = 0;
             cobstringconvert("foo", 3, 8, nullptr, &n, 6, 0);
         },
         "38/165 =8 =6 39/165 =0 =4"},
        {"CBL_CLOSE_FILE",
         [] {
             // The value 0x10 comes from no open call. The routine takes the address of the
             // variable, yet the event shows the value in it: 0x10 appears as =16.
             void* h = reinterpret_cast<void*>(0x10);
             CBL_CLOSE_FILE(&h);
         },
         "38/21 =16 39/21 =14594"},
        {"CBL_READ_FILE",
         [] {
             void* h = reinterpret_cast<void*>(0x10);
             // Offset and count are byte fields with the most significant byte first, so a 7 in
             // the last of eight bytes is traced as =7 and a 3 in the last of four as =3.
             uint8_t o[8] = {0, 0, 0, 0, 0, 0, 0, 7}, c[4] = {0, 0, 0, 3}, f = 0;
             char b[3];
             CBL_READ_FILE(&h, o, c, &f, b);
         },
         "38/19 =16 =7 =3 =0 39/19 =14594"},
        {"CBL_FILE_LENGTH",
         [] {
             uint64_t length = 0;
             // Here the handle itself is passed, where CBL_READ_FILE and CBL_CLOSE_FILE take the
             // address of a variable holding it. The entry event looks the same either way.
             CBL_FILE_LENGTH(reinterpret_cast<void*>(0x10), &length);
         },
         "38/119 =16 39/119 =14594 =0 =0"},
        {"CBL_UNLOCK",
         [] {
             void* h = reinterpret_cast<void*>(0x10);
             CBL_UNLOCK(&h);
         },
         "38/27 =16 =0 39/27 =14594"},
        {"CBL_CANCEL_PROC",
         [] {
             // The values that reach the trace all differ, so a swapped pair would show. The entry
             // event has them in another order than the block: the function 2, then block items 2,
             // 5, 1 and 3 (32, 7, 1, 48), the last argument 9, and block item 4 (64). The exit
             // event repeats item 3 after the result.
             uint32_t block[6] = {0, 1, 0x20, 0x30, 0x40, 7};
             CBL_CANCEL_PROC(2, block, 9);
         },
         "38/108 =2 =32 =7 =1 =48 =9 =64 39/108 =1009 =48"},
        {"CBL_CANCEL", [] { CBL_CANCEL(0x20, "NOPROG  "); }, "38/117 =32 'NOPROG' 39/117 =1009"},
        {"cobcancel", [] { cobcancel("NOPROG "); }, "38/116 'NOPROG' 39/116"},
        {"cobtidy", [] { cobtidy(); }, "38/5 39/5"},
    };
    for (auto& c : cases)
        EXPECT_EQ(events_of(c.call), c.want) << c.routine;
}

TEST_F(ApiTrace, RoutinesThatEndTheRunUnitTraceTheirEntry)
{
    // The error procedure goes in before the table runs. Its own two events are gone by the time a
    // row is compared, because events_of clears the count first.
    cobadderrorproc(1, 245, stops);
    // Each row nests two lambdas: the inner one makes the call, the outer one runs it under
    // survive so that the test continues. The expected text has no 39 part, so an exit event
    // written on the way out would fail the row.
    struct { const char* routine; void (*call)(); const char* want; } cases[] = {
        {"CBL_RTS_ERROR", [] { survive([] { CBL_RTS_ERROR(0, 150, "PROG", 0, nullptr); }); }, "38/167"},
        {"CBL_RUNTIME_ERROR", [] { survive([] { CBL_RUNTIME_ERROR(0, nullptr); }); }, "38/161"},
        {"CBL_ABORT_RUN_UNIT", [] { survive([] { CBL_ABORT_RUN_UNIT(3); }); }, "38/127"},
    };
    for (auto& c : cases)
        EXPECT_EQ(events_of(c.call), c.want) << c.routine;
}

TEST_F(ApiTrace, CobexitTracesBothEventsBeforeTheProcessEnds)
{
    // Static, because the exit hook is a plain function pointer and can't capture the session.
    static fake_state* fake;
    fake = session.fake;
    EXPECT_EXIT(
        {
            fake->emitted = 0;
            rt_process_exit = [](int code) {
                // The events are recorded in the child process, where the parent can't read them.
                // Printing them to stderr at the moment of exit lets EXPECT_EXIT match them
                // against its pattern.
                fprintf(stderr, "[%s]", api_events(fake).c_str());
                // _exit ends the child at once, without exit handlers, and passes on the code that
                // ExitedWithCode checks against the 7 given to cobexit.
                _exit(code);
            };
            cobexit(7);
        },
        ::testing::ExitedWithCode(7), "^\\[38/6 39/6\\]$");
}

TEST_F(ApiTrace, FileDirectoryAndScanRoutinesTraceTheirNumbers)
{
    // The names end in a blank, as fixed-length COBOL fields do, and the expected texts show them
    // without it.
    struct { const char* routine; void (*call)(); const char* want; } cases[] = {
        {"CBL_DELETE_FILE", [] { CBL_DELETE_FILE("/nonexistent-dir/x "); },
         "38/22 '/nonexistent-dir/x' 39/22 =14605"},
        {"CBL_RENAME_FILE", [] { CBL_RENAME_FILE("/nonexistent-dir/a ", "/nonexistent-dir/b "); },
         "38/23 '/nonexistent-dir/a' '/nonexistent-dir/b' 39/23 =14601"},
        {"CBL_COPY_FILE", [] { CBL_COPY_FILE("/nonexistent-dir/a ", "/nonexistent-dir/b "); },
         "38/24 '/nonexistent-dir/a' '/nonexistent-dir/b' 39/24 =14601"},
        {"CBL_GET_FILE_INFO",
         [] {
             uint8_t details[16];
             CBL_GET_FILE_INFO(1, "/nonexistent-dir/x ", details);
         },
         "38/118 '/nonexistent-dir/x' 39/118 =14605"},
        {"CBL_GET_CURRENT_DIR",
         [] {
             char field[8];
             // The field length, 8 here, doesn't appear in the entry event, which carries just the
             // 1.
             CBL_GET_CURRENT_DIR(1, sizeof field, field);
         },
         "38/112 =1 39/112 =129"},
        {"CBL_CHANGE_DIR", [] { CBL_CHANGE_DIR("/nonexistent-dir "); }, "38/113 '/nonexistent-dir' 39/113 =14605"},
        {"CBL_CREATE_DIR", [] { CBL_CREATE_DIR("/nonexistent-dir/x "); },
         "38/114 '/nonexistent-dir/x' 39/114 =14601"},
        {"CBL_DELETE_DIR", [] { CBL_DELETE_DIR("/nonexistent-dir "); }, "38/115 '/nonexistent-dir' 39/115 =14605"},
        {"CBL_LOCATE_FILE",
         [] {
             // The first two bytes give the length of the rest, high byte first: 10, for the ten
             // bytes that follow in the array of 12.
             uint8_t mode = 0, exists = 0, index = 0, buffer[12] = {0, 10};
             // A name of one blank has nothing left once the blank is dropped, so the entry event
             // shows an empty text.
             CBL_LOCATE_FILE(" ", &mode, buffer, &exists, &index);
         },
         "38/16 '' 39/16 =4"},
        {"CBL_DIR_SCAN_START",
         [] {
             void* handle = nullptr;
             // A two-byte length of 18 stands before the 18 characters, and no terminator follows.
             // The traced text ends correctly only if the length is used.
             const uint8_t pattern[] = {0, 18, '/', 'n', 'o', 'n', 'e', 'x', 'i', 's', 't', 'e', 'n', 't', '-', 'd', 'i', 'r', '/', 'x'};
             CBL_DIR_SCAN_START(&handle, pattern, 1, 0);
         },
         "38/177 '/nonexistent-dir/x' =1 =0 39/177 =1 =0"},
        {"CBL_DIR_SCAN_READ",
         [] {
             void* handle = reinterpret_cast<void*>(0x10);
             uint8_t entry[40] = {};
             CBL_DIR_SCAN_READ(&handle, entry);
         },
         "38/178 =16 39/178 =127"},
        {"CBL_DIR_SCAN_END",
         [] {
             void* handle = reinterpret_cast<void*>(0x10);
             CBL_DIR_SCAN_END(&handle);
         },
         "38/179 =16 39/179 =2"},
        {"CBL_FILE_ERROR",
         [] {
             // The second status byte is a binary number, not a digit, and the text shows it in
             // three digits: 65 becomes 9/065. This row expects an exit event with no entry event
             // before it.
             const uint8_t status[2] = {'9', 65};
             CBL_FILE_ERROR(status);
         },
         "39/180 'file status 9/065, last error 65' =65"},
    };
    for (auto& c : cases)
        EXPECT_EQ(events_of(c.call), c.want) << c.routine;
}
