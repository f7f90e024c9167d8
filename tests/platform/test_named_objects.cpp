// Named events and mutexes: names, owner-only creation, trust checks,
// lifetime, and sharing between processes.
#include <gtest/gtest.h>
#include <atomic>
#include <fcntl.h>
#include <string>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include "platform/named_objects.h"
#include "platform/thread.h"
#include "support/named_scope.h"

namespace {

// Drives named events and mutexes through create, open, exists and close, and looks in /dev/shm
// for the object behind each name. The fixture builds names from the running test's own name,
// under the scope word held by its guard, so that tests do not meet in the shared namespace. Where
// a second process is needed the test forks, and the child reports through its exit status because
// a failed expectation there would not reach the parent. An object lives as long as its holders,
// so tests close their handles and then check that the file is gone.
class NamedObjects : public ::testing::Test {
protected:
    // A name of this test's own: "Global\<test>-<suffix>".
    std::string name(const char* suffix) const
    {
        // Works only while a test is running. In the test EventsSignalBetweenProcesses the suffix
        // "go-m" gives "Global\EventsSignalBetweenProcesses-go-m".
        return std::string("Global\\") + ::testing::UnitTest::GetInstance()->current_test_info()->name() + "-" + suffix;
    }
    static std::string object_of(const std::string& n)
    {
        char buf[300];
        EXPECT_TRUE(plat_named_object_name(n.c_str(), buf, sizeof buf)) << n;
        return buf;
    }
    // The object name brings its own leading slash, so the two parts join without another.
    static std::string path_of(const std::string& n) { return "/dev/shm" + object_of(n); }
    static bool on_disk(const std::string& n)
    {
        // lstat looks at the entry itself, so a planted symbolic link counts as present whatever
        // it points to.
        struct stat st;
        return lstat(path_of(n).c_str(), &st) == 0;
    }

    // Must stay declared before the reference below, which is bound to its word; members are
    // initialised in the order of declaration.
    named_scope guard{'t'};
    const std::string& scope = guard.word;
};

// Runs `child` in a forked process and answers its exit status (-1 when it
// did not end normally within `limit_ms`).
template <class F>
int in_child(F child, int limit_ms = 5000)
{
    // The child leaves with _exit, so it never returns into the test runner or destroys the
    // fixture a second time. Only the low eight bits of its answer survive.
    pid_t pid = fork();
    if (pid == 0)
        _exit(child());
    if (pid < 0)
        return -1;
    // Polls instead of blocking, so that a hung child cannot hang the test: the default of 5000 ms
    // allows 1000 polls, 5 ms apart.
    for (int waited = 0; waited < limit_ms; waited += 5) {
        int status = 0;
        if (waitpid(pid, &status, WNOHANG) == pid)
            return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        usleep(5000);
    }
    kill(pid, SIGKILL);
    // Reaps the killed child, which would otherwise stay behind as a zombie.
    waitpid(pid, nullptr, 0);
    return -1;
}

} // namespace

TEST_F(NamedObjects, NamesMapToPerUserObjectsAndPathsAreRefused)
{
    std::string uid = std::to_string(geteuid());
    std::string g = "/tarnrun-" + uid + "-" + scope + "-g-";
    std::string l = "/tarnrun-" + uid + "-" + scope + "-l-";
    // The prefix is matched without regard to case, and a name without one is local. Later
    // backslashes become %5C and a percent sign becomes %25, so no two names share an object. The
    // longest name fills the 255 characters of a file name: g counts the leading slash, which is
    // not part of it, hence the + 1. With a g of 20 characters, 19 + 236 = 255.
    struct { std::string name; std::string object; } good[] = {
        {"Global\\COBTRAV_SHMMUTEX_V00", g + "COBTRAV_SHMMUTEX_V00"},
        {"GLOBAL\\x", g + "x"},
        {"Local\\x", l + "x"},
        {"x", l + "x"},
        {"Global\\a\\b", g + "a%5Cb"},
        {"Global\\a%5Cb", g + "a%255Cb"},   // cannot meet the one above
        {"Global\\.", g + "."},
        {"Global\\" + std::string(255 - g.size() + 1, 'n'), g + std::string(255 - g.size() + 1, 'n')},
    };
    for (auto& c : good) {
        char buf[300];
        ASSERT_TRUE(plat_named_object_name(c.name.c_str(), buf, sizeof buf)) << c.name;
        EXPECT_EQ(buf, c.object);
    }
    // Refused are an empty rest, slashes, control characters and two dots in a row, even inside a
    // word. The length is checked after escaping: 100 backslashes grow to 300 characters.
    std::string bad[] = {
        "", "Global\\", "Local\\", "Global\\a/b", "/etc/passwd", "Global\\..", "Global\\a..b", "..",
        "Global\\a\nb", "Global\\a\x01", "Global\\a\x7f",
        "Global\\" + std::string(255 - g.size() + 2, 'n'),   // one over the file-name limit
        "Global\\" + std::string(100, '\\'),                  // too long once written out
    };
    // The same names go through each way in, so that no call accepts what the name mapping
    // refuses.
    for (auto& n : bad) {
        char buf[300];
        EXPECT_FALSE(plat_named_object_name(n.c_str(), buf, sizeof buf)) << n;
        plat_named* o = nullptr;
        EXPECT_EQ(plat_named_event_create(n.c_str(), true, false, plat_named_create_or_open, &o, nullptr),
                  plat_named_bad_name) << n;
        EXPECT_EQ(plat_named_open(n.c_str(), plat_named_any, &o), plat_named_bad_name) << n;
        EXPECT_FALSE(plat_named_exists(n.c_str(), plat_named_any)) << n;
    }
    char small[8];
    EXPECT_FALSE(plat_named_object_name("Global\\x", small, sizeof small));
    EXPECT_FALSE(plat_named_object_name(nullptr, small, sizeof small));

    // Without a scope the object is "/tarnrun-<uid>-g-<rest>".
    ASSERT_TRUE(plat_named_set_scope(""));
    char buf[300];
    ASSERT_TRUE(plat_named_object_name("Global\\x", buf, sizeof buf));
    EXPECT_EQ(std::string(buf), "/tarnrun-" + uid + "-g-x");
    // The hyphen separates the parts of an object name and the slash is refused there as well; the
    // last word, with 17 characters, is too long.
    for (const char* s : {"a-b", "a/b", "12345678901234567"})
        EXPECT_FALSE(plat_named_set_scope(s)) << s;
}

TEST_F(NamedObjects, CreateOpenExistsAndTheLastCloseRemoves)
{
    std::string n = name("ev");
    plat_named* a = nullptr;
    bool created = false;
    ASSERT_EQ(plat_named_event_create(n.c_str(), true, false, plat_named_create_new, &a, &created), plat_named_ok);
    EXPECT_TRUE(created);
    plat_named* b = nullptr;
    EXPECT_EQ(plat_named_event_create(n.c_str(), true, false, plat_named_create_new, &b, &created), plat_named_taken);
    // Events and mutexes share one set of names, so asking for the other kind finds the object and
    // reports the mismatch instead of making a second one.
    EXPECT_EQ(plat_named_mutex_create(n.c_str(), plat_named_create_or_open, &b, &created), plat_named_wrong_kind);
    EXPECT_EQ(plat_named_open(n.c_str(), plat_named_mutex_kind, &b), plat_named_wrong_kind);
    EXPECT_FALSE(plat_named_exists(n.c_str(), plat_named_mutex_kind));
    EXPECT_TRUE(plat_named_exists(n.c_str(), plat_named_event_kind));
    EXPECT_TRUE(plat_named_exists(n.c_str(), plat_named_any));

    // An auto-reset request on open keeps the creator's manual reset.
    ASSERT_EQ(plat_named_event_create(n.c_str(), false, false, plat_named_create_or_open, &b, &created), plat_named_ok);
    EXPECT_FALSE(created);
    plat_named* c = nullptr;
    ASSERT_EQ(plat_named_open(n.c_str(), plat_named_any, &c), plat_named_ok);
    EXPECT_EQ(plat_named_kind_of(c), plat_named_event_kind);
    EXPECT_EQ(plat_named_mutex_of(c), nullptr);

    // A wait of 0 ms only looks at the state. The event is then set through b and seen through c
    // and a: three handles, one object.
    EXPECT_EQ(plat_event_wait(plat_named_event_of(c), 0), plat_sync_timeout);
    EXPECT_TRUE(plat_named_event_set(b));
    EXPECT_EQ(plat_event_wait(plat_named_event_of(c), 0), plat_sync_ok);
    EXPECT_EQ(plat_event_wait(plat_named_event_of(a), 0), plat_sync_ok);   // still set: manual reset

    // The creator goes first on purpose: the object depends on the last handle, not on the one
    // that made it.
    plat_named_close(a);
    plat_named_close(b);
    EXPECT_TRUE(on_disk(n));
    EXPECT_TRUE(plat_named_exists(n.c_str(), plat_named_event_kind));
    plat_named_close(c);
    EXPECT_FALSE(on_disk(n));
    EXPECT_FALSE(plat_named_exists(n.c_str(), plat_named_any));
    EXPECT_EQ(plat_named_open(n.c_str(), plat_named_any, &a), plat_named_not_found);

    // A new object under the name starts afresh.
    ASSERT_EQ(plat_named_event_create(n.c_str(), true, false, plat_named_create_or_open, &a, &created), plat_named_ok);
    EXPECT_TRUE(created);
    // The old event was still set when it was removed, so the timeout shows that no state was
    // carried over.
    EXPECT_EQ(plat_event_wait(plat_named_event_of(a), 0), plat_sync_timeout);
    plat_named_close(a);
}

TEST_F(NamedObjects, CreatedOwnerOnlyWhateverTheUmask)
{
    // With nothing masked, any excess permission asked for at creation would show in the mode. The
    // umask belongs to the whole process, so it is put back before the checks.
    mode_t old = umask(0);
    std::string names[] = {name("m"), name("e")};
    plat_named* o[2] = {};
    ASSERT_EQ(plat_named_mutex_create(names[0].c_str(), plat_named_create_new, &o[0], nullptr), plat_named_ok);
    ASSERT_EQ(plat_named_event_create(names[1].c_str(), false, true, plat_named_create_new, &o[1], nullptr), plat_named_ok);
    umask(old);
    for (int i = 0; i < 2; ++i) {
        struct stat st;
        ASSERT_EQ(stat(path_of(names[i]).c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 07777, 0600u) << names[i];
        EXPECT_EQ(st.st_uid, geteuid());
        plat_named_close(o[i]);
    }
}

TEST_F(NamedObjects, AnObjectNotPrivateToThisUserIsRefusedAndLeftAlone)
{
    enum how { mode_only, foreign_owner, symlink_planted };
    // Each case breaks one rule only. 0602 gives others nothing but write access, and the foreign
    // object has the right mode, so only its owner can give it away.
    struct { const char* suffix; how kind; mode_t mode; } cases[] = {
        {"world", mode_only, 0644},
        {"group", mode_only, 0660},
        {"other", mode_only, 0602},
        {"foreign", foreign_owner, 0600},
        {"link", symlink_planted, 0600},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.suffix);
        std::string n = name(c.suffix);
        std::string path = path_of(n);
        std::string target = path + "-target";
        if (c.kind == symlink_planted) {
            // The target is a plain 0600 file of this user, so the link itself is the only ground
            // for refusal.
            int fd = open(target.c_str(), O_CREAT | O_EXCL | O_RDWR, 0600);
            ASSERT_GE(fd, 0);
            close(fd);
            ASSERT_EQ(symlink(target.c_str(), path.c_str()), 0);
        } else {
            int fd = shm_open(object_of(n).c_str(), O_CREAT | O_EXCL | O_RDWR, 0600);
            ASSERT_GE(fd, 0);
            // An object of size zero would look half-made and count as absent, so this one gets
            // some bytes and has to be judged by mode and owner.
            ASSERT_EQ(ftruncate(fd, 40), 0);
            // Set on the descriptor, so the umask cannot remove the very bits under test.
            ASSERT_EQ(fchmod(fd, c.mode), 0);
            if (c.kind == foreign_owner) {
                if (geteuid() != 0 || fchown(fd, 54321, 54321) != 0) {
                    close(fd);
                    shm_unlink(object_of(n).c_str());
                    continue;   // only root can make an object look foreign
                }
            }
            close(fd);
        }
        plat_named* o = nullptr;
        EXPECT_EQ(plat_named_open(n.c_str(), plat_named_any, &o), plat_named_refused);
        EXPECT_EQ(plat_named_event_create(n.c_str(), true, false, plat_named_create_or_open, &o, nullptr), plat_named_refused);
        // Exclusive creation stops at the name being in use, so it answers taken, where the calls
        // that would open the object answer refused.
        EXPECT_EQ(plat_named_mutex_create(n.c_str(), plat_named_create_new, &o, nullptr), plat_named_taken);
        EXPECT_FALSE(plat_named_exists(n.c_str(), plat_named_any));
        EXPECT_TRUE(on_disk(n));   // never removed by us
        unlink(path.c_str());
        // Fails without harm in the cases that made no target.
        unlink(target.c_str());
    }
}

TEST_F(NamedObjects, ObjectLeftByAnEndedProcessCountsAsAbsent)
{
    std::string n = name("left");
    // The child makes the object and ends without closing it, like a crash.
    int rc = in_child([&] {
        plat_named* o = nullptr;
        return plat_named_mutex_create(n.c_str(), plat_named_create_new, &o, nullptr) == plat_named_ok ? 0 : 1;
    });
    ASSERT_EQ(rc, 0);
    // The file outlives the child. The query below answers no and also removes the leftover, as
    // the check after it shows.
    EXPECT_TRUE(on_disk(n));
    EXPECT_FALSE(plat_named_exists(n.c_str(), plat_named_mutex_kind));
    EXPECT_FALSE(on_disk(n));
    plat_named* o = nullptr;
    bool created = false;
    ASSERT_EQ(plat_named_mutex_create(n.c_str(), plat_named_create_new, &o, &created), plat_named_ok);
    EXPECT_TRUE(created);
    plat_named_close(o);

    // A half-made object (its creator died before finishing) is absent too.
    int fd = shm_open(object_of(n).c_str(), O_CREAT | O_EXCL | O_RDWR, 0600);
    ASSERT_GE(fd, 0);
    close(fd);
    EXPECT_EQ(plat_named_open(n.c_str(), plat_named_any, &o), plat_named_not_found);
    ASSERT_EQ(plat_named_event_create(n.c_str(), true, false, plat_named_create_or_open, &o, &created), plat_named_ok);
    EXPECT_TRUE(created);
    plat_named_close(o);
    EXPECT_FALSE(on_disk(n));
}

TEST_F(NamedObjects, EventsSignalBetweenProcesses)
{
    for (bool manual : {true, false}) {
        SCOPED_TRACE(manual ? "manual reset" : "auto reset");
        std::string go = name(manual ? "go-m" : "go-a"), done = name(manual ? "done-m" : "done-a");
        plat_named *g = nullptr, *d = nullptr;
        ASSERT_EQ(plat_named_event_create(go.c_str(), manual, false, plat_named_create_new, &g, nullptr), plat_named_ok);
        ASSERT_EQ(plat_named_event_create(done.c_str(), manual, false, plat_named_create_new, &d, nullptr), plat_named_ok);
        pid_t pid = fork();
        if (pid == 0) {
            // Fresh handles of the child's own, found by name.
            plat_named *cg = nullptr, *cd = nullptr;
            // Exit status 1 tells of a failed open and 2 of a signal that never came, so the
            // parent's message shows which step failed.
            if (plat_named_open(go.c_str(), plat_named_event_kind, &cg) != plat_named_ok ||
                plat_named_open(done.c_str(), plat_named_event_kind, &cd) != plat_named_ok)
                _exit(1);
            if (plat_event_wait(plat_named_event_of(cg), 3000) != plat_sync_ok)
                _exit(2);
            plat_named_event_set(cd);
            plat_named_close(cg);
            plat_named_close(cd);
            _exit(0);
        }
        ASSERT_GT(pid, 0);
        // The child cannot set this event before it gets the other one, so the wait must run out;
        // it consumes nothing, which matters for the auto-reset round.
        EXPECT_EQ(plat_event_wait(plat_named_event_of(d), 50), plat_sync_timeout);
        plat_named_event_set(g);
        EXPECT_EQ(plat_event_wait(plat_named_event_of(d), 3000), plat_sync_ok);
        int status = 0;
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
        EXPECT_TRUE(on_disk(done));   // the child's close left the parent's object alone
        plat_named_close(g);
        plat_named_close(d);
        EXPECT_FALSE(on_disk(go));
        EXPECT_FALSE(on_disk(done));
    }
}

TEST_F(NamedObjects, MutexOfAProcessThatDiedHoldingItIsAbandoned)
{
    std::string m = name("mx"), held = name("held"), quit = name("quit");
    plat_named *mx = nullptr, *h = nullptr, *q = nullptr;
    ASSERT_EQ(plat_named_mutex_create(m.c_str(), plat_named_create_new, &mx, nullptr), plat_named_ok);
    ASSERT_EQ(plat_named_event_create(held.c_str(), true, false, plat_named_create_new, &h, nullptr), plat_named_ok);
    ASSERT_EQ(plat_named_event_create(quit.c_str(), true, false, plat_named_create_new, &q, nullptr), plat_named_ok);
    pid_t pid = fork();
    if (pid == 0) {
        plat_named *cm = nullptr, *ch = nullptr, *cq = nullptr;
        if (plat_named_open(m.c_str(), plat_named_mutex_kind, &cm) != plat_named_ok ||
            plat_named_open(held.c_str(), plat_named_event_kind, &ch) != plat_named_ok ||
            plat_named_open(quit.c_str(), plat_named_event_kind, &cq) != plat_named_ok)
            _exit(1);
        // The event is set only once the mutex is owned, so the parent's attempt surely meets a
        // held mutex.
        if (plat_mutex_wait(plat_named_mutex_of(cm), 1000) != plat_sync_ok)
            _exit(2);
        plat_named_event_set(ch);
        // The result does not matter: told to quit or after three seconds, the child ends without
        // releasing the mutex.
        plat_event_wait(plat_named_event_of(cq), 3000);
        _exit(0);   // still holding the mutex
    }
    ASSERT_GT(pid, 0);
    ASSERT_EQ(plat_event_wait(plat_named_event_of(h), 3000), plat_sync_ok);
    EXPECT_EQ(plat_mutex_wait(plat_named_mutex_of(mx), 50), plat_sync_timeout);
    plat_named_event_set(q);
    int status = 0;
    // Waiting for the child first makes sure its death is complete before the mutex is tried
    // again.
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    // Abandoned still means acquired, so it has to be released like any other hold. The next wait
    // answers plain ok: the news is given once.
    EXPECT_EQ(plat_mutex_wait(plat_named_mutex_of(mx), 1000), plat_sync_abandoned);
    EXPECT_TRUE(plat_mutex_release(plat_named_mutex_of(mx)));
    EXPECT_EQ(plat_mutex_wait(plat_named_mutex_of(mx), 0), plat_sync_ok);
    EXPECT_TRUE(plat_mutex_release(plat_named_mutex_of(mx)));
    plat_named_close(mx);
    plat_named_close(h);
    plat_named_close(q);
}

TEST_F(NamedObjects, MutexClosedByItsOwnerIsAbandonedWhenTheOwnerEnds)
{
    std::string m = name("mx");
    // Carries the handle into the thread and the result out. The result starts as failed, so a
    // thread that never got to its wait cannot pass for one that owned the mutex.
    struct owner { plat_named* handle; plat_sync_result r; } o{nullptr, plat_sync_failed};
    plat_named* other = nullptr;
    ASSERT_EQ(plat_named_mutex_create(m.c_str(), plat_named_create_new, &o.handle, nullptr), plat_named_ok);
    // This second handle keeps the object alive once the thread has closed the first.
    ASSERT_EQ(plat_named_open(m.c_str(), plat_named_mutex_kind, &other), plat_named_ok);
    auto routine = [](void* p) -> int {
        auto* x = static_cast<owner*>(p);
        x->r = plat_mutex_wait(plat_named_mutex_of(x->handle), 0);
        // Closing does not release the mutex. It becomes abandoned when the thread ends, so the
        // join below has to come before the wait through the other handle.
        plat_named_close(x->handle);   // still owning it
        return 0;
    };
    plat_thread* t = nullptr;
    ASSERT_EQ(plat_thread_create(0, routine, &o, &t, nullptr), 0);
    EXPECT_EQ(plat_thread_wait(t, 5000), 0);
    plat_thread_close(t);
    ASSERT_EQ(o.r, plat_sync_ok);
    EXPECT_EQ(plat_mutex_wait(plat_named_mutex_of(other), 1000), plat_sync_abandoned);
    EXPECT_TRUE(plat_mutex_release(plat_named_mutex_of(other)));
    plat_named_close(other);
    EXPECT_FALSE(on_disk(m));
}

TEST_F(NamedObjects, ConcurrentCreateOrOpenMakesOneObject)
{
    constexpr int threads = 8;
    // State of one round, shared by its eight threads. The counters are atomic; the handles need
    // not be, since each thread writes only the slot of its own index and the slots are read after
    // the joins.
    struct shared {
        std::string name;
        std::atomic<int> ready{0};
        std::atomic<int> created{0};
        std::atomic<int> failed{0};
        plat_named* handles[threads];
    };
    for (int round = 0; round < 10; ++round) {
        shared s;
        // A name per round, so a leftover of one round could not be taken for the object of the
        // next.
        s.name = name(std::to_string(round).c_str());
        struct arg { shared* s; int index; } args[threads];
        plat_thread* t[threads];
        for (int i = 0; i < threads; ++i) {
            args[i] = {&s, i};
            // Captures nothing, so it converts to a plain function pointer; threads is a constant
            // and can be used inside without a capture.
            auto routine = [](void* p) -> int {
                auto* a = static_cast<arg*>(p);
                ++a->s->ready;
                // Spins until all eight have arrived, so that their calls fall as close together
                // as possible and really compete for the name.
                while (a->s->ready < threads)
                    ;
                bool created = false;
                plat_named* o = nullptr;
                if (plat_named_event_create(a->s->name.c_str(), true, false, plat_named_create_or_open, &o, &created) != plat_named_ok)
                    ++a->s->failed;
                else if (created)
                    ++a->s->created;
                a->s->handles[a->index] = o;
                return 0;
            };
            ASSERT_EQ(plat_thread_create(0, routine, &args[i], &t[i], nullptr), 0);
        }
        for (int i = 0; i < threads; ++i) {
            EXPECT_EQ(plat_thread_wait(t[i], 5000), 0);
            plat_thread_close(t[i]);
        }
        // A failed thread leaves a null handle, so the round stops here before the handles are
        // used.
        ASSERT_EQ(s.failed, 0);
        // One thread made the object and the other seven opened it.
        EXPECT_EQ(s.created, 1);
        // Set through one handle, the manual-reset event must show as set through all eight; a
        // second object under the name would time out.
        plat_named_event_set(s.handles[0]);
        for (int i = 0; i < threads; ++i) {
            EXPECT_EQ(plat_event_wait(plat_named_event_of(s.handles[i]), 0), plat_sync_ok) << i;
            plat_named_close(s.handles[i]);
        }
        // Gone only after the eighth close of the loop.
        EXPECT_FALSE(on_disk(s.name));
    }
}
