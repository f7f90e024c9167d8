// The database file bridge, with the recording fake module ("kqdbfh.so")
// in a directory the tests name as the run-time's, or with a directory
// that holds no module: the name operations, the file system's stat and
// search, the words the file-name routines reach it through, the single
// load and the trace events.
#include <gtest/gtest.h>
#include <dlfcn.h>
#include <string.h>
#include <unistd.h>
#include <atomic>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>
#include "cbl/byte_stream_files.h"
#include "iface/cobol_text.h"
#include "iface/database_bridge.h"
#include "iface/file_name_mapping.h"
#include "iface/file_names.h"
#include "iface/filename_settings.h"
#include "kernel/file_name_records.h"
#include "kernel/file_system_chain.h"
#include "loader/module_bind.h"
#include "os/disk_files.h"
#include "os/library_attach.h"
#include "os/module_loading.h"
#include "platform/file_times.h"
#include "probes/fake_dbfh.h"
#include "support/fake_tracer_session.h"
#include "support/temp_directory.h"
#include "tarnrun/dbfh_module.h"
#include "tarnrun/tarnrun.h"

namespace {

// An array and not a constant pointer, because the run-time's directory pointer is a plain char*.
// The text must end with a slash, as the module's file name is appended directly.
char fake_dir[] = TARNRUN_FAKE_DBFH_DIR;

// The bridge started afresh with the run-time's directory at `dir` (the
// fake's, or one without a module) for the test's length; the module is
// forgotten and freed at its end.
struct bridge_scope {
    char* saved = os_module_directory_ptr;
    // A handle of the tests' own keeps the fake loaded after the bridge frees its own, so the
    // counters can be read at any time and refer to the same copy the bridge uses.
    void* handle = dlopen((std::string(fake_dir) + "kqdbfh.so").c_str(), RTLD_NOW);
    fake_dbfh_state* fake =
        handle ? reinterpret_cast<fake_dbfh_state_fn>(dlsym(handle, "fake_dbfh_state"))() : nullptr;

    explicit bridge_scope(char* dir)
    {
        // The order matters: the bridge first lets go of whatever an earlier test loaded, then the
        // directory changes, and only then does it register again. Otherwise the next database
        // name could be answered from the old module.
        dbfh_unregister();
        ld_module_bind_tidy();
        os_module_directory_ptr = dir;
        // The fake can stay in memory between tests, so its counters, answers and result list are
        // reset by hand.
        if (fake) {
            *fake = fake_dbfh_state{};
            fake->list_parts = 1;
        }
        dbfh_register();
    }
    ~bridge_scope()
    {
        dbfh_unregister();
        ld_module_bind_tidy();
        // The directory is put back before registering, so that the bridge starts again with the
        // run-time's own one. The tests' handle is closed last, after the bridge has released its
        // use.
        os_module_directory_ptr = saved;
        dbfh_register();
        if (handle)
            dlclose(handle);
    }
    // Appends an entry to the fake's search result list.
    void entry(const std::string& text)
    {
        uint32_t n = uint32_t(text.size());
        memcpy(fake->list + fake->list_length, &n, 4);
        memcpy(fake->list + fake->list_length + 4, text.data(), n);
        fake->list_length += 4 + n;
    }
};

// The path gets the trailing slash that a module directory needs. The pointer handed out belongs
// to this object, so it must be declared before the bridge_scope that uses it and thus outlive it.
struct empty_module_dir {
    temp_directory dir;
    std::string path = dir.path + "/";
    char* c_str() { return path.data(); }
};

// The working directory belongs to the whole process. The old one is read before the constructor's
// body changes it and comes back when the object goes.
struct in_directory {
    std::filesystem::path saved = std::filesystem::current_path();
    explicit in_directory(const std::string& dir) { std::filesystem::current_path(dir); }
    ~in_directory() { std::filesystem::current_path(saved); }
};

// The bridge's stat of a name through a handle of its own.
int bridge_stat(const char* name, fs_info* info)
{
    // The mount is filled in by hand, so the call goes straight to the bridge and no other file
    // system in the chain gets to answer first.
    fs_mount handle = {&dbfh_record, nullptr};
    return dbfh_record.stat(&handle, name, info);
}

// Reads two neighbouring words, the low one first, so it relies on each time's high field
// following its low field. The widening comes before the shift, since shifting a 32-bit value by
// 32 is undefined.
uint64_t filetime_of(const uint32_t* words) { return words[0] | uint64_t(words[1]) << 32; }

} // namespace

TEST(DatabaseBridge, WithoutTheModuleDatabaseNamesFailAndOtherNamesAreNotTaken)
{
    empty_module_dir none;
    bridge_scope scope(none.c_str());
    EXPECT_FALSE(dbfh_available());
    EXPECT_FALSE(dbfh_facility_ready());
    struct row {
        const char* what;
        // Lambdas without captures convert to this pointer type, which lets operations with
        // different parameters share one table.
        uint32_t (*op)(const char*);
    };
    const row rows[] = {
        {"rename", [](const char* n) { return dbfh_rename(n, n, 0); }},
        {"rename in directory", [](const char* n) { return dbfh_rename(n, n, 1); }},
        {"make_dir", dbfh_make_dir},
        {"remove_dir", dbfh_remove_dir},
        {"delete", dbfh_delete},
        {"copy", [](const char* n) { return dbfh_copy(n, n, nullptr, 0); }},
        {"info", [](const char* n) {
             uint32_t r;
             return dbfh_info(n, nullptr, 0, &r);
         }},
    };
    for (const row& r : rows) {
        // Two kinds of failure are kept apart. A database name without a module is a definite
        // failure, while 1 means the name is not the bridge's and the caller should handle it in
        // the usual way.
        EXPECT_EQ(r.op("sql://x"), uint32_t(dbfh_status_failed)) << r.what;
        // "sql:/x" and plain names are no database names.
        for (const char* other : {"sql:/x", "sql:", "dir/file.dat", "SQL://x"})
            EXPECT_EQ(r.op(other), 1u) << r.what << " " << other;
    }
    EXPECT_EQ(dbfh_kind("sql://x"), 0u);
    EXPECT_EQ(dbfh_kind("x"), 0u);
    char buffer[3 * 260];
    // Splitting, composing and mapping answer 1 even for a database name when there is no module,
    // so the caller falls back to its ordinary handling of names.
    EXPECT_EQ(dbfh_split("sql://x/y", buffer, nullptr, nullptr, nullptr), 1);
    EXPECT_EQ(dbfh_name_compose("sql://x", "y", buffer, 64), 1);
    EXPECT_EQ(dbfh_name_map("sql://x", buffer, 64, nullptr), 1);
    fs_mount h = {};
    // A null claim leaves the name to the other file systems in the chain.
    EXPECT_EQ(dbfh_record.claim(&h, "sql://x/"), nullptr);
}

TEST(DatabaseBridge, TheModuleIsLoadedOnceOnTheFirstDatabaseNameTheSplitterMeets)
{
    bridge_scope scope(fake_dir);
    ASSERT_NE(scope.fake, nullptr);
    char buffer[3 * 260];
    char *d = nullptr, *b = nullptr, *e = nullptr;
    ASSERT_NE(filename_split("dir/t.dat", buffer, &d, &b, &e), nullptr);
    fh_map_record mapped = {};
    fh_map_filename("dir/t.dat", &mapped, 0, 0);
    // Both name routines have run by now, so plain names alone must not cost a module load.
    EXPECT_EQ(scope.fake->gets, 0u);   // no database name yet
    ASSERT_NE(filename_split("sql://h/d/t.dat", buffer, &d, &b, &e), nullptr);
    EXPECT_EQ(scope.fake->gets, 1u);
    EXPECT_EQ(scope.fake->inits, 1u);
    EXPECT_STREQ(d, "sql://h/d/");
    EXPECT_STREQ(b, "t");
    EXPECT_STREQ(e, "dat");
    // The parts lie one after the other in the buffer.
    EXPECT_EQ(b, d + strlen(d) + 1);
    EXPECT_EQ(e, b + strlen(b) + 1);
    ASSERT_NE(filename_split("sql://h/d/other", buffer, &d, &b, &e), nullptr);
    // The later names arrive by other routes, an operation and the file-system chain, and must
    // find the same loaded module: the counters stay at 1.
    EXPECT_EQ(dbfh_make_dir("sql://h/d/new/"), 0u);
    fs_info info = {};
    EXPECT_EQ(fs_stat("sql://h/d/t.dat", &info), 0);
    EXPECT_EQ(scope.fake->gets, 1u);
    EXPECT_EQ(scope.fake->inits, 1u);
}

// The module's start-up may reach the file-system chain with a database
// name: the bridge declines it then instead of loading again.
namespace {
// Both start as true, so finding them false also proves that the start-up callback ran. They live
// outside the test because a callback without captures can't reach its local variables.
bool claimed_inside_init = true, available_inside_init = true;
}
TEST(DatabaseBridge, ANameMetWhileTheModuleStartsIsDeclined)
{
    bridge_scope scope(fake_dir);
    scope.fake->on_init = [] {
        fs_mount h = {};
        claimed_inside_init = dbfh_record.claim(&h, "sql://h/d/") != nullptr;
        available_inside_init = dbfh_available();
    };
    // This call loads the module, and the callback above runs inside it. If the bridge did not
    // decline there, it would try to load the module it is already loading.
    EXPECT_TRUE(dbfh_available());
    EXPECT_FALSE(claimed_inside_init);
    EXPECT_FALSE(available_inside_init);
    EXPECT_EQ(scope.fake->gets, 1u);
    EXPECT_EQ(scope.fake->inits, 1u);
    fs_mount h = {};
    // The same name that was declined during start-up is accepted once it has finished, so the
    // refusal was not remembered.
    EXPECT_EQ(dbfh_record.claim(&h, "sql://h/d/"), &h);
    EXPECT_EQ(h.record, &dbfh_record);
}

TEST(DatabaseBridge, ThreadsThatMeetTheFirstNameTogetherLoadItOnce)
{
    bridge_scope scope(fake_dir);
    std::vector<std::thread> threads;
    std::atomic<int> present{0};
    for (int i = 0; i < 6; ++i)
        threads.emplace_back([&] {
            present += dbfh_available();
            os_module_loading_tidy();   // what a thread's detach frees
        });
    // Every thread is joined before the counters are read and before the scope frees the module
    // they use.
    for (std::thread& t : threads)
        t.join();
    // All six must see the module, also one that arrives while another is loading it. Such a
    // thread has to wait for the result, whereas the loading thread itself is declined, as the
    // test before shows.
    EXPECT_EQ(present.load(), 6);
    EXPECT_EQ(scope.fake->gets, 1u);
    EXPECT_EQ(scope.fake->inits, 1u);
}

TEST(DatabaseBridge, AnOpenOfADatabaseNameIsRefusedWithoutFailingTheRunUnit)
{
    bridge_scope scope(fake_dir);
    uint32_t error = 0;
    rt_fname* name = rt_fname_parse("sql://h/d/t.dat", -1, &error, 0);
    ASSERT_NE(name, nullptr);
    uint32_t status = 0;
    EXPECT_EQ(fs_open(name, fs_access_read, &status), nullptr);
    // The open comes back to the caller with a null handle and status 30, and the run unit goes
    // on.
    EXPECT_EQ(status, 30u);
    rt_fname_release(name);
}

TEST(DatabaseBridge, AModuleWhoseStartUpFailsIsNotUsed)
{
    bridge_scope scope(fake_dir);
    // Any answer but 0 from the start-up would do; here it is 4.
    scope.fake->init_answer = 4;
    EXPECT_FALSE(dbfh_available());
    EXPECT_EQ(scope.fake->inits, 1u);
    EXPECT_EQ(dbfh_delete("sql://h/d/t.dat"), uint32_t(dbfh_status_failed));
    EXPECT_FALSE(dbfh_available());
    EXPECT_EQ(scope.fake->inits, 1u);   // looked for once
    // No operation reached the module, so the failed delete was decided by the bridge alone.
    EXPECT_STREQ(scope.fake->last_op, "");
}

TEST(DatabaseBridge, StatResultsBecomeStatusesAndTimesAreTakenAsStored)
{
    bridge_scope scope(fake_dir);
    const struct {
        int module;
        int status;
    } rows[] = {{0, 0}, {1, 20}, {2, 12}, {3, 22}, {9, 30}, {-1, 30}};
    // Answers 1, 2 and 3 have statuses of their own. Others, negative ones included, fall back to
    // 30.
    for (auto r : rows) {
        scope.fake->stat_answer = r.module;
        fs_info info = {};
        EXPECT_EQ(bridge_stat("sql://h/d/t.dat", &info), r.status) << r.module;
    }
    // Found: the module's times are file times without a zone shift, whatever the zone.
    scope.fake->stat_answer = 0;
    const char* saved_tz = getenv("TZ");
    // The text is copied because changing the variable can invalidate the pointer getenv returned.
    // The pointer itself is later used only to tell whether the variable was set at all.
    std::string kept = saved_tz ? saved_tz : "";
    // A zone five hours from UTC, so a conversion that applied the local offset would miss the
    // expected times by 5 * 3600 seconds.
    setenv("TZ", "EST5", 1);
    tzset();
    fs_info info = {};
    ASSERT_EQ(bridge_stat("sql://h/d/t.dat", &info), 0);
    saved_tz ? setenv("TZ", kept.c_str(), 1) : unsetenv("TZ");
    tzset();
    EXPECT_EQ(info.kind, uint32_t(fs_kind_disk));
    EXPECT_EQ(info.size_low, 1234u);
    // The size is split into two words: 1 * 2^32 + 1234 = 4294968530 bytes, which would not fit in
    // the low word alone.
    EXPECT_EQ(info.size_high, 1u);
    EXPECT_EQ(filetime_of(&info.write_low), plat_filetime_from_unix(1709212455, 0));    // 2024-02-29 13:14:15
    EXPECT_EQ(filetime_of(&info.access_low), plat_filetime_from_unix(1704067199, 0));   // 2023-12-31 23:59:59
    EXPECT_EQ(filetime_of(&info.creation_low), uint64_t(plat_filetime_per_second));     // 1601-01-01 00:00:01
    // Through the chain: the disk declines the name and the bridge answers.
    info = {};
    EXPECT_EQ(fs_stat("sql://h/d/t.dat", &info), 0);
    EXPECT_EQ(info.size_low, 1234u);
}

TEST(DatabaseBridge, KindThousandIsADirectory)
{
    bridge_scope scope(fake_dir);
    const struct {
        uint32_t module_kind;
        uint32_t stat_kind;
        // Only exactly 1000 is a directory; its neighbour 999 still counts as a file. The two
        // bridge calls report the same answer in different codes, and both are checked.
        uint32_t kind;
    } rows[] = {{1000, fs_kind_directory, 0x4000}, {1, fs_kind_disk, 0x8000}, {999, fs_kind_disk, 0x8000}};
    for (auto r : rows) {
        scope.fake->stat_kind = r.module_kind;
        fs_info info = {};
        ASSERT_EQ(bridge_stat("sql://h/d/x", &info), 0);
        EXPECT_EQ(info.kind, r.stat_kind) << r.module_kind;
        EXPECT_EQ(dbfh_kind("sql://h/d/x"), r.kind) << r.module_kind;
    }
    scope.fake->stat_answer = 1;
    EXPECT_EQ(dbfh_kind("sql://h/d/x"), 0u);   // the module fails: neither
}

TEST(DatabaseBridge, SearchEntriesAreNamedByFolderOrBaseNameAndTheRawFlagKeepsThem)
{
    bridge_scope scope(fake_dir);
    // A folder is named by its "folder=" parameter, which ends at a semicolon or at the end of the
    // text: "abc" in the first entry, "f" in the last. A folder without one is named "/". The
    // entries without a slash at the end or a parameter are files, named by base name and
    // extension.
    const char* texts[] = {"sql://h/d/sub/?x=1;folder=abc;y=2", "sql://h/d/other/", "sql://h/d/t.dat",
                           "sql://h/d/noext", "sql://h/d/top/?folder=f"};
    for (const char* t : texts)
        scope.entry(t);
    // Five entries in three parts make the search ask the module for more while it is under way,
    // so entries must not be lost or repeated at the borders.
    scope.fake->list_parts = 3;   // the list comes in three parts
    struct expected {
        const char* name;
        uint32_t kind, attributes;
    };
    const expected cooked[] = {{"abc", fs_kind_directory, fs_attribute_directory},
                               {"/", fs_kind_directory, fs_attribute_directory},
                               {"t.dat", fs_kind_disk, fs_attribute_archive},
                               {"noext", fs_kind_disk, fs_attribute_archive},
                               {"f", fs_kind_directory, fs_attribute_directory}};
    // The same list is read twice, first with the names worked out and then with the full texts
    // kept. Kind and attributes must be the same in both.
    for (uint32_t attributes : {uint32_t(fs_find_files | fs_find_directories), uint32_t(fs_find_full_paths)}) {
        bool raw = attributes & fs_find_full_paths;
        std::vector<std::string> names;
        fs_search* search = nullptr;
        char found[260];
        fs_dir_entry entry = {};
        int answer = fs_find_first_name(&search, "sql://h/d/*", attributes, found, &entry);
        size_t i = 0;
        // The bound keeps a search that never ends from reading past the five expected rows. The
        // checks after the loop then require exactly five entries followed by the answer 1.
        while (answer == 0 && i < 5) {
            EXPECT_STREQ(found, raw ? texts[i] : cooked[i].name) << i;
            EXPECT_EQ(entry.kind, cooked[i].kind) << i;
            EXPECT_EQ(entry.attributes, cooked[i].attributes) << i;
            EXPECT_EQ(entry.size_low, 1234u);
            ++i;
            answer = search->find_next(search, found, &entry);
        }
        EXPECT_EQ(i, 5u);
        EXPECT_EQ(answer, 1);
        EXPECT_EQ(search->end(search), 0);
        // The caller's flags and the search pattern reach the module unchanged.
        EXPECT_EQ(scope.fake->last_flags, attributes);
        EXPECT_STREQ(scope.fake->last_names[0], "sql://h/d/*");
    }
    EXPECT_EQ(scope.fake->searches_open, 2u);
    EXPECT_EQ(scope.fake->searches_ended, 2u);
}

TEST(DatabaseBridge, EmptyOrMalformedResultListsEndTheSearch)
{
    bridge_scope scope(fake_dir);
    fs_search* search = nullptr;
    char found[260];
    fs_dir_entry entry;
    EXPECT_EQ(fs_find_first_name(&search, "sql://h/d/*", 3, found, &entry), 1);
    // The caller gets no search to end when the first call finds nothing, so the bridge must end
    // the module's search itself.
    EXPECT_EQ(scope.fake->searches_ended, 1u);   // the module's search is closed
    // A length that runs past the list is refused, never read beyond.
    uint32_t n = 400;
    memcpy(scope.fake->list, &n, 4);
    memcpy(scope.fake->list + 4, "sql://h/d/t", 11);
    // The list holds 4 + 11 = 15 bytes, but the entry claims 400. The answer is 2, distinct from
    // the 1 of an empty list, and the module's search is closed here too.
    scope.fake->list_length = 15;
    EXPECT_EQ(fs_find_first_name(&search, "sql://h/d/*", 3, found, &entry), 2);
    EXPECT_EQ(scope.fake->searches_ended, 2u);
}

TEST(DatabaseBridge, RenameInOneDirectoryPassesTheNewBaseName)
{
    bridge_scope scope(fake_dir);
    const struct {
        const char *from, *to;
        int same;
        uint32_t status;
        const char* module_to;   // null: the module is not asked
        uint32_t flags;
    } rows[] = {
        {"sql://h/d/a.dat", "sql://h/d/b.idx", 1, 0, "b.idx", tarnrun_dbfh_rename_in_directory},
        {"sql://h/d/a.dat", "sql://h/d/plain", 1, 0, "plain", tarnrun_dbfh_rename_in_directory},
        {"sql://h/d/a.dat", "sql://h/e/b.idx", 1, dbfh_status_failed, nullptr, 0},
        {"sql://h/d/a.dat", "d/b.idx", 1, dbfh_status_failed, nullptr, 0},
        {"sql://h/d/a.dat", "sql://h/e/b.idx", 0, 0, "sql://h/e/b.idx", 0},
        {"sql://h/d/a.dat", "d/b.idx", 0, 0, "d/b.idx", 0},
    };
    for (auto r : rows) {
        // Cleared for each row, so an empty text afterwards means the module was not asked for
        // this one.
        scope.fake->last_op[0] = 0;
        EXPECT_EQ(dbfh_rename(r.from, r.to, r.same), r.status) << r.to << " " << r.same;
        if (!r.module_to) {
            EXPECT_STREQ(scope.fake->last_op, "") << r.to;
            continue;
        }
        EXPECT_STREQ(scope.fake->last_op, "rename");
        EXPECT_STREQ(scope.fake->last_names[0], r.from);
        EXPECT_STREQ(scope.fake->last_names[1], r.module_to);
        EXPECT_EQ(scope.fake->last_flags, r.flags);
    }
    // The module's own status comes back.
    scope.fake->op_answer = 0x3905;
    EXPECT_EQ(dbfh_rename("sql://h/d/a", "sql://h/d/b", 1), 0x3905u);
}

TEST(DatabaseBridge, TheOtherNameOperationsReachTheModule)
{
    bridge_scope scope(fake_dir);
    scope.fake->op_answer = 7;
    uint32_t result = 0;
    EXPECT_EQ(dbfh_make_dir("sql://h/n/"), 7u);
    EXPECT_STREQ(scope.fake->last_op, "make_dir");
    EXPECT_EQ(dbfh_remove_dir("sql://h/n/"), 7u);
    EXPECT_STREQ(scope.fake->last_op, "remove_dir");
    EXPECT_EQ(dbfh_delete("sql://h/n/t"), 7u);
    EXPECT_STREQ(scope.fake->last_op, "remove");
    // A database name on either side is enough: the source here is a plain local file, and the
    // copy still goes to the module.
    EXPECT_EQ(dbfh_copy("local.dat", "sql://h/n/t", nullptr, 12), 7u);
    EXPECT_STREQ(scope.fake->last_op, "copy");
    EXPECT_STREQ(scope.fake->last_names[0], "local.dat");
    EXPECT_EQ(scope.fake->last_flags, 12u);
    EXPECT_EQ(dbfh_info("sql://h/n/t", nullptr, 5, &result), 7u);
    EXPECT_EQ(result, 77u);
}

TEST(DatabaseBridge, TheFileRoutinesReachTheModuleAndTouchNoFile)
{
    bridge_scope scope(fake_dir);
    temp_directory dir;
    // Declared after the temporary directory and therefore undone first, so the process has left
    // that directory before it is removed.
    in_directory keep(dir.path);
    // "sql://x/y" is also a relative path of the file system: sql:/x/y.
    std::filesystem::create_directories("sql:/x");
    dir.file("sql:/x/y", "row data");
    EXPECT_EQ(CBL_DELETE_FILE("sql://x/y"), 0);
    EXPECT_STREQ(scope.fake->last_op, "remove");
    EXPECT_STREQ(scope.fake->last_names[0], "sql://x/y");
    // The file of the same spelling still has its content, so the delete went to the module and
    // not to the disk as well.
    EXPECT_EQ(dir.read("sql:/x/y"), "row data");
    // The disk declines the name although such a directory exists here.
    fs_mount h = {};
    EXPECT_EQ(os_disk_record.claim(&h, "sql://x/"), nullptr);
    EXPECT_NE(os_disk_record.claim(&h, "sql:/x/"), nullptr);
    // The second claim succeeded and holds the mount, so it has to be released.
    os_disk_record.release(&h);
}

TEST(DatabaseBridge, NamesAreMappedAndComposedByTheModule)
{
    bridge_scope scope(fake_dir);
    char target[64];
    EXPECT_EQ(dbfh_name_compose("sql://h/d", "t.dat", target, sizeof target), 0);
    EXPECT_STREQ(target, "sql://h/d/t.dat");
    // A slash is added only when the directory does not already end in one, so both spellings give
    // the same name.
    EXPECT_EQ(dbfh_name_compose("sql://h/d/", "t.dat", target, sizeof target), 0);
    EXPECT_STREQ(target, "sql://h/d/t.dat");
    // The result needs 15 characters and a terminator, 16 bytes, and only 10 are offered.
    EXPECT_EQ(dbfh_name_compose("sql://h/d", "t.dat", target, 10), 1);   // does not fit
    EXPECT_EQ(dbfh_name_compose("h/d", "t.dat", target, sizeof target), 1);
    // The directory text rewritten in place.
    char directory[] = "sql://h\\d   ";
    // The length leaves out the terminator and counts the three trailing spaces. These are dropped
    // and the backslash is turned, all within the caller's own array.
    EXPECT_EQ(kQ_directory_to_internal(int(sizeof directory - 1), directory), 0);
    EXPECT_STREQ(directory, "sql://h/d");
    // A search list walked element by element.
    const char* list = "sql://a\\b;sql://c";
    const char* cursor = list;
    // The cursor and the state word carry the walk from one call to the next, so both belong to a
    // single list and the state starts at 0.
    uint32_t state = 0;
    path_list_next(&cursor, target, sizeof target, &state);
    EXPECT_STREQ(target, "sql://a/b");
    EXPECT_EQ(state & path_list_nothing_follows, 0u);
    path_list_next(&cursor, target, sizeof target, &state);
    EXPECT_STREQ(target, "sql://c");
    EXPECT_NE(state & path_list_nothing_follows, 0u);
    // One mapping for the directory text and one for each of the two list elements. Composing
    // names does not count as mapping.
    EXPECT_EQ(scope.fake->maps, 3u);
}

TEST(DatabaseBridge, ForwardedOperationsAreTracedUnderFsys)
{
    // The tracer module is found in the run-time's own directory, before
    // the bridge's scope names the fake's.
    fake_tracer_session session;
    session.start(1, "FSYS");
    bridge_scope scope(fake_dir);
    scope.entry("sql://h/d/t.dat");
    // The module is loaded before the event counter is cleared, so events caused by loading don't
    // get into the expected text.
    ASSERT_TRUE(dbfh_available());
    session.fake->emitted = 0;
    fs_info info = {};
    ASSERT_EQ(bridge_stat("sql://h/d/t.dat", &info), 0);
    fs_search* search = nullptr;
    char found[260];
    fs_dir_entry entry;
    ASSERT_EQ(fs_find_first_name(&search, "sql://h/d/*", 3, found, &entry), 0);
    EXPECT_EQ(search->find_next(search, found, &entry), 1);
    EXPECT_EQ(search->end(search), 0);
    std::string out;
    // The second bound keeps the loop inside the events it may read, even if more were emitted.
    for (uint32_t n = 0; n < session.fake->emitted && n < 64; ++n) {
        const fake_event& e = session.fake->events[n];
        if (e.event != 0x34 && e.event != 0x35)
            continue;
        uint32_t sub;
        // The first item holds the number of the operation as raw bytes, so it is copied out and
        // not read through a cast pointer.
        memcpy(&sub, e.items[0].bytes, 4);
        out += (out.empty() ? "" : " ") + std::string(e.event == 0x34 ? "34/" : "35/") + std::to_string(sub);
        for (uint32_t i = 1; i < e.count; ++i)
            out += e.items[i].type == tarnrun_item_text ? std::string(" '") + e.items[i].text + "'"
                                                        : " =" + std::to_string(e.items[i].word);
    }
    // Each operation leaves a pair: 34 with its name on the way in and 35 with its result on the
    // way out. The numbers are 19 for stat, 21 for the first search step, 22 for the next and 23
    // for the end. The =1 under 22 is the normal end of a list with one entry.
    EXPECT_EQ(out, "34/19 'sql://h/d/t.dat' 35/19 =0 34/21 'sql://h/d/*' 35/21 =0 "
                   "34/22 'sql://h/d/*' 35/22 =1 34/23 'sql://h/d/*' 35/23 =0");
}

TEST(DatabaseBridge, ASearchListOfDatabaseNamesTakesTheFirstElementTheModuleHas)
{
    bridge_scope scope(fake_dir);
    ASSERT_EQ(cobputenv("DBFH_LIST=sql://h/a;sql://h/b"), 0);
    // Makes the module report names with this text as absent, which rules out the first element of
    // the list.
    strcpy(scope.fake->missing, "/a/");
    char out[260];
    uint8_t kind = 0, index = 0;
    EXPECT_EQ(byte_stream_lookup(nullptr, "$DBFH_LIST/t.dat", bs_lookup_existing, out, sizeof out, &kind, &index),
              0u);
    EXPECT_STREQ(out, "sql://h/b/t.dat");
    // The index tells which element was used: 2 stands for the first and 3 for the second.
    EXPECT_EQ(index, 3);
    // Neither has it: the first element is used.
    strcpy(scope.fake->missing, "sql://");
    EXPECT_EQ(byte_stream_lookup(nullptr, "$DBFH_LIST/t.dat", bs_lookup_existing, out, sizeof out, &kind, &index),
              0u);
    EXPECT_STREQ(out, "sql://h/a/t.dat");
    EXPECT_EQ(index, 2);
    cobputenv("DBFH_LIST=");
}
