// The file and directory routines: delete refused while the file is held,
// copy through a temporary beside the target, rename that never replaces,
// file details, directories and the current directory, the file system's
// space, the database facility's branches and the last-error map.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>
#include <filesystem>
#include <string>
#include <vector>
#include "cbl/directory_routines.h"
#include "iface/file_handler_errors.h"
#include "iface/filename_settings.h"
#include "kernel/thread_data.h"
#include "os/file_system_info.h"
#include "platform/file_services.h"
#include "support/device_console.h"
#include "support/fake_file_systems.h"
#include "cbl/file_test_support.h"
#include "support/temp_directory.h"
#include "iface/environment.h"
#include "platform/environment.h"
#include "tarnrun/tarnrun.h"

namespace {

namespace fs = std::filesystem;

// The routines answer 0 or 0x39 in the high byte with a code in the low one, so not_found is
// 0x3900 + 13. Two statuses the tests meet, 0x3909 and the small numbers of the current-directory
// calls, are written out where they occur.
enum : int {
    ok = 0,
    not_found = 0x390D,
    is_directory = 0x3915,
    in_use = 0x391D,
    exists = 0x3924,
    sharing = 0x3941,
    too_long = 0x39BC,
};

// Another holder of the file: an open of its own, with its share mode.
struct holder {
    int fd = -1;
    // A failed open leaves fd at -1, so a test must check fd before relying on the file being
    // held; the destructor then closes nothing.
    holder(const std::string& path, uint32_t flags) { plat_files.open(path.c_str(), flags, &fd); }
    ~holder()
    {
        if (fd >= 0)
            plat_files.close(fd);
    }
};

// Runs the body with the current directory changed, and changes it back.
struct in_directory {
    // Where a test also has a temp_directory, this object is declared after it and so is destroyed
    // first, which moves the process out of the directory before that goes away.
    std::string saved;
    explicit in_directory(const std::string& path)
    {
        saved = fs::current_path();
        fs::current_path(path);
    }
    ~in_directory() { fs::current_path(saved); }
};

// Reads n bytes, high byte first: 0x01, 0x2C gives 1 * 256 + 44 = 300. The result has 32 bits, so
// n may be at most 4.
uint32_t big_endian(const uint8_t* p, int n)
{
    uint32_t v = 0;
    for (int i = 0; i < n; i++)
        v = v << 8 | p[i];
    return v;
}

} // namespace

TEST(DeleteFile, IsRefusedWhileAnotherOpenDeniesAccessAndWorksOnceItGoes)
{
    struct row {
        const char* what;
        uint32_t holder_flags;
        int expected;
    } rows[] = {
        {"deny write", plat_open_read | plat_open_deny_write, in_use},
        {"deny read", plat_open_read | plat_open_deny_read, in_use},
        {"deny both", plat_open_read | plat_open_deny_read | plat_open_deny_write, in_use},
        {"a reader that denies nothing still blocks an exclusive open", plat_open_read, in_use},
    };
    temp_directory dir;
    for (const row& r : rows) {
        SCOPED_TRACE(r.what);
        // Made anew for each row, since the delete at the end of the previous row removed it.
        std::string path = dir.file("held.dat", "kept");
        {
            // The inner scope is the length of the hold. Inside it the delete must be refused with
            // the contents untouched; once the holder has closed its descriptor, the same call
            // succeeds.
            holder h(path, r.holder_flags);
            ASSERT_GE(h.fd, 0);
            EXPECT_EQ(CBL_DELETE_FILE(path.c_str()), r.expected);
            EXPECT_EQ(dir.read("held.dat"), "kept");
        }
        EXPECT_EQ(CBL_DELETE_FILE(path.c_str()), ok);
        EXPECT_FALSE(fs::exists(path));
    }
}

TEST(DeleteFile, MissingNamesAndDirectoriesGiveTheirStatuses)
{
    temp_directory dir;
    EXPECT_EQ(CBL_DELETE_FILE(dir.at("absent").c_str()), not_found);
    // The same value as not_found: a delete does not tell a missing parent from a missing file,
    // whereas CBL_CREATE_DIR answers 0x3909 for a missing parent.
    EXPECT_EQ(CBL_DELETE_FILE(dir.at("no/such/dir/x").c_str()), 0x3900 | 13);
    // A COBOL text: the name ends at the first space.
    std::string path = dir.file("spaced.dat", "x");
    std::string text = path + "   trailing";
    EXPECT_EQ(CBL_DELETE_FILE(text.c_str()), ok);
    EXPECT_FALSE(fs::exists(path));
    fs::create_directory(dir.at("sub"));
    // Just the refusal and the surviving directory are checked; the exact status is left open.
    EXPECT_NE(CBL_DELETE_FILE(dir.at("sub").c_str()), ok);
    EXPECT_TRUE(fs::is_directory(dir.at("sub")));
}

TEST(CopyFile, CopiesBytesAndPermissionsAndReplacesATargetOnlyWhenWhole)
{
    temp_directory dir;
    // 70,003 bytes, more than 64 KB, with a distinct ending, so a copy that stops early or loses
    // its last part differs from the source.
    std::string source = dir.file("a.dat", std::string(70000, 'q') + "end");
    chmod(source.c_str(), 0640);
    ASSERT_EQ(CBL_COPY_FILE(source.c_str(), dir.at("b.dat").c_str()), ok);
    EXPECT_EQ(dir.read("b.dat"), dir.read("a.dat"));
    struct stat st;
    ASSERT_EQ(stat(dir.at("b.dat").c_str(), &st), 0);
    // The mask keeps the permission bits and drops the file type that st_mode also carries.
    EXPECT_EQ(st.st_mode & 07777, 0640u);

    // An existing target is replaced.
    std::string old_target = dir.file("c.dat", "old contents");
    ASSERT_EQ(CBL_COPY_FILE(source.c_str(), old_target.c_str()), ok);
    EXPECT_EQ(dir.read("c.dat"), dir.read("a.dat"));

    // A copy that fails leaves the old target, and no temporary, behind.
    dir.file("d.dat", "keep me");
    fs::create_directory(dir.at("a directory"));
    // The source is a directory, which cannot be copied. Its name contains a space, so it is
    // passed in quotes; unquoted, it would end at that space and the call would fail for another
    // reason.
    EXPECT_NE(CBL_COPY_FILE(("\"" + dir.at("a directory") + "\"").c_str(), dir.at("d.dat").c_str()), ok);
    EXPECT_EQ(dir.read("d.dat"), "keep me");
    size_t entries = 0;
    for (auto& e : fs::directory_iterator(dir.path)) {
        (void)e;
        entries++;
    }
    // A sixth entry would be a temporary left behind by the failed copy.
    EXPECT_EQ(entries, 5u);   // a, b, c, d and the directory

    EXPECT_EQ(CBL_COPY_FILE(dir.at("absent").c_str(), dir.at("e.dat").c_str()), not_found);
    EXPECT_FALSE(fs::exists(dir.at("e.dat")));
}

TEST(CopyFile, OntoItselfIsRefusedAndTheDataStays)
{
    temp_directory dir;
    std::string path = dir.file("self.dat", "the data");
    // A hard link is the same file under an unrelated name, so comparing the two path texts would
    // not reveal it. The third target, with /./ in it, is the same path spelled differently. All
    // three must be refused before anything is written.
    fs::create_hard_link(path, dir.at("alias.dat"));
    for (const std::string& target : {path, dir.at("alias.dat"), dir.path + "/./self.dat"}) {
        SCOPED_TRACE(target);
        EXPECT_EQ(CBL_COPY_FILE(path.c_str(), target.c_str()), sharing);
        EXPECT_EQ(dir.read("self.dat"), "the data");
    }
}

TEST(RenameFile, MovesAFileOrDirectoryAndNeverReplaces)
{
    temp_directory dir;
    std::string a = dir.file("a.dat", "first");
    ASSERT_EQ(CBL_RENAME_FILE(a.c_str(), dir.at("b.dat").c_str()), ok);
    EXPECT_FALSE(fs::exists(a));
    EXPECT_EQ(dir.read("b.dat"), "first");

    dir.file("c.dat", "second");
    EXPECT_EQ(CBL_RENAME_FILE(dir.at("b.dat").c_str(), dir.at("c.dat").c_str()), exists);
    EXPECT_EQ(dir.read("b.dat"), "first");
    EXPECT_EQ(dir.read("c.dat"), "second");

    fs::create_directory(dir.at("d1"));
    fs::create_directory(dir.at("d2"));
    // Both directories are empty, a case in which a plain POSIX rename would silently replace d2.
    // The routine must refuse it just as it refuses an existing file.
    EXPECT_EQ(CBL_RENAME_FILE(dir.at("d1").c_str(), dir.at("d2").c_str()), exists);
    EXPECT_EQ(CBL_RENAME_FILE(dir.at("d1").c_str(), dir.at("d3").c_str()), ok);
    EXPECT_TRUE(fs::is_directory(dir.at("d3")));

    EXPECT_EQ(CBL_RENAME_FILE(dir.at("absent").c_str(), dir.at("x").c_str()), not_found);
}

TEST(GetFileInfo, DetailsOfA300ByteFileFieldByField)
{
    temp_directory dir;
    std::string path = dir.file("f.dat", std::string(300, 'x'));
    ASSERT_EQ(file_test::file_times_set(path, file_test::local_time(2024, 3, 15, 13, 45, 30)), 0);

    // The 16 bytes hold the size in the first eight, then day, month, a two-byte year, hour,
    // minute, second and a zero. The 0xEE filler shows that the zeros among them were really
    // written.
    uint8_t d[16];
    memset(d, 0xEE, sizeof d);
    ASSERT_EQ(CBL_GET_FILE_INFO(0, path.c_str(), d), ok);
    EXPECT_EQ(big_endian(d, 4), 0u);
    EXPECT_EQ(big_endian(d + 4, 4), 300u);
    EXPECT_EQ(d[8], 15);
    EXPECT_EQ(d[9], 3);
    EXPECT_EQ(big_endian(d + 10, 2), 2024u);
    EXPECT_EQ(d[12], 13);
    EXPECT_EQ(d[13], 45);
    EXPECT_EQ(d[14], 30);
    EXPECT_EQ(d[15], 0);

    // Flag bit 1: size 0, time as before; flag bit 0 takes the name as given.
    memset(d, 0xEE, sizeof d);
    ASSERT_EQ(CBL_GET_FILE_INFO(3, path.c_str(), d), ok);
    // Both halves of the size are joined with OR, so one comparison proves that all eight bytes
    // are zero. The day is still 15, so the time was filled in although the size was not.
    EXPECT_EQ(big_endian(d, 4) | big_endian(d + 4, 4), 0u);
    EXPECT_EQ(d[8], 15);

    memset(d, 0xEE, sizeof d);
    // The existence check takes no flags, yet fills the same block, size included.
    ASSERT_EQ(CBL_CHECK_FILE_EXIST(path.c_str(), d), ok);
    EXPECT_EQ(big_endian(d + 4, 4), 300u);
}

TEST(GetFileInfo, DirectoriesMissingFilesAndDevices)
{
    temp_directory dir;
    uint8_t d[16];
    EXPECT_EQ(CBL_GET_FILE_INFO(0, dir.path.c_str(), d), is_directory);
    // Flag bit 1, which leaves out the size, does not change the answer for a directory.
    EXPECT_EQ(CBL_GET_FILE_INFO(2, dir.path.c_str(), d), is_directory);
    EXPECT_EQ(CBL_GET_FILE_INFO(0, dir.at("absent").c_str(), d), not_found);
    EXPECT_EQ(CBL_CHECK_FILE_EXIST(dir.at("absent").c_str(), d), not_found);
}

TEST(Directories, CreateChangeDeleteAndTheirFailures)
{
    temp_directory dir;
    std::string sub = dir.at("made");
    EXPECT_EQ(CBL_CREATE_DIR(sub.c_str()), ok);
    EXPECT_TRUE(fs::is_directory(sub));
    EXPECT_EQ(CBL_CREATE_DIR(sub.c_str()), exists);
    EXPECT_EQ(CBL_CREATE_DIR(dir.at("no/such/parent").c_str()), 0x3909);   // path not found
    dir.file("made/inside", "x");
    EXPECT_NE(CBL_DELETE_DIR(sub.c_str()), ok);   // not empty
    // The failed delete must have left the directory in place, and emptying it is what allows the
    // later delete to succeed.
    fs::remove(dir.at("made/inside"));
    {
        // CBL_CHANGE_DIR moves the whole process. This object brings it back at the end of the
        // scope, before the directory it stood in is deleted.
        in_directory keep(dir.path);
        EXPECT_EQ(CBL_CHANGE_DIR("made"), ok);
        EXPECT_EQ(fs::current_path(), fs::path(sub));
        // Looked up from inside "made" by now, since the change before it took effect.
        EXPECT_EQ(CBL_CHANGE_DIR("absent"), not_found);
    }
    EXPECT_EQ(CBL_DELETE_DIR(sub.c_str()), ok);
    EXPECT_FALSE(fs::exists(sub));
    EXPECT_EQ(CBL_DELETE_DIR(sub.c_str()), not_found);
}

TEST(CurrentDirectory, FitsExactlyOrGives128AndNeverWritesPastTheField)
{
    temp_directory dir;
    in_directory keep(dir.path);
    std::string current = fs::current_path();
    uint32_t n = uint32_t(current.size());
    // n is the exact length of the current directory. A field of n is enough, with no room needed
    // for a terminator, and a longer one is padded with spaces. One byte less gives 128, and flags
    // of 1 give 129 even though that field is large enough.
    struct row {
        uint32_t flags, length;
        int expected;
        std::string field;
    } rows[] = {
        {0, n, 0, current},
        {0, n + 4, 0, current + "    "},
        {0, n - 1, 128, ""},
        {1, n + 4, 129, ""},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.length);
        // Eight bytes more than the routine is told about; they must still be '#' afterwards,
        // whether the call succeeded or not.
        std::vector<char> buffer(r.length + 8, '#');
        EXPECT_EQ(CBL_GET_CURRENT_DIR(r.flags, r.length, buffer.data()), r.expected);
        if (r.expected == 0) {
            EXPECT_EQ(std::string(buffer.data(), r.length), r.field);
        }
        for (uint32_t i = r.length; i < r.length + 8; i++)
            EXPECT_EQ(buffer[i], '#') << "guard byte " << i;
    }
}

TEST(CurrentDirectory, ReadDirPadsTheFieldAndRefusesOneThatIsTooShort)
{
    temp_directory dir;
    in_directory keep(dir.path);
    std::string current = fs::current_path();
    char field[300];
    memset(field, '#', sizeof field);
    // The length travels in one byte, so the test needs a current directory of at most 250
    // characters; a longer one would wrap around here.
    uint8_t length = uint8_t(current.size() + 5);
    ASSERT_EQ(CBL_READ_DIR(field, &length), ok);
    EXPECT_EQ(std::string(field, length), current + "     ");
    EXPECT_EQ(field[length], '#');
    // The exact length is refused here, although CBL_GET_CURRENT_DIR accepts a field of exactly
    // that size.
    length = uint8_t(current.size());
    EXPECT_EQ(CBL_READ_DIR(field, &length), too_long);

    // A drive prefix is dropped only when a letter, a colon and a separator stand together.
    // "C:WORK" lacks the separator, "1:\WORK" starts with a digit and "C:" has nothing after it,
    // so these three come back whole.
    struct drop {
        const char* directory;
        const char* returned;
    } drops[] = {
        {"C:\\WORK", "WORK"}, {"c:/work/x", "work/x"}, {"/tmp/work", "/tmp/work"},
        {"C:WORK", "C:WORK"}, {"1:\\WORK", "1:\\WORK"}, {"C:", "C:"},
    };
    for (const drop& d : drops)
        EXPECT_STREQ(cbl_read_dir_text(d.directory), d.returned) << d.directory;
}

TEST(FileSystemInfo, ChecksTheBlockAndReportsTheTestDirectory)
{
    temp_directory dir;
    // The length has to be exactly 36: 35 and 40 are both refused with 2, and so is a non-zero
    // value in the first field.
    struct row {
        uint32_t function, first, second;
        int expected;
    } rows[] = {
        {0, 0, 36, 0},
        {0, 0, 35, 2},
        {0, 0, 40, 2},
        {0, 1, 36, 2},
    };
    for (const row& r : rows) {
        os_fs_info_block b = {};
        b.must_be_zero = r.first;
        b.length = r.second;
        EXPECT_EQ(CBL_GET_FILE_SYSTEM_INFO(r.function, dir.path.c_str(), &b), r.expected) << r.second;
        // The figures mean something only after a call that succeeded.
        if (r.expected != 0)
            continue;
        // Each amount comes as two 32-bit halves. The exact values depend on the machine, so just
        // their order is checked: total, then free, then what the caller may use.
        uint64_t free = uint64_t(b.free_high) << 32 | b.free_low;
        uint64_t total = uint64_t(b.total_high) << 32 | b.total_low;
        uint64_t caller = uint64_t(b.caller_high) << 32 | b.caller_low;
        EXPECT_GT(total, 0u);
        EXPECT_GE(total, free);
        EXPECT_GE(free, caller);
        EXPECT_EQ(b.drive_class, 15u);
    }
    os_fs_info_block b = {};
    b.length = 36;
    EXPECT_EQ(CBL_GET_FILE_SYSTEM_INFO(0, nullptr, &b), 2);
    EXPECT_EQ(CBL_GET_FILE_SYSTEM_INFO(0, dir.path.c_str(), nullptr), 2);
    // A path that does not exist gives 1, which keeps it apart from the 2 for bad arguments.
    EXPECT_EQ(CBL_GET_FILE_SYSTEM_INFO(0, dir.at("absent").c_str(), &b), 1);
}

TEST(FileError, MapsEveryKindOfStatusIntoBothLastErrorWords)
{
    // Under key 2, '3' gives 73, '2' gives 81 and the others tried give 200. Under key 3, 35 gives
    // 13, 37 keeps its number, 38 and 39 gain 100, and the rest tried give 144. Under key 4 the
    // two digits gain 100, so 46 becomes 146. Under key 9 the second byte is a binary number and
    // is taken as it is, so the row's 13 is not a digit character.
    struct row {
        uint8_t key1, key2;
        uint32_t last_error;
    } rows[] = {
        {'2', '3', 73}, {'2', '2', 81}, {'2', '1', 200}, {'2', '4', 200}, {'3', '0', 144}, {'3', '4', 144},
        {'3', '5', 13}, {'3', '7', 37}, {'3', '8', 138}, {'3', '9', 139}, {'4', '1', 141}, {'4', '6', 146},
        {'9', 65, 65},  {'9', 13, 13},  {'9', 0, 0},     {'9', 255, 255},
    };
    rt_thread_area* area = rt_thread_area_current();
    for (const row& r : rows) {
        // Neither word may start at a value a row expects; with 0 here, the row {'9', 0} would
        // pass even if nothing were written.
        area->fh_last_error = area->fh_last_error_kept = 0xDEAD;
        const uint8_t status[2] = {r.key1, r.key2};
        CBL_FILE_ERROR(status);
        EXPECT_EQ(area->fh_last_error, r.last_error) << r.key1 << int(r.key2);
        EXPECT_EQ(area->fh_last_error_kept, r.last_error) << r.key1 << int(r.key2);
    }
    // Any other first key leaves the code as it was.
    for (const char* s : {"00", "10", "02", "5x"}) {
        area->fh_last_error = area->fh_last_error_kept = 77;
        CBL_FILE_ERROR(reinterpret_cast<const uint8_t*>(s));
        EXPECT_EQ(area->fh_last_error, 77u) << s;
        EXPECT_EQ(area->fh_last_error_kept, 77u) << s;
    }
    kQ_fh_set_lasterror(9);
    EXPECT_EQ(area->fh_last_error, 9u);
    EXPECT_EQ(area->fh_last_error_kept, 9u);
}

namespace {

// Written by the fakes below in the order they are called, so a test can check which calls reached
// the facility and with which names.
std::vector<std::string> facility_calls;

bool fake_split(const char*, char*, char**, char**, char**) { return true; }
// Like the other fakes, this one records the call and answers 0 without touching any file, so a
// file that does change was changed by the file system's branch.
uint32_t fake_remove(const char* name)
{
    facility_calls.push_back(std::string("remove ") + name);
    return 0;
}
uint32_t fake_rename(const char* from, const char* to, int)
{
    facility_calls.push_back(std::string("rename ") + from + " " + to);
    return 0;
}
uint32_t fake_copy(const char* from, const char* to, void*, uint32_t)
{
    facility_calls.push_back(std::string("copy ") + from + " " + to);
    return 0;
}
uint32_t fake_make_dir(const char* name)
{
    facility_calls.push_back(std::string("make_dir ") + name);
    return 0;
}
uint32_t fake_remove_dir(const char* name)
{
    facility_calls.push_back(std::string("remove_dir ") + name);
    return 0;
}

// The facility present for the body's length.
struct fake_facility {
    // The initializers copy both tables before the constructor body replaces their entries, and
    // the destructor puts the copies back. The tables are global, so two of these objects must be
    // nested and not overlap in any other way.
    dbfh_name_ops saved_names = dbfh_names;
    dbfh_file_ops saved_files = dbfh_files;
    fake_facility()
    {
        facility_calls.clear();
        dbfh_names.split = fake_split;
        dbfh_names.available = nullptr;   // the stand-in is present
        dbfh_files.remove = fake_remove;
        dbfh_files.rename = fake_rename;
        dbfh_files.copy = fake_copy;
        dbfh_files.make_dir = fake_make_dir;
        dbfh_files.remove_dir = fake_remove_dir;
    }
    ~fake_facility()
    {
        dbfh_names = saved_names;
        dbfh_files = saved_files;
    }
};

} // namespace

TEST(DatabaseNames, GoToTheFacilityWhenItIsPresentAndToTheFilesOtherwise)
{
    temp_directory dir;
    // The names below are relative, so the current directory has to be the temporary one before
    // anything is created or looked up.
    in_directory keep(dir.path);
    // "sql://x/y" is also a relative path of the file system: sql:/x/y.
    fs::create_directories("sql:/x");
    dir.file("sql:/x/y", "row data");
    {
        // The facility is replaced until the end of this scope only; the calls after it meet the
        // tables as they were.
        fake_facility facility;
        EXPECT_EQ(CBL_DELETE_FILE("sql://x/y"), ok);
        EXPECT_EQ(CBL_RENAME_FILE("sql://x/y", "sql://x/z"), ok);
        EXPECT_EQ(CBL_COPY_FILE("sql://x/y", "sql://x/w"), ok);
        EXPECT_EQ(CBL_CREATE_DIR("sql://x/d"), ok);
        EXPECT_EQ(CBL_DELETE_DIR("sql://x/d"), ok);
        std::vector<std::string> expected = {"remove sql://x/y", "rename sql://x/y sql://x/z",
                                             "copy sql://x/y sql://x/w", "make_dir sql://x/d",
                                             "remove_dir sql://x/d"};
        // The names arrive unchanged and in order. The checks after it show that the file system
        // was not used as well: y is still there although its delete answered ok, and neither z
        // nor d was made.
        EXPECT_EQ(facility_calls, expected);
        EXPECT_EQ(dir.read("sql:/x/y"), "row data");
        EXPECT_FALSE(fs::exists("sql:/x/z"));
        EXPECT_FALSE(fs::exists("sql:/x/d"));
    }
    // Without the facility the file system answers.
    facility_calls.clear();
    EXPECT_EQ(CBL_CREATE_DIR("sql://x/d"), ok);
    EXPECT_TRUE(fs::is_directory("sql:/x/d"));
    EXPECT_EQ(CBL_DELETE_DIR("sql://x/d"), ok);
    EXPECT_FALSE(fs::exists("sql:/x/d"));
    // This works because the earlier delete and rename went to the fakes and left the real y in
    // place.
    EXPECT_EQ(CBL_COPY_FILE("sql://x/y", "sql://x/w"), ok);
    EXPECT_EQ(dir.read("sql:/x/w"), "row data");
    EXPECT_TRUE(facility_calls.empty());
}

TEST(GetFileInfo, ADeviceThatAFileSystemClaimsHasNeitherSizeNorTime)
{
    // Has to live through the loop, since the names count as devices of a file system only while
    // it is installed.
    device_console devices;
    for (const char* name : {"nul", "NUL:", ":CO"}) {
        uint8_t d[16];
        memset(d, 0xEE, sizeof d);
        ASSERT_EQ(CBL_GET_FILE_INFO(1, name, d), ok) << name;
        // Every one of the 16 bytes must have been overwritten with 0, the date and time included,
        // although the call itself succeeds.
        for (uint8_t b : d)
            EXPECT_EQ(b, 0) << name;
    }
}

namespace {

using file_test::variable;

struct located {
    int status;
    std::string text;
    uint8_t exists, index;
};

// Builds the block CBL_LOCATE_FILE expects: a two-byte length, high byte first, then the text
// field, then four guard bytes. The index goes in as well as out, because mode 2 continues from
// the value an earlier call returned.
located locate(const std::string& name, uint8_t mode, uint16_t length = 100, uint8_t index = 0)
{
    std::vector<uint8_t> buffer(2 + length + 4, '#');
    buffer[0] = uint8_t(length >> 8);
    buffer[1] = uint8_t(length);
    uint8_t exists = 0xEE;
    // Bit 0x80 of the mode sets the form of both texts: with it, the name and the result end at a
    // null byte; without it, the name ends at a space and the result is padded with spaces.
    std::string text = (mode & 0x80) ? name : name + " ";
    int r = CBL_LOCATE_FILE(text.c_str(), &mode, buffer.data(), &exists, &index);
    // At most 260 bytes of the field are used, whatever length it declares, and the bytes beyond
    // must stay as they were.
    uint16_t used = length > 260 ? 260 : length;
    for (size_t i = 2 + used; i < buffer.size(); i++)
        EXPECT_EQ(buffer[i], '#') << "past the buffer at " << i;
    std::string out(reinterpret_cast<const char*>(buffer.data() + 2), used);
    if (mode & 0x80)
        out = out.substr(0, out.find('\0'));
    else
        out = out.substr(0, out.find_last_not_of(' ') + 1);
    return {r, out, exists, index};
}

} // namespace

TEST(LocateFile, SearchListsExistenceAndTheResultsForm)
{
    temp_directory dir;
    fs::create_directory(dir.at("d1"));
    fs::create_directory(dir.at("d2"));
    dir.file("d2/f", "x");
    variable list("LOCVAR", dir.at("d1") + ";" + dir.at("d2"));
    // The index is one more than the element's position in the list: d1 gives 2 and d2 gives 3.
    // Mode 0 searches for an element where the file exists, while mode 1 takes the first element
    // without regard to that. The file exists in d2 only, which makes the two modes differ.
    struct row {
        std::string name;
        uint8_t mode;
        int status;
        std::string text;
        uint8_t exists, index;
    } rows[] = {
        {"$LOCVAR/f", 0, 0, dir.at("d2/f"), 1, 3},
        {"$LOCVAR/f", 0x80, 0, dir.at("d2/f"), 1, 3},
        {"$LOCVAR/f", 1, 0, dir.at("d1/f"), 0, 2},
        {"$LOCVAR/g", 0, 0, dir.at("d1/g"), 0, 2},   // found nowhere: the first element
        {dir.at("d2/f"), 0, 0, dir.at("d2/f"), 1, 0},
        {dir.at("d1/f"), 0, 0, dir.at("d1/f"), 0, 0},
        {"", 0, 4, "", 0, 0},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name + " mode " + std::to_string(r.mode));
        located got = locate(r.name, r.mode);
        EXPECT_EQ(got.status, r.status);
        EXPECT_EQ(got.text, r.text);
        EXPECT_EQ(got.exists, r.exists);
        // Rows with index 0 use no search list, and the index returned for them is not compared.
        if (r.index) {
            EXPECT_EQ(got.index, r.index);
        }
    }
    // Mode 2 goes on with the next element of the list the first call began.
    located first = locate("$LOCVAR/f", 1);
    EXPECT_EQ(first.text, dir.at("d1/f"));
    located next = locate("$LOCVAR/f", 2, 100, first.index);
    EXPECT_EQ(next.text, dir.at("d2/f"));
    EXPECT_EQ(next.exists, 1);
    // A result the buffer cannot hold leaves it blank.
    located small = locate(dir.at("d2/f"), 0, 5);
    EXPECT_EQ(small.text, "");
}

TEST(RenameFile, OntoASearchListNameLandsInItsFirstDirectory)
{
    temp_directory dir;
    fs::create_directory(dir.at("d1"));
    fs::create_directory(dir.at("d2"));
    dir.file("d2/f", "moved");
    dir.file("d2/c", "copied");
    variable list("RENVAR", dir.at("d1") + ";" + dir.at("d2"));
    // The source is found where it exists (d2), the target is the list's first element.
    ASSERT_EQ(CBL_RENAME_FILE("$RENVAR/f", "$RENVAR/g"), ok);
    EXPECT_EQ(dir.read("d1/g"), "moved");
    EXPECT_FALSE(fs::exists(dir.at("d2/f")));
    EXPECT_FALSE(fs::exists(dir.at("d2/g")));
    // A copy picks its two paths by the same rule but leaves the source where it was, which the
    // last check confirms.
    ASSERT_EQ(CBL_COPY_FILE("$RENVAR/c", "$RENVAR/c2"), ok);
    EXPECT_EQ(dir.read("d1/c2"), "copied");
    EXPECT_EQ(dir.read("d2/c"), "copied");
}
