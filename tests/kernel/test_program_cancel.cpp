// Program cancellation: CBL_CANCEL_PROC's parameter checks and handles
// (including a procedure that removes itself while it runs), what a cancel
// procedure is told, rank order, the consistency faults, per-context
// programs and the end-of-run walk.
#include <gtest/gtest.h>
#include <string.h>
#include <string>
#include <vector>
#include "kernel/monitors.h"
#include "kernel/program_cancel.h"
#include "memory/memory.h"
#include "support/fake_tracer_session.h"
#include "support/side_thread.h"
#include "tests/support/raise_captured.h"

namespace {

// A program record made ready for cancelling, with its extension and its place on chain 1, and
// taken down again by the destructor. It must not be copied or moved: the header points into this
// object's own name string, and the chain refers to the header by address.
struct program {
    // The header's names end with an empty name.
    explicit program(const char* n, uint32_t extra_flags = 0) : name(std::string(n) + '\0')
    {
        header.name = name.c_str();
        // Marked as off the chain before the add, since adding a program that counts as chained is
        // a consistency fault. The extension is also created before the add.
        header.storage_flags = program_storage_off_chain | program_storage_may_chain | extra_flags;
        rt_extension_create(&header);
        rt_savarea_chain_add(&header);
    }
    ~program()
    {
        rt_savarea_ext* e = rt_savarea_ext_of(&header);
        if (!e)
            return;
        // A program still on the chain has to be cancelled first, because deleting an unreleased
        // one raises an error. One that is off the chain must not be cancelled again, which is a
        // fault too.
        if (!(header.storage_flags & program_storage_off_chain))
            rt_program_cancel(nullptr, &header, 0);
        rt_program_delete_keep_monitor(nullptr, &header);
        rt_monitor_destroy(reinterpret_cast<rwlock**>(&header.monitor), rt_monitor_allow_existing);
        // The extension goes last, through the pointer fetched at the top, after the delete and
        // the monitor's own removal.
        rt_extension_free(e);
    }
    // Answers 1 when the program was cancelled completely and 0 when it stays on chain 1 because
    // another context still has data.
    int cancel(uint32_t mode = 0) { return rt_program_cancel(nullptr, &header, mode); }
    std::string name;
    gen_program_record header{};
};

struct call {
    uint32_t flags, kind;
    gen_program_record* header;
    void* data;
    std::string text;   // the data as text, read while the procedure runs
};
std::vector<call> calls;
// What procedure returns. Anything but zero makes the cancel raise error 181, so SetUp puts it
// back to 0.
int answer;

int procedure(uint32_t flags, uint32_t kind, gen_program_record* header, void* data)
{
    calls.push_back({flags, kind, header, data, data ? static_cast<const char*>(data) : ""});
    return answer;
}

// The parameter block of CBL_CANCEL_PROC. Words 0 and 1 must be zero, word 2 is the routine, word
// 4 the data and word 5 the priority. Word 3 is the program on the way in and the registration's
// handle on the way out. Addresses are kept in 32-bit words, so they must fit in 32 bits.
struct block {
    uint32_t words[6] = {};
    block(gen_program_record* header, rt_cancel_procedure routine, uint32_t priority, void* data = nullptr)
    {
        words[2] = uint32_t(uintptr_t(routine));
        words[3] = uint32_t(uintptr_t(header));
        words[4] = uint32_t(uintptr_t(data));
        words[5] = priority;
    }
};

class ProgramCancel : public ::testing::Test {
  protected:
    void SetUp() override
    {
        calls.clear();
        answer = 0;
        saved_frame = rt_thread_area_current()->current_frame;
        // Without a current frame there is no default program. The 1001 case depends on this, and
        // a test that wants a default sets a frame of its own.
        rt_thread_area_current()->current_frame = nullptr;
    }
    void TearDown() override { rt_thread_area_current()->current_frame = saved_frame; }
    void* saved_frame;
};

} // namespace

TEST_F(ProgramCancel, BadParametersGive1009AndNoProgramGives1001)
{
    program p("P");
    // Each row spoils one thing in an otherwise valid call: word 0, word 1, the function number,
    // the routine, or the priority, where 256 is already too high.
    struct { uint32_t function; uint32_t w0, w1; rt_cancel_procedure routine; uint32_t priority; int want; } cases[] = {
        {1, 1, 0, procedure, 5, 1009},
        {1, 0, 1, procedure, 5, 1009},
        {5, 0, 0, procedure, 5, 1009},
        {1, 0, 0, nullptr, 5, 1009},
        {1, 0, 0, procedure, 256, 1009},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.function);
        block b(&p.header, c.routine, c.priority);
        b.words[0] = c.w0;
        b.words[1] = c.w1;
        EXPECT_EQ(CBL_CANCEL_PROC(c.function, b.words, 0), c.want);
    }
    EXPECT_EQ(rt_savarea_ext_of(&p.header)->cancel_list.first, nullptr);   // nothing was registered
    // No program is named and no frame supplies one, which gives 1001. The named but unknown
    // program below gives 1009 instead.
    block none(nullptr, procedure, 5);
    EXPECT_EQ(CBL_CANCEL_PROC(0, none.words, 0), 1001);
    gen_program_record stranger{};   // not known to the save areas
    block unknown(&stranger, procedure, 5);
    EXPECT_EQ(CBL_CANCEL_PROC(0, unknown.words, 0), 1009);
    // Functions 2-4 need a handle of a live registration.
    for (uint32_t f : {2u, 3u, 4u}) {
        // For these functions word 3 is read as a handle. Neither null nor the address of
        // something that is not a registration is accepted.
        block b(nullptr, procedure, 5);
        EXPECT_EQ(CBL_CANCEL_PROC(f, b.words, 0), 1009) << f;
        b.words[3] = uint32_t(uintptr_t(&stranger));
        EXPECT_EQ(CBL_CANCEL_PROC(f, b.words, 0), 1009) << f;
    }
}

TEST_F(ProgramCancel, FunctionZeroRunsOnceAtCancelWithKindTwoAndTheCurrentProgramIsTheDefault)
{
    program p("P");
    gen_frame frame{};
    frame.program_ref.program = &p.header;
    rt_thread_area_current()->current_frame = &frame;
    char data[] = "kept";
    block b(nullptr, procedure, 200, data);
    // The length of 5 includes the terminating zero. Because it is not 0 the data is copied, so
    // the change to data[0] below does not reach the procedure.
    ASSERT_EQ(CBL_CANCEL_PROC(0, b.words, sizeof data), 0);
    EXPECT_NE(b.words[3], 0u);
    data[0] = 'X';
    EXPECT_EQ(p.cancel(), 1);
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].kind, 2u);
    EXPECT_EQ(calls[0].flags, 0u);
    EXPECT_EQ(calls[0].header, &p.header);
    EXPECT_NE(calls[0].data, static_cast<void*>(data));
    EXPECT_EQ(calls[0].text, "kept");   // the copy
    // Back on chain 1 and cancelled again: it does not run a second time.
    rt_savarea_rechain(&p.header);
    EXPECT_EQ(p.cancel(), 1);
    EXPECT_EQ(calls.size(), 1u);
    // Its handle is stale now.
    EXPECT_EQ(CBL_CANCEL_PROC(3, b.words, 0), 1009);
}

TEST_F(ProgramCancel, FunctionThreeRemovesWithoutACallAndFourCallsOnceOnRequest)
{
    program p("P");
    block three(&p.header, procedure, 10);
    // The same routine, program and priority as the block before, yet a registration with its own
    // handle: removing the first leaves this one to be called.
    block four(&p.header, procedure, 10);
    ASSERT_EQ(CBL_CANCEL_PROC(1, three.words, 0), 0);
    ASSERT_EQ(CBL_CANCEL_PROC(1, four.words, 0), 0);
    EXPECT_EQ(CBL_CANCEL_PROC(3, three.words, 0), 0);
    EXPECT_EQ(three.words[3], 0u);
    EXPECT_TRUE(calls.empty());
    EXPECT_EQ(CBL_CANCEL_PROC(4, four.words, 0), 0);
    ASSERT_EQ(calls.size(), 1u);
    // A call on request is told flags 0x40 and kind 0, whereas the cancel of a function 0
    // registration gave flags 0 and kind 2.
    EXPECT_EQ(calls[0].flags, 0x40u);
    EXPECT_EQ(calls[0].kind, 0u);
    EXPECT_EQ(p.cancel(), 1);
    // Function 4 used the registration up, so the cancel had nothing left to call.
    EXPECT_EQ(calls.size(), 1u);
}

namespace {
uint32_t self_block[6];
int remove_self(uint32_t, uint32_t, gen_program_record*, void*)
{
    calls.push_back({});
    // Its own handle, while its run has taken it out: the run frees it.
    return CBL_CANCEL_PROC(3, self_block, 0);
}
} // namespace

TEST_F(ProgramCancel, AProcedureThatRemovesItselfWhileItRunsIsFreedOnce)
{
    program p("P");
    block b(&p.header, remove_self, 10);
    ASSERT_EQ(CBL_CANCEL_PROC(1, b.words, 0), 0);
    // Copied after the registration, when word 3 holds the handle. Function 3 will zero the handle
    // in self_block, while b keeps the old value for the check at the end.
    memcpy(self_block, b.words, sizeof self_block);
    // The procedure returns what function 3 answered, and a nonzero answer would raise 181. Coming
    // back with 1 therefore also shows that the removal was accepted.
    EXPECT_EQ(p.cancel(), 1);
    EXPECT_EQ(calls.size(), 1u);
    EXPECT_EQ(self_block[3], 0u);
    // The old handle is now unknown: 1009, no second free.
    EXPECT_EQ(CBL_CANCEL_PROC(3, b.words, 0), 1009);
}

TEST_F(ProgramCancel, ANonZeroAnswerRaises181AfterTheRecordIsFreed)
{
    // Static, so that the lambdas below can use it without a capture.
    static program* p;
    program prog("P");
    p = &prog;
    static block b(&prog.header, procedure, 10);
    // A static is initialised only once. The assignment gives the block this run's header address
    // when the test is repeated in one process.
    b = block(&prog.header, procedure, 10);
    ASSERT_EQ(CBL_CANCEL_PROC(1, b.words, 0), 0);
    answer = 1;
    std::string m = raise_captured([] { p->cancel(); });
    EXPECT_NE(m.find("181"), std::string::npos) << m;
    EXPECT_EQ(CBL_CANCEL_PROC(3, b.words, 0), 1009);   // freed before the raise
    // The list was let go before the raise: another thread can use it.
    answer = 0;
    static block later(&prog.header, procedure, 10);
    later = block(&prog.header, procedure, 10);
    static int added;
    // Starts at a value the call is not expected to give, so a 0 afterwards must come from the
    // other thread.
    added = -1;
    side_thread other([] { added = CBL_CANCEL_PROC(1, later.words, 0); });
    ASSERT_TRUE(other.finished_within(5000)) << "the cancel list stayed locked after the raise";
    EXPECT_EQ(added, 0);
    EXPECT_EQ(CBL_CANCEL_PROC(3, later.words, 0), 0);
    // The raise left the cancel half done: finish it for the fixture.
    if (!(prog.header.storage_flags & program_storage_off_chain))
        prog.cancel();
}

namespace {
std::string order;
int mark(rt_thread_area*, void*, uint32_t reason, void* argument)
{
    EXPECT_EQ(reason, rt_reason_cancel);
    order += static_cast<const char*>(argument);
    return 0;
}
} // namespace

TEST_F(ProgramCancel, Rank1128RunsBefore1150AndTheReleaseListAfterThem)
{
    program p("P");
    // The component's callback is added first but runs after the program's, because rank decides.
    // The release callback has rank 1 and still runs last: its list is separate and follows the
    // cancel list, which gives "pcr".
    rt_cancel_callback_add(&p.header, rt_cancel_rank_component, mark, "c", 2);
    rt_release_callback_add(&p.header, 1, mark, "r", 2);
    rt_cancel_callback_add(&p.header, rt_cancel_rank_program, mark, "p", 2);
    order.clear();
    EXPECT_EQ(p.cancel(), 1);
    EXPECT_EQ(order, "pcr");
    EXPECT_EQ(rt_savarea_chain1_count(), 0u);
    EXPECT_NE(p.header.storage_flags & program_storage_off_chain, 0u);
}

TEST_F(ProgramCancel, CancellingOffChainOneOrDeletingUnreleasedIsAFault)
{
    static program* p;
    program prog("P");
    p = &prog;
    std::string m = raise_captured([] { rt_program_delete_keep_monitor(nullptr, &p->header); });
    // The failure text carries a source line number, which tells this check from the one in cancel
    // below.
    EXPECT_NE(m.find("line 1494"), std::string::npos) << m;
    // This takes the program off chain 1, which is what makes the next cancel a fault.
    EXPECT_EQ(prog.cancel(), 1);
    m = raise_captured([] { p->cancel(); });
    EXPECT_NE(m.find("line 1238"), std::string::npos) << m;
}

// Each consistency check of cancel, delete and chain add writes the
// check-failed event with its number before the failure, with PGMLOAD on
// at the check's level, and nothing at a higher level.
TEST_F(ProgramCancel, AFailedCheckIsTracedWithItsNumberBeforeTheFailure)
{
    static program* p;
    // For each check: a captureless fault that trips it, whether the program must be cancelled
    // beforehand, the number expected in the event, and the highest session level at which the
    // event is still written.
    struct row {
        const char* what;
        void (*fault)();
        bool cancelled_first;
        uint32_t check, level;
    } rows[] = {
        {"delete unreleased", [] { rt_program_delete_keep_monitor(nullptr, &p->header); }, false, 7, 3},
        {"cancel off chain 1", [] { p->cancel(); }, true, 3, 3},
        {"add while on chain 1", [] { rt_savarea_chain_add(&p->header); }, false, 1, 4},
    };
    for (const row& r : rows) {
        // Runs each fault twice. The check of level 3, for example, must appear in a session of
        // level 3 and be absent in one of level 4.
        for (uint32_t level : {r.level, r.level + 1}) {
            fake_tracer_session s;
            ASSERT_NE(s.fake, nullptr);
            s.start(level, "PGMLOAD");
            // A new program for each round, since the fault may leave the old one half processed.
            // It is declared after the session and so is taken down while the session still
            // exists.
            program prog("P");
            p = &prog;
            if (r.cancelled_first) {
                ASSERT_EQ(prog.cancel(), 1);
            }
            // Drops the events of the set-up and of the first cancel, so that the search sees
            // those of the fault.
            s.fake->emitted = 0;
            raise_captured(r.fault);
            bool found = false;
            for (uint32_t i = 0; i < s.fake->emitted && i < 64; i++) {
                const fake_event& e = s.fake->events[i];
                if (e.event != 0xFB)
                    continue;
                found = true;
                int32_t check;
                memcpy(&check, e.items[0].bytes, 4);
                EXPECT_EQ(uint32_t(check), r.check) << r.what;
                EXPECT_EQ(e.level, r.level) << r.what;
            }
            EXPECT_EQ(found, level == r.level) << r.what << " at level " << level;
        }
    }
}

TEST_F(ProgramCancel, APerContextCancelWithoutAllContextsKeepsAProgramWithOtherData)
{
    program p("PC", program_storage_per_context);
    rt_savarea_ext* e = rt_savarea_ext_of(&p.header);
    // Taken from the run-time's own allocator because the cancel disposes of these blocks and of
    // the array that holds them.
    auto** blocks = static_cast<void**>(mem_alloc_core(2 * sizeof(void*), nullptr, nullptr, 1, 411));
    blocks[0] = mem_alloc_core(16, nullptr, nullptr, 1, 411);
    blocks[1] = mem_alloc_core(16, nullptr, nullptr, 1, 411);
    e->per_context_data = blocks;
    e->per_context_count = 2;
    rt_thread_area* area = rt_thread_area_current();
    uint32_t saved = area->data_context;
    area->data_context = 0;
    order.clear();
    // A callback is tied to the data context current at the add. "0" goes to context 0, and "1" to
    // context 1 after the switch below.
    rt_cancel_callback_add(&p.header, 1, mark, "0", 2);
    area->data_context = 1;
    rt_cancel_callback_add(&p.header, 1, mark, "1", 2);
    area->data_context = 0;

    // Cancels context 0 only. Its callback runs and its block goes, but blocks[1] still holds
    // data, so the answer is 0 and the program stays chained.
    EXPECT_EQ(p.cancel(), 0);
    EXPECT_EQ(order, "0");
    EXPECT_EQ(blocks[0], nullptr);
    EXPECT_NE(blocks[1], nullptr);
    EXPECT_EQ(rt_savarea_chain1_count(), 1u);   // still on chain 1
    EXPECT_EQ(p.cancel(rt_cancel_all_contexts), 1);
    // Only "1" was added by the second cancel: the callback of context 0 was used up by the first.
    EXPECT_EQ(order, "01");
    EXPECT_EQ(e->per_context_data, nullptr);
    area->data_context = saved;
}

namespace {
std::vector<std::string> told;
void notice(rt_thread_area*, void*, gen_program_record* header, uint32_t message)
{
    told.push_back(std::string(header->name) + ":" + std::to_string(message));
    // Cancelling here takes the program off chain 1, so the second walk of the test finds nobody
    // left to tell.
    rt_program_cancel(nullptr, header, 0);
}
void* found(rt_thread_area*, gen_program_record* header) { return header; }
// Gets the two records themselves, not pointers to array slots as with a plain qsort over
// pointers.
int by_name(const void* a, const void* b)
{
    return strcmp(static_cast<const gen_program_record*>(a)->name, static_cast<const gen_program_record*>(b)->name);
}
} // namespace

TEST_F(ProgramCancel, TheEndOfRunWalkTellsEachProgramOnChainOneOnceInTheComparisonsOrder)
{
    // Created in the order B, C, A, so neither creation order nor its reverse is alphabetical, and
    // only the comparison can give A, B, C.
    program b("B"), c("C"), a("A");
    rt_savarea_hooks saved = rt_savarea_needs;
    rt_savarea_needs.load_header_notify = notice;
    rt_savarea_needs.find_load_header = found;
    told.clear();
    rt_cancel_at_end(32, by_name);
    rt_cancel_at_end(1, nullptr);
    // The hooks are global. They are put back before the programs are destroyed and before other
    // tests run.
    rt_savarea_needs = saved;
    EXPECT_EQ(told, (std::vector<std::string>{"A:32", "B:32", "C:32"}));
}
