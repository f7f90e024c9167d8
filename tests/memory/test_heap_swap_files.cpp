// Swap-backed virtual files: pages evicted to the shared swap files and
// read back, index blocks held and stored, slots returned and reused, the
// swap files' life and names, and the free-slot bitmaps.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>
#include <filesystem>
#include <string>
#include <vector>
#include "memory/heap_swap_files.h"
#include "os/file_system.h"
#include "support/planted_names.h"
#include "support/raise_captured.h"
#include "support/temp_directory.h"
#include "memory/vfile_support.h"

namespace {

// Swap files are made in the current directory: each test runs in a
// fresh one, with a page limit of two.
class SwapFiles : public VirtualFiles {
  protected:
    temp_directory dir;
    std::string old_directory = std::filesystem::current_path();
    void SetUp() override
    {
        ASSERT_EQ(chdir(dir.path.c_str()), 0);
        vfile_cache_set_limit(2);
    }
    void TearDown() override
    {
        vfile_swap_needs = vfile_swap_system;
        VirtualFiles::TearDown();
        EXPECT_EQ(chdir(old_directory.c_str()), 0);
    }
    // The "_hp" files of the directory.
    std::vector<std::string> swap_names() const
    {
        std::vector<std::string> names;
        for (const auto& e : std::filesystem::directory_iterator(dir.path))
            if (e.path().filename().string().rfind("_hp", 0) == 0)
                names.push_back(e.path().filename().string());
        return names;
    }
};

vfile_swap* record(vfile* f) { return reinterpret_cast<vfile_swap*>(f); }

// Pushes every other page out of the cache by writing two pages of its own.
void evict_all(memory_vfile& pressure)
{
    static uint32_t next = 0;
    uint8_t b = 0;
    for (int i = 0; i < 2; i++)
        ASSERT_EQ(vfile_write(&pressure.common, (next++ % 64) << 16, 1, &b), 0);
}

void put(vfile* f, uint32_t position, uint8_t value) { ASSERT_EQ(vfile_write(f, position, 1, &value), 0); }
uint8_t get(vfile* f, uint32_t position)
{
    uint8_t value = 0xEE;
    EXPECT_EQ(vfile_read(f, position, 1, &value), 0);
    return value;
}

uint32_t file_mode(const std::string& name)
{
    struct stat st;
    return lstat(name.c_str(), &st) == 0 ? uint32_t(st.st_mode) : 0;
}

} // namespace

TEST_F(SwapFiles, AFreshPageReadsAsNoData)
{
    uint8_t status = 'x';
    vfile* f = vfile_create_swap(&status);
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(status, '0');
    std::vector<uint8_t> out(100, 0xAA);
    ASSERT_EQ(vfile_read(f, 0x5FFC0, 100, out.data()), 0);
    EXPECT_EQ(out, std::vector<uint8_t>(100, 0xAA));
    EXPECT_EQ(status, '0');
    EXPECT_EQ(vfile_cache_page_count(), 0u);
    EXPECT_TRUE(swap_names().empty());
    vfile_release_pages(f);
}

TEST_F(SwapFiles, WrittenBytesSurviveEviction)
{
    memory_vfile pressure;
    vfile* f = vfile_create_swap(nullptr);
    ASSERT_EQ(vfile_write(f, 0x12345, 10, "0123456789"), 0);
    evict_all(pressure);
    ASSERT_EQ(record(f)->common.pages, nullptr);
    char back[16];
    memset(back, 0x55, sizeof back);
    ASSERT_EQ(vfile_read(f, 0x12340, 15, back), 0);
    // The rest of a written page reads as zeros, never as an old page's bytes.
    EXPECT_EQ(std::string(back, 15), std::string(5, '\0') + "0123456789");
    vfile_release_pages(f);
}

TEST_F(SwapFiles, IndexBlocksAreHeldOrStoredAndTheirSlotsComeBackAtClose)
{
    memory_vfile pressure;
    vfile* keeper = vfile_create_swap(nullptr);   // keeps the swap files open
    vfile* f = vfile_create_swap(nullptr);
    put(f, 0x00000007, 1);
    put(f, 0x03000009, 3);
    evict_all(pressure);
    vfile_swap* r = record(f);
    // Page 0 went into the held block 0; page 0x300's block 3 was stored.
    EXPECT_EQ(r->held_number, 0u);
    EXPECT_EQ(r->held.used, 1u);
    EXPECT_EQ(r->held.slots[0], 0u);
    EXPECT_EQ(r->held_flags, uint32_t(vfile_block_changed));
    EXPECT_EQ(r->directory[0], vfile_no_slot);
    EXPECT_EQ(r->directory[3], 0u);
    EXPECT_EQ(r->stored_blocks, 1u);
    EXPECT_EQ(vfile_page_swap.free_slots, 256u * 32 - 2);
    EXPECT_EQ(vfile_index_swap.free_slots, 32u * 32 - 1);
    EXPECT_EQ(get(f, 0x03000009), 3);
    EXPECT_EQ(get(f, 0x00000007), 1);
    vfile_release_pages(f);
    EXPECT_EQ(vfile_page_swap.free_slots, 256u * 32);
    EXPECT_EQ(vfile_index_swap.free_slots, 32u * 32);
    EXPECT_EQ(swap_names().size(), 2u);

    // The next file gets the lowest slots again.
    vfile* g = vfile_create_swap(nullptr);
    put(g, 0x03000001, 5);
    put(g, 0x00070001, 6);
    evict_all(pressure);
    EXPECT_EQ(record(g)->directory[3], 0u);
    EXPECT_EQ(record(g)->held.slots[7], uint64_t(vfile_page_size));
    EXPECT_EQ(get(g, 0x03000001), 5);
    EXPECT_EQ(get(g, 0x00070001), 6);
    vfile_release_pages(g);
    vfile_release_pages(keeper);
}

TEST_F(SwapFiles, SwapFilesAppearAtTheFirstEvictionOwnerOnlyAndGoAtTheLastClose)
{
    memory_vfile pressure;
    vfile* a = vfile_create_swap(nullptr);
    vfile* b = vfile_create_swap(nullptr);
    put(a, 0, 1);
    put(b, 0x03000000, 2);
    EXPECT_TRUE(swap_names().empty());
    evict_all(pressure);
    std::vector<std::string> names = swap_names();
    ASSERT_EQ(names.size(), 2u);
    for (const std::string& name : names) {
        EXPECT_EQ(file_mode(dir.at(name)), uint32_t(S_IFREG | 0600)) << name;
        EXPECT_TRUE(name == vfile_page_swap.name || name == vfile_index_swap.name) << name;
    }
    vfile_release_pages(a);
    EXPECT_EQ(swap_names().size(), 2u);
    vfile_release_pages(b);
    EXPECT_TRUE(swap_names().empty());
    EXPECT_EQ(vfile_page_swap.file, nullptr);
    EXPECT_EQ(vfile_page_swap.name, nullptr);
    EXPECT_EQ(vfile_page_swap.bitmap, nullptr);
    EXPECT_EQ(vfile_swap_open_count(), 0u);
}

namespace {
// Names handed out in turn: the planted ones, then fresh ones.
std::vector<std::string> offered;
size_t offers_taken;
int offer_name(char* name)
{
    std::string n = offers_taken < offered.size() ? offered[offers_taken] : "_hpfresh" + std::to_string(offers_taken);
    offers_taken++;
    strcpy(name, n.c_str());
    return 1;
}
vfile* raising_file;
memory_vfile* raising_pressure;
} // namespace

TEST_F(SwapFiles, ANameSomethingHoldsIsNeverOpened)
{
    for (const planted_name& c : planted_names) {
        SCOPED_TRACE(c.what);
        clear_planted(dir, "_hpplanted");
        c.plant(dir, "_hpplanted");
        offered = {"_hpplanted"};
        offers_taken = 0;
        vfile_swap_needs.choose_name = offer_name;
        memory_vfile pressure;
        vfile* f = vfile_create_swap(nullptr);
        put(f, 0, 9);
        evict_all(pressure);
        EXPECT_EQ(offers_taken, 2u);
        ASSERT_NE(vfile_page_swap.name, nullptr);
        EXPECT_STREQ(vfile_page_swap.name, "_hpfresh1");
        expect_untouched(c, dir, "_hpplanted");
        EXPECT_EQ(get(f, 0), 9);
        vfile_release_pages(f);
        EXPECT_FALSE(std::filesystem::exists(dir.at("_hpfresh1")));
    }
}

TEST_F(SwapFiles, WhenEveryNameIsTakenTheSwapFileCannotGrow)
{
    dir.file("_hpplanted", "secret");
    offered.assign(vfile_swap_name_attempts + 5, "_hpplanted");
    offers_taken = 0;
    vfile_swap_needs.choose_name = offer_name;
    memory_vfile pressure;
    raising_pressure = &pressure;
    raising_file = vfile_create_swap(nullptr);
    put(raising_file, 0, 9);
    put(raising_file, 0x10000, 9);
    std::string message = raise_captured([] { evict_all(*raising_pressure); });
    EXPECT_NE(message.find("error code: 106"), std::string::npos) << message;
    EXPECT_EQ(offers_taken, size_t(vfile_swap_name_attempts));
    EXPECT_EQ(vfile_page_swap.file, nullptr);
    EXPECT_EQ(vfile_page_swap.name, nullptr);
    EXPECT_EQ(dir.read("_hpplanted"), "secret");
    vfile_release_pages(raising_file);
}

TEST_F(SwapFiles, AShortSlotReadFailsThePageAndKeepsTheStatusAtNine)
{
    memory_vfile pressure;
    uint8_t status = 0;
    vfile* f = vfile_create_swap(&status);
    put(f, 0x10, 4);
    evict_all(pressure);
    ASSERT_NE(vfile_page_swap.name, nullptr);
    ASSERT_EQ(truncate(vfile_page_swap.name, 100), 0);
    uint8_t b = 0;
    EXPECT_EQ(vfile_read(f, 0x10, 1, &b), 1);
    EXPECT_EQ(status, '9');
    vfile_release_pages(f);
}

// The bitmaps, on swap files of odd slot sizes of the test's own.
TEST_F(SwapFiles, SlotsAreTheLowestFreeAndTheBitmapDoublesUpToItsLargestSize)
{
    vfile_swap_file s = {nullptr, nullptr, 0, 0, 0, 16, 1, nullptr};
    std::vector<uint64_t> got;
    for (int i = 0; i < 33; i++)
        got.push_back(vfile_slot_alloc(s));
    EXPECT_EQ(got[0], 0u);
    EXPECT_EQ(got[31], 31u * 16);
    EXPECT_EQ(got[32], 32u * 16);
    EXPECT_EQ(s.words, 2u);
    EXPECT_EQ(s.free_slots, 31u);
    ASSERT_NE(s.name, nullptr);
    EXPECT_EQ(file_mode(dir.at(s.name)), uint32_t(S_IFREG | 0600));
    vfile_slot_return(s, 20 * 16);
    vfile_slot_return(s, 3 * 16);
    vfile_slot_return(s, 3 * 16);   // a free slot is not counted twice
    vfile_slot_return(s, 40 * 16);
    EXPECT_EQ(s.free_slots, 33u);
    EXPECT_EQ(vfile_slot_alloc(s), 3u * 16);
    EXPECT_EQ(vfile_slot_alloc(s), 20u * 16);
    EXPECT_EQ(vfile_slot_alloc(s), 33u * 16);
    for (int i = 0; i < 30; i++)
        vfile_slot_alloc(s);
    EXPECT_EQ(s.words, 2u);
    EXPECT_EQ(vfile_slot_alloc(s), 64u * 16);
    EXPECT_EQ(s.words, 4u);
    std::string name = s.name;
    vfile_swap_file_end(s);
    EXPECT_FALSE(std::filesystem::exists(dir.at(name)));

}

namespace {
vfile_swap_file odd;
}

TEST_F(SwapFiles, ABitmapAtItsLargestSizeRefusesToGrow)
{
    // Slots of 2^31 bytes: positions pass 32 bits, and 32,767 words
    // (2^51 - 1 bytes of slots) is the largest bitmap.
    odd = {nullptr, nullptr, 0, 0, 0, 0x80000000u, 1, nullptr};
    const uint64_t slots = 32767ull * 32;
    uint64_t last = 0;
    for (uint64_t i = 0; i < slots; i++)
        last = vfile_slot_alloc(odd);
    EXPECT_EQ(last, (slots - 1) << 31);
    EXPECT_EQ(odd.words, 32767u);
    EXPECT_EQ(odd.free_slots, 0u);
    std::string message = raise_captured([] { vfile_slot_alloc(odd); });
    EXPECT_NE(message.find("error code: 106"), std::string::npos) << message;
    vfile_swap_file_end(odd);
    EXPECT_TRUE(swap_names().empty());
}

TEST_F(SwapFiles, ABitmapThatCannotBeHadClosesTheSwapFile)
{
    // 2^30 words would take 4 GiB.
    odd = {nullptr, nullptr, 0, 0, 0, 1, 0x40000000u, nullptr};
    std::string message = raise_captured([] { vfile_slot_alloc(odd); });
    EXPECT_NE(message.find("error code: 105"), std::string::npos) << message;
    EXPECT_EQ(odd.file, nullptr);
    EXPECT_EQ(odd.name, nullptr);
    EXPECT_EQ(odd.words, 0u);
    EXPECT_TRUE(swap_names().empty());
    vfile_swap_file_end(odd);
}

namespace {
// The index swap file's record with writes that fail, put in and taken out
// by the test.
fs_record failing_index_record;
int32_t refuse_write(fs_open_file* file, const void*, uint32_t)
{
    file->status = 29;
    return -1;
}
} // namespace

TEST_F(SwapFiles, APageWhoseIndexBlockCouldNotBeStoredIsFoundAfterALaterWriteBack)
{
    memory_vfile pressure;
    vfile* keeper = vfile_create_swap(nullptr);   // opens both swap files, block 3 stored
    put(keeper, 0x03000000, 1);
    evict_all(pressure);
    ASSERT_NE(vfile_index_swap.file, nullptr);

    vfile* f = vfile_create_swap(nullptr);
    put(f, 0x05000010, 7);   // block 5: stored when the page goes, not held
    const fs_record* real = vfile_index_swap.file->mount.record;
    failing_index_record = *real;
    failing_index_record.write = refuse_write;
    vfile_index_swap.file->mount.record = &failing_index_record;
    uint8_t b = 0;
    bool failed = false;
    for (uint32_t page = 100; page < 104 && !failed; page++)
        failed = vfile_write(&pressure.common, page << 16, 1, &b) != 0;
    vfile_index_swap.file->mount.record = real;
    ASSERT_TRUE(failed);   // the page could not go: its block was not stored
    ASSERT_NE(record(f)->common.pages, nullptr);

    // Stored now, it reads back, and the failed attempt left no slot taken.
    evict_all(pressure);
    ASSERT_EQ(record(f)->common.pages, nullptr);
    EXPECT_EQ(get(f, 0x05000010), 7);
    EXPECT_EQ(vfile_page_swap.free_slots, 256u * 32 - 2);
    EXPECT_EQ(vfile_index_swap.free_slots, 32u * 32 - 2);
    vfile_release_pages(f);
    vfile_release_pages(keeper);
}
