// The operating-system heaps: selection by key, the cushion and the
// low-memory path, over a recording stand-in for the system's services.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <string>
#include <vector>
#include "os/heaps.h"

namespace {

struct recorder {
    std::vector<std::string> calls;
    uint64_t free_space = 0;
    size_t fail_size = 0;   // allocations of this size fail
    bool refuse_reserve = false;
    int trims = 0;
};
recorder* rec;

std::string named(const char* what, size_t n) { return std::string(what) + " " + std::to_string(n); }

const os_heap_services recording = {
    [](size_t n) -> void* {
        rec->calls.push_back(named("alloc", n));
        return n == rec->fail_size ? nullptr : malloc(n);
    },
    [](void* p) {
        rec->calls.push_back("free");
        free(p);
    },
    [](void* p, size_t n) { return realloc(p, n); },
    [] { rec->trims++; },
    [] { return rec->free_space; },
    [](size_t n) -> void* {
        rec->calls.push_back(named("reserve", n));
        return rec->refuse_reserve ? nullptr : malloc(1);
    },
    [](void* p, size_t n) {
        rec->calls.push_back(named("release", n));
        free(p);
    },
};

class Heaps : public ::testing::Test {
  protected:
    void SetUp() override
    {
        saved = os_heap_system;
        os_heaps_reset();   // with the system's services: what they made, they free
        rec = &r;
        os_heap_system = recording;
    }
    void TearDown() override
    {
        os_heaps_reset();
        os_heap_system = saved;
        rec = nullptr;
    }
    recorder r;
    os_heap_services saved;
};

} // namespace

TEST(HeapSelection, KeysChooseTheirHeap)
{
    const struct {
        uint32_t key, heap;
    } cases[] = {{10, 1}, {0x8000, 2}, {0xFFFF, 2}, {52, 3}, {50, 1}, {51, 2}, {66, 1}, {49, 1}, {65, 3}, {54, 1}, {0x7FFF, 1}};
    for (const auto& c : cases)
        EXPECT_EQ(os_heap_index(c.key), c.heap) << "key " << c.key;
}

TEST_F(Heaps, AHeapIsMadeOnFirstUseWithItsCushionBlock)
{
    EXPECT_EQ(os_heap_record(3)->created, 0u);
    void* h = kQ_get_heapid(52);
    EXPECT_EQ(h, os_heap_record(3));
    EXPECT_EQ(os_heap_record(3)->created, 1u);
    EXPECT_EQ(r.calls, std::vector<std::string>{named("alloc", os_cushion_default / 8)});
    EXPECT_NE(os_heap_record(3)->cushion, nullptr);
    EXPECT_EQ(kQ_get_heapid(56), h);   // made once
}

TEST_F(Heaps, TheEarlyCushionReservesTwoRangesAndABlock)
{
    os_cushion_init();
    EXPECT_EQ(r.calls, (std::vector<std::string>{named("reserve", 512 * 1024), named("reserve", 512 * 1024),
                                                named("alloc", 256 * 1024)}));
    EXPECT_NE(os_heap_record(0)->cushion, nullptr);
    uint32_t size = 0;
    EXPECT_NE(os_cushion_range(0, &size), nullptr);
    EXPECT_EQ(size, 512u * 1024);
}

TEST_F(Heaps, ACushionOfTwoMegabytesOrLessChangesNothing)
{
    os_cushion_init();
    kQ_get_heapid(10);
    r.calls.clear();
    r.free_space = 100u * 1024 * 1024;
    EXPECT_EQ(kQt_os_mm_set_cushion(5, 6, 0), (uint64_t(6) << 32) | 5);
    EXPECT_EQ(kQt_os_mm_set_cushion(5, 6, 2), (uint64_t(6) << 32) | 5);   // exactly 2 MiB
    EXPECT_TRUE(r.calls.empty());

    // Four per cent: two ranges of a quarter, a block of an eighth for each
    // heap there is (two of them so far), which the answer adds up.
    uint64_t cushion = 4u * 1024 * 1024;
    EXPECT_EQ(kQt_os_mm_set_cushion(5, 6, 4), cushion / 2 + 2 * (cushion / 8));
    EXPECT_EQ(r.calls, (std::vector<std::string>{named("release", 512 * 1024), named("reserve", cushion / 4),
                                                named("release", 512 * 1024), named("reserve", cushion / 4),
                                                "free", named("alloc", cushion / 8), "free",
                                                named("alloc", cushion / 8)}));
    r.calls.clear();
    kQ_get_heapid(0x8000);   // a heap made later takes the new size
    EXPECT_EQ(r.calls, std::vector<std::string>{named("alloc", cushion / 8)});
}

// A percentage above 100 is refused (the value comes back, nothing
// changes); otherwise the answer counts only what was reserved and taken.
TEST_F(Heaps, TheCushionAnsweredIsWhatWasReserved)
{
    os_cushion_init();
    kQ_get_heapid(10);
    r.calls.clear();
    r.free_space = uint64_t(3) << 30;
    for (uint32_t percentage : {101u, 1000u, 0xFFFFFFFFu}) {
        EXPECT_EQ(kQt_os_mm_set_cushion(5, 6, percentage), (uint64_t(6) << 32) | 5) << percentage;
        EXPECT_TRUE(r.calls.empty()) << percentage;
    }
    uint32_t size = 0;
    EXPECT_NE(os_cushion_range(0, &size), nullptr);
    EXPECT_EQ(size, 512u * 1024);

    // Ranges the system refuses are not claimed; the blocks of the two heaps
    // made so far are.
    r.free_space = 64u * 1024 * 1024;
    r.refuse_reserve = true;
    EXPECT_EQ(kQt_os_mm_set_cushion(0, 0, 50), 2u * (32u * 1024 * 1024 / 8));
    EXPECT_EQ(os_cushion_range(0, nullptr), nullptr);
    EXPECT_EQ(os_cushion_range(1, nullptr), nullptr);
}

TEST_F(Heaps, AfterAFailureTheNextAllocationGivesBackTheCushionFirst)
{
    os_cushion_init();
    kQ_get_heapid(10);
    r.calls.clear();
    r.fail_size = 1000;
    EXPECT_EQ(os_heap_alloc(1000, 10), nullptr);
    EXPECT_TRUE(os_heap_low_memory());
    EXPECT_EQ(r.calls, std::vector<std::string>{named("alloc", 1000)});

    r.calls.clear();
    void* p = os_heap_alloc(100, 10);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(r.calls, (std::vector<std::string>{"free", named("alloc", 100)}));
    EXPECT_EQ(os_heap_record(1)->cushion, nullptr);
    EXPECT_EQ(r.trims, 1);
    os_heap_free(p, 10);

    // Failing again: the first range goes with heap 0's cushion, then the second.
    r.calls.clear();
    EXPECT_EQ(os_heap_alloc(1000, 10), nullptr);
    EXPECT_EQ(r.calls, (std::vector<std::string>{named("alloc", 1000), named("release", 512 * 1024), "free",
                                                named("alloc", 1000)}));
    EXPECT_EQ(os_heap_record(1)->failed, 1u);
    EXPECT_NE(os_cushion_range(1, nullptr), nullptr);
    r.calls.clear();
    EXPECT_EQ(os_heap_alloc(1000, 10), nullptr);
    EXPECT_EQ(r.calls, (std::vector<std::string>{named("alloc", 1000), named("release", 512 * 1024)}));
    EXPECT_EQ(os_cushion_range(1, nullptr), nullptr);
    EXPECT_EQ(r.trims, 2) << "a heap that failed for this size is not compacted again";

    // Memory freed meanwhile still serves a request of a size that failed.
    r.fail_size = 0;
    void* q = os_heap_alloc(1000, 10);
    EXPECT_NE(q, nullptr);
    os_heap_free(q, 10);
}

TEST_F(Heaps, EveryFiveThousandFreesCompactTheHeap)
{
    for (int i = 0; i < 5000; ++i)
        os_heap_free(os_heap_alloc(8, 10), 10);
    EXPECT_EQ(r.trims, 0);
    os_heap_free(os_heap_alloc(8, 10), 10);
    EXPECT_EQ(r.trims, 1);
    EXPECT_EQ(os_heap_record(1)->free_count, 0u);
    EXPECT_EQ(os_heaps_validate(), 1);
}

TEST_F(Heaps, DestroyingGivesEverythingBack)
{
    os_cushion_init();
    kQ_get_heapid(10);
    kQ_get_heapid(52);
    r.calls.clear();
    os_heaps_destroy();
    EXPECT_EQ(r.calls, (std::vector<std::string>{"free", "free", "free", named("release", 512 * 1024),
                                                named("release", 512 * 1024)}));
    EXPECT_EQ(os_heap_record(1)->created, 0u);
}
