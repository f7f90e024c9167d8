// The per-program hook registry: order, replacement, the start-up hook and
// the hook of a loaded program.
#include <gtest/gtest.h>
#include <string>
#include <vector>
#include "loader/program_hooks.h"

namespace {

std::string calls;
std::vector<const gen_program_record*> headers;

void hook_a(ld_program_view*) { calls += "a"; }
void hook_b(ld_program_view*) { calls += "b"; }
void hook_c(ld_program_view*) { calls += "c"; }
void hook_d(ld_program_view*) { calls += "d"; }
void late_start(ld_program_view*) { calls += "L"; }
void first_start(ld_program_view* v)
{
    EXPECT_EQ(v, nullptr);
    calls += "S";
    // Registered while hook 0 runs: both run in this start-up, once.
    EXPECT_EQ(loader_hook_register(late_start, ld_hook_start, 0, 91), 0);
    EXPECT_EQ(loader_hook_register(hook_a, ld_hook_entered, 0, 92), 0);
}

// Counts its calls in its own word of each program.
void counting(ld_program_view* v)
{
    headers.push_back(v->header);
    v->hook_word = reinterpret_cast<void*>(reinterpret_cast<uintptr_t>(v->hook_word) + 1);
}

class ProgramHooks : public ::testing::Test {
  protected:
    void SetUp() override
    {
        calls.clear();
        headers.clear();
        ld_program_hooks_tidy();
    }
    void TearDown() override { ld_program_hooks_tidy(); }
};

} // namespace

TEST_F(ProgramHooks, OneNumberRunsByOrderThenRegistrationAndARepeatedRankReplaces)
{
    ASSERT_EQ(loader_hook_register(hook_a, ld_hook_entered, 50, 1), 0);
    ASSERT_EQ(loader_hook_register(hook_b, ld_hook_entered, 10, 2), 0);
    ASSERT_EQ(loader_hook_register(hook_c, ld_hook_entered, 50, 3), 0);
    ASSERT_EQ(loader_hook_register(hook_d, ld_hook_left, 0, 1), 0);   // same rank, another number
    ld_program p{};
    ld_program_hooks_run(&p, ld_hook_entered);
    EXPECT_EQ(calls, "bac");
    calls.clear();
    ASSERT_EQ(loader_hook_register(hook_d, ld_hook_entered, 5, 1), 0);   // replaces a, at its own order
    ld_program_hooks_run(&p, ld_hook_entered);
    EXPECT_EQ(calls, "dbc");
    calls.clear();
    ld_program_hooks_run(&p, ld_hook_left);
    EXPECT_EQ(calls, "d");
    ld_program_release(&p);
}

TEST_F(ProgramHooks, TheStartUpHookRunsOnceWithWhatItRegisters)
{
    ASSERT_EQ(loader_hook_register(first_start, ld_hook_start, 10, 90), 0);
    ld_program_hooks_start();
    EXPECT_EQ(calls, "SL");
    ld_program_hooks_start();
    EXPECT_EQ(calls, "SL");
    calls.clear();
    ld_program p{};
    ld_program_hooks_run(&p, ld_hook_entered);
    EXPECT_EQ(calls, "a");
    ld_program_release(&p);
}

TEST_F(ProgramHooks, HookOneRunsOncePerLoadedProgramWithItsHeaderAndWord)
{
    ASSERT_EQ(loader_hook_register(counting, ld_hook_loaded, 0, 5), 0);
    gen_program_record one{}, two{};
    ld_program p1{}, p2{};
    p1.header = &one;
    p2.header = &two;
    ASSERT_EQ(ld_program_loaded(&p1), 0);
    ASSERT_EQ(ld_program_loaded(&p2), 0);
    ASSERT_EQ(headers.size(), 2u);
    EXPECT_EQ(headers[0], &one);
    EXPECT_EQ(headers[1], &two);
    ASSERT_EQ(p1.word_count, 1u);
    EXPECT_EQ(p1.words[0], reinterpret_cast<void*>(1));
    EXPECT_EQ(p2.words[0], reinterpret_cast<void*>(1));
    // A registration made after the load gets a word of its own in the program.
    ASSERT_EQ(loader_hook_register(counting, ld_hook_entered, 0, 4), 0);   // no hook 1 ranks below it
    ld_program_hooks_run(&p1, ld_hook_entered);
    ASSERT_EQ(p1.word_count, 2u);
    EXPECT_EQ(p1.words[0], reinterpret_cast<void*>(1));
    EXPECT_EQ(p1.words[1], reinterpret_cast<void*>(1));
    ld_program_release(&p1);
    ld_program_release(&p2);
    EXPECT_EQ(p1.words, nullptr);
}

namespace {
void make_area(ld_program_view* v) { v->hook_word = &calls; }
void see_area(ld_program_view* v) { calls += v->hook_word == &calls ? "+" : "-"; }
} // namespace

TEST_F(ProgramHooks, HooksTwoAndThreeSeeTheAreaOfTheirComponentsHookOne)
{
    // Two components, each with hook 1, 2 and 3 at ascending ranks.
    ASSERT_EQ(loader_hook_register(make_area, ld_hook_loaded, 0, 2), 0);
    ASSERT_EQ(loader_hook_register(see_area, ld_hook_entered, 100, 3), 0);
    ASSERT_EQ(loader_hook_register(see_area, ld_hook_left, 400, 4), 0);
    ASSERT_EQ(loader_hook_register(counting, ld_hook_loaded, 0, 6), 0);
    ASSERT_EQ(loader_hook_register(see_area, ld_hook_entered, 50, 7), 0);
    ld_program p{};
    ASSERT_EQ(ld_program_loaded(&p), 0);
    ld_program_hooks_run(&p, ld_hook_entered);
    ld_program_hooks_run(&p, ld_hook_left);
    EXPECT_EQ(calls, "-++");   // rank 7 sees rank 6's counter, ranks 3 and 4 the area
    ld_program_release(&p);
}
