// Program-level environment isolation through the loader's hooks 1-3,
// called directly as execution control's prologue and epilogue will.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <string.h>
#include "iface/environment.h"
#include "iface/environment_isolation.h"
#include "kernel/tunables.h"
#include "loader/program_hooks.h"
#include "os/heaps.h"
#include "support/raise_captured.h"
#include <string>
#include <unistd.h>

namespace {

// Plays a program's run by calling the loader's hooks by hand and checks whether its environment
// changes are undone when it leaves. SetUp registers the isolation before it loads the program and
// gives the tests a known start, with ISO_OLD holding "before" and ISO_NEW unset. run_program then
// enters, changes both variables and leaves, and the tests compare the process and the table with
// that start. The tunable, the hook lists and the variables are global, so TearDown puts them
// back.
class EnvironmentIsolation : public ::testing::Test {
  protected:
    void SetUp() override
    {
        // Kept for TearDown, since the tests overwrite this byte in the global tunables block.
        setting_ = rt_tunables_block[tn_at_program_environment_mapper];
        ld_program_hooks_tidy();
        env_isolation_register();
        unsetenv("ISO_NEW");
        setenv("ISO_OLD", "before", 1);
        // The lookup also brings ISO_OLD into the table, so the program later changes a variable
        // the table already knows.
        ASSERT_STREQ(rts_env_lookup("ISO_OLD", 0), "before");
        ASSERT_EQ(rts_env_lookup("ISO_NEW", 0), nullptr);
        ASSERT_EQ(ld_program_loaded(&program_), 0);
    }
    void TearDown() override
    {
        rt_tunables_block[tn_at_program_environment_mapper] = setting_;
        env_isolation_tidy();
        ld_program_release(&program_);
        ld_program_hooks_tidy();
        unsetenv("ISO_NEW");
        unsetenv("ISO_OLD");
    }
    // The program runs: hook 2, its changes, hook 3.
    void run_program()
    {
        ld_program_hooks_run(&program_, ld_hook_entered);
        // Holds with the setting on or off, as both tests come through here: one saver is counted
        // and the save hook is in place until the program leaves.
        EXPECT_EQ(env_isolation_savers(), 1u);
        EXPECT_NE(env_save_hook, nullptr);
        ASSERT_EQ(cobputenv("ISO_NEW=set by the program"), 0);
        ASSERT_EQ(cobputenv("ISO_OLD=changed"), 0);
        // A second change in the same run: restoring must go back to "before", not to the
        // "changed" in between.
        ASSERT_EQ(cobputenv("ISO_OLD=changed twice"), 0);
        EXPECT_STREQ(getenv("ISO_NEW"), "set by the program");
        ld_program_hooks_run(&program_, ld_hook_left);
        EXPECT_EQ(env_isolation_savers(), 0u);
        EXPECT_EQ(env_save_hook, nullptr);
    }
    ld_program program_{};
    uint8_t setting_ = 0;
};

} // namespace

TEST_F(EnvironmentIsolation, WithTheSettingOnTheProgramsChangesAreUndone)
{
    rt_tunables_block[tn_at_program_environment_mapper] = 1;
    run_program();
    EXPECT_EQ(getenv("ISO_NEW"), nullptr);
    // The variable did not exist before the run, so undoing means removing it, from the table's
    // view as well as from the process.
    EXPECT_EQ(rts_env_lookup("ISO_NEW", 0), nullptr);
    EXPECT_STREQ(getenv("ISO_OLD"), "before");
    EXPECT_STREQ(rts_env_lookup("ISO_OLD", 0), "before");
    // A second run saves afresh.
    run_program();
    EXPECT_STREQ(getenv("ISO_OLD"), "before");
    EXPECT_EQ(getenv("ISO_NEW"), nullptr);
}

TEST_F(EnvironmentIsolation, WithTheSettingOffNothingIsSavedOrRestored)
{
    // Changed after SetUp has loaded the program, so the setting has to take effect later than
    // loading.
    rt_tunables_block[tn_at_program_environment_mapper] = 0;
    run_program();
    EXPECT_STREQ(getenv("ISO_NEW"), "set by the program");
    EXPECT_STREQ(rts_env_lookup("ISO_OLD", 0), "changed twice");
    EXPECT_STREQ(getenv("ISO_OLD"), "changed twice");
}

TEST_F(EnvironmentIsolation, AProgramWhoseSetUpFailedIsSkipped)
{
    rt_tunables_block[tn_at_program_environment_mapper] = 1;
    ld_program other{};
    // With this flag set, entering counts no saver and installs no hook, so there is nothing for a
    // leaving call to undo.
    other.context_flags = ld_program_setup_failed;
    ld_program_hooks_run(&other, ld_hook_entered);
    EXPECT_EQ(env_isolation_savers(), 0u);
    EXPECT_EQ(env_save_hook, nullptr);
    ld_program_release(&other);
}

TEST_F(EnvironmentIsolation, ARegistrationWithoutMemoryFailsWith105)
{
    // The allocator is replaced inside the child, so the other tests keep theirs. Registering
    // directly must return 105. env_isolation_register returns nothing, so its failure is seen in
    // the captured message, with raise_surviving letting the child go on. The real allocator is
    // back before the message is examined. Exit code 2 means a wrong answer, 3 a message without
    // 105, and 7 success.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            ld_program_hooks_tidy();
            captured_message.clear();
            cobadderrorproc(1, 245, capture_message);   // while there is memory for it
            void* (*real)(size_t) = os_heap_system.alloc;
            os_heap_system.alloc = [](size_t) -> void* { return nullptr; };
            int answer = loader_hook_register([](ld_program_view*) {}, ld_hook_entered, 0, 99);
            raise_surviving([] { env_isolation_register(); });
            os_heap_system.alloc = real;
            _exit(answer != 105 ? 2 : captured_message.find("105") == std::string::npos ? 3 : 7);
        },
        ::testing::ExitedWithCode(7), "");
}
