// The result routines' direct stores into binary items.
#include <gtest/gtest.h>
#include <string.h>
#include <vector>
#include "exec/result_stores.h"
#include "support/forked_child.h"

TEST(ResultStores, BinaryItemsTakeTheLowOrderBytesMostSignificantFirst)
{
    struct row {
        bool is_signed;
        int64_t value;
        uint32_t length;
        std::vector<uint8_t> bytes;
    } rows[] = {
        {true, -2, 4, {0xFF, 0xFF, 0xFF, 0xFE}},
        {true, 0x01020304, 2, {0x03, 0x04}},
        {false, 0xFEDCBA98u, 4, {0xFE, 0xDC, 0xBA, 0x98}},
        {false, 300, 1, {0x2C}},
        {false, 0, 3, {0, 0, 0}},
    };
    for (const row& r : rows) {
        uint8_t target[6];
        memset(target, 0xAA, sizeof target);
        xe_item item{target, r.length, 4, 9, 0};
        if (r.is_signed)
            xe_store_int(&item, int32_t(r.value));
        else
            xe_store_uint(&item, uint32_t(r.value));
        EXPECT_EQ(std::vector<uint8_t>(target, target + r.length), r.bytes) << r.value;
        EXPECT_EQ(target[r.length], 0xAA) << "nothing past the item";
    }
}

TEST(ResultStores, OtherItemsAreAConsistencyFailure)
{
    for (xe_item bad : {xe_item{nullptr, 4, 12, 9, 0}, xe_item{nullptr, 5, 4, 9, 0}, xe_item{nullptr, 0, 4, 9, 0}}) {
        int code = run_forked([&] {
            uint8_t target[8];
            bad.address = target;
            xe_store_uint(&bad, 1);
            return 0;
        });
        EXPECT_NE(code, 0) << bad.type << " " << bad.length;
    }
}
