// Directory searches of the disk (patterns, the entry filter, full paths
// and escapes) and the handles and entries of the directory routines.
#include <gtest/gtest.h>
#include <algorithm>
#include <set>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>
#include "kernel/file_name_records.h"
#include "os/disk_support.h"
#include "os/search_handles.h"
#include "support/counting_files.h"
#include "support/temp_directory.h"

namespace {

// A directory with one entry for each thing the filter tells apart: a file of five bytes, a file
// whose name starts with a dot, a directory, a read-only file and a name with an exclamation mark.
// notes.txt is there to be passed over by *.cbl. The tests compare whole sets of names, so adding
// an entry here changes their expected results.
struct search_dir {
    temp_directory dir;
    search_dir()
    {
        dir.file("a.cbl", "12345");
        dir.file("b.cbl");
        dir.file("notes.txt");
        dir.file(".hidden.cbl");
        mkdir(dir.at("sub.cbl").c_str(), 0700);
        std::string ro = dir.file("ro.cbl");
        chmod(ro.c_str(), 0400);
        dir.file("odd!name.cbl");
    }
};

// Every name a disk search of the pattern finds.
std::set<std::string> find_all(const std::string& pattern, uint32_t attributes, uint32_t parse_flags = 0)
{
    std::set<std::string> names;
    uint32_t error;
    rt_fname* name = rt_fname_parse(pattern.c_str(), -1, &error, rt_fname_is_split | parse_flags);
    if (!name)
        return names;
    fs_mount h = {&os_disk_record, nullptr};
    // It stays null when nothing was opened, and the end call below is skipped then.
    fs_search* s = nullptr;
    char found[260];
    fs_dir_entry entry;
    int r = os_disk_record.find_first(&h, &s, &name->head, attributes, found, &entry);
    // The parsed name is released before the search goes on, so find_next has to manage without
    // it.
    rt_fname_release(name);
    // Any answer but 0 stops the loop, so running out of entries and failing both return the names
    // gathered so far.
    while (r == 0) {
        names.insert(found);
        r = s->find_next(s, found, &entry);
    }
    if (s)
        s->end(s);
    return names;
}

using names = std::set<std::string>;

} // namespace

TEST(DiskFind, NoMatchGivesOneAndLeavesNoSearchOpen)
{
    search_dir d;
    counting_files files;
    uint32_t error;
    rt_fname* name = rt_fname_parse(d.dir.at("*.cob").c_str(), -1, &error, rt_fname_is_split);
    fs_mount h = {&os_disk_record, nullptr};
    // Starts as a non-null value, so the null check below proves that find_first itself cleared
    // it.
    fs_search* s = reinterpret_cast<fs_search*>(1);
    char found[260];
    fs_dir_entry entry;
    EXPECT_EQ(os_disk_record.find_first(&h, &s, &name->head, 0x01, found, &entry), 1);
    EXPECT_EQ(s, nullptr);
    // find_first had to read the directory to learn that nothing matches, and must have closed it
    // again, as the caller gets no search to end.
    EXPECT_EQ(files.searches_now(), 0);
    rt_fname_release(name);
    name = rt_fname_parse(d.dir.at("nodir/*").c_str(), -1, &error, rt_fname_is_split);
    // A directory that doesn't exist answers 2, unlike an existing one without a match, which
    // answers 1.
    EXPECT_EQ(os_disk_record.find_first(&h, &s, &name->head, 0x01, found, &entry), 2);
    rt_fname_release(name);
}

TEST(DiskFind, TheEntryFilterByClassesAndByAttributes)
{
    search_dir d;
    std::string all = d.dir.at("*.cbl");
    // Without the top bit the mask chooses classes: 0x01 takes ordinary files including the
    // read-only one, 0x02 directories and 0x38 the hidden file, and 0x03 gives the union of the
    // first two. With the top bit, only ro.cbl depends on the other bits: 0x80000001 lets it in,
    // 0x80000010 doesn't.
    struct { uint32_t attributes; names expected; } cases[] = {
        {0x01, {"a.cbl", "b.cbl", "ro.cbl", "odd!name.cbl"}},
        {0x02, {"sub.cbl"}},
        {0x03, {"a.cbl", "b.cbl", "ro.cbl", "odd!name.cbl", "sub.cbl"}},
        {0x38, {".hidden.cbl"}},
        {0x00, {"a.cbl", "b.cbl", "ro.cbl", "odd!name.cbl"}},   // nothing chosen: ordinary files
        // by attributes: an entry passes unless it is read-only and shares no bit of the mask
        {0x80000000, {"a.cbl", "b.cbl", "odd!name.cbl", "sub.cbl", ".hidden.cbl"}},
        {0x80000001, {"a.cbl", "b.cbl", "odd!name.cbl", "sub.cbl", ".hidden.cbl", "ro.cbl"}},
        {0x80000010, {"a.cbl", "b.cbl", "odd!name.cbl", "sub.cbl", ".hidden.cbl"}},
    };
    for (auto& c : cases)
        EXPECT_EQ(find_all(all, c.attributes), c.expected) << std::hex << c.attributes;
}

TEST(DiskFind, EntriesCarryKindSizeAndAttributes)
{
    search_dir d;
    uint32_t error;
    rt_fname* name = rt_fname_parse(d.dir.at("a.cbl").c_str(), -1, &error, rt_fname_is_split);
    fs_mount h = {&os_disk_record, nullptr};
    fs_search* s = nullptr;
    char found[260];
    fs_dir_entry entry;
    // Asserted, not just expected, because the lines below call through s.
    ASSERT_EQ(os_disk_record.find_first(&h, &s, &name->head, 0x01, found, &entry), 0);
    EXPECT_STREQ(found, "a.cbl");
    EXPECT_EQ(entry.kind, 1u);
    EXPECT_EQ(entry.size_low, 5u);
    EXPECT_EQ(entry.attributes, 0u);
    // Running out answers 1 once and 2 after that. The search must still be ended by its owner,
    // and end answers 0.
    EXPECT_EQ(s->find_next(s, found, &entry), 1);
    EXPECT_EQ(s->find_next(s, found, &entry), 2);   // the search has ended
    EXPECT_EQ(s->end(s), 0);
    rt_fname_release(name);
    EXPECT_EQ(find_all(d.dir.at("sub.cbl"), 0x02), names{"sub.cbl"});
}

TEST(DiskFind, FullPathsAndEscapes)
{
    search_dir d;
    // 0x40000000 on top of the class bit 0x01 makes the found name carry the directory as the
    // pattern wrote it. A pattern joined with a backslash therefore gives back a path with that
    // backslash.
    EXPECT_EQ(find_all(d.dir.at("a.*"), 0x40000001), names{d.dir.at("a.cbl")});
    EXPECT_EQ(find_all(d.dir.path + "\\a.*", 0x40000001), names{d.dir.path + "\\a.cbl"});
    // With escapes "!!" is '!' and a lone '!' is dropped.
    EXPECT_EQ(find_all(d.dir.at("odd!!name.cbl"), 0x01, rt_fname_escapes), names{"odd!name.cbl"});
    EXPECT_EQ(find_all(d.dir.at("!a.cbl"), 0x01, rt_fname_escapes), names{"a.cbl"});
    // Without the escapes flag the exclamation mark is an ordinary character and matches itself.
    EXPECT_EQ(find_all(d.dir.at("odd!name.cbl"), 0x01), names{"odd!name.cbl"});
}

namespace {

// A COBOL text: the name and a space.
std::string cobol(const std::string& name) { return name + " "; }

// Reads four bytes, highest first: 00 00 00 05 gives 5. The first byte is widened before its shift
// because 0x80 or more moved up by 24 would not fit a signed int.
uint32_t be32(const uint8_t* p) { return uint32_t(p[0]) << 24 | p[1] << 16 | p[2] << 8 | p[3]; }

// Keeps the handle table alive for one scope. Handles are given out only between the start and the
// tidy, and searches left open are ended by the tidy.
struct handle_table {
    handle_table() { os_disk_start(); }
    ~handle_table() { os_disk_tidy(); }
};

} // namespace

TEST(SearchHandles, HandlesEntriesAndTheirEnd)
{
    search_dir d;
    std::string big = d.dir.file("big.dat");
    // Extends the empty file without writing data. The four bytes of the size all differ, so a
    // swapped order in the entry would show.
    ASSERT_EQ(truncate(big.c_str(), 0x01020304), 0);
    handle_table table;
    uint8_t handle[2] = {0xEE, 0xEE};
    uint8_t entry[os_search_entry_size];
    // The fill makes bytes the search didn't write stand out, such as entry[0], which must become
    // 0.
    memset(entry, 0xAA, sizeof entry);
    ASSERT_EQ(os_search_first(handle, cobol(d.dir.at("*.dat")).c_str(), 0, entry), 0);
    EXPECT_EQ(handle[0], 0);
    EXPECT_EQ(handle[1], 1);   // the first handle is 1
    EXPECT_EQ(entry[0], 0);
    EXPECT_EQ(entry[5], 0x01);
    EXPECT_EQ(entry[6], 0x02);
    EXPECT_EQ(entry[7], 0x03);
    EXPECT_EQ(entry[8], 0x04);
    // The name starts at byte 9, after the date in bytes 3 and 4 and the size in bytes 5 to 8, and
    // is followed by a space.
    EXPECT_EQ(std::string(reinterpret_cast<char*>(entry + 9), 8), "big.dat ");
    EXPECT_NE(entry[3] | entry[4], 0);   // a DOS date of now
    uint8_t second[2];
    ASSERT_EQ(os_search_first(second, cobol(d.dir.at("*.cbl")).c_str(), 0, entry), 0);
    EXPECT_EQ(second[1], 2);
    EXPECT_EQ(os_search_next(handle, entry), 1);   // the end: the search is ended and the field zeroed
    EXPECT_EQ(handle[0] | handle[1], 0);
    EXPECT_EQ(os_search_next(handle, entry), 2);   // 0 is no handle
    EXPECT_EQ(os_search_end(second), 0);
    // Handle 2 was ended explicitly, so its number is no longer known to the table.
    EXPECT_EQ(os_search_next(second, entry), 2);
    // 0x1234 is 4660, far past the 32 slots, and must be turned down before it is used as an
    // index.
    uint8_t unknown[2] = {0x12, 0x34};
    EXPECT_EQ(os_search_next(unknown, entry), 2);
    EXPECT_EQ(os_search_end(unknown), 2);
    EXPECT_EQ(os_search_first(handle, cobol(d.dir.at("*.none")).c_str(), 0, entry), 1);
    // Fills the entry without giving out a handle, so there is nothing for the caller to end.
    EXPECT_EQ(os_search_once(cobol(d.dir.at("a.cbl")).c_str(), 0, entry), 0);
    EXPECT_EQ(be32(entry + 5), 5u);
    // Freed slots are taken again.
    ASSERT_EQ(os_search_first(handle, cobol(d.dir.at("*.cbl")).c_str(), 0, entry), 0);
    // Slots 1 and 2 are both free by now and either may be taken. The unchanged capacity confirms
    // reuse, not growth.
    EXPECT_LE(handle[1], 2);
    EXPECT_EQ(os_search_capacity(), 32u);
}

TEST(SearchHandles, TheTableGrowsAndTidyEndsOpenSearches)
{
    search_dir d;
    // Declared outside the table's scope, so the count can still be read after the tidy.
    counting_files files;
    {
        handle_table table;
        EXPECT_EQ(os_search_capacity(), 32u);
        uint8_t handles[40][2];
        uint8_t entry[os_search_entry_size];
        // Keeps 40 searches open at once. The 33rd doesn't fit 32 slots, so the table doubles to
        // 64 while the numbering runs on to 40.
        for (auto& h : handles)
            ASSERT_EQ(os_search_first(h, cobol(d.dir.at("*.cbl")).c_str(), 0, entry), 0);
        EXPECT_EQ(handles[39][1], 40);
        EXPECT_EQ(os_search_capacity(), 64u);
    }
    EXPECT_EQ(os_search_capacity(), 0u);
    EXPECT_EQ(files.searches_now(), 0);
    uint8_t h[2], entry[os_search_entry_size];
    EXPECT_EQ(os_search_first(h, cobol(d.dir.at("*.cbl")).c_str(), 0, entry), 2);   // no table
}

TEST(SearchHandles, FreeSpaceSaturatesAndNeedsTheCurrentDrive)
{
    counting_files files;
    // 4096 * 10 is 40960, while 4096 * 2^40 is far over 32 bits and becomes 0xFFFFFFFF. The last
    // row sits at the edge: 512 * 0x7FFFFF is 0xFFFFFE00 and still fits, but 512 * 0x800000 is
    // exactly 2^32 and saturates.
    struct { uint32_t block; uint64_t free_blocks, total; uint32_t free_bytes, total_bytes; } cases[] = {
        {4096, 10, 20, 40960, 81920},
        {4096, 1ull << 40, 1ull << 41, 0xFFFFFFFF, 0xFFFFFFFF},
        {512, 0x7FFFFF, 0x800000, 0xFFFFFE00, 0xFFFFFFFF},
    };
    for (auto& c : cases) {
        files.volume = [&](const char*, plat_volume* v) {
            *v = {0, c.block, c.total, c.free_blocks};
            return 0u;
        };
        // The area is both input and output: byte 1 names the drive, a space meaning the current
        // one, and the answer overwrites all eight bytes. It is therefore built anew for each row.
        uint8_t area[8] = {0, ' '};
        EXPECT_EQ(os_disk_free_space(area), 0);
        EXPECT_EQ(be32(area), c.free_bytes);
        EXPECT_EQ(be32(area + 4), c.total_bytes);
    }
    uint8_t drive[8] = {0, 'C'};
    EXPECT_EQ(os_disk_free_space(drive), 3);
    // A failing volume query gives 3, the same answer as a named drive.
    files.volume = [](const char*, plat_volume*) { return 5u; };
    uint8_t area[8] = {0, ' '};
    EXPECT_EQ(os_disk_free_space(area), 3);
}

namespace {

// The names a search finds with the case-blind bit set on the parsed name.
std::set<std::string> find_blind(const std::string& pattern)
{
    std::set<std::string> found_names;
    uint32_t error;
    rt_fname* name = rt_fname_parse(pattern.c_str(), -1, &error, rt_fname_is_split);
    if (!name)
        return found_names;
    // Set after parsing, so the pattern is read just as in find_all and only the matching differs.
    name->head.flags |= rt_fname_case_blind;
    fs_mount h = {&os_disk_record, nullptr};
    fs_search* s = nullptr;
    char found[260];
    fs_dir_entry entry;
    int r = os_disk_record.find_first(&h, &s, &name->head, 0x01, found, &entry);
    rt_fname_release(name);
    while (r == 0) {
        found_names.insert(found);
        r = s->find_next(s, found, &entry);
    }
    if (s)
        s->end(s);
    return found_names;
}

} // namespace

TEST(DiskFind, TheCaseBlindBitMatchesWhateverTheLetterCase)
{
    temp_directory dir;
    dir.file("a.DAT");
    dir.file("B.dat");
    dir.file("c.Dat");
    dir.file("d.txt");
    // Each pattern runs twice, with the bit and without it. "?.dAt" agrees with no file's letter
    // case, so its exact set is empty while the blind one has three names.
    struct row {
        const char* pattern;
        names blind, exact;
    } rows[] = {
        {"*.dat", {"a.DAT", "B.dat", "c.Dat"}, {"B.dat"}},
        {"*.DAT", {"a.DAT", "B.dat", "c.Dat"}, {"a.DAT"}},
        {"A.*", {"a.DAT"}, {}},
        {"?.dAt", {"a.DAT", "B.dat", "c.Dat"}, {}},
        {"*.*", {"a.DAT", "B.dat", "c.Dat", "d.txt"}, {"a.DAT", "B.dat", "c.Dat", "d.txt"}},
        {"D.TXT", {"d.txt"}, {}},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.pattern);
        EXPECT_EQ(find_blind(dir.at(r.pattern)), r.blind);
        EXPECT_EQ(find_all(dir.at(r.pattern), 0x01), r.exact);
    }
}
