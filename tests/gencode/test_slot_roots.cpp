// Integer square roots of a 32-bit register value and of slot B.
#include <gtest/gtest.h>
#include "gencode/slot_routines.h"
#include "tests/gencode/oracle_support.h"
#include "tests/support/gen_frame.h"

namespace {

uint64_t root_of_slot(test_gen_frame& f, uint64_t v)
{
    slot_put(f.work.slot_b, v);
    tmc_8602(f.fp());
    return slot_get(f.work.slot_b);
}

} // namespace

TEST(SlotRoots, DocumentedCasesAndTheTopOfTheRange)
{
    EXPECT_EQ(tmc_8601(15), 3u);
    EXPECT_EQ(tmc_8601(16), 4u);
    EXPECT_EQ(tmc_8601(0xFFFFFFFF), 65535u);
    test_gen_frame f;
    // 2^64 - 1 rounds to 2^64 as a double; the root is still 2^32 - 1.
    EXPECT_EQ(root_of_slot(f, ~uint64_t{0}), 4294967295u);
    EXPECT_EQ(root_of_slot(f, 0), 0u);
    EXPECT_EQ(root_of_slot(f, 1), 1u);
}

TEST(SlotRoots, MatchTheExactRootInTheOracleTable)
{
    for (const oracle_fields& r : oracle_rows("gencode_isqrt.txt", "sqrt32"))
        EXPECT_EQ(tmc_8601(hex_u32(r[0])), hex_u32(r[1])) << r[0];
    test_gen_frame f;
    for (const oracle_fields& r : oracle_rows("gencode_isqrt.txt", "sqrt64"))
        EXPECT_EQ(root_of_slot(f, hex_u64(r[0])), hex_u64(r[1])) << r[0];
}

// Around every square k^2 the root steps from k - 1 to k, for k from 2^26
// (where doubles stop telling k^2 - 1 from k^2) to 2^32: the ends densely,
// the rest on a stride.
TEST(SlotRoots, StepExactlyAtEverySquareFromTwoToTheTwentySix)
{
    auto check = [](uint64_t k) {
        const uint64_t square = k * k;   // 2^64 wraps to 0 for k = 2^32
        if (k < (uint64_t{1} << 32)) {
            ASSERT_EQ(slot_isqrt64(square), k) << "k=" << k;
        }
        ASSERT_EQ(slot_isqrt64(square - 1), k - 1) << "k=" << k;
    };
    const uint64_t low = uint64_t{1} << 26, high = uint64_t{1} << 32;
    for (uint64_t k = low; k < low + 20000; ++k)
        check(k);
    for (uint64_t k = high - 20000; k <= high; ++k)
        check(k);
    for (uint64_t k = low; k < high; k += 9973)
        check(k);
}
