// CBL_RESNAME's data and index names, device and console kinds and its
// refusals, and the readers of the file handler's tunables.
#include <gtest/gtest.h>
#include <string.h>
#include <string>
#include "cbl/file_handler_names.h"
#include "iface/environment.h"
#include "iface/file_name_mapping.h"
#include "kernel/tunables.h"
#include "platform/environment.h"
#include "tarnrun/tarnrun.h"
#include "support/device_console.h"
#include "support/fake_file_systems.h"
#include "cbl/file_test_support.h"
#include "support/temp_directory.h"
#include <fcntl.h>
#include <sys/stat.h>
#include <time.h>

namespace {

struct resolved {
    int status;
    uint8_t kind;
    std::string data, index;
    uint16_t file_status;
};

// The text of a field written as a name and one space (260 bytes).
std::string field_text(const char* field)
{
    // Takes 260 of the caller's 270 bytes; a field without a space comes back whole, still showing
    // its filler.
    std::string s(field, 260);
    size_t end = s.find(' ');
    return end == std::string::npos ? s : s.substr(0, end);
}

// The outputs are filled with values the routine is not expected to produce, so a test can tell
// "left alone" from "written". The 0xEEEE in status is checked that way for files that are not
// indexed.
resolved resname(uint8_t flags, uint8_t organisation, const char* name)
{
    char data[270], index[270];
    memset(data, '#', sizeof data);
    memset(index, '#', sizeof index);
    uint8_t kind = 0xEE;
    uint16_t status = 0xEEEE;
    int r = CBL_RESNAME(&flags, &organisation, &kind, name, data, index, &status);
    resolved out = {r, kind, field_text(data), field_text(index), status};
    if (r == 0) {
        // Nothing past the name and its one space.
        size_t n = out.data.size();
        // Position n holds the space that ends the name, so n + 1 is the first byte that must
        // still be filler.
        EXPECT_EQ(data[n + 1], '#') << name;
        // Only calls with one of the low seven flag bits set ask for an index name; 0x82 counts as
        // well, since its low bits are 2.
        if (flags & 0x7F) {
            EXPECT_EQ(index[out.index.size() + 1], '#') << name;
        }
    }
    return out;
}

using file_test::local_time;
using file_test::variable;

} // namespace

TEST(ResName, IndexedFilesGetDataAndIndexNames)
{
    // A name such as RNPAIR is looked up as dd_RNPAIR. A value of the form &data&index supplies
    // both names at once, and then no extension is added to either.
    variable v[] = {{"dd_RNPAIR", "&/d/p.dat&/d/p.key"}, {"dd_RNPATH", "/mapped/dir/ORDERS"}};
    // The rows keep a pointer into this string, so it has to be declared before them and stay
    // unchanged while they are used.
    std::string long_base(20, 'L');
    // The index name is the data name with its extension, if any, replaced by .idx: CUST.x gives
    // CUST.idx.
    struct row {
        uint8_t flags;
        const char* name;
        std::string data, index;
    } rows[] = {
        {2, "CUST", "CUST.dat", "CUST.idx"},
        {1, "CUST", "CUST", "CUST.idx"},
        {2, "CUST.x", "CUST.x", "CUST.idx"},
        {3, "CUST", "CUST", "CUST.idx"},                      // only exactly 2 adds ".dat"
        {2, "dir/sub/CUST", "dir/sub/CUST.dat", "dir/sub/CUST.idx"},
        {2, "dir.v/CUST", "dir.v/CUST.dat", "dir.v/CUST.idx"},   // a dot in a directory is no extension
        {0x82, "RNPATH", "/mapped/dir/ORDERS", "/mapped/dir/ORDERS.idx"},      // not exactly 2
        {2, "RNPATH", "/mapped/dir/ORDERS.dat", "/mapped/dir/ORDERS.idx"},
        {1, long_base.c_str(), long_base, long_base + ".idx"},   // a long base the file system takes
        {1, "RNPAIR", "/d/p.dat", "/d/p.key"},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(std::string(r.name) + " flags " + std::to_string(r.flags));
        resolved got = resname(r.flags, 0, r.name);
        ASSERT_EQ(got.status, 0);
        EXPECT_EQ(got.kind, resname_plain);
        EXPECT_EQ(got.data, r.data);
        EXPECT_EQ(got.index, r.index);
        EXPECT_EQ(got.file_status, 0);
    }
    // A base of more than 251 characters is cut to 251; one whose name the
    // directory would refuse (past NAME_MAX, 255 here) to eight.
    std::string kept = "d/" + std::string(254, 'Y');
    resolved cut = resname(1, 0, kept.c_str());
    ASSERT_EQ(cut.status, 0);
    EXPECT_EQ(cut.data, "d/" + std::string(251, 'Y'));
    EXPECT_EQ(cut.index, "d/" + std::string(251, 'Y') + ".idx");
    // The name is 240 + 1 + 16 = 257 characters, two over the limit. The base shrinks to eight
    // characters, while the extension of 16 is kept whole in the data name.
    std::string refused = "d/" + std::string(240, 'Y') + "." + std::string(16, 'e');
    cut = resname(1, 0, refused.c_str());
    ASSERT_EQ(cut.status, 0);
    EXPECT_EQ(cut.data, "d/YYYYYYYY." + std::string(16, 'e'));
    EXPECT_EQ(cut.index, "d/YYYYYYYY.idx");
    // A data name that ".dat" takes past 259 characters.
    std::string full = "directory/" + std::string(249, 'W');
    EXPECT_EQ(resname(2, 0, full.c_str()).status, resname_status_too_long);
}

TEST(ResName, KindsOfOtherFilesAndTheirRefusals)
{
    variable v[] = {{"dd_RNSORT", "|sort"}, {"dd_RNOUT", ">out.txt"}};
    // Console names are accepted with organisation 1 only. Without index flags the others get the
    // console status; with flags 2 the same stdin is refused as 0x3904, like a redirection.
    struct row {
        uint8_t flags, organisation;
        const char* name;
        int status;
        uint8_t kind;
        std::string data;
    } rows[] = {
        {0, 0, "plain.dat", 0, resname_plain, "plain.dat"},
        {0, 2, "plain.dat", 0, resname_plain, "plain.dat"},
        {0, 1, "stdin", 0, resname_console_input, "stdin"},
        {0, 1, ":CO:", 0, resname_console_output, ":CO:"},
        {0, 1, "stderr", 0, resname_console_error, "stderr"},
        {0, 0x11, "stdout", 0, resname_console_output, "stdout"},   // the low four bits count
        {0, 2, "stdin", resname_status_console, 0, ""},             // record sequential
        {0, 0, "stdout", resname_status_console, 0, ""},
        {0, 0, "RNSORT", 0x3904, 0, ""},                            // a redirection is no file
        {0, 0, "RNOUT", 0x3904, 0, ""},
        {2, 0, "RNSORT", 0x3904, 0, ""},
        {2, 0, "stdin", 0x3904, 0, ""},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(std::string(r.name) + " organisation " + std::to_string(r.organisation));
        resolved got = resname(r.flags, r.organisation, r.name);
        EXPECT_EQ(got.status, r.status);
        // After a refusal only the status is compared, so the kind and data in those rows are mere
        // placeholders.
        if (r.status == 0) {
            EXPECT_EQ(got.kind, r.kind);
            EXPECT_EQ(got.data, r.data);
            EXPECT_EQ(got.file_status, 0xEEEE) << "only indexed files clear the status";
        }
    }
}

TEST(ResName, ReadersFollowTheirTunables)
{
    // The readers write two bytes, high byte first, so 4096 arrives as 0x10, 0x00. Two settings
    // are tried per tunable, so a reader that answered a constant would fail one of them.
    struct row {
        rt_tunable_slot slot;
        int (*reader)(uint8_t*);
        uint32_t set, expected;
    } rows[] = {
        {tn_isam_block_size, kQ_GETIXBLKSZ, 4096, 4096},
        {tn_isam_block_size, kQ_GETIXBLKSZ, 1024, 1024},
        {tn_lock_mode, kQ_GETLOCKMODE, 3, 3},
        {tn_lock_mode, kQ_GETLOCKMODE, 0, 0},
        {tn_noretry_on_decl, kQ_GETRETRY, 1, 1},
        {tn_noretry_on_decl, kQ_GETRETRY, 0, 0},
        {tn_skip_on_lock, kQ_GETSKIPONLOCK, 1, 1},
        {tn_skip_on_lock, kQ_GETSKIPONLOCK, 0, 0},
    };
    for (const row& r : rows) {
        const rt_tunable* t = &rt_tunable_table[r.slot];
        // The tunables block is shared by the whole process, so the value found here is stored
        // back at the end of each pass.
        uint32_t saved = rt_tunable_value(r.slot);
        ASSERT_EQ(rt_tunable_store(rt_tunables_block, t, 0, r.set), 0) << t->name;
        uint8_t out[3] = {0xEE, 0xEE, 0xEE};
        EXPECT_EQ(r.reader(out), 0);
        EXPECT_EQ(uint32_t(out[0]) << 8 | out[1], r.expected) << t->name;
        EXPECT_EQ(out[2], 0xEE);
        rt_tunable_store(rt_tunables_block, t, 0, saved);
    }
}

TEST(ResName, DeviceNamesByFileSystemAndByName)
{
    // The first check needs the device file system gone, and the rows need it present, so this
    // must come before device_console is constructed.
    rt_devfs_tidy();
    EXPECT_EQ(resname(0, 0, "nul").kind, resname_device);   // no file system claims it: its name says device
    device_console devices;   // puts the device file system back
    struct row {
        uint8_t organisation;
        const char* name;
        uint8_t kind;
    } rows[] = {
        {0, "nul", resname_driver_device},
        {0, "NUL:", resname_driver_device},
        {2, "nul", resname_device},       // organisations other than 0 are classified by name
        {0, "plain.dat", resname_plain},
    };
    for (const row& r : rows) {
        resolved got = resname(0, r.organisation, r.name);
        ASSERT_EQ(got.status, 0) << r.name;
        EXPECT_EQ(got.kind, r.kind) << r.name << " organisation " << int(r.organisation);
        // Classifying a device does not rewrite its name: "nul" and "NUL:" come back as they were
        // given.
        EXPECT_EQ(got.data, r.name);
    }
}

TEST(GetFileInfo, DosDateTimeAndSizeOfAnOpenHandle)
{
    temp_directory dir;
    // Date and time are in packed DOS form, followed by the size, all high byte first. For 15
    // March 2024 the date is 44 years after 1980, so 44 * 512 + 3 * 32 + 15 = 0x586F; 13:45:30 is
    // 13 * 2048 + 45 * 32 + 15 = 0x6DAF, as seconds count in twos. A size of 300 is 0x012C. A time
    // before 1980 cannot be expressed and gives zeros, and 2107 is the last year that seven bits
    // can hold.
    struct row {
        time_t when;
        std::string bytes;
        uint8_t expected[8];
    } rows[] = {
        {local_time(2024, 3, 15, 13, 45, 30), std::string(300, 'x'), {0x58, 0x6F, 0x6D, 0xAF, 0, 0, 1, 0x2C}},
        {local_time(1970, 6, 1, 12, 0, 0), "abc", {0, 0, 0, 0, 0, 0, 0, 3}},
        {local_time(2107, 12, 31, 23, 59, 58), "", {0xFF, 0x9F, 0xBF, 0x7D, 0, 0, 0, 0}},
    };
    for (const row& r : rows) {
        std::string path = dir.file("f.dat", r.bytes);
        // The time is set after the file has been written, because writing would change it again.
        ASSERT_EQ(file_test::file_times_set(path, r.when), 0);
        void* handle = nullptr;
        uint8_t access = 1, deny = 3, device = 0;
        std::string text = path + " ";
        ASSERT_EQ(CBL_OPEN_FILE(text.c_str(), &access, &deny, &device, &handle), 0);
        uint8_t out[9];
        memset(out, 0xEE, sizeof out);
        EXPECT_EQ(kQ_GETFILEINFO(&handle, out), 0);
        for (int i = 0; i < 8; i++)
            EXPECT_EQ(out[i], r.expected[i]) << "byte " << i << " of " << r.bytes.size() << " bytes";
        // The ninth byte is a guard: the routine may fill eight and no more.
        EXPECT_EQ(out[8], 0xEE);
        ASSERT_EQ(CBL_CLOSE_FILE(&handle), 0);
        EXPECT_EQ(kQ_GETFILEINFO(&handle, out), 0x3902);   // closed
    }
    int local = 0;
    // A pointer that never came from CBL_OPEN_FILE, and a null one, get the same status as a
    // closed handle.
    void* stray = &local;
    uint8_t out[8];
    EXPECT_EQ(kQ_GETFILEINFO(&stray, out), 0x3902);
    stray = nullptr;
    EXPECT_EQ(kQ_GETFILEINFO(&stray, out), 0x3902);
}
