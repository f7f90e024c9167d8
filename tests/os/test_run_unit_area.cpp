// The run-unit control area: its header is written once, freed entries are
// reused, the entries of processes that are gone make room before "full",
// every damaged link is error 200 (and never a read outside the view, nor
// a hold of the mutex left behind), a holder that dies inside the lock
// hands the next locker a checked area, children adopt their parent's
// family unless kept out, a child's block is taken once and only from a
// memory file its parent named, and another process's program path.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <string.h>
#include <sys/mman.h>
#include <unistd.h>
#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>
#include "os/family_segment.h"
#include "os/os_error.h"
#include "os/run_unit_area.h"
#include "platform/child_processes.h"
#include "platform/named_objects.h"
#include "platform/shared_blocks.h"
#include "support/forked_child.h"
#include "support/named_scope.h"
#include "support/temp_directory.h"

extern char** environ;

namespace {

// Thrown by the raise hook to get out of the code under test at the point of the error; raise_of
// catches it and hands on the number.
struct raised {
    int number;
};

// The step numbers reported through step_failed. It stands outside the fixture because the hook is
// a lambda without captures.
std::vector<uint32_t> steps;

constexpr uint32_t dead_pid = 999999999;   // above any pid_max

class RunUnitArea : public ::testing::Test {
protected:
    named_scope scope{'u'};
    void (*saved_raise)(int) = nullptr;
    os_ru_area_needs saved_needs{};

    void SetUp() override
    {
        // Starts without a view, so that each test opens the area under its own scope.
        os_ru_area_close();
        saved_raise = os_raise_hook;
        os_raise_hook = [](int n) { throw raised{n}; };
        saved_needs = os_ru_needs;
        os_ru_needs.step_failed = [](uint32_t step) { steps.push_back(step); };
        steps.clear();
    }
    void TearDown() override
    {
        // Closed while the test's hooks are still in place, so that an error raised here throws as
        // it does in the tests.
        os_ru_area_close();
        os_raise_hook = saved_raise;
        os_ru_needs = saved_needs;
    }

    // The address is asked for each time, since it is null before the area is opened and again
    // after it is closed.
    static os_ru_header* header() { return static_cast<os_ru_header*>(kQt_ru_ctl_get_ru_addr()); }
    static os_ru_entry* entry(uint32_t offset)
    {
        // Links in the area are byte offsets from its start, not pointers, because each process
        // may map it at a different address.
        return reinterpret_cast<os_ru_entry*>(static_cast<uint8_t*>(kQt_ru_ctl_get_ru_addr()) + offset);
    }
    static std::vector<uint32_t> words(uint32_t bytes)
    {
        auto* w = static_cast<const uint32_t*>(kQt_ru_ctl_get_ru_addr());
        return std::vector<uint32_t>(w, w + bytes / 4);
    }
    // The offset of the entry of `pid`, 0 when none.
    static uint32_t offset_of(uint32_t pid)
    {
        // Offset 0 holds the header and so can serve as the end of the list. The count stops the
        // walk after os_ru_capacity entries even if damage has made a cycle.
        for (uint32_t off = header()->first, n = 0; off && n < os_ru_capacity; off = entry(off)->next, n++)
            if (entry(off)->pid == pid)
                return off;
        return 0;
    }
    static int raise_of(const std::function<void()>& f)
    {
        try {
            f();
        } catch (const raised& r) {
            return r.number;
        }
        // 0 stands for "nothing was raised".
        return 0;
    }
    static void add_child(uint32_t pid, void* block = nullptr)
    {
        // When the registration raises, the unlock below is not reached. The raising code must
        // have given up the hold itself, which the tests check afterwards.
        kQt_os_resource_lock_ru_ctl_area();
        os_ru_register_child(pid, block);
        kQt_os_resource_unlock_ru_ctl_area();
    }
    // No hold of the mutex is left: this thread has none to release, and
    // another process takes it at once.
    void expect_unlocked()
    {
        // The unlock answers 0 when this thread holds nothing, and 1 when it gave back a hold.
        EXPECT_EQ(kQt_os_resource_unlock_ru_ctl_area(), 0u);
        // The try is made in another process because the holding thread can lock again without
        // waiting, so a try from here would not notice a hold left behind.
        int code = run_forked([] {
            kQt_os_resource_lock_ru_ctl_area();
            return 0;
        }, 3000);
        EXPECT_EQ(code, 0) << "another process could not take the mutex";
    }
};

// Waits until the child has written its report (renamed into place whole).
std::string report_of(const temp_directory& dir, const std::string& name = "report")
{
    // Gives up after 10000 waits of a millisecond, at least ten seconds, so a child that never
    // reports fails the test instead of hanging it.
    for (int i = 0; i < 10000 && !std::filesystem::exists(dir.at(name)); i++)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return dir.read(name);
}

uint32_t spawn_child(const std::vector<std::string>& args, const std::vector<std::string>& extra_env = {},
                     const int* keep = nullptr)
{
    // The arrays only point into the strings of args and extra_env, which must outlive the spawn
    // call. Both lists end with a null pointer.
    std::vector<const char*> argv;
    for (auto& a : args)
        argv.push_back(a.c_str());
    argv.push_back(nullptr);
    std::vector<const char*> envp;
    for (char** e = environ; *e; ++e)
        envp.push_back(*e);
    for (auto& e : extra_env)
        envp.push_back(e.c_str());
    envp.push_back(nullptr);
    plat_spawn_request request{TARNRUN_RU_AREA_CHILD, argv.data(), envp.data(), nullptr};
    request.keep_fds = keep;
    request.keep_fd_count = keep ? 1 : 0;
    uint32_t pid = 0;
    int error = 0;
    EXPECT_EQ(plat_spawn(&request, &pid, &error), plat_spawn_ok) << error;
    return pid;
}

int wait_child(uint32_t pid)
{
    int code = -1;
    EXPECT_EQ(plat_child_wait(pid, &code), plat_child_exited);
    return code;
}

} // namespace

TEST_F(RunUnitArea, TheHeaderIsWrittenOnceAndASecondProcessLeavesItAsItIs)
{
    EXPECT_EQ(kQt_init_ru_ctl_area(), 1u);
    ASSERT_NE(header(), nullptr);
    // The words are first, free, next_free, count and capacity. Entries of 24 bytes start at
    // offset 20, behind the header, and 20 + 24 * 1364 = 32756 is the most that fits in 32768
    // bytes.
    EXPECT_EQ(words(20), (std::vector<uint32_t>{0, 0, 20, 0, 1364}));
    os_ru_register_self();
    uint32_t me = uint32_t(getpid());
    // One registration moves next_free from 20 to 44 and sets first and count; the six words from
    // offset 20 are the entry itself.
    EXPECT_EQ(words(44), (std::vector<uint32_t>{20, 0, 44, 1, 1364, 0, 0, me, me, 1, 0}));
    EXPECT_EQ(os_ru_family_id(), me);
    std::vector<uint32_t> before = words(64);
    int code = run_forked([] {
        os_ru_area_close();   // the inherited handles: the fork opens its own
        kQt_init_ru_ctl_area();
        // 44 shows that the second process found the existing header; a header written anew would
        // say 20.
        return header() && header()->next_free == 44 ? 0 : 1;
    });
    EXPECT_EQ(code, 0);
    EXPECT_EQ(words(64), before);
}

TEST_F(RunUnitArea, AFreedEntryIsReusedBeforeNewSpaceIsCarved)
{
    // Process 1 and the parent are both alive, so their entries do not count as left behind.
    uint32_t me = uint32_t(getpid()), parent = uint32_t(getppid());
    add_child(1);
    add_child(parent);
    EXPECT_EQ(offset_of(1), 20u);
    EXPECT_EQ(offset_of(parent), 44u);
    // New entries go to the front of the list, so the later one at 44 is first and the older one
    // at 20 points back to it.
    EXPECT_EQ(header()->first, 44u);
    EXPECT_EQ(entry(20)->previous, 44u);
    EXPECT_EQ(entry(44)->family, me) << "the parent's family";

    std::vector<uint32_t> kept = words(68);
    EXPECT_EQ(kQt_os_resource_delete_ru_entry(dead_pid), 0u);
    EXPECT_EQ(words(68), kept) << "an id without an entry changes nothing";

    EXPECT_EQ(kQt_os_resource_delete_ru_entry(1), 0u);
    EXPECT_EQ(header()->count, 1u);
    // The freed slot becomes the head of the free list, while next_free stays at 68.
    EXPECT_EQ(header()->free, 20u);
    EXPECT_EQ(entry(44)->next, 0u);
    // The slot at 20 is taken from the free list, so next_free is still 20 + 2 * 24 = 68
    // afterwards.
    add_child(me);
    EXPECT_EQ(offset_of(me), 20u);
    EXPECT_EQ(header()->next_free, 68u);
    EXPECT_EQ(header()->free, 0u);
    EXPECT_EQ(header()->count, 2u);

    // An id that already has an entry gets no second one.
    add_child(parent);   // refreshed in place
    EXPECT_EQ(offset_of(parent), 44u);
    EXPECT_EQ(header()->count, 2u);
}

TEST_F(RunUnitArea, TheLastSlotIsFullUntilTheEntryOfAProcessThatIsGoneIsSwept)
{
    kQt_init_ru_ctl_area();
    // 1364 entries of process 1, which always exists.
    os_ru_header* h = header();
    // The area is filled directly, each entry linked to its neighbours: the first at 20, the
    // second at 44, the last at 20 + 24 * 1363 = 32732 with no next. Since process 1 is alive, a
    // sweep can free none of them.
    for (uint32_t i = 0; i < os_ru_capacity; i++) {
        uint32_t off = 20 + 24 * i;
        *entry(off) = {i + 1 < os_ru_capacity ? off + 24 : 0, i ? off - 24 : 0, 1, 1, 1, 0};
    }
    *h = {20, 0, 20 + 24 * os_ru_capacity, os_ru_capacity, os_ru_capacity};
    uint32_t parent = uint32_t(getppid());
    EXPECT_EQ(raise_of([&] { add_child(parent); }), 105);
    EXPECT_EQ(steps, std::vector<uint32_t>{6});
    expect_unlocked();

    // Entry 700, at offset 16820, now belongs to no process. The sweep frees it from the middle of
    // the list and the parent gets the same slot, so one entry leaves, one comes, and the count
    // stays at 1364.
    uint32_t gone = 20 + 24 * 700;
    entry(gone)->pid = dead_pid;
    add_child(parent);
    EXPECT_EQ(offset_of(parent), gone);
    EXPECT_EQ(offset_of(dead_pid), 0u);
    EXPECT_EQ(header()->count, os_ru_capacity);
    EXPECT_EQ(header()->free, 0u);
}

TEST_F(RunUnitArea, EveryDamagedLinkIsError200AndLeavesNoHold)
{
    uint32_t parent = uint32_t(getppid()), me = uint32_t(getpid());
    add_child(1);       // 20
    add_child(parent);  // 44
    add_child(me);      // 68, first
    // Header and three entries take 20 + 3 * 24 = 92 bytes. The list runs 68, 44, 20, and the
    // damage below is chosen against this order.
    std::vector<uint32_t> clean = words(92);
    // The operation decides which links are followed. Deleting an absent id walks the list to its
    // end, deleting the middle entry checks both neighbours, and adding a new id goes to the free
    // list.
    enum op { delete_absent, delete_middle, add_new };
    struct row {
        const char* what;
        std::function<void()> damage;
        op operation;
    } rows[] = {
        {"first off the grid", [] { header()->first = 21; }, delete_absent},
        {"first at the next free offset", [] { header()->first = 92; }, delete_absent},
        {"first past the view", [] { header()->first = 0x10000000; }, delete_absent},
        {"next free off the grid", [] { header()->next_free = 93; }, delete_absent},
        {"next free past the entries", [] { header()->next_free = 32768; }, delete_absent},
        {"capacity grown", [] { header()->capacity = 2000; }, delete_absent},
        {"count above capacity", [] { header()->count = 1365; }, delete_absent},
        {"free off the grid", [] { header()->free = 30; }, add_new},
        {"a free entry's next off the grid", [] { header()->free = 44; entry(44)->next = 50; }, add_new},
        {"an entry's next off the grid", [] { entry(44)->next = 45; }, delete_absent},
        {"an entry's next past the view", [] { entry(44)->next = 0xFFFFFFE0; }, delete_absent},
        {"a cycle", [] { entry(20)->next = 68; }, delete_absent},
        {"a cycle onto itself", [] { entry(68)->next = 68; }, delete_absent},
        {"a previous that does not point back", [] { entry(44)->previous = 20; }, delete_middle},
        {"a next whose previous does not point back", [] { entry(20)->previous = 68; }, delete_middle},
    };
    for (const row& r : rows) {
        // Each row starts from the sound area, so only its own damage can cause the error.
        memcpy(kQt_ru_ctl_get_ru_addr(), clean.data(), clean.size() * 4);
        r.damage();
        int number = raise_of([&] {
            switch (r.operation) {
            case delete_absent: kQt_os_resource_delete_ru_entry(dead_pid); break;
            // The parent's entry at 44 is the one with neighbours on both sides, 68 before it and
            // 20 after it.
            case delete_middle: kQt_os_resource_delete_ru_entry(parent); break;
            case add_new: add_child(dead_pid); break;
            }
        });
        EXPECT_EQ(number, 200) << r.what;
        EXPECT_EQ(kQt_os_resource_unlock_ru_ctl_area(), 0u) << r.what;
    }
    // Damage is raised as an error without reporting a failed step, unlike the full area.
    EXPECT_TRUE(steps.empty());
    // The sound area is put back before another process and the teardown use it.
    memcpy(kQt_ru_ctl_get_ru_addr(), clean.data(), clean.size() * 4);
    expect_unlocked();
}

TEST_F(RunUnitArea, AHolderKilledInsideTheLockLeavesTheNextLockerACheckedArea)
{
    kQt_init_ru_ctl_area();
    os_ru_register_self();
    struct row {
        const char* extra;
        int raised;
    } rows[] = {{"", 0}, {"damage", 200}};
    // The child of the second row also damages the area before it is killed, so the next lock must
    // look at the links and not just take over the mutex.
    for (const row& r : rows) {
        temp_directory dir;
        std::vector<std::string> args = {"ru_area_child", dir.at("report"), scope.word, "hold"};
        if (*r.extra)
            args.push_back(r.extra);
        uint32_t pid = spawn_child(args);
        // The report tells that the child has the lock; a kill before that would not leave a held
        // mutex.
        ASSERT_EQ(report_of(dir), "held\n");
        ASSERT_EQ(kill(pid_t(pid), SIGKILL), 0);
        int code = 0;
        // Waiting for the child's end makes sure the holder is really gone before the lock is
        // tried.
        EXPECT_EQ(plat_child_wait(pid, &code), plat_child_killed);
        // With a sound area the lock answers 0 and the unlock gives back one hold. With the
        // damaged one the lock itself raises 200, so the unlock is not reached, and still no hold
        // may remain.
        int number = raise_of([] {
            EXPECT_EQ(kQt_os_resource_lock_ru_ctl_area(), 0u);
            EXPECT_EQ(kQt_os_resource_unlock_ru_ctl_area(), 1u);
        });
        EXPECT_EQ(number, r.raised) << r.extra;
        expect_unlocked();
    }
}

TEST_F(RunUnitArea, AChildAdoptsItsParentsFamilyAndSegmentUnlessItIsKeptOut)
{
    uint32_t me = uint32_t(getpid());
    os_ru_register_self();
    uint32_t status = 9;
    // A recognisable word at the start of the parent's segment; a child that adopts the segment
    // reports it back.
    ASSERT_EQ(os_shm_open(&status, 4096), 0);
    *static_cast<uint32_t*>(os_shm_address(nullptr)) = 0xFA4111E5;
    // The ways a child meets its parent: with an entry made for it, kept out by a variable, kept
    // out by an event, or with nothing prepared.
    enum how { registered, environment, event, unregistered };
    struct row {
        const char* what;
        how way;
        bool own_family;
        bool entry;
    } rows[] = {
        {"registered by its parent", registered, false, true},
        {"KQRU_NOINHERIT set", environment, true, false},
        {"KQRU_NOINHERIT event", event, true, false},
        {"not registered", unregistered, true, true},
    };
    for (const row& r : rows) {
        temp_directory dir;
        std::vector<std::string> env;
        // The name is given in small letters and must still keep the child out.
        if (r.way == environment)
            env.push_back("kqru_noinherit=1");
        // Held from before the child starts until its entry (or event) is in place.
        kQt_os_resource_lock_ru_ctl_area();
        // The child's id is known only after the spawn, so the child already runs while its entry
        // or event is being made. The lock held here makes it wait; without it the child could
        // find nothing and start a family of its own.
        uint32_t pid = spawn_child({"ru_area_child", dir.at("report"), scope.word, "run"}, env);
        plat_named* kept_out = nullptr;
        if (r.way == registered)
            os_ru_register_child(pid, nullptr);
        if (r.way == event) {
            char name[40];
            // The event carries the child's id as eight hexadecimal digits: id 4660 gives
            // KQRU_NOINHERIT00001234.
            snprintf(name, sizeof name, "KQRU_NOINHERIT%08X", unsigned(pid));
            ASSERT_EQ(plat_named_event_create(name, true, false, plat_named_create_new, &kept_out, nullptr),
                      plat_named_ok);
        }
        kQt_os_resource_unlock_ru_ctl_area();
        EXPECT_EQ(wait_child(pid), 0) << r.what;
        // The event is kept until the child has ended, so the child can find it whenever it looks.
        // In the other rows the pointer is null.
        plat_named_close(kept_out);
        uint32_t family = r.own_family ? pid : me;
        // A child in its parent's family reports "segment:0:1:FA4111E5", one with its own family
        // "segment:0:0:00000000".
        char segment[64];
        snprintf(segment, sizeof segment, "segment:0:%u:%08X\n", r.own_family ? 0u : 1u,
                 r.own_family ? 0u : 0xFA4111E5u);
        std::string expected = "pid:" + std::to_string(pid) + "\nfamily:" + std::to_string(family) +
                               "\nentry:" + (r.entry ? "1" : "0") + "\nagain:null\n" + segment;
        EXPECT_EQ(report_of(dir), expected) << r.what;
        EXPECT_EQ(offset_of(pid), 0u) << r.what << ": the child leaves at its tidy";
    }
    os_shm_close();
}

TEST_F(RunUnitArea, TheBlockIsTakenOnceAndOnlyFromAMemoryFileTheParentNamed)
{
    temp_directory dir;
    // The name of a memory file ends in the id of the process that made it. The test plays the
    // child here, so an acceptable block bears the id of the test's own parent, and one with the
    // test's own id is foreign.
    std::string parent_name = "tarnrun-ru-" + std::to_string(getppid());
    std::string own_name = "tarnrun-ru-" + std::to_string(getpid());
    enum kind { good, foreign_name, wrong_word, plain_file, closed };
    struct row {
        const char* what;
        kind k;
        bool taken;
    } rows[] = {
        {"the parent's block", good, true},
        {"a block of another name", foreign_name, false},
        {"a first word that is not its descriptor", wrong_word, false},
        {"a plain file", plain_file, false},
        {"a closed descriptor", closed, false},
    };
    for (const row& r : rows) {
        int fd = r.k == plain_file ? open(dir.file("plain", std::string(64, 'x')).c_str(), O_RDWR | O_CLOEXEC)
                                   : plat_block_create(r.k == foreign_name ? own_name.c_str() : parent_name.c_str(), 4096);
        ASSERT_GE(fd, 3);
        // The first word of a block is the number of its own descriptor; the caller's data begins
        // with the second.
        uint32_t head[2] = {uint32_t(fd), 0x7E57DA7A};
        if (r.k == wrong_word)
            head[0] = uint32_t(fd) + 1;
        ASSERT_EQ(pwrite(fd, head, sizeof head, 0), ssize_t(sizeof head));
        if (r.k == closed)
            close(fd);
        // The address handed over is that of the data, with the descriptor word directly in front
        // of it.
        add_child(uint32_t(getpid()), &head[1]);
        void* block = os_ru_take_param_block();
        EXPECT_EQ(block != nullptr, r.taken) << r.what;
        EXPECT_EQ(os_ru_take_param_block(), nullptr) << r.what << ": taken once";
        if (block) {
            EXPECT_EQ(*static_cast<uint32_t*>(block), 0x7E57DA7Au);
            // The 4096 bytes of the file less the descriptor word leave 4092.
            EXPECT_EQ(os_ru_param_block_length(block), 4092u);
            EXPECT_EQ(os_ru_param_block_length(head), 0u) << "not the taken block";
            os_ru_param_block_release(block);
            // After the release the address belongs to no taken block, so its length is 0 again.
            EXPECT_EQ(os_ru_param_block_length(block), 0u);
            EXPECT_LT(fcntl(fd, F_GETFD), 0) << "closed with the release";
        } else if (r.k == foreign_name || r.k == plain_file) {
            EXPECT_GE(fcntl(fd, F_GETFD), 0) << r.what << ": a descriptor not ours is left open";
        }
        // A refused descriptor may still be open and is closed here. The check avoids a second
        // close of one that the release has already closed.
        if (r.k != closed && fcntl(fd, F_GETFD) >= 0)
            close(fd);
        // Without its entry the process can be registered afresh with the block of the next row.
        kQt_os_resource_delete_ru_entry(uint32_t(getpid()));
    }
}

TEST_F(RunUnitArea, ClosingGivesBackTheClosingThreadsHolds)
{
    temp_directory dir;
    uint32_t pid = spawn_child({"ru_area_child", dir.at("report"), scope.word, "wait"});   // keeps the area
    ASSERT_EQ(report_of(dir), "ready\n");
    // Locked twice, because a thread can hold the mutex more than once; giving back a single hold
    // at the close would still shut out other processes.
    kQt_os_resource_lock_ru_ctl_area();
    kQt_os_resource_lock_ru_ctl_area();
    os_ru_area_close();
    EXPECT_EQ(kQt_ru_ctl_get_ru_addr(), nullptr);
    expect_unlocked();
    kill(pid_t(pid), SIGKILL);
    int code = 0;
    plat_child_wait(pid, &code);
}

TEST_F(RunUnitArea, CommitsAnswerOnlyRangesInsideTheView)
{
    // Any address will do here, since without a view there is no range to compare it with.
    EXPECT_EQ(os_commit_range(&steps, 4), nullptr) << "no view yet";
    kQt_init_ru_ctl_area();
    auto* base = static_cast<uint8_t*>(kQt_ru_ctl_get_ru_addr());
    EXPECT_EQ(os_commit_range(base, 20), base);
    // The view has 32768 bytes: 32744 + 24 ends exactly at its end, and one byte further is
    // refused.
    EXPECT_EQ(os_commit_range(base + 32744, 24), base + 32744);
    EXPECT_EQ(os_commit_range(base + 32745, 24), nullptr);
    EXPECT_EQ(os_commit_range(base - 1, 4), nullptr);
    // In 32 bits 0xFFFFFFF0 + 32 comes to 16, which would look like an end inside the view.
    EXPECT_EQ(os_commit_range(base + 0xFFFFFFF0u, 32), nullptr) << "wrapping round";
}

TEST(RunUnitProgramPath, TheFirstArgumentOfALineOfOneTo259Characters)
{
    named_scope scope('p');
    void* (*saved)(uint32_t) = os_ru_needs.text_alloc;
    // The path is allocated with malloc so that the free below matches it.
    os_ru_needs.text_alloc = [](uint32_t n) { return malloc(n); };
    // The child's line is its name, then " REPORT SCOPE wait": the name's
    // length sets the whole line's.
    struct row {
        const char* name;   // null: 'n' repeated to make the line `line` long
        size_t line;
        bool answered;
    } rows[] = {
        {"prog", 0, true},
        {"/opt/my prog", 0, true},   // a blank inside the first argument is kept
        {nullptr, 259, true},
        {nullptr, 260, false},
        {nullptr, 400, false},
    };
    for (const row& r : rows) {
        temp_directory dir;
        std::string report = dir.at("report");
        // What follows the name in the line: three blanks, the report, the scope and the four
        // letters of "wait". With a report of 30 and a scope of 10 characters this is 47, so a
        // line of 259 needs a name of 212.
        size_t rest = 1 + report.size() + 1 + scope.word.size() + 1 + 4;
        std::string name = r.name ? r.name : std::string(r.line - rest, 'n');
        // The name is only the first argument; the program started is another file. The expected
        // answer thus comes from the command line and not from the executable's path.
        uint32_t pid = spawn_child({name, report, scope.word, "wait"});
        // Once the child has reported, its own program is running and its command line is in
        // place.
        ASSERT_EQ(report_of(dir), "ready\n");
        char* path = os_process_program_path(pid);
        EXPECT_EQ(path ? std::string(path) : std::string("(null)"), r.answered ? name : "(null)") << name.size() + rest;
        free(path);
        kill(pid_t(pid), SIGKILL);
        int code = 0;
        plat_child_wait(pid, &code);
    }
    // An id without a process gives null, just as a line that is too long does.
    EXPECT_EQ(os_process_program_path(dead_pid), nullptr);
    os_ru_needs.text_alloc = saved;
}
