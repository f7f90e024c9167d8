// The process callback lists: priority order with ties in registration
// order, one call per registration, the trace of each run and call, the
// thread-flag bit a routine passes on, a process end without a thread
// area, and routines that add to the lists while a run calls them.
#include <gtest/gtest.h>
#include <string>
#include <vector>
#include "kernel/process_callbacks.h"
#include "support/fake_tracer_session.h"
#include "support/side_thread.h"

namespace {

// Log of the calls as text: the routine's tag, a "-" when it got no thread area, then its argument
// as a number. "a7" is routine a with an area and argument 7, "p-0" is routine p with neither.
std::vector<std::string> calls;

template <char tag>
void routine(rt_thread_area* area, void* argument)
{
    calls.push_back(std::string(1, tag) + (area ? "" : "-") + std::to_string(uintptr_t(argument)));
}

// Writes through the area without a test, so it may be registered only in a list that is run with
// one. The process end calls list 4 with a null area.
void sets_mark(rt_thread_area* area, void*) { area->thread_flags |= rt_thread_flags_proc_mark; }

// Adds a routine to its own list and to list 3 while the run calls it.
void adds_while_running(rt_thread_area*, void*)
{
    calls.push_back("adder");
    // Priority 1000 places this behind the other routines of list 0, where a run that followed the
    // live list would still come to it.
    rt_proc_list_add(routine<'n'>, 0, 1000, 1);
    rt_proc_list_add(routine<'e'>, 3, 0, 2);
}

// The lists belong to the process, not to the fixture, so each test empties them before and after
// itself.
class ProcessLists : public ::testing::Test {
  protected:
    void SetUp() override
    {
        rt_proc_lists_start();
        rt_proc_lists_process_end();   // leaves every list empty
        // Cleared after the process end, not before: that call runs whatever list 4 still holds,
        // which could write to the log.
        calls.clear();
        area = rt_thread_area_current();
    }
    void TearDown() override { rt_proc_lists_process_end(); }
    rt_thread_area* area = nullptr;
};

TEST_F(ProcessLists, RoutinesRunByPriorityWithTiesInTheOrderAdded)
{
    rt_proc_list_add(routine<'c'>, 2, 300, 0);
    rt_proc_list_add(routine<'a'>, 2, -5, 0);
    rt_proc_list_add(routine<'b'>, 2, 120, 0);
    rt_proc_list_add(routine<'B'>, 2, 120, 0);
    rt_proc_list_add(routine<'a'>, 2, -5, 0);
    rt_proc_list_add(routine<'x'>, 3, 0, 0);
    rt_proc_list_run(area, 2, reinterpret_cast<void*>(7));
    // Negative priorities are valid and go first: -5, -5, 120, 120, 300. The second registration
    // of 'a' is kept as an entry of its own and called again. 'x' is in list 3 and stays silent.
    EXPECT_EQ(calls, (std::vector<std::string>{"a7", "a7", "b7", "B7", "c7"}));
}

TEST_F(ProcessLists, IndexesAboveFourDoNothing)
{
    EXPECT_EQ(rt_proc_list_add(routine<'a'>, 5, 0, 0), nullptr);
    // An entry in the highest valid list, 4, would show up if the run of index 5 fell back to it.
    rt_proc_list_add(routine<'a'>, 4, 0, 0);
    rt_proc_list_run(area, 5, nullptr);
    EXPECT_TRUE(calls.empty());
}

TEST_F(ProcessLists, TheProcessEndRunsListFourWithoutAThreadAreaThenEmptiesEveryList)
{
    // Set beforehand because a run with an area clears this bit. Finding it still set after the
    // process end shows that the thread's flags were left alone.
    area->thread_flags |= rt_thread_flags_proc_mark;
    rt_proc_list_add(routine<'p'>, 4, 0, 0);
    for (uint32_t list = 0; list < 4; list++)
        rt_proc_list_add(routine<'q'>, list, 0, 0);
    rt_proc_lists_process_end();
    EXPECT_EQ(calls, std::vector<std::string>{"p-0"});
    EXPECT_TRUE(area->thread_flags & rt_thread_flags_proc_mark) << "no area's flags were touched";
    area->thread_flags &= ~rt_thread_flags_proc_mark;
    // The 'q' routines were dropped without a call. Running each list again adds nothing to the
    // single call already logged.
    for (uint32_t list = 0; list < rt_proc_lists; list++)
        rt_proc_list_run(area, list, nullptr);
    EXPECT_EQ(calls.size(), 1u);
}

TEST_F(ProcessLists, AMarkSetDuringTheRunIsPassedOn)
{
    area->thread_flags &= ~(rt_thread_flags_proc_mark | rt_thread_flags_proc_marked);
    // The mark left over from before the run must not be passed on: the run clears it first, and
    // routine 'a' does not set it again.
    area->thread_flags |= rt_thread_flags_proc_mark;
    rt_proc_list_add(routine<'a'>, 0, 0, 0);
    rt_proc_list_run(area, 0, nullptr);
    EXPECT_FALSE(area->thread_flags & rt_thread_flags_proc_mark) << "cleared before the run";
    EXPECT_FALSE(area->thread_flags & rt_thread_flags_proc_marked);
    // Priority 1 puts this after 'a'. Its mark is set after the clearing at the start of the run,
    // so the run turns it into the marked bit.
    rt_proc_list_add(sets_mark, 0, 1, 0);
    rt_proc_list_run(area, 0, nullptr);
    EXPECT_TRUE(area->thread_flags & rt_thread_flags_proc_marked);
    // The thread area outlives the test, so both bits are taken back.
    area->thread_flags &= ~(rt_thread_flags_proc_mark | rt_thread_flags_proc_marked);
}

TEST_F(ProcessLists, ARoutineMayAddToTheListsWhileItRuns)
{
    rt_proc_list_add(adds_while_running, 0, 0, 0);
    rt_proc_list_add(routine<'o'>, 0, 500, 0);
    // On another thread, so that a run that waits on its own lock fails
    // the test instead of hanging it.
    side_thread t([&] { rt_proc_list_run(rt_thread_area_current(), 0, nullptr); });
    // The log is read only after this, when the side thread has finished, so the two threads do
    // not use the vector at once.
    ASSERT_TRUE(t.finished_within(5000)) << "the run waited on the lock it holds";
    EXPECT_EQ(calls, (std::vector<std::string>{"adder", "o0"})) << "an addition waits for the next run";
    calls.clear();
    rt_proc_list_run(area, 3, nullptr);
    // The addition to list 3, made during the run of list 0, was kept and is called when its own
    // list runs.
    EXPECT_EQ(calls, std::vector<std::string>{"e0"});
}

TEST_F(ProcessLists, ALongListIsCalledWhole)
{
    for (int i = 0; i < 100; i++)
        rt_proc_list_add(routine<'r'>, 1, i, 0);
    rt_proc_list_run(area, 1, nullptr);
    EXPECT_EQ(calls.size(), 100u);
}

TEST_F(ProcessLists, ContainerTunablesByIndex)
{
    uint32_t count = 0;
    const rt_tunable* table = rt_proc_list_schemas(&count);
    // Seven entries make 0 to 6 the valid indexes, and 7 the first that gives null below.
    ASSERT_EQ(count, 7u);
    struct {
        uint32_t index;
        const char* name;
        uint32_t flags, slot, max;
    } rows[] = {
        {0, "reuse_container", 0x15000002, 4, 1},
        {1, "max_success_code", 0x14000001, 0, 0x7FFFFFFF},
        {6, "output_filtering_enabled", 0x15000002, 9, 1},
    };
    for (auto r : rows) {
        EXPECT_STREQ(table[r.index].name, r.name);
        EXPECT_EQ(table[r.index].flags, r.flags) << r.name;
        EXPECT_EQ(table[r.index].offset, r.slot) << r.name;
        EXPECT_EQ(table[r.index].max, r.max) << r.name;
        // Compares addresses: the lookup hands out the entry of the table itself, not a copy.
        EXPECT_EQ(rt_proc_list_schema(r.index), &table[r.index]);
    }
    EXPECT_EQ(rt_proc_list_schema(7), nullptr);
}

// The events of the runs, as "event:bytes" with the items' bytes in hex.
std::string events_of(const fake_state* fake)
{
    std::string out;
    static const char hex[] = "0123456789abcdef";
    // The counter may run past the 64 events looked at here, so both limits are needed. Items are
    // likewise cut at 16 bytes.
    for (uint32_t n = 0; n < fake->emitted && n < 64; ++n) {
        const fake_event& e = fake->events[n];
        out += (out.empty() ? "" : " ") + std::to_string(e.event) + ":";
        for (uint32_t i = 0; i < e.count; ++i) {
            if (i)
                out += ",";
            for (uint32_t b = 0; b < e.items[i].length && b < 16; ++b)
                out += std::string{hex[e.items[i].bytes[b] >> 4], hex[e.items[i].bytes[b] & 15]};
        }
    }
    return out;
}

TEST_F(ProcessLists, EachListTracesItsRunAndAtLevelZeroEachCall)
{
    fake_tracer_session session;
    session.start(0, "CONTAINER");
    // Only list 0 gets a routine, so call events are expected for that list alone. The other lists
    // must still trace the start and end of an empty run.
    rt_proc_list_add(routine<'a'>, 0, 0, 0x01020304);
    struct {
        uint32_t list;
        const char* event;
    } lists[] = {{0, "40"}, {1, "42"}, {2, "9"}, {3, "11"}, {4, "41"}};
    for (auto l : lists) {
        session.fake->emitted = 0;
        rt_proc_list_run(area, l.list, nullptr);
        // A run writes its own event twice, with 0 at the start and 1 at the end; each call writes
        // event 43 in the same way. The bytes are in storage order: the 1 shows as 01000000, while
        // the registration's number shows highest byte first, as 01020304.
        std::string want = std::string(l.event) + ":00000000 ";
        if (l.list == 0)
            want += "43:01020304,00 43:01020304,01 ";
        want += std::string(l.event) + ":01000000";
        EXPECT_EQ(events_of(session.fake), want) << l.list;
    }
    session.fake->emitted = 0;
    // Raises the level within the running session. Slots without a level word are null and are
    // passed over.
    for (uint32_t* w : session.fake->level_words)
        if (w)
            *w = 1;
    rt_proc_list_run(area, 0, nullptr);
    EXPECT_EQ(events_of(session.fake), "40:00000000 40:01000000") << "no call events above level 0";
    session.fake->emitted = 0;
    rt_proc_trace_flag(77, 0);
    rt_proc_trace_flag(78, 5);
    // The traced item tells whether the second argument was zero: 0 gives 1, and 5 gives 0.
    EXPECT_EQ(events_of(session.fake), "77:01000000 78:00000000");
}

} // namespace
