// The code ranges of loaded images: registered ranges count, withdrawn ones
// do not, the table grows past 64, readers on another thread never miss a
// range that stays while others come and go, and a library cobdlload
// loads counts until it is unloaded.
#include <gtest/gtest.h>
#include <atomic>
#include <thread>
#include <vector>
#include "loader/code_ranges.h"
#include "tarnrun/tarnrun.h"

namespace {

constexpr uint32_t base = 0xE0000000;   // far from any code of the test

TEST(CodeRanges, RegisteredRangesCountUntilWithdrawn)
{
    EXPECT_FALSE(rt_code_address_known(base + 0x10));
    ASSERT_TRUE(rt_code_range_register(base, base + 0x100));
    EXPECT_TRUE(rt_code_address_known(base));
    EXPECT_TRUE(rt_code_address_known(base + 0xFF));
    EXPECT_FALSE(rt_code_address_known(base + 0x100));
    rt_code_range_withdraw(base, base + 0x100);
    EXPECT_FALSE(rt_code_address_known(base + 0x10));
    rt_code_range_withdraw(base, base + 0x100);   // a second time: nothing
    // This library's own code always counts.
    EXPECT_TRUE(rt_code_address_known(uint32_t(uintptr_t(&rt_code_address_known))));
}

TEST(CodeRanges, TheTableGrowsPastSixtyFourRanges)
{
    const uint32_t count = 150;
    for (uint32_t i = 0; i < count; ++i)
        ASSERT_TRUE(rt_code_range_register(base + i * 0x1000, base + i * 0x1000 + 0x800)) << i;
    for (uint32_t i = 0; i < count; ++i) {
        EXPECT_TRUE(rt_code_address_known(base + i * 0x1000 + 4)) << i;
        EXPECT_FALSE(rt_code_address_known(base + i * 0x1000 + 0x900)) << i;
    }
    for (uint32_t i = 0; i < count; i += 2)
        rt_code_range_withdraw(base + i * 0x1000, base + i * 0x1000 + 0x800);
    for (uint32_t i = 0; i < count; ++i)
        EXPECT_EQ(rt_code_address_known(base + i * 0x1000 + 4), i % 2) << i;
    for (uint32_t i = 1; i < count; i += 2)
        rt_code_range_withdraw(base + i * 0x1000, base + i * 0x1000 + 0x800);
}

TEST(CodeRanges, ReadersNeverMissARangeThatStays)
{
    const uint32_t stays = base + 0x0F000000;
    ASSERT_TRUE(rt_code_range_register(stays, stays + 0x100));
    std::atomic<bool> stop{false};
    std::atomic<uint32_t> misses{0}, ghosts{0}, reads{0};
    std::thread reader([&] {
        while (!stop.load()) {
            if (!rt_code_address_known(stays + 0x80))
                ++misses;
            // Ranges come and go beside it, but never this address.
            if (rt_code_address_known(base + 0x0E000000))
                ++ghosts;
            ++reads;
        }
    });
    for (uint32_t round = 0; round < 40; ++round) {
        for (uint32_t i = 0; i < 100; ++i)
            rt_code_range_register(base + i * 0x100, base + i * 0x100 + 0x80);
        for (uint32_t i = 0; i < 100; ++i)
            rt_code_range_withdraw(base + i * 0x100, base + i * 0x100 + 0x80);
    }
    while (reads.load() < 1000)
        std::this_thread::yield();
    stop = true;
    reader.join();
    EXPECT_EQ(misses.load(), 0u);
    EXPECT_EQ(ghosts.load(), 0u);
    rt_code_range_withdraw(stays, stays + 0x100);
}

TEST(CodeRanges, ALoadedLibraryCountsUntilItIsUnloaded)
{
    void* handle = nullptr;
    ASSERT_EQ(cobdlload(0, TARNRUN_MODULE_EXPORTS, &handle), 0);
    void* code = nullptr;
    ASSERT_EQ(cobdlgetsym(0, handle, "fixture_add", &code), 0);
    uint32_t address = uint32_t(uintptr_t(code));
    EXPECT_TRUE(rt_code_address_known(address));
    EXPECT_EQ(cobdlunload(handle), 0);
    EXPECT_FALSE(rt_code_address_known(address));
}

} // namespace
