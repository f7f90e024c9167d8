// The debugger's shared-memory link, alone and behind the debugger event,
// against a fake debugger process and second run units.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <grp.h>
#include <signal.h>
#include <spawn.h>
#include <string.h>
#include <string>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>
#include <vector>
#include "intrinsic/debugger_link.h"
#include "os/debugger_events.h"
#include "platform/environment.h"
#include "platform/named_mapping.h"
#include "platform/named_objects.h"
#include "support/forked_child.h"
#include "support/named_scope.h"

extern char** environ;

namespace {

// A spawned child and the read end of its output pipe. A pid of -1 means it did not start. end_of
// reaps the child and closes the pipe, so each started process should be passed to it once.
struct fake_process {
    pid_t pid = -1;
    int out = -1;   // its standard output, when asked for
};

fake_process start_fake(const std::string& scope, std::vector<std::string> args, bool read_output = false)
{
    // The scope word goes in front of the test's own arguments, so that the child builds the same
    // object names as this process and meets it in the same block.
    args.insert(args.begin(), {TARNRUN_FAKE_DEBUGGER, scope});
    // The pointers refer to the strings in args, which must not change from here until the spawn.
    std::vector<char*> argv;
    for (auto& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    fake_process f;
    int pipe_fds[2] = {-1, -1};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The child writes its standard output into the pipe and closes the read end it inherited.
    // Without read_output the pipe is not made, both descriptors stay -1 and the output goes where
    // the test's own goes.
    if (read_output && pipe(pipe_fds) == 0) {
        posix_spawn_file_actions_adddup2(&actions, pipe_fds[1], 1);
        posix_spawn_file_actions_addclose(&actions, pipe_fds[0]);
    }
    if (posix_spawn(&f.pid, argv[0], &actions, nullptr, argv.data(), environ) != 0)
        f.pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    // The parent gives up its copy of the write end, or a read on the pipe would not see the end
    // of the output after the child had gone.
    if (pipe_fds[1] >= 0)
        close(pipe_fds[1]);
    f.out = pipe_fds[0];
    return f;
}

// Its exit code; forked_hung when it was killed for not ending in time.
int end_of(fake_process& f, int ms = 15000)
{
    // forked_hung stands until the child is reaped, so running out of polls needs no case of its
    // own. With a millisecond between polls the default limit is about 15 seconds.
    int status = 0, answer = forked_hung;
    for (int waited = 0; waited < ms; ++waited) {
        if (waitpid(f.pid, &status, WNOHANG) == f.pid) {
            answer = WIFEXITED(status) ? WEXITSTATUS(status) : forked_signalled;
            break;
        }
        usleep(1000);
    }
    // The second wait may block, because SIGKILL can't be caught; it collects the child so that no
    // zombie is left for later tests.
    if (answer == forked_hung) {
        kill(f.pid, SIGKILL);
        waitpid(f.pid, &status, 0);
    }
    if (f.out >= 0)
        close(f.out);
    return answer;
}

// Reads a word by its byte offset instead of through trav_slot, so the layout is checked
// independently of the structure's declaration. The copy also avoids any demand on alignment.
uint32_t raw_word(const uint8_t* base, size_t offset)
{
    uint32_t w;
    memcpy(&w, base + offset, 4);
    return w;
}

std::string object_path(const char* name, bool mapping)
{
    // Shared-memory objects appear as files under /dev/shm on Linux, which lets the tests look at
    // their modes and unlink them. An empty path means that no name could be made.
    char object[300];
    bool ok = mapping ? plat_named_mapping_object_name(name, object, sizeof object, plat_named_debug_group)
                      : plat_named_object_name(name, object, sizeof object, plat_named_debug_group);
    return ok ? std::string("/dev/shm") + object : std::string();
}

// Each test works on real shared objects under names of its own scope. connect puts each link it
// makes into links, and TearDown closes what is still there, so a test that closes such a link
// early has to use drop.
class DebuggerLink : public ::testing::Test {
protected:
    void SetUp() override { os_debugger_events_reset(); }
    void TearDown() override
    {
        // The links go before the mapping, since closing a link marks its slot in the block free.
        for (void* l : links)
            os_debugger_link.close(l);
        trav_link_unmap();
        // One test sets this variable; left in place it would move the next test's objects to the
        // group's names.
        plat_env_unset("TARNRUN_DEBUG_GROUP");
        os_debugger_events_reset();
    }

    // A link connected by value or by name; its connect's answer in *rc.
    trav_link* connect(uint32_t how, const char* name, uint32_t value, int* rc)
    {
        void* l = os_debugger_link.open();
        EXPECT_NE(l, nullptr);
        *rc = os_debugger_link.connect(l, name, value, how);
        // A link whose connect failed is kept as well, because open has made it and it still has
        // to be closed.
        links.push_back(l);
        return static_cast<trav_link*>(l);
    }
    trav_link* posted(uint32_t value)
    {
        int rc = -1;
        trav_link* l = connect(os_debugger_by_value, nullptr, value, &rc);
        EXPECT_EQ(rc, 0);
        return l;
    }
    void drop(trav_link* l)
    {
        // Taken off the list first, or TearDown would close the same link a second time.
        std::erase(links, static_cast<void*>(l));
        os_debugger_link.close(l);
    }
    // A reference into the live block, so it shows what other processes write and is good only
    // while the block is mapped.
    trav_slot& slot_of(const trav_link* l) { return trav_link_view()->slots[l->slot]; }

    // Its word is handed to the fake debuggers, which is how they come to the same names.
    named_scope guard{'L'};
    std::vector<void*> links;
};

TEST_F(DebuggerLink, SixtyFourPostsFillTheBlockAndTheNextOpenLeavesTheLockFree)
{
    // In an empty block slots are handed out from 0 upwards, and a value is posted as its decimal
    // text: slot 5 holds "1005".
    for (uint32_t i = 0; i < trav_slot_count; ++i) {
        trav_link* l = posted(1000 + i);
        ASSERT_EQ(l->slot, i);
        EXPECT_EQ(slot_of(l).state, trav_slot_posted);
        EXPECT_STREQ(slot_of(l).text, std::to_string(1000 + i).c_str());
    }
    int rc = -1;
    trav_link* extra = connect(os_debugger_by_value, nullptr, 7, &rc);
    // The 65th link must hold neither an event nor the lock. A lock kept after the refusal would
    // stop other processes from using the block at all.
    EXPECT_EQ(rc, 105);
    EXPECT_EQ(extra->slot_event, nullptr);
    EXPECT_EQ(extra->lock, nullptr);

    // At this point the index in links equals the slot number. drop removes the entry and shifts
    // the later ones down, so this holds only before the call.
    trav_link* fifth = static_cast<trav_link*>(links[5]);
    drop(fifth);
    EXPECT_EQ(trav_link_view()->slots[5].state, trav_slot_free);
    // Another process gets the lock and the freed slot.
    fake_process second = start_fake(guard.word, {"post", "77"});
    ASSERT_GT(second.pid, 0);
    EXPECT_EQ(end_of(second), 0);
    EXPECT_EQ(trav_link_view()->slots[5].state, trav_slot_posted);
    EXPECT_STREQ(trav_link_view()->slots[5].text, "77");
}

TEST_F(DebuggerLink, ASecondProcessRaisesTheAttachCountAndTheSlotsLieWhereTheLayoutSays)
{
    // The first process to open the block counts as 1. The second raises the count to 2, and the
    // raw word is read after that process has ended, so neither the count nor its posted slot is
    // taken back by its exit.
    trav_link* mine = posted(41);
    EXPECT_EQ(trav_link_view()->attach_count, 1u);
    EXPECT_EQ(trav_link_view()->slot_count, 64u);
    fake_process second = start_fake(guard.word, {"post", "4242"});
    ASSERT_GT(second.pid, 0);
    ASSERT_EQ(end_of(second), 0);

    plat_mapping* m = nullptr;
    ASSERT_EQ(plat_named_mapping_open(trav_block_name, &m, plat_named_debug_group), plat_named_ok);
    // A head of 16 bytes and 64 slots of 276 bytes: 16 + 17664 = 17680. Within a slot the state
    // comes first, the value 4 bytes on and the text 8 bytes on, so slot 1 has them at 292, 296
    // and 300.
    ASSERT_EQ(plat_named_mapping_size(m), 17680u);
    auto* raw = static_cast<uint8_t*>(plat_named_mapping_address(m));
    EXPECT_EQ(raw_word(raw, 4), 2u);
    for (uint32_t s : {0u, 1u}) {
        EXPECT_EQ(raw_word(raw, 16 + 276 * s), trav_slot_posted) << s;
        EXPECT_STREQ(reinterpret_cast<const char*>(raw + 24 + 276 * s), s == 0 ? "41" : "4242");
    }
    // The value word at 20 + 276s is what a wait hands back.
    uint32_t answer = 0xC0DE;
    // This plays the debugger's part through a second mapping of the block. The value is written
    // before the event is set, because a waiter reads it as soon as it wakes.
    memcpy(raw + 20 + 276 * mine->slot, &answer, 4);
    char name[48];
    trav_slot_event_name(mine->slot, name, sizeof name);
    plat_named* e = nullptr;
    ASSERT_EQ(plat_named_open(name, plat_named_event_kind, &e, plat_named_debug_group), plat_named_ok);
    plat_named_event_set(e);
    plat_named_close(e);
    // 1 means answered. The wait copies the slot's value into the link, and process_number then
    // reports that copy.
    EXPECT_EQ(trav_link_wait(mine), 1);
    EXPECT_EQ(mine->value, 0xC0DEu);
    EXPECT_EQ(os_debugger_link.process_number(mine), 0xC0DEu);
    plat_named_mapping_close(m);
}

TEST_F(DebuggerLink, AWaitWithoutAnAnswerEndsAfterASecond)
{
    trav_link* l = posted(5);
    // The monotonic clock is not moved by changes of the time of day. The lower bound allows for a
    // slightly early wake-up and the upper one for a busy machine.
    timespec a, b;
    clock_gettime(CLOCK_MONOTONIC, &a);
    EXPECT_EQ(trav_link_wait(l), 0);
    clock_gettime(CLOCK_MONOTONIC, &b);
    double ms = double(b.tv_sec - a.tv_sec) * 1000 + double(b.tv_nsec - a.tv_nsec) / 1e6;
    EXPECT_GE(ms, 950);
    EXPECT_LT(ms, 3000);
    EXPECT_EQ(l->value, 0u);
}

TEST_F(DebuggerLink, ARegisteredNameIsTakenOnceAndAPostedTextDoesNotCount)
{
    int rc = -1;
    trav_link* first = connect(os_debugger_by_name, "PROGA", 0, &rc);
    ASSERT_EQ(rc, 0);
    EXPECT_EQ(slot_of(first).state, trav_slot_registered);
    EXPECT_NE(first->ready_event, nullptr);

    // The second link claims slot 1, finds the name taken and gives the slot back, so 235 leaves
    // no trace in the block.
    trav_link* again = connect(os_debugger_by_name, "PROGA", 0, &rc);
    EXPECT_EQ(rc, 235);
    EXPECT_EQ(again->slot_event, nullptr);   // it gave its claim up
    EXPECT_EQ(trav_link_view()->slots[1].state, trav_slot_free);

    // It gets slot 1, which shows that the slot really was given back. Its text equals the name
    // registered next, and that must succeed, since only registered slots count as taken names.
    trav_link* text = posted(12345);
    EXPECT_EQ(text->slot, 1u);
    trav_link* name = connect(os_debugger_by_name, "12345", 0, &rc);
    EXPECT_EQ(rc, 0);
    EXPECT_EQ(slot_of(name).state, trav_slot_registered);
    EXPECT_STREQ(slot_of(name).text, "12345");
    // The lock was released on each way out: another process gets it.
    fake_process second = start_fake(guard.word, {"post", "1"});
    EXPECT_EQ(end_of(second), 0);
}

TEST_F(DebuggerLink, TextsAndNamesAreCutToTheirLimits)
{
    const std::string long_text(300, 'a'), long_name(300, 'b');
    // Made directly and not through connect, so TearDown does not know these two links and they
    // are closed by hand at the end.
    trav_link* t = trav_link_new();
    ASSERT_EQ(trav_link_open(t), 0);
    trav_link_post(t, long_text.c_str());
    // Bounded by the field's size, so that a missing NUL gives a wrong count and not a read into
    // the next slot.
    EXPECT_EQ(strnlen(slot_of(t).text, trav_text_size), 264u);
    EXPECT_EQ(std::string(slot_of(t).text), long_text.substr(0, 264));

    trav_link* n = trav_link_new();
    ASSERT_EQ(trav_link_open(n), 0);
    ASSERT_EQ(trav_link_register(n, long_name.c_str()), 0);
    EXPECT_EQ(std::string(slot_of(n).text), long_name.substr(0, 255));
    trav_link_close(t);
    trav_link_close(n);
}

TEST_F(DebuggerLink, ClosingAClaimThatWasNeverPostedReleasesTheLock)
{
    // An opened link that is neither posted nor registered still holds the lock, and closing it
    // has to release that too. The child's post in slot 0 shows that both the lock and the claimed
    // slot came back.
    trav_link* claim = trav_link_new();
    ASSERT_EQ(trav_link_open(claim), 0);
    trav_link_close(claim);
    fake_process second = start_fake(guard.word, {"post", "8"});
    EXPECT_EQ(end_of(second), 0);   // it got the lock, and the slot
    EXPECT_EQ(trav_link_view()->slots[0].state, trav_slot_posted);
}

TEST_F(DebuggerLink, APlantedTextWithoutItsNulIsReadWithinItsSlot)
{
    posted(1);
    // The last slot is chosen because a read past its text would leave the block altogether.
    trav_slot& last = trav_link_view()->slots[63];
    memset(last.text, 'x', sizeof last.text);   // another process's text, no NUL before the block's end
    last.state = trav_slot_registered;
    // The first 255 characters are the same, the text is not.
    int rc = -1;
    // The new name is cut to 255 characters, while the planted text runs on. They therefore differ
    // and the answer is 0; a comparison that stopped after 255 characters would answer 235.
    trav_link* l = connect(os_debugger_by_name, std::string(300, 'x').c_str(), 0, &rc);
    EXPECT_EQ(rc, 0);
    EXPECT_EQ(slot_of(l).state, trav_slot_registered);
    // No link owns this slot, so closing the links would not free it.
    last.state = trav_slot_free;
}

// Ends the wait for a debugger that does not come: the first 15 calls answer 0, the 16th answers
// 1. The count lasts as long as the process, so the function serves a single wait.
int give_up_after_15_polls(os_debugger_params*)
{
    static int polls;
    return ++polls > 15;
}

TEST_F(DebuggerLink, TheDebuggerEventMeetsAFakeDebuggerAndSignalsItsProcessEvent)
{
    fake_process debugger = start_fake(guard.word, {"answer", "DEBUGME"});
    ASSERT_GT(debugger.pid, 0);
    os_debugger_params block{"DEBUGME", 0, give_up_after_15_polls};
    void* slot = nullptr;
    ASSERT_EQ(os_debugger_event(os_debugger_open, os_debugger_by_name, &block, &slot), 0);
    auto* l = static_cast<trav_link*>(slot);
    EXPECT_EQ(slot_of(l).state, trav_slot_registered);
    // The fake debugger answers with its own process number, which the link keeps for the closing
    // step.
    EXPECT_EQ(l->value, uint32_t(debugger.pid));
    char name[48];
    trav_ready_event_name(l->slot, name, sizeof name);
    // Opened by name, as another process would, so both the name and the signalled state are
    // checked.
    plat_named* ready = nullptr;
    ASSERT_EQ(plat_named_open(name, plat_named_event_kind, &ready, plat_named_debug_group), plat_named_ok);
    EXPECT_TRUE(plat_event_is_set(plat_named_event_of(ready)));
    plat_named_close(ready);

    // Kind 2 closes the link and sets the event named after the debugger's process number.
    EXPECT_EQ(os_debugger_event(os_debugger_close, 0, nullptr, &slot), 0);
    EXPECT_EQ(slot, nullptr);
    // Exit code 0, and not forked_hung, shows that the debugger ended by itself.
    EXPECT_EQ(end_of(debugger), 0);
}

TEST_F(DebuggerLink, AHandedBackLinkHoldsNoLockAndAKilledHolderIsRecovered)
{
    void* slot = nullptr;
    ASSERT_EQ(os_debugger_event(os_debugger_open, os_debugger_hand_back, nullptr, &slot), 0);
    auto* handed = static_cast<trav_link*>(slot);
    // The link stays open while the other process posts, so the lock must be free already and not
    // only after the close.
    EXPECT_EQ(handed->lock, nullptr);
    EXPECT_EQ(handed->slot_event, nullptr);
    fake_process second = start_fake(guard.word, {"post", "2"});
    EXPECT_EQ(end_of(second), 0);
    EXPECT_EQ(os_debugger_event(os_debugger_close, 0, nullptr, &slot), 0);

    fake_process holder = start_fake(guard.word, {"hold"}, true);
    ASSERT_GT(holder.pid, 0);
    char said[8] = {};
    // The read blocks until the holder reports that it has the lock. Killing it any earlier could
    // leave nothing to recover. The buffer is zeroed and longer than the five bytes, which
    // supplies the NUL.
    ASSERT_EQ(read(holder.out, said, 5), 5);
    EXPECT_STREQ(said, "held\n");
    kill(holder.pid, SIGKILL);
    EXPECT_EQ(end_of(holder), forked_signalled);
    // Connects from a child with a limit of 10 seconds, so a lock that was not recovered shows as
    // a failed answer and does not hang the whole test run.
    int rc = run_forked(
        [] {
            void* l = os_debugger_link.open();
            return l ? os_debugger_link.connect(l, nullptr, 3, os_debugger_by_value) : 105;
        },
        10000);
    EXPECT_EQ(rc, 0);
}

TEST_F(DebuggerLink, ABlockOpenToOthersIsRefused)
{
    std::vector<std::string> planted;
    // Both names are occupied, so that turning from one to the other can't make the connect
    // succeed.
    for (const char* name : {trav_block_name, trav_block_local_name}) {
        std::string path = object_path(name, true);
        ASSERT_FALSE(path.empty());
        // shm_open takes the name without the directory. O_EXCL makes the test fail if a block is
        // already there, so the planted one is known to be its own.
        int fd = shm_open(path.c_str() + strlen("/dev/shm"), O_RDWR | O_CREAT | O_EXCL, 0644);
        ASSERT_GE(fd, 0) << path;
        // The process's umask may have removed bits at creation, so the mode is set outright.
        ASSERT_EQ(fchmod(fd, 0644), 0);
        // The size is the right one, which leaves the mode as what differs from a good block.
        ASSERT_EQ(ftruncate(fd, 17680), 0);
        close(fd);
        planted.push_back(path);
    }
    int rc = -1;
    connect(os_debugger_by_value, nullptr, 9, &rc);
    EXPECT_EQ(rc, 105);
    EXPECT_EQ(trav_link_view(), nullptr);
    // These objects belong to no link, so nothing else removes them.
    for (auto& p : planted)
        unlink(p.c_str());
}

TEST_F(DebuggerLink, TheDebugGroupSettingSharesTheObjectsWithThatGroup)
{
    // The process's own group is sure to be one it may give its files to without extra rights.
    group* own = getgrgid(getegid());
    ASSERT_NE(own, nullptr);
    ASSERT_EQ(plat_env_set("TARNRUN_DEBUG_GROUP", own->gr_name), 0);
    int rc = -1;
    trav_link* l = connect(os_debugger_by_name, "SHARED", 0, &rc);
    ASSERT_EQ(rc, 0);
    char slot_event[48], ready_event[48];
    trav_slot_event_name(l->slot, slot_event, sizeof slot_event);
    trav_ready_event_name(l->slot, ready_event, sizeof ready_event);
    struct object {
        const char* name;
        bool mapping;
    } objects[] = {{trav_block_name, true}, {trav_lock_name, false}, {slot_event, false}, {ready_event, false}};
    // All four kinds of object must follow the setting, since a debugger needs each of them: the
    // group's number in the name, the group as owner, and 0660, which is read and write for user
    // and group and nothing for others.
    for (const object& o : objects) {
        std::string path = object_path(o.name, o.mapping);
        EXPECT_NE(path.find("/tarnrun-g" + std::to_string(getegid()) + "-"), std::string::npos) << path;
        struct stat st;
        ASSERT_EQ(stat(path.c_str(), &st), 0) << path;
        EXPECT_EQ(st.st_mode & 07777, 0660u) << path;
        EXPECT_EQ(st.st_gid, getegid()) << path;
    }
    // The debugger's process event and the server check follow the setting.
    EXPECT_EQ(os_debugger_server_present(), 1);

    // A setting that names no group makes nothing.
    ASSERT_EQ(plat_env_set("TARNRUN_DEBUG_GROUP", "no-such-group-of-tarnrun"), 0);
    // Drops the block mapped under the first group, so that the next connect has to open one under
    // the new setting and can't go on with the old mapping.
    trav_link_unmap();
    connect(os_debugger_by_value, nullptr, 1, &rc);
    EXPECT_EQ(rc, 105);
}

} // namespace
