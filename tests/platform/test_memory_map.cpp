// Virtual memory and the map of the address space.
#include <gtest/gtest.h>
#include <stdlib.h>
#include "platform/memory.h"

// Checks that an address can be traced to its region with bounds and access, and that free address
// space falls when a range is reserved.
TEST(MemoryMap, RegionsTellTheirProtection)
{
    uint32_t page = plat_page_size();
    auto* p = static_cast<uint8_t*>(plat_vm_commit(3 * page));
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p[page], 0);
    // Changing only the middle page sets it apart from its neighbours, so the lookup five bytes
    // into it must answer exactly that page.
    ASSERT_TRUE(plat_vm_protect(p + page, page, plat_vm_read));
    plat_vm_region r;
    ASSERT_TRUE(plat_vm_region_of(reinterpret_cast<uintptr_t>(p + page + 5), &r));
    EXPECT_EQ(r.start, reinterpret_cast<uintptr_t>(p + page));
    EXPECT_EQ(r.end, reinterpret_cast<uintptr_t>(p + 2 * page));
    EXPECT_EQ(r.access, uint32_t(plat_vm_read));
    plat_vm_release(p, 3 * page);
    EXPECT_FALSE(plat_vm_region_of(reinterpret_cast<uintptr_t>(p + page), &r));

    void* reserved = plat_vm_reserve(16 * page);
    ASSERT_NE(reserved, nullptr);
    ASSERT_TRUE(plat_vm_region_of(reinterpret_cast<uintptr_t>(reserved), &r));
    EXPECT_EQ(r.access, uint32_t(plat_vm_none));
    plat_vm_release(reserved, 16 * page);
}

TEST(MemoryMap, FreeAddressSpaceShrinksWhenSomethingIsMapped)
{
    uint64_t before = plat_vm_free_total();
    ASSERT_GT(before, 64u * 1024 * 1024);
    size_t big = 64u * 1024 * 1024;
    void* r = plat_vm_reserve(big);
    ASSERT_NE(r, nullptr);
    uint64_t during = plat_vm_free_total();
    plat_vm_release(r, big);
    // Other mappings may come and go between the two readings, so only half of the 64 MB has to
    // show.
    EXPECT_LE(during + big / 2, before);
}
