// The 128-bit helper against values whose results are known exactly.
#include <gtest/gtest.h>
#include "kernel/u128.h"

namespace {

constexpr uint64_t max64 = ~uint64_t{0};

} // namespace

TEST(U128, ProductsOfSixtyFourBitValues)
{
    struct { uint64_t a, b; u128 product; } cases[] = {
        {0, max64, {0, 0}},
        {max64, max64, {1, max64 - 1}},                       // (2^64-1)^2 = 2^128 - 2^65 + 1
        {uint64_t{1} << 32, uint64_t{1} << 32, {0, 1}},       // 2^64
        {0xFFFFFFFFu, 0xFFFFFFFFu, {0xFFFFFFFE00000001ull, 0}},
        {10000000000000000000ull, 10, {0x6BC75E2D63100000ull, 5}},   // 10^20
    };
    for (auto c : cases) {
        EXPECT_TRUE(u128_eq(u128_mul64(c.a, c.b), c.product)) << c.a << " x " << c.b;
        EXPECT_TRUE(u128_eq(u128_mul(u128_from(c.a), u128_from(c.b)), c.product));
    }
    static_assert(u128_eq(u128_mul64(3, 5), u128{15, 0}), "usable in constant expressions");
}

TEST(U128, AddSubtractCompareAndShiftCarryAcrossTheHalves)
{
    const u128 top_of_low{max64, 0};
    EXPECT_TRUE(u128_eq(u128_add(top_of_low, u128_from(1)), u128{0, 1}));
    EXPECT_TRUE(u128_eq(u128_sub(u128{0, 1}, u128_from(1)), top_of_low));
    EXPECT_TRUE(u128_eq(u128_sub(u128_from(0), u128_from(1)), u128{max64, max64}));
    EXPECT_EQ(u128_cmp(u128{0, 1}, top_of_low), 1);
    EXPECT_EQ(u128_cmp(top_of_low, u128{0, 1}), -1);
    EXPECT_EQ(u128_cmp(u128{5, 7}, u128{5, 7}), 0);
    EXPECT_TRUE(u128_eq(u128_shl(u128_from(1), 64), u128{0, 1}));
    EXPECT_TRUE(u128_eq(u128_shl(u128_from(3), 63), u128{uint64_t{1} << 63, 1}));
    EXPECT_TRUE(u128_eq(u128_shr(u128{0, 1}, 1), u128{uint64_t{1} << 63, 0}));
    EXPECT_TRUE(u128_eq(u128_shr(u128{max64, max64}, 127), u128_from(1)));
    EXPECT_TRUE(u128_eq(u128_shl(u128_from(1), 128), u128_from(0)));
}

TEST(U128, DivisionByASixtyFourBitValue)
{
    // 10^20 / 10^19 and 10^20 / 7.
    const u128 e20{0x6BC75E2D63100000ull, 5};
    auto r = u128_divmod64(e20, 10000000000000000000ull);
    EXPECT_TRUE(u128_eq(r.quotient, u128_from(10)));
    EXPECT_EQ(r.remainder, 0u);
    r = u128_divmod64(e20, 7);
    EXPECT_TRUE(u128_eq(r.quotient, u128_from(14285714285714285714ull)));
    EXPECT_EQ(r.remainder, 2u);
    // (2^128 - 1) / (2^64 - 1) = 2^64 + 1, remainder 0; a divisor with its top bit set.
    r = u128_divmod64(u128{max64, max64}, max64);
    EXPECT_TRUE(u128_eq(r.quotient, u128{1, 1}));
    EXPECT_EQ(r.remainder, 0u);
    r = u128_divmod64(u128{max64, max64}, max64 - 1);
    const u128 back = u128_add(u128_mul(r.quotient, u128_from(max64 - 1)), u128_from(r.remainder));
    EXPECT_TRUE(u128_eq(back, u128{max64, max64}));
    EXPECT_LT(r.remainder, max64 - 1);
}
