// The start/end machine on instances of the tests' own: racing starts, the
// end and its re-entry, the states that raise, and a rewind.
#include <gtest/gtest.h>
#include <unistd.h>
#include <atomic>
#include <barrier>
#include <mutex>
#include <string>
#include <thread>
#include <vector>
#include "kernel/start_end_machine.h"
#include "tests/support/side_thread.h"
#include "tests/support/watchdog.h"

namespace {

// Guards the writes to log_lines, since a routine may run on another thread than the test's. The
// tests read the lines without it, once the calls that write them are over.
std::mutex log_lock;
std::vector<std::string> log_lines;

void note(const std::string& s)
{
    std::lock_guard<std::mutex> g(log_lock);
    log_lines.push_back(s);
}

rts_machine machine;

// Puts the one shared machine back to zero and gives it new lists, either of which may be null.
// The lists are kept as pointers and not copied, so they must outlive the calls on the machine;
// the tests make them static.
void fresh(const rt_list_entry* start, const rt_list_entry* end)
{
    machine = {};
    machine.start_routines = start;
    machine.end_routines = end;
    log_lines.clear();
}

class StartEndMachine : public ::testing::Test {
  protected:
    // In this style the child of a death test runs the test program anew and goes through the test
    // up to the statement under test, instead of going on from a fork of a process that may have
    // other threads.
    void SetUp() override { GTEST_FLAG_SET(death_test_style, "threadsafe"); }
};

std::atomic<int> runs[4];
template <int N> void counted(int)
{
    runs[N]++;
    usleep(2000);   // long enough for the other threads to arrive while starting
}

// Logs the letter followed by the argument, so "s0" shows both which routine ran and that it was
// passed zero.
template <char C> void named(int argument) { note(std::string(1, C) + std::to_string(argument)); }

} // namespace

TEST_F(StartEndMachine, EightThreadsRacingRunEachStartRoutineOnce)
{
    static const rt_list_entry start[] = {counted<0>, counted<1>, counted<2>, counted<3>, nullptr};
    fresh(start, nullptr);
    for (auto& r : runs)
        r = 0;
    constexpr int threads = 8;
    // Holds the racers until all eight have arrived, so that their starts overlap.
    std::barrier go(threads);
    // Each thread writes its own element and the test reads them after the joins, so no lock is
    // needed.
    std::vector<uint32_t> seen(threads);
    std::vector<std::thread> racers;
    for (int t = 0; t < threads; t++)
        racers.emplace_back([&, t] {
            go.arrive_and_wait();
            rts_machine_start(&machine);
            seen[t] = machine.state;
        });
    for (auto& r : racers)
        r.join();
    for (auto& r : runs)
        EXPECT_EQ(r.load(), 1);
    for (uint32_t s : seen)
        EXPECT_EQ(s, uint32_t(rts_started));   // no thread returned before the start was done
}

TEST_F(StartEndMachine, EndingRunsTheEndRoutinesInOrderOnceEachWithZero)
{
    static const rt_list_entry start[] = {named<'s'>, nullptr};
    static const rt_list_entry end[] = {named<'a'>, named<'b'>, named<'c'>, nullptr};
    fresh(start, end);
    EXPECT_EQ(rts_machine_end(&machine), 0);   // never started: nothing to end
    EXPECT_EQ(machine.state, uint32_t(rts_not_started));
    rts_machine_start(&machine);
    rts_machine_start(&machine);               // started: returns at once
    EXPECT_EQ(rts_machine_end(&machine), 1);
    EXPECT_EQ(machine.state, uint32_t(rts_ended));
    EXPECT_EQ(rts_machine_end(&machine), 0);   // a second end
    // One "s0" for two starts, and one line per end routine for three calls of the end.
    EXPECT_EQ(log_lines, (std::vector<std::string>{"s0", "a0", "b0", "c0"}));
}

// A routine that ends the machine again (a stop requested during the tidy)
// finishes the walk itself; the outer end then finds it ended and succeeds.
TEST_F(StartEndMachine, AnEndRoutineThatEndsAgainIsNotRerunAndTheOuterEndSucceeds)
{
    static const rt_list_entry end[] = {
        named<'a'>,
        [](int) {
            note("b");
            // The nested end runs before the line is put together, and it walks on from the
            // routine after this one. That is why "c0" stands before "nested 1" in the log.
            note("nested " + std::to_string(rts_machine_end(&machine)));
        },
        named<'c'>,
        nullptr,
    };
    fresh(nullptr, end);
    rts_machine_start(&machine);
    EXPECT_EQ(rts_machine_end(&machine), 1);
    EXPECT_EQ(machine.state, uint32_t(rts_ended));
    EXPECT_EQ(log_lines, (std::vector<std::string>{"a0", "b", "c0", "nested 1"}));
}

TEST_F(StartEndMachine, AStartReenteredOnTheStartingThreadReturnsAtOnce)
{
    static const rt_list_entry start[] = {
        named<'a'>,
        [](int) {
            // This thread is itself running the start routines, so waiting here for the start to
            // be done would never end.
            rts_machine_start(&machine);
            note("inner returned in state " + std::to_string(machine.state));
        },
        named<'b'>,
        nullptr,
    };
    fresh(start, nullptr);
    // On a thread of its own, so that a start that hangs fails the time limit below instead of
    // holding up the test.
    side_thread starter([] { rts_machine_start(&machine); });
    ASSERT_TRUE(starter.finished_within(2000));
    EXPECT_EQ(machine.state, uint32_t(rts_started));
    // State 1 is what a start routine sees while the walk is under way; "b0" after it shows that
    // the walk went on.
    EXPECT_EQ(log_lines, (std::vector<std::string>{"a0", "inner returned in state 1", "b0"}));
}

// The thread ending the machine may start it (and returns); a start routine
// that ends it stops the start walk.
TEST_F(StartEndMachine, StartsDuringTheEndOnTheEndingThreadReturn)
{
    static const rt_list_entry end[] = {
        [](int) {
            rts_machine_start(&machine);
            note("start in state " + std::to_string(machine.state));
        },
        nullptr,
    };
    fresh(nullptr, end);
    rts_machine_start(&machine);
    EXPECT_EQ(rts_machine_end(&machine), 1);
    // State 3 is what an end routine sees: the inner start came back without changing it.
    EXPECT_EQ(log_lines, (std::vector<std::string>{"start in state 3"}));

    // The end routines run inside the second start routine, so "z0" is logged before "end 1", and
    // no "b0" follows.
    static const rt_list_entry start[] = {named<'a'>, [](int) { note("end " + std::to_string(rts_machine_end(&machine))); },
                                          named<'b'>, nullptr};
    static const rt_list_entry end2[] = {named<'z'>, nullptr};
    fresh(start, end2);
    rts_machine_start(&machine);
    // The outer start comes back after the nested end and must not overwrite the ended state with
    // the started one.
    EXPECT_EQ(machine.state, uint32_t(rts_ended));
    EXPECT_EQ(log_lines, (std::vector<std::string>{"a0", "z0", "end 1"}));
}

TEST_F(StartEndMachine, WrongStatesRaise)
{
    static const rt_list_entry none[] = {nullptr};
    fresh(none, none);
    rts_machine_start(&machine);
    rts_machine_end(&machine);
    // The raise ends the child process alone; the machine in this process stays ended for the
    // lines that follow.
    EXPECT_EXIT(rts_machine_start(&machine), ::testing::ExitedWithCode(32), "error code: 90,");
    // Forced in by hand, as no call here leaves the machine in this state. A start then raises 92
    // instead of the 90 of an ended machine.
    machine.state = 7;
    EXPECT_EXIT(rts_machine_start(&machine), ::testing::ExitedWithCode(32), "error code: 92,");
    EXPECT_EXIT(rts_machine_end(&machine), ::testing::ExitedWithCode(32), "error code: 93,");
}

// While one thread ends the machine, another thread's end raises 93 and its
// start waits for the end to finish, then raises 90.
namespace {
// 0 before the end, 1 once the end routine is running, 2 when it may return.
std::atomic<int> phase;
// Keeps the machine in the middle of its end. In the case without a start nothing sets phase to 2,
// and the raise ends the process while this still loops.
void blocking_end(int)
{
    phase = 1;
    while (phase != 2)
        usleep(1000);
}
} // namespace

TEST_F(StartEndMachine, OtherThreadsDuringTheEndRaise)
{
    static const rt_list_entry end[] = {blocking_end, nullptr};
    struct { bool start; const char* error; } cases[] = {{false, "error code: 93,"}, {true, "error code: 90,"}};
    for (auto& c : cases) {
        fresh(nullptr, end);
        phase = 0;
        // The whole scene runs in the child. Coming to its _exit(1) means that nothing raised,
        // which fails the expected code 32.
        EXPECT_EXIT(
            {
                exit_after_ms(3000);
                rts_machine_start(&machine);
                std::thread ender([] { rts_machine_end(&machine); });
                while (phase != 1)
                    usleep(1000);
                if (c.start) {
                    // Needs a thread of its own, because the start below blocks this one. The
                    // delay gives that start time to be waiting when the end is let go.
                    std::thread releaser([] {
                        usleep(30000);
                        phase = 2;
                    });
                    rts_machine_start(&machine);   // waits for the end, then raises
                } else {
                    rts_machine_end(&machine);
                }
                _exit(1);
            },
            ::testing::ExitedWithCode(32), c.error);
    }
}

TEST_F(StartEndMachine, ARewoundMachineStartsAndEndsAgain)
{
    static const rt_list_entry start[] = {named<'s'>, nullptr};
    static const rt_list_entry end[] = {named<'e'>, nullptr};
    fresh(start, end);
    rts_machine_start(&machine);
    rts_machine_end(&machine);
    // Without this the second start would raise 90, as for any ended machine. The lists given by
    // fresh stay in place and are walked again from their first entry.
    rts_machine_rewind(&machine);
    EXPECT_EQ(machine.state, uint32_t(rts_not_started));
    rts_machine_start(&machine);
    EXPECT_EQ(rts_machine_end(&machine), 1);
    EXPECT_EQ(log_lines, (std::vector<std::string>{"s0", "e0", "s0", "e0"}));
}

TEST_F(StartEndMachine, WaitReturnsWhenTheStateArrives)
{
    fresh(nullptr, nullptr);
    side_thread waiter([] { rts_machine_wait(&machine, rts_ended); });
    // The state is still rts_not_started, so the wait has to be blocking at this point.
    EXPECT_FALSE(waiter.finished_within(30));
    // Stored directly, without an end, to show that the wait depends on the state word alone. The
    // store is atomic because another thread is reading the word.
    __atomic_store_n(&machine.state, uint32_t(rts_ended), __ATOMIC_RELEASE);
    EXPECT_TRUE(waiter.finished_within(2000));
}
