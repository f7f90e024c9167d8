// Errors raised inside a program's activation: what the error processor
// reads of the thread's current activation (the notification hook, the
// file-status text, the location, the frame's mark while the error
// procedures run) and where the error hook's resume leaves the chain.
#include <gtest/gtest.h>
#include <string>
#include "exec/program_prologue.h"
#include "exec/program_storage.h"
#include "platform/jump.h"
#include "support/raise_captured.h"
#include "support/test_programs.h"

namespace {

struct notice {
    int calls;
    void* frame;
    int number;
    int is_io;
};
notice noticed;
void notify(rt_thread_area*, void* frame, int number, int is_io, const char*, const char*)
{
    noticed = {noticed.calls + 1, frame, number, is_io};
}

const uint8_t status_35[2] = {'3', '5'};
void raise_execution() { kQt_execerr(114); }
void raise_object_code() { _kQerr(114, 7, 0x99); }
void raise_io() { rt_io_status_error(status_35, "FILEPROG"); }

// Whether the raising frame carried its mark while the error procedures ran.
gen_frame* marked_frame;
uint16_t flags_seen;
int mark_reader(char*)
{
    flags_seen = marked_frame->entry_flags;
    return -1;
}

} // namespace

TEST(ErrorFrames, TheCurrentActivationGivesTheNoticeTheStatusTextAndTheLocation)
{
    struct row {
        const char* what;
        uint16_t entry_flags;
        void (*raise)();
        const char* expected;
        bool notified;
    };
    const row rows[] = {
        {"native: its segment and code address", 0, raise_execution, "pc=1234, call=1, seg=1", true},
        {"not native: the raise's location words", 0x0001, raise_object_code, "pc=99, call=1, seg=7", false},
        {"not native, without them: 0/0", 0x0002, raise_execution, "pc=0, call=1, seg=0", false},
        {"ANS85 statuses", gen_entry_ans85_status, raise_io, "3/5 (ANS85)", true},
        {"alternate statuses", 0, raise_io, "3/5 (Alternate)", true},
    };
    rt_thread_area* area = rt_thread_area_current();
    rt_error_notify_hook = notify;
    for (const row& r : rows) {
        SCOPED_TRACE(r.what);
        test_program p("FRAMED");
        test_activation a(p);
        a.frame.entry_flags = r.entry_flags;
        a.frame.segment = 1;
        a.frame.code_address = 0x1234;
        _kQgprogchain(&a.frame);
        marked_frame = &a.frame;
        flags_seen = 0;
        cobadderrorproc(1, 250, mark_reader);   // rank 5: before the capture
        noticed = {};
        std::string m = raise_captured(r.raise);
        EXPECT_NE(m.find(r.expected), std::string::npos) << m;
        EXPECT_EQ(noticed.calls, r.notified ? 1 : 0);
        if (r.notified) {
            EXPECT_EQ(noticed.frame, &a.frame);
            EXPECT_EQ(noticed.is_io, r.raise == raise_io ? 1 : 0);
        }
        EXPECT_TRUE(flags_seen & gen_entry_reporting_error);
        EXPECT_FALSE(a.frame.entry_flags & gen_entry_reporting_error);   // cleared after the procedures
        EXPECT_EQ(area->current_frame, nullptr);
    }
    rt_error_notify_hook = nullptr;
}

namespace {

// The hook's resume, from phase 3: an activation entered above the raising
// one meanwhile is unwound; phase 1's answer says whether the termination
// procedures run (they unwind to the outermost activation first).
int phase1_answer;
test_activation* entered_later;
plat_jump_buffer resumed;
int resuming_hook(rt_thread_area* area, int phase, rt_error_resume_routine resume)
{
    if (phase == 1)
        return phase1_answer;
    if (phase == 3) {
        _kQgprogchain(&entered_later->frame);
        rt_error_lock_enter();   // what the resume lets go of
        resume(area);
        plat_jump_to(&resumed, 1);
    }
    return 1;
}

__attribute__((noinline)) void raise_and_resume()
{
    if (plat_jump_save(&resumed) == 0)
        kQt_execerr(114);
}

} // namespace

TEST(ErrorFrames, TheHooksResumeUnwindsToTheRaisingActivation)
{
    struct row {
        const char* what;
        int phase1_answer;
        bool back_at_raising;   // else the raising activation is gone and the chain stays
    };
    const row rows[] = {
        {"termination skipped", 0, true},
        {"termination ran: the raising activation was unwound", 1, false},
    };
    rt_thread_area* area = rt_thread_area_current();
    for (const row& r : rows) {
        SCOPED_TRACE(r.what);
        test_program p("RESUMED");
        test_activation outer(p), raising(p), later(p);
        _kQgprogchain(&outer.frame);
        _kQgprogchain(&raising.frame);
        entered_later = &later;
        phase1_answer = r.phase1_answer;
        rt_error_hook_set(area, resuming_hook);
        area->thread_flags |= rt_thread_flags_error_hook;
        cobadderrorproc(1, 245, capture_message);   // nothing displayed
        raise_and_resume();
        // The lock its termination kept goes as when the process goes on.
        area->stop_point_active = 1;
        rt_error_kept_lock_release(area);
        area->stop_point_active = 0;
        area->thread_flags &= ~rt_thread_flags_error_hook;
        rt_error_hook_set(area, nullptr);
        EXPECT_EQ(rt_error_in_progress(area), 0);
        // Never a head that is off the chain.
        EXPECT_EQ(area->current_frame, r.back_at_raising ? &raising.frame : &later.frame);
        EXPECT_EQ(later.frame.program_ref.caller, r.back_at_raising ? nullptr : &outer.frame);
        chain_unwind(area, nullptr);
    }
    rt_plist_routine gone[] = {reinterpret_cast<rt_plist_routine>(reinterpret_cast<void*>(capture_message))};
    rt_error_procs_remove(gone, 1);
}
