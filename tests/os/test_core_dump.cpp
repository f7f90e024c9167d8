// The core dump with a fake "mordump" that records its arguments and its
// dump file, sets the events it is told to and exits with a chosen code:
// the results and error words, the argument vector, the dump file made
// owner-only before the helper runs, the refusals that start no helper,
// and no descriptor left open.
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>
#include <sstream>
#include <thread>
#include <string>
#include <vector>
#include "os/core_dump.h"
#include "os/library_attach.h"
#include "platform/child_processes.h"
#include "support/temp_directory.h"
#include "support/open_descriptors.h"

namespace {

char helper_dir[] = TARNRUN_FAKE_MORDUMP_DIR;

// The fake helper beside a run-time directory of the test's choice, its
// log in a fresh directory, and the routine installed.
struct helper_scope {
    temp_directory dir;
    char* saved_dir = os_module_directory_ptr;
    std::string log = dir.at("log");
    explicit helper_scope(char* module_dir = helper_dir)
    {
        os_module_directory_ptr = module_dir;
        setenv("FAKE_MORDUMP_LOG", log.c_str(), 1);
        unsetenv("FAKE_MORDUMP_EVENTS");
        unsetenv("FAKE_MORDUMP_EXIT");
        unsetenv("COBTRAVSRV");
        os_core_dump_start();
    }
    ~helper_scope()
    {
        os_module_directory_ptr = saved_dir;
        unsetenv("FAKE_MORDUMP_LOG");
        unsetenv("FAKE_MORDUMP_EVENTS");
        unsetenv("FAKE_MORDUMP_EXIT");
    }
    void helper_does(const char* events, const char* exit_code)
    {
        setenv("FAKE_MORDUMP_EVENTS", events, 1);
        setenv("FAKE_MORDUMP_EXIT", exit_code, 1);
    }
    bool ran() const { return access(log.c_str(), F_OK) == 0; }
    std::vector<std::string> lines() const
    {
        std::istringstream in(dir.read("log"));
        std::vector<std::string> out;
        for (std::string line; std::getline(in, line);)
            out.push_back(line);
        return out;
    }
    std::string value_of(const std::string& option) const
    {
        auto l = lines();
        for (size_t i = 0; i + 1 < l.size(); i++)
            if (l[i] == option)
                return l[i + 1];
        return "<absent>";
    }
};

TEST(CoreDump, TheHelpersOutcomeGivesTheResultAndTheErrorWord)
{
    struct outcome {
        const char* events;
        const char* exit_code;
        int result;
        uint32_t error;
    } cases[] = {
        {"i", "0", 1, 0},      // exit 0 with the second event: a dump
        {"", "0", 0, 0},       // exit 0 without it
        {"i", "3", 0, 235},    // any other exit code: no dump
        {"", "3", 0, 235},
    };
    int n = 0;
    for (const outcome& c : cases) {
        helper_scope h;
        h.helper_does(c.events, c.exit_code);
        std::string file = h.dir.at("core" + std::to_string(n++));
        int before = open_descriptors();
        uint32_t error = 77;
        EXPECT_EQ(os_core_dump(nullptr, 0, 0, file.c_str(), &error), c.result) << c.events << c.exit_code;
        EXPECT_EQ(error, c.error) << c.events << c.exit_code;
        EXPECT_EQ(open_descriptors(), before) << c.events << c.exit_code;
        EXPECT_TRUE(h.ran());
    }
}

TEST(CoreDump, TheFirstEventBeforeTheEndGivesMinusOne)
{
    helper_scope h;
    h.helper_does("E", "0");   // sets the first event and keeps running
    int before = open_descriptors();
    uint32_t error = 77;
    EXPECT_EQ(os_core_dump(nullptr, 0, 0, h.dir.at("core").c_str(), &error), -1);
    EXPECT_EQ(error, 0u);
    EXPECT_EQ(open_descriptors(), before);
    std::string pid = h.lines().back().substr(4);
    ASSERT_GT(atoi(pid.c_str()), 0);
    kill(atoi(pid.c_str()), SIGKILL);
    int code = 0;
    EXPECT_EQ(plat_child_wait(uint32_t(atoi(pid.c_str())), &code), plat_child_killed);
}

std::string self_executable()
{
    char path[4096];
    ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
    return n > 0 ? std::string(path, size_t(n)) : "";
}

TEST(CoreDump, TheArgumentsComeInTheirOrderAsSeparateWords)
{
    helper_scope h;
    std::string file = h.dir.at("dump -s injected");
    ASSERT_EQ(os_core_dump(nullptr, 0, 1234, file.c_str(), nullptr), 0);
    auto l = h.lines();
    const char* order[] = {"-p", "-e", "-i", "-o", "-v", "-r", "-d", "-c", "-x", "-n", "-t", "-m", "-f"};
    ASSERT_EQ(l.size(), 1 + 2 * 13 + 1 + 2u);   // program, options, executable, file and pid lines
    EXPECT_EQ(l[0], std::string(helper_dir) + "mordump");
    for (size_t i = 0; i < 13; i++)
        EXPECT_EQ(l[1 + 2 * i], order[i]) << i;
    EXPECT_EQ(h.value_of("-p"), "1234");   // flag bit 0 clear: the code is the process
    EXPECT_EQ(h.value_of("-r"), "-4");
    EXPECT_GT(atoi(h.value_of("-e").c_str()), 2);
    EXPECT_GT(atoi(h.value_of("-i").c_str()), 2);
    EXPECT_NE(h.value_of("-e"), h.value_of("-i"));
    EXPECT_EQ(h.value_of("-o"), "0");
    EXPECT_EQ(h.value_of("-v"), TARNRUN_VERSION_TEXT);
    EXPECT_EQ(h.value_of("-d"), "-1");
    EXPECT_EQ(h.value_of("-c"), "0");
    EXPECT_EQ(h.value_of("-x"), "0");      // the process's first thread
    EXPECT_EQ(h.value_of("-n"), "0");
    EXPECT_EQ(h.value_of("-t"), "0");
    EXPECT_EQ(h.value_of("-f"), file);     // one word, blanks and all: no option is injected
    EXPECT_EQ(l[1 + 2 * 13], self_executable());
    EXPECT_EQ(l[2 + 2 * 13], "file:regular:600");   // made owner-only before the helper ran

    // Off the first thread -x is 1; with bit 0 the code is the request.
    std::thread([&] { os_core_dump(nullptr, os_core_entry_code_is_request, 0, h.dir.at("t").c_str(), nullptr); })
        .join();
    EXPECT_EQ(h.value_of("-x"), "1");
    EXPECT_EQ(h.value_of("-r"), "0");
    EXPECT_EQ(h.value_of("-p"), std::to_string(getpid()));
}

TEST(CoreDump, TheServerNameIsTheCallersElseCobtravsrvWhenNotEmpty)
{
    struct server_case {
        const char* given;
        const char* environment;   // null: unset
        const char* expected;
    } cases[] = {
        {"given", "from-env", "given"},
        {nullptr, "from-env", "from-env"},
        {"", "from-env", "from-env"},
        {nullptr, "", "<absent>"},
        {nullptr, nullptr, "<absent>"},
    };
    char cwd[4096];
    ASSERT_TRUE(getcwd(cwd, sizeof cwd));
    for (const server_case& c : cases) {
        helper_scope h;
        if (c.environment)
            setenv("COBTRAVSRV", c.environment, 1);
        // The routine alone, without a template: "cblcore" in the current directory.
        ASSERT_EQ(chdir(h.dir.path.c_str()), 0);
        uint32_t error = 77;
        EXPECT_EQ(os_core_dump_run(0, 0, 7, c.given, &error), 0);
        EXPECT_EQ(chdir(cwd), 0);
        EXPECT_EQ(error, 0u);
        EXPECT_EQ(h.value_of("-s"), c.expected) << (c.given ? c.given : "-") << (c.environment ? c.environment : "-");
        EXPECT_EQ(h.value_of("-t"), "7");
        EXPECT_EQ(h.value_of("-r"), "0");
        EXPECT_EQ(h.value_of("-f"), "cblcore");
        EXPECT_EQ(access(h.dir.at("cblcore").c_str(), F_OK), 0);
        unsetenv("COBTRAVSRV");
    }
}

TEST(CoreDump, RefusalsStartNoHelper)
{
    temp_directory empty;
    std::string empty_dir = empty.path + "/";
    int before = open_descriptors();
    {
        // Request -3 without a server name or a running server.
        helper_scope h;
        uint32_t error = 0;
        EXPECT_EQ(os_core_dump(nullptr, os_core_entry_code_is_request, uint32_t(os_core_request_server),
                               h.dir.at("core").c_str(), &error),
                  0);
        EXPECT_EQ(error, 235u);
        EXPECT_FALSE(h.ran());
        EXPECT_NE(access(h.dir.at("core").c_str(), F_OK), 0);
    }
    {
        // A file planted at the name, or a link (to a file, or to nowhere).
        helper_scope h;
        std::string planted = h.dir.file("planted", "keep");
        std::string target = h.dir.at("target");
        ASSERT_EQ(symlink(target.c_str(), h.dir.at("dangling").c_str()), 0);
        ASSERT_EQ(symlink(planted.c_str(), h.dir.at("link").c_str()), 0);
        for (const char* name : {"planted", "dangling", "link"}) {
            uint32_t error = 0;
            EXPECT_EQ(os_core_dump(nullptr, 0, 0, h.dir.at(name).c_str(), &error), 0) << name;
            EXPECT_EQ(error, 235u) << name;
            EXPECT_FALSE(h.ran()) << name;
        }
        EXPECT_EQ(h.dir.read("planted"), "keep");
        EXPECT_NE(access(target.c_str(), F_OK), 0);
    }
    for (char* dir : {empty_dir.data(), static_cast<char*>(nullptr)}) {
        // No helper: error 11, and the empty dump file is gone again.
        helper_scope h(dir);
        uint32_t error = 0;
        EXPECT_EQ(os_core_dump(nullptr, 0, 0, h.dir.at("core").c_str(), &error), 0);
        EXPECT_EQ(error, 11u);
        EXPECT_NE(access(h.dir.at("core").c_str(), F_OK), 0);
    }
    {
        // No routine installed: nothing is made.
        helper_scope h;
        os_core_dump_stop();
        uint32_t error = 0;
        EXPECT_EQ(os_core_dump(nullptr, 0, 0, h.dir.at("core").c_str(), &error), 0);
        EXPECT_EQ(error, 235u);
        EXPECT_FALSE(h.ran());
        os_core_dump_start();
    }
    EXPECT_EQ(open_descriptors(), before);
}

} // namespace
