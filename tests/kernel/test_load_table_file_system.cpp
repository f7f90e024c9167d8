// The load-table file system: bare names answered by the loaded units
// that can describe or open themselves (a fake kind here), everything else
// passed on along the chain, and its unsupported slots.
#include <gtest/gtest.h>
#include <filesystem>
#include <string.h>
#include <string>
#include <vector>
#include "kernel/file_name_records.h"
#include "kernel/file_system_chain.h"
#include "kernel/load_table_file_system.h"
#include "loader/load_table.h"
#include "support/raise_captured.h"
#include "support/temp_directory.h"

namespace {

// A kind whose units stat as a 42-byte file and open as one static file;
// it records the operations it is asked.
struct fake_kind {
    // Static, so it outlives a single test and keeps growing; a test that compares it exactly has
    // to clear it first.
    static inline std::vector<uint32_t> ops;
    static inline uint32_t last_mode;
    static inline fs_open_file file = {};
    // Stat fills the info that `a` points to and returns 0. Open takes the mode in `a` and returns
    // the file's address as the integer result. Any other operation gets 20, the same status the
    // tests expect for a name no unit answers.
    static intptr_t specific(rt_thread_area*, ld_entry*, uint32_t op, uintptr_t a, uintptr_t)
    {
        ops.push_back(op);
        if (op == rt_ldtfs_op_stat) {
            auto* info = reinterpret_cast<fs_info*>(a);
            info->kind = fs_kind_disk;
            info->size_low = 42;
            return 0;
        }
        if (op == rt_ldtfs_op_open) {
            last_mode = uint32_t(a);
            return reinterpret_cast<intptr_t>(&file);
        }
        return 20;
    }
};

// The other slots stay zero, so the entry point set here is the only difference between this kind
// and plain_kind, whose units are in the table but cannot describe or open themselves.
ld_kind_ops kind_with_files()
{
    ld_kind_ops k = {};
    k.kind_specific = fake_kind::specific;
    return k;
}
const ld_kind_ops files_kind = kind_with_files();
const ld_kind_ops plain_kind = {};

// A unit of a program library: name, extension as qualifier, kind bit 0x40000.
struct unit {
    // The table is given the address of this member, so the entry must be removed before the
    // object goes. The name and extension are kept as pointers, so the caller's text has to live
    // as long as the unit; the tests pass literals.
    ld_entry e = {};
    unit(const char* name, const char* extension, const ld_kind_ops* ops)
    {
        e.name = name;
        e.length = uint32_t(strlen(name));
        e.qualifier = extension;
        e.flags = 0x40001;
        e.ops = ops;
        EXPECT_TRUE(ld_insert(nullptr, &e, ld_bucket_compute, nullptr));
    }
    // Uses the same bucket argument as the insert and runs at scope end, so a test's units don't
    // stay behind for later tests.
    ~unit() { ld_remove(nullptr, &e, ld_bucket_compute); }
};

// The parsed name is released before returning, whether or not the open succeeded; the caller gets
// only the file and the status.
fs_open_file* open_through_chain(const char* text, uint32_t mode, uint32_t* status)
{
    uint32_t error;
    rt_fname* name = rt_fname_parse(text, -1, &error, 0);
    fs_open_file* f = fs_open(name, mode, status);
    rt_fname_release(name);
    return f;
}

} // namespace

TEST(LoadTableFileSystem, ClaimsOnlyNamesWithoutADirectory)
{
    struct { const char* directory; bool claimed; } cases[] = {
        {"", true}, {nullptr, true}, {"d/", false}, {"$COBDIR", false}, {"C:", false},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.directory ? c.directory : "(null)");
        // The state starts out non-null, so finding null after the claim shows that the claim
        // cleared it.
        fs_mount h = {&rt_ldtfs_record, &h};
        EXPECT_EQ(rt_ldtfs_record.claim(&h, c.directory) != nullptr, c.claimed);
        if (c.claimed) {
            EXPECT_EQ(h.record, &rt_ldtfs_record);
            EXPECT_EQ(h.state, nullptr);
            EXPECT_EQ(rt_ldtfs_record.release(&h), 0);
            EXPECT_EQ(h.record, nullptr);
        }
    }
    EXPECT_EQ(rt_ldtfs_record.flags, 0x06u);
}

TEST(LoadTableFileSystem, AUnitThatDescribesAndOpensItselfIsAFile)
{
    fake_kind::ops.clear();
    unit member("MEMBER", "gnt", &files_kind);
    unit silent("SILENT", "gnt", &plain_kind);
    fs_mount h = {};
    ASSERT_EQ(fs_first(&h, ""), &h);
    ASSERT_EQ(h.record, &rt_ldtfs_record);

    fs_info info = {};
    EXPECT_EQ(h.record->stat(&h, "member.gnt", &info), 0);   // folded as the table folds names
    EXPECT_EQ(info.size_low, 42u);
    // In order: no such unit, no extension, the wrong extension, a unit whose kind has no entry
    // point, and an empty name.
    struct { const char* name; int status; } misses[] = {
        {"NOUNIT.gnt", 20}, {"MEMBER", 20}, {"MEMBER.cbl", 20}, {"SILENT.gnt", 20}, {"", 20},
    };
    for (auto& m : misses)
        EXPECT_EQ(h.record->stat(&h, m.name, &info), m.status) << m.name;

    // 99 is a marker: a changed value shows that open wrote a status, an unchanged one that it did
    // not.
    uint32_t status = 99;
    EXPECT_EQ(h.record->open(&h, "MEMBER.gnt", 0x3, &status), &fake_kind::file);
    EXPECT_EQ(fake_kind::last_mode, 0x3u);
    status = 99;
    EXPECT_EQ(h.record->open(&h, "SILENT.gnt", 0x1, &status), nullptr);
    EXPECT_EQ(status, 20u);
    // A name with a directory is another file system's: the status is left alone.
    status = 99;
    EXPECT_EQ(h.record->open(&h, "lib/MEMBER.gnt", 0x1, &status), nullptr);
    EXPECT_EQ(status, 99u);
    // 5 is the stat and 6 the open of MEMBER.gnt; none of the misses reached the kind. This has to
    // come before the chain calls below, which ask the kind again.
    EXPECT_EQ(fake_kind::ops, (std::vector<uint32_t>{5, 6}));
    fs_release(&h);

    // Through the chain, the load table comes before the disk.
    EXPECT_EQ(fs_stat("MEMBER.gnt", &info), 0);
    EXPECT_EQ(open_through_chain("MEMBER.gnt", 0x1, &status), &fake_kind::file);
    EXPECT_EQ(status, 0u);
}

TEST(LoadTableFileSystem, NamesNoUnitDescribesGoOnToTheDisk)
{
    temp_directory t;
    std::string path = t.file("plain.txt", "p");
    std::string here = std::filesystem::current_path();
    // A bare name carries no directory, so the disk can find the file only through the current
    // directory.
    std::filesystem::current_path(t.path);
    fs_info info = {};
    EXPECT_EQ(fs_stat("plain.txt", &info), 0);
    // The file holds the single byte "p".
    EXPECT_EQ(info.size_low, 1u);
    uint32_t status = 99;
    fs_open_file* f = open_through_chain("plain.txt", 0x1, &status);
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(status, 0u);
    EXPECT_NE(f->mount.record, &rt_ldtfs_record);
    // Closed through the record that opened it, because the load table's own close slot only
    // raises an error.
    f->mount.record->close(f);
    // The current directory belongs to the whole process, so it is put back for the tests that
    // follow.
    std::filesystem::current_path(here);

    fs_mount h = {};
    ASSERT_EQ(rt_ldtfs_record.claim(&h, ""), &h);
    uint32_t error;
    rt_fname* name = rt_fname_parse("plain.txt", -1, &error, rt_fname_is_split);
    fs_search* search = nullptr;
    char found[260];
    fs_dir_entry entry = {};
    // The load table offers no directory search: the result is 2 and no search object is handed
    // out, so there is none to close.
    EXPECT_EQ(rt_ldtfs_record.find_first(&h, &search, &name->head, 0, found, &entry), 2);
    EXPECT_EQ(search, nullptr);
    rt_fname_release(name);
}

TEST(LoadTableFileSystem, UnsupportedSlotsReportTheirSourceAndLine)
{
    using raise = void (*)();
    // Static because the lambdas capture nothing, which is what lets them convert to plain
    // function pointers.
    static fs_open_file file = {};
    raise slots[] = {
        [] { rt_ldtfs_record.close(&file); },
        [] { rt_ldtfs_record.read(&file, nullptr, 0); },
        [] { rt_ldtfs_record.write(&file, nullptr, 0); },
        [] { rt_ldtfs_record.seek(&file, 0, 0, nullptr, 0); },
        [] { rt_ldtfs_record.lock(&file, 0, 0, 0, 0, 0); },
        [] { rt_ldtfs_record.unlock(&file, 0, 0, 0, 0, 0, 0); },
        [] { rt_ldtfs_record.info(&file, nullptr); },
        [] { rt_ldtfs_record.truncate(&file, 0, 0); },
        [] { rt_ldtfs_record.flush(&file); },
        [] { rt_ldtfs_record.claim_next(nullptr, nullptr); },
    };
    for (size_t i = 0; i < sizeof slots / sizeof slots[0]; i++) {
        SCOPED_TRACE(i);
        std::string m = raise_captured(slots[i]);
        EXPECT_NE(m.find("200"), std::string::npos) << m;
        EXPECT_NE(m.find("(in rtldtfs, line 200)"), std::string::npos) << m;
    }
    // These two slots are null instead of raising, so callers must test them before calling.
    EXPECT_EQ(rt_ldtfs_record.get_flags, nullptr);
    EXPECT_EQ(rt_ldtfs_record.get_base, nullptr);
}

TEST(LoadTableFileSystem, TidyRemovesTheRecordAndStartUpRegistersItAgain)
{
    auto records = [] {
        const fs_record* r[8];
        uint32_t n = fs_chain_records(r, 8);
        return std::vector<const fs_record*>(r, r + n);
    };
    std::vector<const fs_record*> before = records();
    // The load table must be first, since the check after the tidy expects the old list minus its
    // first element.
    ASSERT_EQ(before.front(), &rt_ldtfs_record);
    rt_ldtfs_tidy();
    rt_ldtfs_tidy();   // harmless twice
    EXPECT_EQ(records(), std::vector<const fs_record*>(before.begin() + 1, before.end()));
    rt_ldtfs_start();
    // The same order as before, not just the same records: the load table is in front of the disk
    // again, as other tests rely on.
    EXPECT_EQ(records(), before);
}
