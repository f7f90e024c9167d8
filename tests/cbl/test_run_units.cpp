// Run units as processes: what CBL_EXEC_RUN_UNIT runs (the named executable
// from its directory or PATH, else the launcher with the whole line), what
// it refuses, what the caller's id field receives, and that culling leaves
// no zombie. The executables are copies of the test build's child, which
// reports its arguments; the launcher "rulaunch" is one such copy.
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <string.h>
#include <sys/wait.h>
#include <unistd.h>
#include <filesystem>
#include <string>
#include <vector>
#include "cbl/run_units.h"
#include "os/run_unit_area.h"
#include "platform/child_processes.h"
#include "support/fake_tracer_session.h"
#include "support/named_scope.h"
#include "support/temp_directory.h"

namespace fs = std::filesystem;

namespace {

struct scoped_env {
    std::string name;
    std::string saved;
    bool had;
    scoped_env(const char* n, const std::string& value) : name(n)
    {
        const char* old = getenv(n);
        had = old != nullptr;
        if (had)
            saved = old;
        setenv(n, value.c_str(), 1);
    }
    ~scoped_env()
    {
        if (had)
            setenv(name.c_str(), saved.c_str(), 1);
        else
            unsetenv(name.c_str());
    }
};

struct scoped_cwd {
    fs::path saved = fs::current_path();
    explicit scoped_cwd(const std::string& to) { fs::current_path(to); }
    ~scoped_cwd() { fs::current_path(saved); }
};

std::string install_child(const std::string& path)
{
    fs::create_directories(fs::path(path).parent_path());
    fs::copy_file(TARNRUN_SPAWN_CHILD, path, fs::copy_options::overwrite_existing);
    fs::permissions(path, fs::perms::owner_all);
    return path;
}

int exec(const std::string& line, uint8_t* id, uint32_t flags)
{
    return CBL_EXEC_RUN_UNIT(line.data(), uint32_t(line.size()), id, 0, flags);
}

// A directory on PATH (and nothing else on it) holding "prog", and a
// second one that holds the launcher when the test puts it there. The
// children's entries go into a run-unit area of the test's own scope.
class RunUnits : public ::testing::Test {
  protected:
    named_scope scope{'r'};
    void SetUp() override { os_ru_area_close(); }
    void TearDown() override { os_ru_area_close(); }
    temp_directory dir;
    std::string bin = dir.at("bin");
    std::string launchers = dir.at("launchers");
    std::string prog = install_child(bin + "/prog");
    scoped_env path{"PATH", bin + ":" + launchers};
    scoped_env report{"SPAWN_CHILD_REPORT", dir.at("report")};

    std::string add_launcher() { return install_child(launchers + "/" RUN_UNIT_LAUNCHER); }

    // Runs the line and waits; answers the status, the child's arguments
    // in `args` (empty when nothing ran).
    int run(const std::string& line, std::vector<std::string>& args, uint32_t flags = run_unit_wait)
    {
        fs::remove(dir.at("report"));
        uint8_t id[8] = {};
        int status = exec(line, id, flags);
        args.clear();
        std::string text = dir.read("report");
        size_t start = 0;
        for (size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1)
            if (text.compare(start, 4, "arg:") == 0)
                args.push_back(text.substr(start + 4, end - start - 4));
        return status;
    }
};

} // namespace

TEST_F(RunUnits, TheNamedExecutableRunsWithTheRestOfTheLine)
{
    install_child(dir.at("my prog"));
    install_child(dir.at("sub/tool"));
    install_child(bin + "/prog.exe");
    scoped_cwd here(dir.path);
    struct row {
        std::string line;
        std::vector<std::string> args;
    } rows[] = {
        {"  prog a b  ", {prog, "a", "b"}},
        {"prog", {prog}},
        {"prog \"a b\"\t\"\"\"q\"\"\"", {prog, "a b", "\"q\""}},
        {"prog.exe x", {bin + "/prog.exe", "x"}},
        {bin + "/prog x", {bin + "/prog", "x"}},
        {"\"" + dir.at("my prog") + "\" x", {dir.at("my prog"), "x"}},
        // A directory of the word's own, relative or with "\" separators.
        {"sub/tool y", {"./sub/tool", "y"}},
        {"sub\\tool y", {"./sub/tool", "y"}},
    };
    for (const row& r : rows) {
        std::vector<std::string> args;
        EXPECT_EQ(run(r.line, args), 0) << r.line;
        EXPECT_EQ(args, r.args) << r.line;
    }
}

TEST_F(RunUnits, AWordThatNamesNoExecutableRunsTheLauncherWithTheWholeLine)
{
    // Files that look like programs but are not ones this system runs.
    std::string text = dir.file("bin/script", "echo no magic\n");
    fs::permissions(text, fs::perms::owner_all);
    std::string unexecutable = install_child(bin + "/locked");
    fs::permissions(unexecutable, fs::perms::owner_read | fs::perms::owner_write);
    install_child(bin + "/prog.exe.exe");
    // One in the current directory, which is not searched unasked.
    install_child(dir.at("here"));
    scoped_cwd here(dir.path);
    const char* lines[] = {"myprog x", "script", "locked a", "prog.exe", "here", "bin/nothing z",
                           "\"unclosed x"};
    for (const char* line : lines) {
        std::vector<std::string> args;
        EXPECT_EQ(run(line, args), int(run_unit_nothing_found)) << line;
        EXPECT_TRUE(args.empty()) << line;
    }
    std::string launcher = add_launcher();
    struct row {
        const char* line;
        std::vector<std::string> args;
    } rows[] = {
        {"myprog x", {launcher, "myprog", "x"}},
        {"  script  ", {launcher, "script"}},
        {"locked a", {launcher, "locked", "a"}},
        {"prog.exe", {launcher, "prog.exe"}},
        {"here", {launcher, "here"}},
        {"bin/nothing z", {launcher, "bin/nothing", "z"}},
    };
    for (const row& r : rows) {
        std::vector<std::string> args;
        EXPECT_EQ(run(r.line, args), 0) << r.line;
        EXPECT_EQ(args, r.args) << r.line;
    }
}

TEST_F(RunUnits, BlankLinesAreRefusedAndPathsOfTwoHundredSixtyCharactersAreNotFound)
{
    uint8_t id[8];
    memset(id, 0xEE, sizeof id);
    EXPECT_EQ(CBL_EXEC_RUN_UNIT("   ", 3, id, 0, 0), int(run_unit_empty_line));
    EXPECT_EQ(CBL_EXEC_RUN_UNIT("prog", 0, id, 0, 0), int(run_unit_empty_line));
    EXPECT_EQ(CBL_EXEC_RUN_UNIT(nullptr, 5, id, 0, 0), int(run_unit_empty_line));
    for (uint8_t byte : id)
        EXPECT_EQ(byte, 0xEE) << "nothing stored for a refused line";

    // The found path's characters, against the work buffer's 260 bytes.
    for (size_t total : {259u, 260u, 300u}) {
        std::string deep = dir.at("deep");
        while (deep.size() + 51 + 10 < total)
            deep += "/" + std::string(50, 'd');
        std::string name(total - deep.size() - 1, 'x');
        std::string path = install_child(deep + "/" + name);
        ASSERT_EQ(path.size(), total);
        scoped_env on_path("PATH", deep);
        std::vector<std::string> args;
        int status = run(name, args);
        if (total < 260) {
            EXPECT_EQ(status, 0);
            EXPECT_EQ(args, std::vector<std::string>{path});
        } else {
            EXPECT_EQ(status, int(run_unit_nothing_found)) << total;
            EXPECT_TRUE(args.empty());
        }
        fs::remove_all(dir.at("deep"));
    }
}

TEST_F(RunUnits, WaitingAnswersTheExitCodeElseTheIdTakesThePid)
{
    struct row {
        const char* exit_code;
        uint32_t flags;
        int status;
        bool waited;
    } rows[] = {
        {"5", run_unit_wait, 5, true},
        {"0", run_unit_wait, 0, true},
        {"32", run_unit_wait, int(rts_error_internal_fault), true},
        {"5", 0, 0, false},
        {"5", 0x100, 0, false},   // only the low byte of the flags is read
        {"5", 0x101, 5, true},
    };
    for (const row& r : rows) {
        scoped_env code("SPAWN_CHILD_EXIT", r.exit_code);
        uint8_t id[8];
        memset(id, 0xEE, sizeof id);
        int status = exec("prog", id, r.flags);
        EXPECT_EQ(status, r.status) << r.exit_code << " " << r.flags;
        if (r.waited) {
            for (uint8_t byte : id)
                EXPECT_EQ(byte, 0xEE) << "the id is untouched when waiting";
            continue;
        }
        uint32_t low, high;
        memcpy(&low, id, 4);
        memcpy(&high, id + 4, 4);
        EXPECT_EQ(high, 0u);
        EXPECT_TRUE(plat_child_remembered(low)) << low;
        int child_code = -1;
        EXPECT_EQ(plat_child_wait(low, &child_code), plat_child_exited);
        EXPECT_EQ(child_code, 5);
    }
    scoped_env killed("SPAWN_CHILD_SIGNAL", "9");
    uint8_t id[8] = {};
    EXPECT_EQ(exec("prog", id, run_unit_wait), int(rts_error_illegal_instruction));
}

TEST_F(RunUnits, CullingLeavesNoZombieAndYieldingAnswersZero)
{
    // Each lives past the next start, whose reap would otherwise take it.
    scoped_env delay("SPAWN_CHILD_DELAY_MS", "100");
    std::vector<uint32_t> pids;
    for (int i = 0; i < 3; ++i) {
        uint8_t id[8] = {};
        ASSERT_EQ(exec("prog", id, 0), 0);
        uint32_t pid;
        memcpy(&pid, id, 4);
        pids.push_back(pid);
    }
    for (uint32_t pid : pids) {
        siginfo_t info{};
        ASSERT_EQ(waitid(P_PID, id_t(pid), &info, WEXITED | WNOWAIT), 0);
    }
    EXPECT_EQ(CBL_CULL_RUN_UNITS(), 0);
    for (uint32_t pid : pids) {
        EXPECT_NE(kill(pid_t(pid), 0), 0) << "zombie " << pid;
        EXPECT_FALSE(plat_child_remembered(pid));
    }
    EXPECT_EQ(CBL_CULL_RUN_UNITS(), 0);
    EXPECT_EQ(CBL_YIELD_RUN_UNIT(), 0);
}

TEST_F(RunUnits, TheRoutinesTraceTheirEntryAndExit)
{
    fake_tracer_session session;
    session.start(1, "API,PROCESS");
    auto traced = [&] {
        std::string out;
        for (uint32_t n = 0; n < session.fake->emitted && n < 64; ++n) {
            const fake_event& e = session.fake->events[n];
            uint32_t sub;
            memcpy(&sub, e.items[0].bytes, 4);
            if (e.event != 0x38 && e.event != 0x39 && !(e.event == 0x3F && sub == 4))
                continue;
            const char* kind = e.event == 0x38 ? "38" : e.event == 0x39 ? "39" : "3F";
            out += (out.empty() ? "" : " ") + std::string(kind) + "/" + std::to_string(sub);
            for (uint32_t i = 1; i < e.count; ++i)
                out += e.items[i].type == tarnrun_item_text ? std::string(" '") + e.items[i].text + "'"
                                                            : " =" + std::to_string(e.items[i].word);
        }
        return out;
    };
    session.fake->emitted = 0;
    uint8_t id[8] = {};
    ASSERT_EQ(exec("  prog a  ", id, run_unit_wait), 0);
    EXPECT_EQ(traced(), "38/100 =1 'prog a' 39/100 =0 =0");

    session.fake->emitted = 0;
    ASSERT_EQ(exec("prog", id, 0), 0);
    uint32_t pid;
    memcpy(&pid, id, 4);
    EXPECT_EQ(traced(), "38/100 =0 'prog' 39/100 =0 =" + std::to_string(pid));

    // An ".exe" name not found is traced before the launcher is sought.
    session.fake->emitted = 0;
    EXPECT_EQ(exec("other.exe", id, 0), int(run_unit_nothing_found));
    EXPECT_EQ(traced(), "38/100 =0 'other.exe' 3F/4 'other.exe' 39/100 =198 =0");
    session.fake->emitted = 0;
    EXPECT_EQ(exec("other.EXE", id, 0), int(run_unit_nothing_found));
    EXPECT_EQ(traced(), "38/100 =0 'other.EXE' 39/100 =198 =0");

    session.fake->emitted = 0;
    CBL_CULL_RUN_UNITS();
    CBL_YIELD_RUN_UNIT();
    EXPECT_EQ(traced(), "38/101 39/101 =0 38/128 39/128 =0");
}
