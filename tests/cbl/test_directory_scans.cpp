// Directory scans: patterns of directories and bare names, the case-blind
// flag, the entry's layout, handles that are not open scans, reads that
// race each other and END, and the end of the scan list.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>
#include <atomic>
#include <filesystem>
#include <set>
#include <string>
#include <thread>
#include <vector>
#include "cbl/directory_scans.h"
#include "iface/filename_settings.h"
#include "cbl/file_test_support.h"
#include "support/temp_directory.h"
#include "tarnrun/tarnrun.h"

namespace {

namespace fs = std::filesystem;
using names = std::set<std::string>;

// Scans temporary directories through the START, READ and END calls and checks names, entry bytes
// and result codes. A pattern is encoded here and handed over by start(), reads then fill an
// entry_area, and END releases the scan; scan_all() runs that whole sequence and collects the
// names. A read gives 0 for an entry, 3 when there are no more and 127 for a handle that is not an
// open scan. Later tests share one scan between threads, end it while it is being read, and shut
// down the whole scan list.
std::vector<uint8_t> pattern_of(const std::string& text, bool counted = true)
{
    // Two length bytes, the text and a terminator; an uncounted pattern keeps the length at 0.
    std::vector<uint8_t> p(2 + text.size() + 1, 0);
    if (counted) {
        // The length goes in with its high byte first: 5 is stored as 0, 5 and 300 as 1, 44.
        p[0] = uint8_t(text.size() >> 8);
        p[1] = uint8_t(text.size());
    }
    memcpy(p.data() + 2, text.data(), text.size());
    return p;
}

// An entry with a name field of `field` bytes.
struct entry_area {
    std::vector<uint8_t> bytes;
    // The name starts at byte 31, and the four bytes after its field are a guard that must keep
    // the value 0xEE.
    explicit entry_area(uint16_t field = 40) : bytes(31 + field + 4, 0xEE)
    {
        // The caller states the size of the name field here before the read. Offset 29 is odd,
        // hence the memcpy.
        memcpy(bytes.data() + 29, &field, 2);
    }
    uint16_t field() const
    {
        uint16_t f;
        memcpy(&f, bytes.data() + 29, 2);
        return f;
    }
    std::string name() const
    {
        std::string n(reinterpret_cast<const char*>(bytes.data() + 31), field());
        // Drops the blank padding. For an all-blank field find_last_not_of gives npos, which plus
        // 1 is 0, so the name is empty.
        return n.substr(0, n.find_last_not_of(' ') + 1);
    }
    // Copies the value out because members need not be aligned: the 8-byte size, for example,
    // starts at byte 21.
    template <typename T>
    T at(size_t offset) const
    {
        T v;
        memcpy(&v, bytes.data() + offset, sizeof v);
        return v;
    }
};

// Gives null when START refuses, with its code in result if the caller asks for it. The encoded
// pattern is freed on return, so the reads that follow run without it.
void* start(const std::string& pattern, uint32_t mask, uint32_t flags, int* result = nullptr)
{
    void* handle = nullptr;
    std::vector<uint8_t> p = pattern_of(pattern);
    int r = CBL_DIR_SCAN_START(&handle, p.data(), mask, flags);
    if (result)
        *result = r;
    return r == 0 ? handle : nullptr;
}

// Every name a scan returns, then the scan ended.
names scan_all(const std::string& pattern, uint32_t mask, uint32_t flags)
{
    names found;
    void* handle = start(pattern, mask, flags);
    // A made-up name keeps a refused scan apart from an empty one, which some rows expect.
    if (!handle)
        return {"<no scan>"};
    entry_area e;
    while (CBL_DIR_SCAN_READ(&handle, e.bytes.data()) == 0)
        found.insert(e.name());
    EXPECT_EQ(CBL_DIR_SCAN_END(&handle), 0);
    return found;
}

struct in_directory {
    // Member initialisers run before the constructor's body, so this records the directory in use
    // before the change.
    std::string saved = fs::current_path();
    explicit in_directory(const std::string& path) { fs::current_path(path); }
    ~in_directory() { fs::current_path(saved); }
};

// The extensions differ in letter case, so that an exact match and a case-blind one give different
// sets.
struct scan_dir {
    temp_directory dir;
    scan_dir()
    {
        dir.file("a.DAT", "0123456789");
        dir.file("b.dat", "x");
        dir.file("notes.txt");
        fs::create_directory(dir.at("sub"));
    }
};

} // namespace

TEST(DirScan, PatternsOfDirectoriesBareNamesAndLetterCase)
{
    scan_dir d;
    // Declared after d and so destroyed first, which moves the process out of the directory before
    // d goes away.
    in_directory here(d.dir.path);
    // Mask 1 selects files, 2 directories, with "." and ".." among them, and 3 both. Flag 1 makes
    // the match case-blind, so "*.DaT" finds two files with it and none without.
    struct row {
        std::string pattern;
        uint32_t mask, flags;
        names expected;
    } rows[] = {
        {d.dir.path, 1, 0, {"a.DAT", "b.dat", "notes.txt"}},
        {d.dir.path + "/", 1, 0, {"a.DAT", "b.dat", "notes.txt"}},
        {d.dir.path, 2, 0, {".", "..", "sub"}},
        {d.dir.path, 3, 0, {".", "..", "a.DAT", "b.dat", "notes.txt", "sub"}},
        {"*.DAT", 1, 0, {"a.DAT"}},
        {"*.dat", 1, 0, {"b.dat"}},
        {"*.dat", 1, 1, {"a.DAT", "b.dat"}},
        {"*.DaT", 1, 1, {"a.DAT", "b.dat"}},
        {"*.DaT", 1, 0, {}},
        {"sub", 1, 0, {}},
        {d.dir.path + "/*.txt", 1, 0, {"notes.txt"}},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.pattern + " mask " + std::to_string(r.mask) + " flags " + std::to_string(r.flags));
        EXPECT_EQ(scan_all(r.pattern, r.mask, r.flags), r.expected);
    }
    // A NUL-terminated pattern (length 0).
    void* handle = nullptr;
    std::vector<uint8_t> p = pattern_of("*.txt", false);
    ASSERT_EQ(CBL_DIR_SCAN_START(&handle, p.data(), 1, 0), 0);
    entry_area e;
    ASSERT_EQ(CBL_DIR_SCAN_READ(&handle, e.bytes.data()), 0);
    EXPECT_EQ(e.name(), "notes.txt");
    EXPECT_EQ(CBL_DIR_SCAN_END(&handle), 0);
}

TEST(DirScan, StartRefusesMissingDirectoriesAndDatabaseNames)
{
    scan_dir d;
    // Starts at a value that no check expects, so the 1 below must come from the call.
    int result = -1;
    EXPECT_EQ(start(d.dir.at("absent/*.dat"), 1, 0, &result), nullptr);
    EXPECT_EQ(result, 1);
    // A name that matches nothing in a directory that exists is an empty scan.
    for (const char* pattern : {"*.none", "absent"}) {
        void* empty = start(d.dir.at(pattern), 1, 0, &result);
        ASSERT_NE(empty, nullptr) << pattern;
        entry_area e;
        EXPECT_EQ(CBL_DIR_SCAN_READ(&empty, e.bytes.data()), 3);
        EXPECT_EQ(CBL_DIR_SCAN_END(&empty), 0);
    }

    // The hooks are global, so they are saved and put back. The checks in between are EXPECTs,
    // which do not leave the test early and skip the restore.
    dbfh_name_ops saved = dbfh_names;
    dbfh_names.split = [](const char*, char*, char**, char**, char**) { return true; };
    dbfh_names.available = nullptr;   // the stand-in is present
    EXPECT_EQ(start("sql://x/*", 1, 0, &result), nullptr);
    EXPECT_EQ(result, 1);
    dbfh_names = saved;
}

TEST(DirScan, TheEntryLayout)
{
    const uint64_t skip_size = ~0ull;   // a directory's size is the file system's
    temp_directory dir;
    std::string file = dir.file("twelve.bytes", "123456789012");
    // Set as local time; the date members checked further down must give the same local values
    // back.
    ASSERT_EQ(file_test::file_times_set(file, file_test::local_time(2024, 3, 15, 13, 45, 31)), 0);
    chmod(dir.file("readonly", "").c_str(), 0444);
    chmod(dir.file(".hidden", "").c_str(), 0444);
    fs::create_directory(dir.at("subdir"));

    // The attributes 0x19 are 1 + 8 + 16, where 1 marks a file; the directory's 0x1A has 2 in its
    // place. The lowest two bits thus match the mask values for files and directories.
    struct row {
        const char* pattern;
        uint32_t flags;
        uint16_t field;
        uint32_t attributes;
        uint64_t size;
        std::string name;
    } rows[] = {
        {"twelve.bytes", 0, 40, 0x19, 12, "twelve.bytes"},
        {"twelve.bytes", 8, 40, 0x19, 0, "twelve.bytes"},        // names only
        {"twelve.bytes", 0, 6, 0x19, 12, "twelve"},              // a long name is cut
        {"readonly", 0, 40, 0x09, 0, "readonly"},                // read-only: bit 4 clear
        {".hidden", 0, 40, 0x19, 0, ".hidden"},                  // hidden sets it again
        {"subdi?", 0, 40, 0x1A, skip_size, "subdir"},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(std::string(r.pattern) + " field " + std::to_string(r.field));
        void* handle = start(dir.at(r.pattern), 7, r.flags);
        ASSERT_NE(handle, nullptr);
        entry_area e(r.field);
        ASSERT_EQ(CBL_DIR_SCAN_READ(&handle, e.bytes.data()), 0);
        EXPECT_EQ(e.at<uint32_t>(0), r.attributes);
        if (r.size != skip_size) {
            EXPECT_EQ(e.at<uint64_t>(21), r.size);
        }
        // The name is padded with blanks to the full field and has no terminator: "readonly" is
        // followed by 32 blanks in a field of 40, while "twelve" fills its field of 6.
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(e.bytes.data() + 31), r.field),
                  r.name + std::string(r.field - r.name.size(), ' '));
        EXPECT_EQ(e.bytes[31 + r.field], 0xEE) << "nothing past the name field";
        // Bytes 18 to 20 must be written as zero; they held 0xEE before the read.
        EXPECT_EQ(e.at<uint16_t>(18), 0);
        EXPECT_EQ(e.bytes[20], 0);
        if (std::string(r.pattern) == "twelve.bytes") {
            EXPECT_EQ(e.at<uint32_t>(4), 124u);   // 2024 - 1900
            EXPECT_EQ(e.at<uint16_t>(8), 2);      // March, from 0
            EXPECT_EQ(e.at<uint16_t>(10), 15);
            EXPECT_EQ(e.at<uint16_t>(12), 13);
            EXPECT_EQ(e.at<uint16_t>(14), 45);
            EXPECT_EQ(e.at<uint16_t>(16), 31);
        }
        // Running out of entries does not close the scan: reads keep giving 3, and END still
        // succeeds.
        EXPECT_EQ(CBL_DIR_SCAN_READ(&handle, e.bytes.data()), 3);
        EXPECT_EQ(CBL_DIR_SCAN_READ(&handle, e.bytes.data()), 3);   // and again
        EXPECT_EQ(CBL_DIR_SCAN_END(&handle), 0);
    }
}

TEST(DirScan, HandlesThatAreNotOpenScans)
{
    scan_dir d;
    void* handle = start(d.dir.path, 1, 0);
    ASSERT_NE(handle, nullptr);
    entry_area e;
    ASSERT_EQ(CBL_DIR_SCAN_READ(&handle, e.bytes.data()), 0);
    ASSERT_EQ(CBL_DIR_SCAN_END(&handle), 0);
    EXPECT_EQ(CBL_DIR_SCAN_READ(&handle, e.bytes.data()), 127);   // after END
    EXPECT_EQ(CBL_DIR_SCAN_END(&handle), 2);                      // a second END

    // Addresses that were never scans: a heap block, a stack word, null, junk.
    std::vector<uint8_t> block(128, 0);
    int local = 0;
    // Some of these need not point at readable memory, so a handle has to be recognised without
    // reading what it points to.
    void* strays[] = {block.data(), &local, nullptr, reinterpret_cast<void*>(uintptr_t(0x1234)),
                      reinterpret_cast<void*>(uintptr_t(0xFFFFFFF0))};
    for (void* stray : strays) {
        EXPECT_EQ(CBL_DIR_SCAN_READ(&stray, e.bytes.data()), 127) << stray;
        EXPECT_EQ(dir_scan_read_name(stray, reinterpret_cast<char*>(e.bytes.data()), 10), 127) << stray;
        EXPECT_EQ(CBL_DIR_SCAN_END(&stray), 2) << stray;
    }
}

TEST(DirScan, ThePlainNameReaderCutsToItsBuffer)
{
    scan_dir d;
    void* handle = start(d.dir.at("notes.txt"), 1, 0);
    ASSERT_NE(handle, nullptr);
    char buffer[6];
    memset(buffer, '#', sizeof buffer);
    // The size given is one less than the buffer, so the last byte serves as a guard. Of
    // "notes.txt", four characters and a terminator fit in 5.
    ASSERT_EQ(dir_scan_read_name(handle, buffer, 5), 0);
    EXPECT_STREQ(buffer, "note");
    EXPECT_EQ(buffer[5], '#');
    // The cut name used up its entry: the next read reports the end, not the remaining characters.
    EXPECT_EQ(dir_scan_read_name(handle, buffer, 5), 3);
    EXPECT_EQ(CBL_DIR_SCAN_END(&handle), 0);
}

TEST(DirScan, ReadsOnOneHandleAreSerialisedAndEndRacesThemSafely)
{
    temp_directory dir;
    std::set<std::string> all;
    for (int i = 0; i < 200; i++) {
        std::string n = "f" + std::to_string(i);
        dir.file(n);
        all.insert(n);
    }
    // Four readers share one scan: each entry comes out exactly once.
    void* handle = start(dir.path, 1, 0);
    ASSERT_NE(handle, nullptr);
    // One list per reader, so the threads add names without a lock.
    std::vector<std::vector<std::string>> got(4);
    std::vector<std::thread> readers;
    for (int t = 0; t < 4; t++)
        readers.emplace_back([&, t] {
            entry_area e(20);
            // READ takes the address of a handle, so each thread passes its own copy.
            void* h = handle;
            while (CBL_DIR_SCAN_READ(&h, e.bytes.data()) == 0)
                got[t].push_back(e.name());
        });
    for (auto& r : readers)
        r.join();
    // A multiset keeps duplicates. The equal size rules out a name given twice, and the equal sets
    // rule out a missing one.
    std::multiset<std::string> seen;
    for (auto& g : got)
        seen.insert(g.begin(), g.end());
    EXPECT_EQ(seen.size(), all.size());
    EXPECT_EQ(std::set<std::string>(seen.begin(), seen.end()), all);
    EXPECT_EQ(CBL_DIR_SCAN_END(&handle), 0);

    // END while others read: every read answers 0, 3 or 127, and the record goes.
    for (int round = 0; round < 20; round++) {
        void* h = start(dir.path, 1, 0);
        ASSERT_NE(h, nullptr);
        std::atomic<bool> bad{false};
        std::vector<std::thread> racing;
        for (int t = 0; t < 3; t++)
            racing.emplace_back([&] {
                entry_area e(20);
                void* mine = h;
                for (;;) {
                    int r = CBL_DIR_SCAN_READ(&mine, e.bytes.data());
                    if (r != 0 && r != 3 && r != 127)
                        bad = true;
                    // Any answer but 0 ends the reader, so it stops whether it ran out of entries
                    // or met the END.
                    if (r != 0)
                        break;
                }
            });
        // Runs without waiting for the readers, which may be in a read, between two reads or not
        // yet started; it must succeed in each case.
        EXPECT_EQ(CBL_DIR_SCAN_END(&h), 0);
        for (auto& r : racing)
            r.join();
        EXPECT_FALSE(bad);
        entry_area e;
        EXPECT_EQ(CBL_DIR_SCAN_READ(&h, e.bytes.data()), 127);
    }
}

TEST(DirScan, TheListsEndClosesEveryScanStillOpen)
{
    scan_dir d;
    // Taken first, so the check after the two starts holds even if other scans are already open.
    uint32_t before = dir_scan_count();
    void* a = start(d.dir.path, 1, 0);
    void* b = start(d.dir.path, 2, 0);
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(dir_scan_count(), before + 2);
    dir_scan_list_end();
    EXPECT_EQ(dir_scan_count(), 0u);
    entry_area e;
    // One closed handle is tried with READ and the other with END, so both calls are seen to
    // refuse it.
    EXPECT_EQ(CBL_DIR_SCAN_READ(&a, e.bytes.data()), 127);
    EXPECT_EQ(CBL_DIR_SCAN_END(&b), 2);
    // Starts the list again, and the scan below shows that it works after an end.
    dir_scan_list_start();
    EXPECT_EQ(scan_all(d.dir.at("*.txt"), 1, 0), names{"notes.txt"});
}
