// The file-system chain: registration order around the built-in disk, the
// claims that route a name, the next candidate after a failure, and the
// chain operations on names.
#include <gtest/gtest.h>
#include <atomic>
#include <chrono>
#include <string.h>
#include <string>
#include <thread>
#include <vector>
#include "iface/database_bridge.h"
#include "kernel/file_system_chain.h"
#include "kernel/load_table_file_system.h"
#include "kernel/mapping_file_system.h"
#include "kernel/os_device_hooks.h"
#include "os/device_files.h"
#include "os/disk_files.h"
#include "os/pipe_files.h"
#include "os/printer_files.h"
#include "support/counting_files.h"
#include "support/temp_directory.h"
#include "support/watchdog.h"

namespace {

// A fake file system: it claims directory parts that begin with its
// prefix, and its open answers with a chosen status. It records what it
// was given.
struct fake_fs {
    fs_record record;
    std::string prefix;
    uint32_t open_status = 0;       // 0 with no file: a failure without a status
    bool opens = false;             // the open succeeds
    int next_locations = 0;         // claim_next gives this many further locations
    std::vector<std::string> claimed, opened;
    int claim_nexts = 0;
    fs_open_file file = {};
};

fake_fs* fakes[4];

template <int N>
struct fake_ops {
    static fake_fs& me() { return *fakes[N]; }
    static fs_mount* claim(fs_mount* h, const char* directory)
    {
        if (me().prefix.empty() || strncmp(directory, me().prefix.c_str(), me().prefix.size()) != 0)
            return nullptr;
        me().claimed.push_back(directory);
        h->record = &me().record;
        h->state = &me();
        return h;
    }
    static int release(fs_mount* h)
    {
        h->record = nullptr;
        h->state = nullptr;
        return 0;
    }
    static fs_mount* claim_next(fs_mount* current, fs_mount* destination)
    {
        me().claim_nexts++;
        if (me().next_locations-- > 0) {
            fs_mount* d = destination ? destination : current;
            *d = {&me().record, &me()};
            return d;
        }
        if (!destination)
            release(current);
        return nullptr;
    }
    static fs_open_file* open(fs_mount* h, const char* name, uint32_t, uint32_t* status)
    {
        me().opened.push_back(name);
        if (me().opens) {
            me().file.mount = *h;
            *status = 0;
            return &me().file;
        }
        if (me().open_status)
            *status = me().open_status;
        return nullptr;
    }
    static int close(fs_open_file*) { return 0; }
    static int find_first(fs_mount*, fs_search**, const fs_name_head*, uint32_t, char*, fs_dir_entry*) { return 2; }
    static int stat(fs_mount*, const char*, fs_info*) { return 20; }
};

template <int N>
fake_fs make_fake(const char* prefix, uint32_t flags)
{
    fake_fs f;
    f.prefix = prefix;
    f.record = {fake_ops<N>::claim, fake_ops<N>::release, fake_ops<N>::claim_next, nullptr, nullptr,
                fake_ops<N>::stat, fake_ops<N>::open, fake_ops<N>::close, nullptr, nullptr, nullptr, nullptr,
                nullptr, nullptr, nullptr, nullptr, fake_ops<N>::find_first, flags};
    return f;
}

// Registers the fakes for one test and removes them at its end.
struct registered {
    std::vector<fs_chain_node*> nodes;
    void add(int n, fake_fs* f, uint32_t priority)
    {
        fakes[n] = f;
        nodes.push_back(fs_register(&f->record, priority));
    }
    ~registered()
    {
        for (fs_chain_node* n : nodes)
            fs_unregister(n);
    }
};

std::vector<const fs_record*> chain()
{
    const fs_record* records[32];
    uint32_t n = fs_chain_records(records, 32);
    return {records, records + (n < 32 ? n : 32)};
}

fs_open_file* open_name(const char* text, uint32_t* status)
{
    uint32_t error;
    rt_fname* name = rt_fname_parse(text, -1, &error, 0);
    fs_open_file* f = fs_open(name, 0x001, status);
    rt_fname_release(name);
    return f;
}

} // namespace

TEST(FileSystemChain, RecordsGoInPriorityOrderBehindTheirEquals)
{
    fake_fs a = make_fake<0>("", 0), b = make_fake<1>("", 0), c = make_fake<2>("", 0), d = make_fake<3>("", 0);
    // Start-up registered the load-table (0), mapping (16), printer (30),
    // pipe and device (31) and database (48) file systems.
    const fs_record *ldt = &rt_ldtfs_record, *map = &rt_mapfs_record, *disk = &os_disk_record, *db = &dbfh_record;
    const fs_record *prn = &os_prn_record, *pipe = &os_pipe_record, *dev = &os_dev_record;
    EXPECT_EQ(chain(), (std::vector<const fs_record*>{ldt, map, prn, pipe, dev, disk, db}));
    {
        registered r;
        r.add(0, &a, 48);
        r.add(1, &b, 31);
        r.add(2, &c, 31);
        r.add(3, &d, 0);
        EXPECT_EQ(chain(), (std::vector<const fs_record*>{ldt, &d.record, map, prn, pipe, dev, &b.record, &c.record,
                                                          disk, db, &a.record}));
        fs_unregister(r.nodes[1]);
        r.nodes.erase(r.nodes.begin() + 1);
        EXPECT_EQ(chain(), (std::vector<const fs_record*>{ldt, &d.record, map, prn, pipe, dev, &c.record, disk, db,
                                                          &a.record}));
    }
    EXPECT_EQ(chain(), (std::vector<const fs_record*>{ldt, map, prn, pipe, dev, disk, db}));
}

TEST(FileSystemChain, PipePrinterAndDeviceNamesReachTheirFileSystemsWhole)
{
    fake_fs pipes = make_fake<0>("<", fs_system_file_system | fs_last);
    fake_fs devices = make_fake<1>("PRN", fs_system_file_system | fs_last);
    pipes.opens = devices.opens = true;
    rt_devfs_tidy();   // the fake stands in for the real device file system
    struct devices_back {
        ~devices_back() { rt_devfs_start(); }
    } back;
    registered r;
    r.add(0, &pipes, 30);
    r.add(1, &devices, 31);
    counting_files files;   // the disk would look at the name
    uint32_t status = 99;
    EXPECT_EQ(open_name("<echo hi", &status), &pipes.file);
    EXPECT_EQ(status, 0u);
    EXPECT_EQ(open_name("PRN", &status), &devices.file);
    EXPECT_EQ(pipes.claimed, std::vector<std::string>{"<echo hi"});
    EXPECT_EQ(pipes.opened, std::vector<std::string>{"<echo hi"});
    EXPECT_EQ(devices.claimed, std::vector<std::string>{"PRN"});
    EXPECT_EQ(devices.opened, std::vector<std::string>{"PRN"});
    EXPECT_EQ(files.calls.stat + files.calls.open, 0);
}

TEST(FileSystemChain, OpenPassesStatusesZeroTwentyAndTwentySevenOn)
{
    temp_directory dir;
    std::string real = dir.file("real", "x");
    std::string missing = dir.at("missing");
    struct { uint32_t fake_status; const char* name; bool found; uint32_t status; size_t disk_asked; } cases[] = {
        {20, "real", true, 0, 1},
        {27, "real", true, 0, 1},
        {0, "real", true, 0, 1},
        {14, "real", false, 14, 0},      // any other status ends the walk
        {27, "missing", false, 20, 1},   // the disk's status is the last
    };
    for (auto& c : cases) {
        fake_fs f = make_fake<0>(dir.path.c_str(), 0);
        f.open_status = c.fake_status;
        registered r;
        r.add(0, &f, 16);
        counting_files files;
        uint32_t status = 99;
        fs_open_file* file = open_name(dir.at(c.name).c_str(), &status);
        EXPECT_EQ(file != nullptr, c.found) << c.fake_status;
        EXPECT_EQ(status, c.status) << c.fake_status;
        EXPECT_EQ(size_t(files.calls.open), c.disk_asked) << c.fake_status;
        if (file)
            file->mount.record->close(file);
    }
}

TEST(FileSystemChain, AnOpenNothingTakesGivesNullAndTheLastStatus)
{
    temp_directory dir;
    uint32_t status = 99;
    EXPECT_EQ(open_name(dir.at("none/x").c_str(), &status), nullptr);   // nothing claims the directory
    EXPECT_EQ(status, 20u);
    EXPECT_EQ(open_name(dir.at("x").c_str(), &status), nullptr);        // the disk claims, the open fails
    EXPECT_EQ(status, 20u);
    // A file system that fails without a status leaves no success behind.
    fake_fs f = make_fake<0>("zz/", fs_last);
    registered r;
    r.add(0, &f, 16);
    EXPECT_EQ(open_name("zz/x", &status), nullptr);
    EXPECT_EQ(status, 20u);
    uint32_t error;
    rt_fname* bad = rt_fname_parse("a<b", -1, &error, 0);
    EXPECT_EQ(fs_open(bad, 0x001, &status), nullptr);
    EXPECT_EQ(status, 22u);
    rt_fname_release(bad);
}

TEST(FileSystemChain, NextFollowsClaimNextAndStopsAtTheLast)
{
    fake_fs with_next = make_fake<0>("x", fs_has_claim_next);
    fake_fs last = make_fake<1>("y", fs_last);
    fake_fs plain = make_fake<2>("z", 0);
    fake_fs behind = make_fake<3>("z", 0);
    registered r;
    r.add(0, &with_next, 10);
    r.add(1, &last, 11);
    r.add(2, &plain, 12);
    r.add(3, &behind, 13);
    fs_mount h = {}, other = {};
    // 0x08: only claim_next is asked, in place or into another instance.
    with_next.next_locations = 1;
    ASSERT_EQ(fs_first(&h, "x1"), &h);
    EXPECT_EQ(h.record, &with_next.record);
    EXPECT_EQ(fs_next(&h, &other, "x1"), &other);
    EXPECT_EQ(h.record, &with_next.record);   // a separate result leaves the instance alone
    EXPECT_EQ(fs_next(&h, nullptr, "x1"), nullptr);
    EXPECT_EQ(h.record, nullptr);
    EXPECT_EQ(with_next.claim_nexts, 2);
    EXPECT_TRUE(plain.claimed.empty());
    // 0x20: nothing after it.
    ASSERT_EQ(fs_first(&h, "y1"), &h);
    EXPECT_EQ(fs_next(&h, nullptr, "y1"), nullptr);
    EXPECT_EQ(h.record, nullptr);
    EXPECT_EQ(plain.claimed, std::vector<std::string>{});
    // Neither: the file systems after it, in order.
    ASSERT_EQ(fs_first(&h, "z1"), &h);
    EXPECT_EQ(h.record, &plain.record);
    EXPECT_EQ(fs_next(&h, nullptr, "z1"), &h);
    EXPECT_EQ(h.record, &behind.record);
    EXPECT_EQ(fs_next(&h, nullptr, "z1"), nullptr);   // the disk claims no "z1"
    fs_release(&other);
}

TEST(FileSystemChain, StatIsDirectoryAndFindFirstReachTheDisk)
{
    temp_directory dir;
    dir.file("f.txt", "abc");
    fs_info info = {};
    EXPECT_EQ(fs_stat(dir.at("f.txt").c_str(), &info), 0);
    EXPECT_EQ(info.kind, 1u);
    EXPECT_EQ(info.size_low, 3u);
    EXPECT_EQ(fs_stat(dir.at("none").c_str(), &info), 20);
    EXPECT_EQ(fs_is_directory(dir.path.c_str()), 1);
    EXPECT_EQ(fs_is_directory(dir.at("f.txt").c_str()), 0);
    fs_search* s = nullptr;
    char found[260];
    fs_dir_entry e;
    EXPECT_EQ(fs_find_first_name(&s, dir.at("*.txt").c_str(), 0x01, found, &e), 0);
    EXPECT_STREQ(found, "f.txt");
    s->end(s);
    EXPECT_EQ(fs_find_first_name(&s, "a<b", 0x01, found, &e), 2);
}

namespace {

std::atomic<bool> inside{false};
std::atomic<bool> writer_waiting{false};
fs_record nesting;

fs_mount* nesting_claim(fs_mount* h, const char* d)
{
    if (strcmp(d, "nest") != 0)
        return nullptr;
    inside = true;
    while (!writer_waiting)
        std::this_thread::yield();
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    fs_mount inner = {};
    fs_first(&inner, "");   // the chain read again
    fs_release(&inner);
    h->record = &nesting;
    h->state = nullptr;
    return h;
}

void walk_while_a_writer_waits()
{
    exit_after_ms(5000);
    nesting = os_disk_record;
    nesting.flags = 0;
    nesting.claim = nesting_claim;
    fs_chain_node* node = fs_register(&nesting, 1);
    std::thread walker([] {
        fs_mount h = {};
        fs_first(&h, "nest");
    });
    while (!inside)
        std::this_thread::yield();
    fs_record other = os_disk_record;
    std::thread writer([&] {
        writer_waiting = true;
        fs_unregister(fs_register(&other, 5));
    });
    walker.join();
    writer.join();
    fs_unregister(node);
    _exit(0);
}

} // namespace

// A claim that walks the chain again while a writer waits for the chain:
// the nested read must not queue behind the writer.
TEST(FileSystemChain, ANestedWalkDoesNotWaitForAWaitingWriter)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(walk_while_a_writer_waits(), ::testing::ExitedWithCode(0), "");
}
