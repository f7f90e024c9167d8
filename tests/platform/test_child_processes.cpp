// Starting, waiting for and reaping children: the argument vector reaches
// the child untouched (no shell), descriptors 0-2 and the environment are
// inherited, exit codes and killing signals are told apart, and reaping
// leaves no zombie while never touching a child the run-time did not start.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>
#include <algorithm>
#include <atomic>
#include <filesystem>
#include <set>
#include <string>
#include <thread>
#include <vector>
#include "platform/child_processes.h"
#include "support/temp_directory.h"
#include "support/text_lines.h"

// Spawns the helper program at TARNRUN_SPAWN_CHILD through the platform layer and checks how it
// starts, what it sees and how it ends. The SPAWN_CHILD_ variables steer the helper, so they are
// set before the spawn; what it saw comes back in a report file. The pid from a spawn goes on to a
// wait, a kill or a reap, and the layer remembers the child until a wait or a reap collects it.
// When the tests share one process, a child left uncollected by one of them could upset the counts
// a later reap expects.
extern char** environ;

namespace {

// Outcome of one spawn attempt. On failure pid is 0 and error holds an errno value such as ENOENT.
struct started {
    int status;
    uint32_t pid;
    int error;
};

// A null env passes a null environment, so the child inherits the caller's; an empty vector passes
// a list with nothing but its terminator. A handed value of 0 means no descriptor is handed over,
// so descriptor 0 cannot be asked for this way.
started spawn(const std::vector<std::string>& args, const std::vector<std::string>* env = nullptr,
              const char* directory = nullptr, const char* path = TARNRUN_SPAWN_CHILD, int handed = 0)
{
    // The pointers borrow from the caller's strings, which outlive the plat_spawn call.
    std::vector<const char*> argv;
    for (auto& a : args)
        argv.push_back(a.c_str());
    argv.push_back(nullptr);
    std::vector<const char*> envp;
    if (env) {
        for (auto& e : *env)
            envp.push_back(e.c_str());
        envp.push_back(nullptr);
    }
    plat_spawn_request request{path, argv.data(), env ? envp.data() : nullptr, directory};
    if (handed) {
        // Points at this function's own parameter, which is enough because the request is not used
        // after plat_spawn returns.
        request.keep_fds = &handed;
        request.keep_fd_count = 1;
    }
    started s{-1, 0, 0};
    s.status = plat_spawn(&request, &s.pid, &s.error);
    return s;
}

// Blocks until the child has ended, without reaping it.
void until_ended(uint32_t pid)
{
    // WNOWAIT leaves the ended child waitable, so a later reap or waitpid can still collect it.
    // WEXITED also covers a child ended by a signal.
    siginfo_t info{};
    ASSERT_EQ(waitid(P_PID, id_t(pid), &info, WEXITED | WNOWAIT), 0);
}

// Signal 0 delivers nothing and just tests the pid. A zombie still counts as existing, so false
// after a wait shows that the child was reaped.
bool process_exists(uint32_t pid) { return kill(pid_t(pid), 0) == 0; }

// Sets a variable for one scope; at the end the variable is removed, not put back to an earlier
// value. setenv copies the value, so a temporary string will do. A child already started has its
// own copy and is not affected when the scope ends.
struct ScopedEnv {
    std::string name;
    ScopedEnv(const char* n, const char* value) : name(n) { setenv(n, value, 1); }
    ~ScopedEnv() { unsetenv(name.c_str()); }
};

// Each row starts one child, waits for it and compares the whole report, line by line and in
// order.
TEST(ChildProcesses, ChildSeesItsArgumentsDirectoryAndEnvironment)
{
    temp_directory dir;
    std::string report = dir.at("report");
    std::string current = std::filesystem::current_path().string();
    // This list replaces the inherited environment, so it must carry the report path too. The
    // values "given" and "inherited" show which environment the child received.
    std::vector<std::string> own_env = {"SPAWN_CHILD_REPORT=" + report, "SPAWN_CHILD_VALUE=given"};
    struct row {
        std::vector<std::string> argv;
        bool own_environment;
        bool in_directory;
        const char* value;
    } rows[] = {
        {{"spawn_child"}, false, false, "inherited"},
        {{"prog", "x"}, false, true, "inherited"},
        {{"a b", "c"}, true, false, "given"},
        {{"p", "", "\"q\"", "tab\there"}, true, true, "given"},
        // Words a shell would act on reach the child as they are.
        {{"p", "$(touch made)", ";", "*", "`touch made`", "|", "x>made"}, false, true, "inherited"},
    };
    ScopedEnv report_env("SPAWN_CHILD_REPORT", report.c_str());
    ScopedEnv value_env("SPAWN_CHILD_VALUE", "inherited");
    // A signal the caller blocks is not blocked in the child.
    sigset_t term, before;
    sigemptyset(&term);
    sigaddset(&term, SIGTERM);
    // Blocked before the loop, so each spawn happens with SIGTERM blocked in the caller and
    // "blocked:0" means something.
    pthread_sigmask(SIG_BLOCK, &term, &before);
    for (const row& r : rows) {
        // Without this, a child that wrote no report could pass on the lines left by the row
        // before.
        std::filesystem::remove(report);
        started s = spawn(r.argv, r.own_environment ? &own_env : nullptr, r.in_directory ? dir.path.c_str() : nullptr);
        ASSERT_EQ(s.status, plat_spawn_ok) << r.argv[0] << " error " << s.error;
        EXPECT_TRUE(plat_child_remembered(s.pid));
        int code = -1;
        ASSERT_EQ(plat_child_wait(s.pid, &code), plat_child_exited);
        EXPECT_EQ(code, 0);
        EXPECT_FALSE(plat_child_remembered(s.pid));
        // For the row {"prog", "x"} the list starts with arg:prog, arg:x, then cwd: with the
        // temporary directory.
        std::vector<std::string> expected;
        for (auto& a : r.argv)
            expected.push_back("arg:" + a);
        // The temporary path may run through a symbolic link, so its resolved form is compared.
        expected.push_back("cwd:" + (r.in_directory ? std::filesystem::canonical(dir.path).string() : current));
        // The expected state is read from the parent, so the test also holds when it is run with
        // one of these descriptors closed.
        for (int fd = 0; fd < 3; ++fd)
            expected.push_back("fd" + std::to_string(fd) + ":" + std::to_string(fcntl(fd, F_GETFD) >= 0));
        expected.push_back("blocked:0");
        expected.push_back(std::string("value:") + r.value);
        expected.push_back("pid:" + std::to_string(s.pid));
        EXPECT_EQ(text_lines(dir.read("report")), expected) << r.argv[0];
    }
    pthread_sigmask(SIG_SETMASK, &before, nullptr);
    // The rows with shell words run inside dir, so a shell acting on them would have created the
    // file here.
    EXPECT_FALSE(std::filesystem::exists(dir.at("made")));
}

TEST(ChildProcesses, WaitTellsExitCodesFromKillingSignals)
{
    // An exit status carries eight bits, so 255 is the largest code that can come back whole.
    for (int exit_code : {0, 5, 32, 255}) {
        ScopedEnv env("SPAWN_CHILD_EXIT", std::to_string(exit_code).c_str());
        started s = spawn({"child"});
        ASSERT_EQ(s.status, plat_spawn_ok);
        int code = -1;
        EXPECT_EQ(plat_child_wait(s.pid, &code), plat_child_exited);
        EXPECT_EQ(code, exit_code);
        EXPECT_FALSE(process_exists(s.pid));
    }
    // Stays set for the rest of the test: these children must still be running when the signal
    // arrives, or the waits would report an exit.
    ScopedEnv sleep_env("SPAWN_CHILD_SLEEP", "1");
    {
        started s = spawn({"child"});
        ASSERT_EQ(s.status, plat_spawn_ok);
        // The kill does not collect the child; the wait below does that and hands back the signal
        // number where an exit code would stand.
        EXPECT_TRUE(plat_child_kill(s.pid));
        int code = -1;
        EXPECT_EQ(plat_child_wait(s.pid, &code), plat_child_killed);
        EXPECT_EQ(code, SIGKILL);
        // Once reaped it is no child of ours, whatever process has its number now.
        EXPECT_FALSE(plat_child_kill(s.pid));
        // The test's own pid is no child either. Were it accepted, the test process itself would
        // be killed.
        EXPECT_FALSE(plat_child_kill(uint32_t(getpid())));
    }
    // Sent with plain kill, past the layer, so the wait has to learn of the signal from the
    // child's status alone.
    for (int signal : {SIGKILL, SIGTERM}) {
        started s = spawn({"child"});
        ASSERT_EQ(s.status, plat_spawn_ok);
        ASSERT_EQ(kill(pid_t(s.pid), signal), 0);
        int code = -1;
        EXPECT_EQ(plat_child_wait(s.pid, &code), plat_child_killed);
        EXPECT_EQ(code, signal);
        EXPECT_FALSE(plat_child_remembered(s.pid));
        EXPECT_FALSE(process_exists(s.pid));
    }
}

TEST(ChildProcesses, FailuresToStartAreToldApart)
{
    temp_directory dir;
    std::string plain = dir.file("plain", "#!/bin/sh\nexit 0\n");
    std::filesystem::permissions(plain, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    std::string file = dir.file("file");
    // A path that leads nowhere counts as missing, also when a regular file stands where a
    // directory is needed (ENOTDIR). A path that exists but cannot be executed counts as failed:
    // plain has no execute permission, and dir.path is a directory.
    struct row {
        std::string path;
        int status;
        int error;
    } rows[] = {
        {dir.at("absent"), plat_spawn_missing, ENOENT},
        {file + "/below", plat_spawn_missing, ENOTDIR},
        {plain, plat_spawn_failed, EACCES},
        {dir.path, plat_spawn_failed, EACCES},
    };
    for (const row& r : rows) {
        started s = spawn({"x"}, nullptr, nullptr, r.path.c_str());
        EXPECT_EQ(s.status, r.status) << r.path;
        EXPECT_EQ(s.error, r.error) << r.path;
        EXPECT_EQ(s.pid, 0u) << r.path;
    }
    uint32_t pid = 0;
    int error = 0;
    // A vector with nothing but the terminator lacks even argv[0]; it is refused with EINVAL
    // although the program exists.
    const char* no_args[] = {nullptr};
    plat_spawn_request empty{TARNRUN_SPAWN_CHILD, no_args, nullptr, nullptr};
    EXPECT_EQ(plat_spawn(&empty, &pid, &error), plat_spawn_failed);
    EXPECT_EQ(error, EINVAL);
}

TEST(ChildProcesses, OnlyTheHandedCloseOnExecDescriptorReachesTheChild)
{
    temp_directory dir;
    std::string report = dir.at("report");
    ScopedEnv report_env("SPAWN_CHILD_REPORT", report.c_str());
    // Both descriptors are close-on-exec, so an ordinary exec would close them; being named in
    // keep_fds is what carries one across.
    int handed = open(dir.file("handed").c_str(), O_RDONLY | O_CLOEXEC);
    int kept = open(dir.file("kept").c_str(), O_RDONLY | O_CLOEXEC);
    // Descriptors 0 to 2 are inherited anyway and would prove nothing, and spawn() reads 0 as none
    // handed.
    ASSERT_GT(handed, 2);
    ASSERT_GT(kept, 2);
    struct row {
        int asked;      // the descriptor the child reports
        int given;      // the one handed to it
        const char* want;
    } rows[] = {
        {handed, handed, ":1"},
        {kept, handed, ":0"},   // another close-on-exec descriptor stays behind
        {handed, 0, ":0"},
    };
    for (const row& r : rows) {
        ScopedEnv fd_env("SPAWN_CHILD_FD", std::to_string(r.asked).c_str());
        started s = spawn({"child"}, nullptr, nullptr, TARNRUN_SPAWN_CHILD, r.given);
        ASSERT_EQ(s.status, plat_spawn_ok);
        int code = -1;
        ASSERT_EQ(plat_child_wait(s.pid, &code), plat_child_exited);
        std::vector<std::string> got = text_lines(dir.read("report"));
        ASSERT_FALSE(got.empty());
        // The descriptor line is the last of the report; for descriptor 5 handed over it would
        // read fd5:1.
        EXPECT_EQ(got.back(), "fd" + std::to_string(r.asked) + r.want);
    }
    // The parent's own descriptor keeps close-on-exec.
    EXPECT_EQ(fcntl(handed, F_GETFD) & FD_CLOEXEC, FD_CLOEXEC);
    close(handed);
    close(kept);
}

TEST(ChildProcesses, AReapWhileAnotherThreadWaitsLeavesTheExitCodeToTheWaiter)
{
    ScopedEnv delay("SPAWN_CHILD_DELAY_MS", "300");
    ScopedEnv exit_code("SPAWN_CHILD_EXIT", "7");
    started s = spawn({"child"});
    ASSERT_EQ(s.status, plat_spawn_ok);
    // -1 stands for "not yet returned" and keeps the loop below going. The plain int code is
    // written by the waiter thread, so it is read after the join.
    std::atomic<int> result{-1};
    int code = -1;
    std::thread waiter([&] { result = plat_child_wait(s.pid, &code); });
    // The waiter claims the child well before it ends; reaps meanwhile pass it by.
    while (result.load() < 0) {
        EXPECT_EQ(plat_children_reap(nullptr, nullptr), 0u);
        // At 1 ms a turn, the child's 300 ms delay leaves room for up to about 300 reaps.
        usleep(1000);
    }
    waiter.join();
    EXPECT_EQ(result.load(), plat_child_exited);
    EXPECT_EQ(code, 7);
    EXPECT_FALSE(plat_child_remembered(s.pid));
    // A second wait for the same child fails rather than blocks.
    EXPECT_EQ(plat_child_wait(s.pid, &code), plat_child_wait_failed);
}

// Reap callback; context must point to a std::set<uint32_t>. A set hides a pid reported twice,
// which is why the tests also check the returned count.
void collect(uint32_t pid, void* context) { static_cast<std::set<uint32_t>*>(context)->insert(pid); }

TEST(ChildProcesses, ReapingLeavesNoZombieAndOnlyTakesOwnChildren)
{
    std::set<uint32_t> ended;
    for (int i = 0; i < 3; ++i) {
        started s = spawn({"child"});
        ASSERT_EQ(s.status, plat_spawn_ok);
        ended.insert(s.pid);
    }
    uint32_t running;
    {
        // The scope ends before the foreign child is started, since that one inherits environ and
        // has to end by itself.
        ScopedEnv sleep_env("SPAWN_CHILD_SLEEP", "1");
        started s = spawn({"child"});
        ASSERT_EQ(s.status, plat_spawn_ok);
        running = s.pid;
    }
    // A child of the host, started without this layer.
    pid_t foreign = 0;
    // posix_spawn takes pointers to non-const char, so the name sits in a writable array.
    char name[] = "foreign";
    char* argv[] = {name, nullptr};
    ASSERT_EQ(posix_spawn(&foreign, TARNRUN_SPAWN_CHILD, nullptr, nullptr, argv, environ), 0);
    // Without waiting for each end first, the reap could run too early and count fewer than three.
    for (uint32_t pid : ended)
        until_ended(pid);
    until_ended(uint32_t(foreign));

    std::set<uint32_t> reaped;
    EXPECT_EQ(plat_children_reap(collect, &reaped), ended.size());
    EXPECT_EQ(reaped, ended);
    for (uint32_t pid : ended) {
        EXPECT_FALSE(process_exists(pid)) << "zombie " << pid;
        EXPECT_FALSE(plat_child_remembered(pid));
        int code = 0;
        EXPECT_EQ(plat_child_wait(pid, &code), plat_child_wait_failed);
    }
    EXPECT_TRUE(plat_child_remembered(running));
    EXPECT_TRUE(process_exists(running));

    // The host's child is neither reaped nor waited for here: the host's own wait still finds it.
    int code = 0;
    EXPECT_EQ(plat_child_wait(uint32_t(foreign), &code), plat_child_wait_failed);
    int status = -1;
    EXPECT_EQ(waitpid(foreign, &status, 0), foreign);

    // Nothing more has ended; a second reap finds nothing.
    EXPECT_EQ(plat_children_reap(nullptr, nullptr), 0u);
    // The kill returns before the child is gone; until_ended makes sure that the next reap finds
    // it.
    kill(pid_t(running), SIGKILL);
    until_ended(running);
    reaped.clear();
    EXPECT_EQ(plat_children_reap(collect, &reaped), 1u);
    EXPECT_EQ(reaped, std::set<uint32_t>{running});
    EXPECT_FALSE(process_exists(running));
}

}  // namespace
