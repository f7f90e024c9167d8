// Library attach and detach, and the OS-layer start and stop.
#include <gtest/gtest.h>
#include <stdio.h>
#include <stdlib.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <thread>
#include <vector>
#include "os/library_attach.h"
#include "os/thread_keys.h"
#include "os/thread_records.h"
#include "platform/thread.h"

namespace {

std::vector<std::string> calls;
uint32_t init_word;

int fake_tidy() { calls.push_back("tidy"); return 0; }
void fake_clear_frame() { calls.push_back("clear-frame"); }
void fake_termination(int flags) { calls.push_back("termination " + std::to_string(flags)); }
void fake_error_lock_delete() { calls.push_back("error-lock"); }
void fake_init_lock_delete() { calls.push_back("init-lock"); }

struct hooks_fixture : ::testing::Test {
    os_attach_hooks saved = os_hooks;
    void SetUp() override
    {
        calls.clear();
        init_word = 0;
        os_hooks = {};
        os_hooks.init_word = &init_word;
        os_hooks.thread_tidy = fake_tidy;
        os_hooks.clear_current_frame = fake_clear_frame;
        os_hooks.dll_termination = fake_termination;
        os_hooks.error_lock_delete = fake_error_lock_delete;
        os_hooks.init_lock_delete = fake_init_lock_delete;
    }
    void TearDown() override { os_hooks = saved; }
};

} // namespace

TEST(LibraryAttach, RecordsItsDirectoryAndStartsTheLayer)
{
    ASSERT_NE(os_module_directory_ptr, nullptr);
    std::string dir = os_module_directory_ptr;
    EXPECT_EQ(dir.front(), '/');
    EXPECT_EQ(dir.back(), '/');
    EXPECT_TRUE(os_layer_started());
    EXPECT_NE(kQ_thread_key_ops.get, nullptr);
    EXPECT_EQ(os_closing, 0u);
}

TEST(LibraryAttach, LayerStartAndStopRunOncePerPair)
{
    EXPECT_EXIT({
        uint32_t key = kQ_thread_record_key;
        os_layer_start();                       // already started: nothing new
        if (kQ_thread_record_key != key)
            _exit(1);
        os_layer_stop();
        if (os_layer_started())
            _exit(2);
        os_layer_stop();                        // stopped: nothing to do
        os_layer_start();
        if (!os_layer_started() || !kQ_thread_key_ops.get)
            _exit(3);
        _exit(0);   // the run-time's keys went with the stopped layer: no detach
    }, ::testing::ExitedWithCode(0), "");
}

TEST_F(hooks_fixture, ThreadDetachTidiesOnlyAfterInitialisation)
{
    struct { uint32_t init; bool has_record; const char* expect; } cases[] = {
        {0, true, ""},          // not initialised: the record is only dropped
        {1, false, ""},         // no record: nothing to tidy
        {1, true, "tidy"},
    };
    for (auto& c : cases) {
        calls.clear();
        init_word = c.init;
        std::thread t([&] {
            if (c.has_record)
                os_thread_handle_current();
            os_thread_detach();
        });
        t.join();
        std::string got;
        for (auto& s : calls)
            if (s == "tidy")
                got = s;
        EXPECT_EQ(got, c.expect) << "init " << c.init << " record " << c.has_record;
    }
}

TEST_F(hooks_fixture, ProcessDetachRunsItsStepsInOrder)
{
    EXPECT_EXIT({
        init_word = 1;
        os_process_detach();
        std::string seq;
        for (auto& s : calls)
            seq += s + ";";
        if (os_closing != 1 || os_layer_started())
            _exit(1);
        _exit(seq == "clear-frame;termination 0;error-lock;init-lock;" ? 0 : 2);
    }, ::testing::ExitedWithCode(0), "");
}

TEST(LibraryAttach, LoadAndUnloadFromASecondThreadWhileAnotherRuns)
{
    std::string cmd = std::string(TARNRUN_PROBE) + " " + TARNRUN_LIBRARY + " 2>&1";
    FILE* p = popen(cmd.c_str(), "r");
    ASSERT_NE(p, nullptr);
    char buf[512];
    std::string out;
    while (fgets(buf, sizeof buf, p))
        out += buf;
    int status = pclose(p);
    ASSERT_TRUE(WIFEXITED(status)) << out;
    EXPECT_EQ(WEXITSTATUS(status), 0) << out;
    EXPECT_EQ(out, "ok\n");
}
