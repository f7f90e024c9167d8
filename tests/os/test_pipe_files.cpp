// The pipe file system: commands run from their words (never a shell) with
// their standard streams on pipes, and the statuses of each operation.
#include <gtest/gtest.h>
#include <chrono>
#include <signal.h>
#include <string.h>
#include <string>
#include <unistd.h>
#include <vector>
#include "cbl/pipe_printer_files.h"
#include "kernel/file_system_chain.h"
#include "os/heaps.h"
#include "os/pipe_files.h"
#include "os/process_creation.h"
#include "trace_event_numbers.h"
#include "platform/child_processes.h"
#include "support/open_descriptors.h"

namespace {

// Opens `name` as the dispatcher would: a claim, then the open.
fs_open_file* open_pipe(const char* name, uint32_t mode, uint32_t* status)
{
    fs_mount h = {};
    // A refused claim returns before the open, with `status` as the caller left it. A preset of 99
    // or 0 therefore shows whether the open wrote anything.
    if (!os_pipe_claim(&h, name))
        return nullptr;
    return h.record->open(&h, name, mode, status);
}

// Reads until a read gives 0, the end of data. A negative answer is reported and ends the loop as
// well, so an error cannot repeat for ever. `chunk` must not exceed the 256 bytes of the buffer.
std::string read_all(fs_open_file* f, uint32_t chunk = 64)
{
    std::string text;
    char buffer[256];
    for (;;) {
        int32_t n = f->mount.record->read(f, buffer, chunk);
        EXPECT_GE(n, 0);
        if (n <= 0)
            break;
        text.append(buffer, size_t(n));
    }
    return text;
}

// Signal 0 delivers nothing and only asks whether the process exists. A child that has ended but
// was not waited for still exists as a zombie, so true here means that it was reaped too.
bool process_gone(uint32_t pid) { return kill(pid_t(pid), 0) != 0; }

} // namespace

TEST(PipeFiles, ClaimsOnlyNamesThatBeginWithADirection)
{
    struct {
        const char* name;
        bool claimed;
    } cases[] = {
        {"<echo hi", true}, {">cat", true}, {"|cat", true}, {"<", true},
        {"echo<", false},   {"", false},    {"PRN", false}, {"/tmp/", false},
    };
    // The first character alone decides: "<" is claimed although no command follows it, and
    // "echo<" is not because its sign comes last.
    for (auto& c : cases) {
        fs_mount h = {};
        // A claim answers twice, by its return value and by the record it puts in the mount, and
        // the two must agree.
        EXPECT_EQ(os_pipe_claim(&h, c.name) != nullptr, c.claimed) << c.name;
        EXPECT_EQ(h.record == &os_pipe_record, c.claimed) << c.name;
    }
    fs_mount h = {};
    EXPECT_EQ(os_pipe_claim(&h, nullptr), nullptr);
}

TEST(PipeFiles, RecordIsASystemFileSystemTriedLast)
{
    EXPECT_EQ(os_pipe_record.flags, fs_system_file_system | fs_last);
    fs_info info = {};
    // stat fails even for a name that the claim accepts, and it has to cope with a null first
    // argument.
    EXPECT_EQ(os_pipe_record.stat(nullptr, "<echo hi", &info), int(fs_status_not_found));
    EXPECT_EQ(os_pipe_record.find_first(nullptr, nullptr, nullptr, 0, nullptr, nullptr), 2);
}

TEST(PipeFiles, ReadsACommandsOutputThenEndOfDataAndTheChildIsGoneAfterClose)
{
    uint32_t status = 99;
    fs_open_file* f = open_pipe("<echo hi", fs_access_read, &status);
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(status, 0u);
    // The cast reaches the pipe's own fields, which works only while the open file is the first
    // thing in os_pipe_file.
    auto* p = reinterpret_cast<os_pipe_file*>(f);
    EXPECT_EQ(p->one, 1u);
    EXPECT_EQ(p->direction, uint32_t(os_pipe_from_command));
    EXPECT_EQ(p->write_fd, -1);
    // Taken before the close, so that nothing has to read the record afterwards.
    uint32_t pid = p->pid;
    ASSERT_NE(pid, 0u);
    char buffer[100];
    // One read asks for more than the command writes: it stops at the end of data.
    EXPECT_EQ(f->mount.record->read(f, buffer, sizeof buffer), 3);
    EXPECT_EQ(std::string(buffer, 3), "hi\n");
    EXPECT_EQ(f->status, 0u);
    // The end of data is not an error: the read gives 0 bytes and the status stays 0.
    EXPECT_EQ(f->mount.record->read(f, buffer, sizeof buffer), 0);
    EXPECT_EQ(f->status, 0u);
    EXPECT_EQ(f->mount.record->close(f), 0);
    // Close has to do both: wait for the child, so that no zombie stays, and drop it from the
    // remembered children.
    EXPECT_FALSE(plat_child_remembered(pid));
    EXPECT_TRUE(process_gone(pid));
}

TEST(PipeFiles, CloseBeforeTheEndEndsTheCommandsPipesAndWaitsForIt)
{
    // "yes" writes for ever and "cat" reads for ever: each ends once its pipe closes.
    struct {
        const char* name;
        uint32_t mode;
    } cases[] = {{"<yes", fs_access_read}, {">cat", fs_access_write}, {"|cat", 3}};
    for (auto& c : cases) {
        uint32_t status = 99;
        fs_open_file* f = open_pipe(c.name, c.mode, &status);
        ASSERT_NE(f, nullptr) << c.name;
        char buffer[8];
        // Getting 8 bytes shows that "yes" is really writing when the close comes, so the close
        // meets a command in the middle of its output.
        if (c.mode == fs_access_read) {
            EXPECT_EQ(f->mount.record->read(f, buffer, sizeof buffer), 8);
        }
        uint32_t pid = reinterpret_cast<os_pipe_file*>(f)->pid;
        EXPECT_EQ(f->mount.record->close(f), 0) << c.name;
        EXPECT_TRUE(process_gone(pid)) << c.name;
    }
}

TEST(PipeFiles, AReadGathersTheWholeCountAcrossTheCommandsWrites)
{
    uint32_t status = 99;
    // Two separate writes by the command; one read of 6 bytes gets both.
    fs_open_file* f = open_pipe("<sh -c \"printf abc; sleep 0.2; printf def\"", fs_access_read, &status);
    ASSERT_NE(f, nullptr);
    char buffer[6];
    // The sleep keeps the two writes apart, so a single system read would normally bring only
    // "abc". A count of 6 shows that the read goes on until it has the whole count.
    EXPECT_EQ(f->mount.record->read(f, buffer, 6), 6);
    EXPECT_EQ(std::string(buffer, 6), "abcdef");
    f->mount.record->close(f);
}

TEST(PipeFiles, TheCommandIsSplitIntoWordsAndNoShellReadsIt)
{
    struct {
        const char* name;
        const char* output;
    } cases[] = {
        {"<echo $HOME; echo x", "$HOME; echo x\n"},
        {"<   echo   two  words", "two words\n"},
        {"<echo \"a  b\" `c`", "a  b `c`\n"},
        {"<echo *", "*\n"},
    };
    // A shell would expand $HOME and *, run `c` and start a second echo at the semicolon; here
    // they all come out as plain text. Blanks only separate words, so "two  words" is printed with
    // one blank, while the quotes keep "a  b" as one word with both of its blanks.
    for (auto& c : cases) {
        uint32_t status = 99;
        fs_open_file* f = open_pipe(c.name, fs_access_read, &status);
        ASSERT_NE(f, nullptr) << c.name;
        EXPECT_EQ(read_all(f), c.output) << c.name;
        f->mount.record->close(f);
    }
}

TEST(PipeFiles, AnOpenModeThatDoesNotMatchTheDirectionIs27)
{
    // The mode has to fit exactly: read for '<', write for '>' and 3, both bits, for '|'. Asking
    // for more is refused like asking for the wrong one, so ">cat" with 3 fails although 3
    // includes writing.
    struct {
        const char* name;
        uint32_t mode;
    } cases[] = {
        {">cat", fs_access_read}, {">cat", 3},  {"<echo", fs_access_write},
        {"<echo", 3},             {"|cat", 1},  {"|cat", fs_access_write},
    };
    // Counted before and after the failing opens, so that a pipe end left open by one of them
    // shows up as a difference.
    int before = open_descriptors();
    for (auto& c : cases) {
        uint32_t status = 0;
        EXPECT_EQ(open_pipe(c.name, c.mode, &status), nullptr) << c.name << " " << c.mode;
        EXPECT_EQ(status, 27u) << c.name << " " << c.mode;
    }
    EXPECT_EQ(open_descriptors(), before);
}

TEST(PipeFiles, ACommandThatCannotStartFailsTheOpenWith20AndLeavesNoDescriptor)
{
    // Three kinds of failure share one status: a program that is not found, a direction with no
    // words after it, and a path through a directory that does not exist.
    const char* names[] = {"<no-such-command-here x", "|no-such-command-here", "<", "<   ", ">/no/such/dir/prog"};
    int before = open_descriptors();
    for (const char* name : names) {
        uint32_t status = 0;
        // The mode is chosen to fit the direction, so that the open cannot fail with 27 before it
        // tries to start the command.
        EXPECT_EQ(open_pipe(name, name[0] == '<' ? 1u : name[0] == '>' ? 2u : 3u, &status), nullptr) << name;
        EXPECT_EQ(status, uint32_t(fs_status_not_found)) << name;
    }
    EXPECT_EQ(open_descriptors(), before);
}

TEST(PipeFiles, BothWaysWritesToTheCommandAndReadsItsAnswer)
{
    uint32_t status = 99;
    fs_open_file* f = open_pipe("|cat", 3, &status);
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(f->mount.record->write(f, "x", 1), 1);
    EXPECT_EQ(f->status, 0u);
    char c = 0;
    // Asks for exactly the one byte that was written. A read gathers its whole count, and cat
    // still has its input open, so a larger count would wait for bytes that never come.
    EXPECT_EQ(f->mount.record->read(f, &c, 1), 1);
    EXPECT_EQ(c, 'x');
    uint32_t pid = reinterpret_cast<os_pipe_file*>(f)->pid;
    // Closing ends the command's input, so cat ends and close can wait for it.
    EXPECT_EQ(f->mount.record->close(f), 0);
    EXPECT_TRUE(process_gone(pid));
}

TEST(PipeFiles, WritingToACommandThatHasEndedIs0BytesWithStatus25AndTheProcessLives)
{
    uint32_t status = 99;
    fs_open_file* f = open_pipe(">true", fs_access_write, &status);
    ASSERT_NE(f, nullptr);
    // Until "true" has ended, its end of the pipe is open and writes fit.
    int32_t n = 1;
    // Allows 1000 tries with 10 ms between them, about 10 s for the command to end. At 4 bytes a
    // try, no more than 4000 bytes go into the pipe.
    for (int i = 0; i < 1000 && n != 0; i++) {
        n = f->mount.record->write(f, "data", 4);
        if (n != 0)
            usleep(10000);
    }
    EXPECT_EQ(n, 0);
    EXPECT_EQ(f->status, uint32_t(fs_status_pipe_ended));
    // Writing to a pipe without a reader raises SIGPIPE, which by default ends the process. Being
    // here shows that it did not; the pending set shows that the signal was not just blocked and
    // left to strike later.
    sigset_t pending;
    sigpending(&pending);
    EXPECT_FALSE(sigismember(&pending, SIGPIPE));
    EXPECT_EQ(f->mount.record->close(f), 0);
}

TEST(PipeFiles, TheDirectionNotOpenedReadsAndWritesNothing)
{
    uint32_t status = 99;
    fs_open_file* in = open_pipe("<echo hi", fs_access_read, &status);
    ASSERT_NE(in, nullptr);
    // The file holds no descriptor for this direction, so the write gives 0 bytes instead of
    // failing with a negative count.
    EXPECT_EQ(in->mount.record->write(in, "x", 1), 0);
    in->mount.record->close(in);
    fs_open_file* out = open_pipe(">cat", fs_access_write, &status);
    ASSERT_NE(out, nullptr);
    char c;
    // This must return at once: cat has been sent nothing, so a read that really waited for its
    // output would hang.
    EXPECT_EQ(out->mount.record->read(out, &c, 1), 0);
    out->mount.record->close(out);
}

TEST(PipeFiles, SeekTruncateFlushFailWith20AndInfoIsKind32)
{
    uint32_t status = 99;
    fs_open_file* f = open_pipe("<echo hi", fs_access_read, &status);
    ASSERT_NE(f, nullptr);
    const fs_record* r = f->mount.record;
    // Starts at 5 so that the all-ones value below can only have come from the seek.
    uint64_t position = 5;
    EXPECT_EQ(r->seek(f, 0, 0, &position, 0), ~0u);
    EXPECT_EQ(position, ~0ull);
    EXPECT_EQ(f->status, uint32_t(fs_status_not_found));
    // Cleared between the calls, so that each operation has to set the failure itself and cannot
    // pass on the status of the one before.
    f->status = 0;
    // The seek must also do without a place to store the position.
    EXPECT_EQ(r->seek(f, 10, 0, nullptr, 1), ~0u);
    EXPECT_EQ(f->status, uint32_t(fs_status_not_found));
    f->status = 0;
    EXPECT_EQ(r->truncate(f, 0, 0), -1);
    EXPECT_EQ(f->status, uint32_t(fs_status_not_found));
    f->status = 0;
    EXPECT_EQ(r->flush(f), -1);
    EXPECT_EQ(f->status, uint32_t(fs_status_not_found));
    fs_info info = {};
    info.size_low = 77;
    EXPECT_EQ(r->info(f, &info), 0);
    EXPECT_EQ(info.kind, uint32_t(os_pipe_kind));
    EXPECT_EQ(f->status, 0u);
    // Unlock answers 0 although seek, truncate and flush all fail.
    EXPECT_EQ(r->unlock(f, 0, 0, 0, 0, 0, 1), 0);
    r->close(f);
}

namespace {

// One type serves both trace hooks: a text entry has value 0, and a value entry has an empty text.
struct trace_entry {
    uint32_t code;
    std::string text;
    uint32_t value;
};
// The hooks are plain function pointers and carry no state of a test, so what they record and the
// switch they read are kept at file level.
std::vector<trace_entry> traced;
bool trace_on;

bool trace_wanted() { return trace_on; }
void record_text(uint32_t event, uint32_t code, const char* text)
{
    EXPECT_EQ(event, uint32_t(rt_event_process_creation));
    traced.push_back({code, text, 0});
}
void record_value(uint32_t event, uint32_t code, uint32_t value)
{
    EXPECT_EQ(event, uint32_t(rt_event_process_creation));
    traced.push_back({code, "", value});
}

} // namespace

TEST(PipeFiles, TheProcessTraceSeesTheCommandThenItsIdOrItsFailure)
{
    // The hooks are shared by the whole process. Only the three trace hooks are replaced, so the
    // spawn itself runs as usual, and the saved set goes back at the end.
    os_spawn_hooks saved = os_spawn_needs;
    os_spawn_needs.trace_wanted = trace_wanted;
    os_spawn_needs.trace_text = record_text;
    os_spawn_needs.trace_value = record_value;
    for (bool on : {true, false}) {
        trace_on = on;
        traced.clear();
        uint32_t status = 0;
        fs_open_file* f = open_pipe("< echo hi", fs_access_read, &status);
        ASSERT_NE(f, nullptr);
        uint32_t pid = reinterpret_cast<os_pipe_file*>(f)->pid;
        f->mount.record->close(f);
        // A failed start must leave its trace as well, so each round makes one open that works and
        // one that does not.
        EXPECT_EQ(open_pipe("<no-such-command-here", fs_access_read, &status), nullptr);
        if (!on) {
            EXPECT_TRUE(traced.empty());
            continue;
        }
        // Two entries for each open: code 0 with the command, then code 1 with the process id if
        // it started, or code 2 with an error that is not 0.
        ASSERT_EQ(traced.size(), 4u);
        EXPECT_EQ(traced[0].code, 0u);
        // The direction sign and the blanks after it are gone from the traced command: "< echo hi"
        // is recorded as "echo hi".
        EXPECT_EQ(traced[0].text, "echo hi");
        EXPECT_EQ(traced[1].code, 1u);
        EXPECT_EQ(traced[1].value, pid);
        EXPECT_EQ(traced[2].code, 0u);
        EXPECT_EQ(traced[2].text, "no-such-command-here");
        EXPECT_EQ(traced[3].code, 2u);
        EXPECT_NE(traced[3].value, 0u);
    }
    os_spawn_needs = saved;
}

TEST(PipeFiles, TheChainGivesPipeNamesToThePipesAndGoesNoFurther)
{
    // Puts the pipes into the chain that fs_open walks; the tidy at the end takes them out, so
    // that other tests do not find them there.
    cbl_pipe_files_start();
    struct {
        const char* name;
        uint32_t mode;
        uint32_t status;
        const char* output;
    } cases[] = {
        {"<echo hi", fs_access_read, 0, "hi\n"},
        {">cat", fs_access_read, 27, nullptr},
        {"<no-such-command-here", fs_access_read, fs_status_not_found, nullptr},
    };
    for (auto& c : cases) {
        uint32_t error = 0;
        rt_fname* name = rt_fname_parse(c.name, -1, &error, 0);
        ASSERT_NE(name, nullptr) << c.name;
        uint32_t status = 99;
        fs_open_file* f = fs_open(name, c.mode, &status);
        // The pipe's own status has to come out of the chain, such as 27 for ">cat" opened for
        // reading. A file system asked after it could put its own answer in that place.
        EXPECT_EQ(status, c.status) << c.name;
        // A null output in the table marks a row whose open must fail.
        EXPECT_EQ(f != nullptr, c.output != nullptr) << c.name;
        if (f) {
            EXPECT_EQ(f->mount.record, &os_pipe_record);
            EXPECT_EQ(read_all(f), c.output);
            f->mount.record->close(f);
        }
        rt_fname_release(name);
    }
    cbl_pipe_files_tidy();
}

namespace {

os_heap_services real_heap;

// Refuses just the size of the pipe's record and passes every other request on, so the open gets
// as far as needing that record.
void* no_pipe_records(size_t bytes) { return bytes == sizeof(os_pipe_file) ? nullptr : real_heap.alloc(bytes); }

} // namespace

TEST(PipeFiles, WithoutMemoryForTheRecordTheOpenIs21AndTheCommandIsEnded)
{
    // Saved before the swap, because the replacement allocator calls through this copy.
    real_heap = os_heap_system;
    os_heaps_reset();
    os_heap_system.alloc = no_pipe_records;
    int before = open_descriptors();
    uint32_t status = 0;
    // Were the command left running, the open would wait for it for 100 s.
    auto started = std::chrono::steady_clock::now();
    fs_open_file* f = open_pipe("<sleep 100", fs_access_read, &status);
    auto took = std::chrono::steady_clock::now() - started;
    // The real services return before the checks, so that nothing below runs with the refusing
    // allocator.
    os_heaps_reset();
    os_heap_system = real_heap;
    EXPECT_EQ(f, nullptr);
    EXPECT_EQ(status, uint32_t(fs_status_no_memory));
    // The limit lies far below the 100 s of the sleep and still leaves room for a slow machine.
    EXPECT_LT(took, std::chrono::seconds(30));
    EXPECT_EQ(open_descriptors(), before);
}
