// Process creation: the child gets [program, the tail's words] as its
// argument vector, how a waited child ended becomes the answer, the
// debugger switch is on exactly while the child's block is prepared, and
// every failure gives back what it took.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>
#include <filesystem>
#include <string>
#include <vector>
#include "kernel/run_time_resources.h"
#include "kernel/tunables.h"
#include "os/process_creation.h"
#include "os/run_unit_area.h"
#include "platform/child_processes.h"
#include "support/fake_tracer_session.h"
#include "support/named_scope.h"
#include "support/temp_directory.h"
#include "support/text_lines.h"

namespace {

// Sets a variable for the life of the object, replacing any value it has. The end removes the
// variable and does not bring an earlier value back, so use it only for names that nothing else in
// the process needs.
struct scoped_env {
    std::string name;
    scoped_env(const char* n, const char* value) : name(n) { setenv(n, value, 1); }
    ~scoped_env() { unsetenv(name.c_str()); }
};

// The child's arguments, from its report.
std::vector<std::string> reported_args(const temp_directory& dir)
{
    std::vector<std::string> args;
    // The lines keep their order, so the result has the order of the child's argument vector;
    // "arg:a b" gives "a b".
    for (const std::string& line : text_lines(dir.read("report")))
        if (line.rfind("arg:", 0) == 0)
            args.push_back(line.substr(4));
    return args;
}

// The key must be followed at once by its colon. An absent key gives "(missing)", which differs
// from a key reported with an empty value.
std::string reported(const temp_directory& dir, const std::string& key)
{
    for (const std::string& line : text_lines(dir.read("report")))
        if (line.rfind(key + ":", 0) == 0)
            return line.substr(key.size() + 1);
    return "(missing)";
}

// The debugger switch is the lowest bit of its byte; the other bits are other switches.
bool debugger_switch_on() { return rt_tunables_block[tn_at_switch_bytes] & 1; }

// Puts fakes in the block hooks for one test and gives the real ones back.
struct block_fakes {
    // A member initialiser runs before the constructor's body, so this copy holds the real hooks
    // when the body replaces them.
    os_spawn_hooks saved = os_spawn_needs;
    // Static because the fake hooks are lambdas turned into plain function pointers, which can
    // capture nothing. Two of these objects alive together would share the counts.
    static inline int prepared = 0;
    static inline int released = 0;
    static inline bool switch_at_prepare = false;
    static inline uint32_t prepare_answer = 0;
    // Laid out as a packed block: its descriptor word (none), then its data.
    static inline uint32_t words[3] = {0, 0, 0};
    static inline void* const block = &words[1];
    block_fakes()
    {
        prepared = released = 0;
        switch_at_prepare = false;
        prepare_answer = 0;
        os_spawn_needs.block_prepare = [](uint32_t, void** b) -> uint32_t {
            ++prepared;
            // Notes the switch at the moment of the call, since the spawn has put it back by the
            // time it returns.
            switch_at_prepare = debugger_switch_on();
            *b = prepare_answer == 0 ? block : nullptr;
            return prepare_answer;
        };
        os_spawn_needs.block_release = [](void* b) {
            EXPECT_EQ(b, block);
            ++released;
        };
        os_spawn_needs.block_descriptor = [](const void*) { return 0; };
    }
    ~block_fakes() { os_spawn_needs = saved; }
};

// The entry of `pid` in the run-unit control area (copied under its mutex).
bool area_entry(uint32_t pid, os_ru_entry* out)
{
    kQt_os_resource_lock_ru_ctl_area();
    auto* base = static_cast<uint8_t*>(kQt_ru_ctl_get_ru_addr());
    const auto* header = reinterpret_cast<const os_ru_header*>(base);
    bool found = false;
    // The entries are linked by offsets from the start of the area, and offset 0 ends the list.
    // The count stops the walk after os_ru_capacity steps, so that a list that loops cannot hold
    // the mutex for ever.
    for (uint32_t at = header->first, n = 0; at && n < os_ru_capacity && !found; ++n) {
        const auto* e = reinterpret_cast<const os_ru_entry*>(base + at);
        if (e->pid == pid) {
            *out = *e;
            found = true;
        }
        at = e->next;
    }
    kQt_os_resource_unlock_ru_ctl_area();
    return found;
}


// The area and the resource providers are made afresh under the test's own
// scope, as a run-time's start would make them.
class ProcessCreation : public ::testing::Test {
  protected:
    // Members are built before SetUp runs, so the scope is already in place when the area and the
    // providers are started.
    named_scope scope{'p'};
    void SetUp() override
    {
        // Whatever an earlier user left open goes first, so that the start below does not carry on
        // with it.
        os_ru_area_close();
        rt_resource_stop();
        rt_resource_start();
    }
    void TearDown() override
    {
        os_ru_area_close();
        rt_resource_stop();
    }
    temp_directory dir;
    // Has to stay below `dir`, whose path it uses: members are built in the order they are
    // declared.
    scoped_env report{"SPAWN_CHILD_REPORT", dir.at("report").c_str()};

    // Starts the child and waits for it; answers os_spawn's answer.
    uint32_t run(const char* tail, uint32_t flags = os_spawn_wait)
    {
        // Removes the last child's report, so that a child that never ran cannot seem to have
        // written one.
        std::filesystem::remove(dir.at("report"));
        uint32_t pid = 0;
        return os_spawn_simple(&pid, TARNRUN_SPAWN_CHILD, tail, flags);
    }
};

} // namespace

TEST_F(ProcessCreation, TheTailsWordsFollowTheProgramInTheChildsArguments)
{
    std::string child = TARNRUN_SPAWN_CHILD;
    struct row {
        const char* tail;
        std::vector<std::string> args;
    } rows[] = {
        {"x", {child, "x"}},
        {" x", {child, "x"}},
        {"", {child}},
        {"\"a b\" c", {child, "a b", "c"}},
        {"a\t\tb  ", {child, "a", "b"}},
        {"\"say \"\"hi\"\"\"", {child, "say \"hi\""}},
        // What a shell would act on reaches the child as words.
        {"$(touch made) ; `touch made` | >made", {child, "$(touch", "made)", ";", "`touch", "made`", "|", ">made"}},
    };
    // Inside quotes a doubled quote stands for one quote character, so "say ""hi""" is the single
    // word say "hi". An empty tail leaves the program as the only argument.
    for (const row& r : rows) {
        ASSERT_EQ(run(r.tail), 0u) << r.tail;
        EXPECT_EQ(reported_args(dir), r.args) << r.tail;
    }
    // A shell would have run the touch or the redirection and made this file in the current
    // directory.
    EXPECT_FALSE(std::filesystem::exists("made"));
    // One pair of quotes around the program is not part of its path.
    std::filesystem::remove(dir.at("report"));
    uint32_t pid = 0;
    std::string quoted = "\"" + child + "\"";
    ASSERT_EQ(os_spawn_simple(&pid, quoted.c_str(), "q", os_spawn_wait), 0u);
    // The first argument loses the quotes too, not just the path that is started.
    EXPECT_EQ(reported_args(dir), (std::vector<std::string>{child, "q"}));
}

TEST_F(ProcessCreation, EnvironmentAndDirectoryAreTheChildsWhenGiven)
{
    // The list takes the place of the inherited environment, so the report's path must be in it or
    // the child would not know where to write.
    std::string report_setting = "SPAWN_CHILD_REPORT=" + dir.at("report");
    const char* environment[] = {report_setting.c_str(), "SPAWN_CHILD_VALUE=given", nullptr};
    scoped_env value("SPAWN_CHILD_VALUE", "inherited");
    uint32_t pid = 0;
    ASSERT_EQ(os_spawn(&pid, TARNRUN_SPAWN_CHILD, "", os_spawn_wait, environment, dir.path.c_str()), 0u);
    EXPECT_EQ(reported(dir, "value"), "given");
    // The child reports its directory with links resolved, so the expected path is resolved in the
    // same way.
    EXPECT_EQ(reported(dir, "cwd"), std::filesystem::canonical(dir.path).string());
    // Without a list and a directory of its own, the child takes both from the parent.
    ASSERT_EQ(run(""), 0u);
    EXPECT_EQ(reported(dir, "value"), "inherited");
    EXPECT_EQ(reported(dir, "cwd"), std::filesystem::current_path().string());
}

TEST_F(ProcessCreation, HowAWaitedChildEndedIsTheAnswer)
{
    struct row {
        const char* variable;
        const char* value;
        uint32_t answer;
    } rows[] = {
        {"SPAWN_CHILD_EXIT", "0", 0},
        {"SPAWN_CHILD_EXIT", "5", 5},
        {"SPAWN_CHILD_EXIT", "31", 31},
        {"SPAWN_CHILD_EXIT", "32", os_spawn_wait_failed},
        {"SPAWN_CHILD_EXIT", "255", 255},
        {"SPAWN_CHILD_SIGNAL", "9", os_spawn_child_killed},
        {"SPAWN_CHILD_SIGNAL", "15", os_spawn_child_killed},
    };
    // Exit codes come back as they are up to 31, while 32 is answered as os_spawn_wait_failed and
    // 255 as 255. A child ended by a signal gives one answer whichever signal it was, here 9 or
    // 15.
    for (const row& r : rows) {
        scoped_env how(r.variable, r.value);
        // Preset so that a store into it would show.
        uint32_t pid = 0xABCD;
        EXPECT_EQ(os_spawn_simple(&pid, TARNRUN_SPAWN_CHILD, "", os_spawn_wait), r.answer) << r.variable << r.value;
        EXPECT_EQ(pid, 0xABCDu) << "a waited child's id is not stored";
    }
}

TEST_F(ProcessCreation, AChildNotWaitedForIsRememberedUntilReaped)
{
    uint32_t pid = 0;
    ASSERT_EQ(os_spawn_simple(&pid, TARNRUN_SPAWN_CHILD, "", 0), 0u);
    ASSERT_NE(pid, 0u);
    EXPECT_TRUE(plat_child_remembered(pid));
    siginfo_t info{};
    // WNOWAIT waits until the child has ended but leaves it uncollected. Without this wait the
    // reap could come too early, and an ordinary wait would take the child away from it.
    ASSERT_EQ(waitid(P_PID, id_t(pid), &info, WEXITED | WNOWAIT), 0);
    EXPECT_GE(os_children_reap(), 1u);
    EXPECT_FALSE(plat_child_remembered(pid));
    // A zombie would still answer signal 0, so a failing kill proves that the child was collected.
    EXPECT_NE(kill(pid_t(pid), 0), 0) << "zombie " << pid;

    // The next spawn reaps the ones that ended before it.
    ASSERT_EQ(os_spawn_simple(&pid, TARNRUN_SPAWN_CHILD, "", 0), 0u);
    ASSERT_EQ(waitid(P_PID, id_t(pid), &info, WEXITED | WNOWAIT), 0);
    uint32_t next = 0;
    // The reap is not called here: it has to happen inside this spawn, which waits only for its
    // own child.
    ASSERT_EQ(os_spawn_simple(&next, TARNRUN_SPAWN_CHILD, "", os_spawn_wait), 0u);
    EXPECT_FALSE(plat_child_remembered(pid));
    EXPECT_NE(kill(pid_t(pid), 0), 0) << "zombie " << pid;
}

TEST_F(ProcessCreation, FailuresToStartAnswerTheirErrorAndGiveBackTheBlock)
{
    block_fakes fakes;
    std::string plain = dir.file("plain", "#!/bin/sh\n");
    // A plain file used as a directory, so the path below it cannot exist; this counts as not
    // found, like an absent program.
    std::string file = dir.file("file");
    // A path of 260 characters, refused for its length before a block is made. The slash in front
    // makes it an absolute path.
    std::string too_long(260, 'p');
    too_long[0] = '/';
    struct row {
        std::string program;
        uint32_t answer;
        int prepared;   // whether the block was made (and so given back)
    } rows[] = {
        {dir.at("absent"), os_spawn_not_found, 1},
        {file + "/below", os_spawn_not_found, 1},
        {plain, os_spawn_no_resources, 1},   // not executable
        {"", os_spawn_no_resources, 0},
        {"\"\"", os_spawn_no_resources, 0},
        {too_long, os_spawn_no_resources, 0},
    };
    for (const row& r : rows) {
        fakes.prepared = fakes.released = 0;
        uint32_t pid = 0xABCD;
        EXPECT_EQ(os_spawn_simple(&pid, r.program.c_str(), "x", os_spawn_debugger), r.answer) << r.program;
        EXPECT_EQ(pid, 0xABCDu) << r.program;
        EXPECT_EQ(fakes.prepared, r.prepared) << r.program;
        // Compared with the same column as the preparations: a block that was made is given back
        // once, and one that was not made is not released.
        EXPECT_EQ(fakes.released, r.prepared) << r.program;
        EXPECT_FALSE(debugger_switch_on()) << r.program;
        // The unlock answers 0 when it finds nothing to release, so any other answer means that
        // the failed start kept the area's lock.
        EXPECT_EQ(kQt_os_resource_unlock_ru_ctl_area(), 0u) << r.program << ": the area is still held";
    }
    // A block that cannot be prepared, or an argument vector that cannot be
    // made, starts nothing.
    fakes.prepare_answer = 1;
    fakes.prepared = fakes.released = 0;
    EXPECT_EQ(run("x", os_spawn_wait | os_spawn_debugger), os_spawn_no_resources);
    EXPECT_EQ(fakes.prepared, 1);
    EXPECT_FALSE(debugger_switch_on());
    // Set back to 0 so that the failure below comes from the split alone.
    fakes.prepare_answer = 0;
    os_spawn_needs.split = [](const char*, const char*) -> char** { return nullptr; };
    EXPECT_EQ(run("x"), os_spawn_no_resources);
    // run removes the old report first, so its absence shows that neither call started a child.
    EXPECT_FALSE(std::filesystem::exists(dir.at("report")));
    EXPECT_EQ(kQt_os_resource_unlock_ru_ctl_area(), 0u);
}

TEST_F(ProcessCreation, AChildIsInTheAreaUntilItIsWaitedForOrReaped)
{
    os_ru_entry entry{};
    {
        scoped_env code("SPAWN_CHILD_EXIT", "3");
        EXPECT_EQ(run(""), 3u);
        // A spawn that waits does not store the child's id, so it is taken from what the child
        // itself reported.
        uint32_t waited = uint32_t(std::stoul(reported(dir, "pid")));
        EXPECT_FALSE(area_entry(waited, &entry)) << "the waited child's entry is gone";
    }
    // Keeps the child alive for a second, so that its entry can be looked up while it runs.
    scoped_env sleep("SPAWN_CHILD_SLEEP", "1");
    uint32_t pid = 0;
    ASSERT_EQ(os_spawn_simple(&pid, TARNRUN_SPAWN_CHILD, "", 0), 0u);
    ASSERT_TRUE(area_entry(pid, &entry));
    EXPECT_EQ(entry.family, os_ru_family_id());
    EXPECT_EQ(entry.active, 1u);
    // Ends the child now rather than waiting out its sleep. Killing does not collect it, so its
    // entry is left for the reap to remove.
    ASSERT_TRUE(plat_child_kill(pid));
    siginfo_t info{};
    ASSERT_EQ(waitid(P_PID, id_t(pid), &info, WEXITED | WNOWAIT), 0);
    EXPECT_EQ(os_children_reap(), 1u);
    EXPECT_FALSE(area_entry(pid, &entry)) << "a reaped child's entry goes too";
    EXPECT_NE(kill(pid_t(pid), 0), 0) << "zombie " << pid;
}

// A provider whose record a run-time child reports.
uint32_t five_bytes(uint32_t) { return 5; }
// Copies as many bytes as five_bytes announced: the five letters of "seven" without the closing
// zero. A larger size would read past the literal.
int write_seven(rt_thread_area*, void* buffer, uint32_t size)
{
    memcpy(buffer, "seven", size);
    return 1;
}
rt_resource_provider seven_provider{nullptr, 7, five_bytes, write_seven, nullptr};

TEST_F(ProcessCreation, ARunTimeChildAdoptsTheFamilyAndGetsTheRecordsOnce)
{
    kQt_rt_resource_register(&seven_provider);
    // The words for the child are the path of its report, the name of the test's scope, so that
    // both processes use the same area, and "run".
    std::string tail = dir.at("report") + " " + scope.word + " run";
    uint32_t pid = 0xABCD;
    ASSERT_EQ(os_spawn_simple(&pid, TARNRUN_RU_AREA_CHILD, tail.c_str(), os_spawn_wait), 0u);
    std::string report = dir.read("report");
    uint32_t child = uint32_t(std::stoul(reported(dir, "pid")));
    // The family is this process's id and not the child's own, which shows the adoption. The
    // second request for the records answers null, because they are handed out once.
    EXPECT_EQ(report, "pid:" + std::to_string(child) + "\nfamily:" + std::to_string(getpid()) +
                          "\nentry:1\nrecord:7:seven\nagain:null\nsegment:0:0:00000000\n");
    os_ru_entry entry{};
    EXPECT_FALSE(area_entry(child, &entry));
    EXPECT_EQ(pid, 0xABCDu);
}

// A provider of eight bytes, so that every spawn packs a block.
uint32_t eight_bytes(uint32_t) { return 8; }
int write_bytes(rt_thread_area*, void* buffer, uint32_t size)
{
    memset(buffer, 0x5A, size);
    return 1;
}
rt_resource_provider eight_byte_provider{nullptr, 0x7E57, eight_bytes, write_bytes, nullptr};

TEST_F(ProcessCreation, TheBlockReachesTheChildAtItsOwnDescriptor)
{
    kQt_rt_resource_register(&eight_byte_provider);
    os_spawn_hooks saved = os_spawn_needs;
    // Static so that the hook below, a lambda without captures, can reach them.
    static uint32_t (*real_prepare)(uint32_t, void**);
    static int descriptor;
    real_prepare = saved.block_prepare;
    descriptor = -1;
    // The child is told which descriptor to look at once the block is made.
    os_spawn_needs.block_prepare = [](uint32_t flags, void** block) {
        uint32_t answer = real_prepare(flags, block);
        // Without a block there is no descriptor, and -1 makes the check after the run fail.
        descriptor = *block ? rt_resource_block_fd(*block) : -1;
        // The number is known only here, after the block is made and before the child starts.
        // Since run passes no environment, the child inherits the variable.
        setenv("SPAWN_CHILD_FD", std::to_string(descriptor).c_str(), 1);
        return answer;
    };
    for (uint32_t flags : {uint32_t(os_spawn_wait), uint32_t(os_spawn_wait | os_spawn_keep_block)}) {
        ASSERT_EQ(run("", flags), 0u);
        // Above 2 means that a block was really made and that it does not lie on one of the
        // standard streams.
        ASSERT_GT(descriptor, 2);
        EXPECT_EQ(reported(dir, "fd" + std::to_string(descriptor)), "1") << flags;
        // The parent's copy is closed unless it is to be kept.
        bool open = fcntl(descriptor, F_GETFD) >= 0;
        // fcntl fails on a closed descriptor, so `open` tells whether the parent still has its
        // copy.
        EXPECT_EQ(open, (flags & os_spawn_keep_block) != 0) << flags;
    }
    unsetenv("SPAWN_CHILD_FD");
    os_spawn_needs = saved;
}

TEST_F(ProcessCreation, TheDebuggerSwitchIsOnWhileTheBlockIsPreparedAndRestoredAfter)
{
    block_fakes fakes;
    uint8_t& byte = rt_tunables_block[tn_at_switch_bytes];
    uint8_t before = byte;
    struct row {
        bool was_on;
        uint32_t flags;
        bool on_at_prepare;
        bool kept;        // os_spawn_keep_block: the parent's copy stays
    } rows[] = {
        {false, os_spawn_wait, false, false},
        {false, os_spawn_wait | os_spawn_debugger, true, false},
        {true, os_spawn_wait | os_spawn_debugger, true, false},
        {true, os_spawn_wait, true, false},
        {false, os_spawn_wait | os_spawn_keep_block, false, true},
        {false, os_spawn_debugger | os_spawn_keep_block, true, true},
    };
    // The switch is on during the preparation if it was on before or the flag asks for it. The
    // third row has both and the fourth only the earlier setting, which a spawn without the flag
    // must not clear.
    for (const row& r : rows) {
        // Changes the lowest bit alone: if the byte was 6, it becomes 7 for a row that starts with
        // the switch on and stays 6 for one that does not.
        byte = uint8_t((before & ~1) | (r.was_on ? 1 : 0));
        fakes.prepared = fakes.released = 0;
        ASSERT_EQ(run("x", r.flags), 0u);
        EXPECT_EQ(fakes.switch_at_prepare, r.on_at_prepare) << r.flags;
        EXPECT_EQ(debugger_switch_on(), r.was_on) << r.flags;
        // With os_spawn_keep_block the block stays with the parent, so no release may be seen.
        EXPECT_EQ(fakes.released, r.kept ? 0 : 1) << r.flags;
        EXPECT_EQ(byte & ~1, before & ~1) << "the other switches are untouched";
    }
    byte = before;
    // The last row does not wait for its child, so one may be left to collect.
    os_children_reap();
}

TEST_F(ProcessCreation, CreationAndWaitTraceTheirSteps)
{
    fake_tracer_session session;
    session.start(1, "PROCESS");
    struct event {
        uint32_t event, code;
        std::string text;
    };
    auto events = [&] {
        std::vector<event> out;
        // `emitted` may count further than the events looked at here, so the loop stops at 64.
        for (uint32_t n = 0; n < session.fake->emitted && n < 64; ++n) {
            const fake_event& e = session.fake->events[n];
            // Only the events of creation, 0x3F, and of waiting, 0x40, are compared; whatever else
            // is traced is passed over.
            if (e.event != 0x3F && e.event != 0x40)
                continue;
            uint32_t code = 0;
            memcpy(&code, e.items[0].bytes, 4);
            // The second item may be a text or a number. Numbers are turned into decimal text, so
            // that one field can hold either.
            std::string value = e.count > 1 ? (e.items[1].type == tarnrun_item_text ? e.items[1].text
                                                                                    : std::to_string(e.items[1].word))
                                            : "";
            out.push_back({e.event, code, value});
        }
        return out;
    };
    // An empty text in `want` matches anything. It is used where the value cannot be known
    // beforehand, as with the event of a child that has started.
    auto same = [](const std::vector<event>& got, const std::vector<event>& want) {
        if (got.size() != want.size())
            return false;
        for (size_t i = 0; i < got.size(); ++i)
            if (got[i].event != want[i].event || got[i].code != want[i].code ||
                (!want[i].text.empty() && got[i].text != want[i].text))
                return false;
        return true;
    };
    std::string child = TARNRUN_SPAWN_CHILD;
    // A tail beginning with a blank is joined without another.
    for (const char* tail : {"x", " x"}) {
        // Winds the fake back to the start, so that only the events of the next spawn are
        // compared.
        session.fake->emitted = 0;
        scoped_env code("SPAWN_CHILD_EXIT", "5");
        ASSERT_EQ(run(tail), 5u);
        // The whole path of a normal run: code 0 with the joined command line, 1 once the child
        // has started, then the wait's 0 at its beginning and 3 with the exit code.
        EXPECT_TRUE(same(events(), {{0x3F, 0, child + " x"}, {0x3F, 1, ""}, {0x40, 0, ""}, {0x40, 3, "5"}}))
            << tail;
    }
    session.fake->emitted = 0;
    {
        scoped_env killed("SPAWN_CHILD_SIGNAL", "9");
        ASSERT_EQ(run(""), os_spawn_child_killed);
        // With an empty tail the command line is the program alone, with no blank after it. The
        // wait now ends with code 2 and the signal's number.
        EXPECT_TRUE(same(events(), {{0x3F, 0, child}, {0x3F, 1, ""}, {0x40, 0, ""}, {0x40, 2, "9"}}));
    }
    session.fake->emitted = 0;
    uint32_t pid = 0;
    EXPECT_EQ(os_spawn_simple(&pid, dir.at("absent").c_str(), "", 0), os_spawn_not_found);
    // A start that fails is traced with code 3 and the system's error number, and no wait event
    // follows.
    EXPECT_TRUE(same(events(), {{0x3F, 0, dir.at("absent")}, {0x3F, 3, std::to_string(ENOENT)}}));
    // Above level 1 nothing is written.
    session.start(2, "PROCESS");
    session.fake->emitted = 0;
    // The run itself must succeed, so that the empty trace comes from the level and not from a
    // spawn that stopped early.
    ASSERT_EQ(run("x"), 0u);
    EXPECT_TRUE(events().empty());
}
