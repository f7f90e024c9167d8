// The 64-bit work slots: loads and stores, decimal scaling, slot by slot
// arithmetic, through the routines generated code reaches and a frame laid
// out as generated code lays it out.
#include <gtest/gtest.h>
#include <unistd.h>
#include "gencode/slot_routines.h"
#include "tests/gencode/oracle_support.h"
#include "tests/support/gen_frame.h"

namespace {

using scale_routine = void (*)(uint32_t, char*);

struct scale_entry {
    const char* op;
    scale_routine on_b;
    scale_routine on_c;
    scale_routine on_a;   // only the multiplication has a slot-A form
};

const scale_entry scale_entries[] = {
    {"mul", tmc_6202, tmc_6203, tmc_6201},
    {"mod", tmc_6304, tmc_6305, nullptr},
    {"rem", tmc_6306, tmc_6307, nullptr},
    {"udiv", tmc_6308, tmc_6309, nullptr},
    {"sdiv", tmc_6310, tmc_6311, nullptr},
    {"urnd", tmc_6312, tmc_6313, nullptr},
    {"srnd", tmc_6314, tmc_6315, nullptr},
};

constexpr uint64_t sentinel = 0x5A5A5A5AC3C3C3C3ull;

// Puts v in the slot and sentinels in the others, runs the routine, checks
// that the other slots and the unused words were left alone, and answers
// the slot.
uint64_t scale_in(test_gen_frame& f, work_slot arith_work_area::*slot, scale_routine r, uint64_t v, uint32_t n)
{
    for (work_slot arith_work_area::*s : {&arith_work_area::slot_a, &arith_work_area::slot_b, &arith_work_area::slot_c})
        slot_put(f.work.*s, sentinel);
    f.work.unused[0] = f.work.unused[1] = 0x11111111;
    slot_put(f.work.*slot, v);
    r(n, f.fp());
    for (work_slot arith_work_area::*s : {&arith_work_area::slot_a, &arith_work_area::slot_b, &arith_work_area::slot_c})
        if (s != slot) {
            EXPECT_EQ(slot_get(f.work.*s), sentinel) << "another slot changed";
        }
    EXPECT_EQ(f.work.unused[0] & f.work.unused[1], 0x11111111u);
    return slot_get(f.work.*slot);
}

} // namespace

TEST(SlotScaling, DocumentedCases)
{
    test_gen_frame f;
    const auto b = &arith_work_area::slot_b;
    EXPECT_EQ(int64_t(scale_in(f, b, tmc_6314, uint64_t(-15), 1)), -2);
    EXPECT_EQ(int64_t(scale_in(f, b, tmc_6314, 15, 1)), 2);
    EXPECT_EQ(int64_t(scale_in(f, b, tmc_6312, 15, 1)), 2);
    EXPECT_EQ(int64_t(scale_in(f, b, tmc_6310, uint64_t(-15), 1)), -1);
    EXPECT_EQ(int64_t(scale_in(f, b, tmc_6306, uint64_t(-15), 1)), -5);
    // The same bit pattern unsigned: 2^64 - 15 = 18446744073709551601.
    EXPECT_EQ(scale_in(f, b, tmc_6304, uint64_t(-15), 1), 1u);
    EXPECT_EQ(scale_in(f, b, tmc_6308, uint64_t(-15), 1), 1844674407370955160u);
}

TEST(SlotScaling, MatchesExactArithmeticForEveryScaleAndSlot)
{
    test_gen_frame f;
    for (const scale_entry& e : scale_entries) {
        for (const oracle_fields& r : oracle_rows("gencode_slot_scale.txt", e.op)) {
            const uint32_t n = static_cast<uint32_t>(dec_int(r[0]));
            const uint64_t v = hex_u64(r[1]), want = hex_u64(r[2]);
            EXPECT_EQ(scale_in(f, &arith_work_area::slot_b, e.on_b, v, n), want) << e.op << " B n=" << n << " " << r[1];
            EXPECT_EQ(scale_in(f, &arith_work_area::slot_c, e.on_c, v, n), want) << e.op << " C n=" << n << " " << r[1];
            if (e.on_a) {
                EXPECT_EQ(scale_in(f, &arith_work_area::slot_a, e.on_a, v, n), want) << e.op << " A n=" << n;
            }
        }
    }
}

TEST(SlotScalingDeathTest, AScaleBeyondTheTablesIsAnInternalFailure)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            test_gen_frame f;
            tmc_6308(20, f.fp());
            _exit(0);
        },
        ::testing::ExitedWithCode(32), "");
}

TEST(SlotBySlot, MultiplyAndDivideMatchExactArithmetic)
{
    test_gen_frame f;
    struct { const char* op; bool divides; uint32_t (*divide)(char*); } ops[] = {
        {"mul", false, nullptr}, {"udiv", true, tmc_6601}, {"sdiv", true, tmc_6602},
    };
    for (auto op : ops) {
        for (const oracle_fields& r : oracle_rows("gencode_slot_pairs.txt", op.op)) {
            const uint64_t a = hex_u64(r[0]);
            slot_put(f.work.slot_a, a);
            slot_put(f.work.slot_b, hex_u64(r[1]));
            slot_put(f.work.slot_c, sentinel);
            int32_t eax = 0;
            if (op.divides)
                eax = op.divide(f.fp());
            else
                tmc_6501(f.fp());
            EXPECT_EQ(slot_get(f.work.slot_b), hex_u64(r[2])) << op.op << " A=" << r[0] << " B=" << r[1];
            EXPECT_EQ(eax, dec_int(r[3])) << op.op << " A=" << r[0] << " B=" << r[1];
            EXPECT_EQ(slot_get(f.work.slot_a), a);
            EXPECT_EQ(slot_get(f.work.slot_c), sentinel);
        }
    }
}

TEST(SlotBySlot, DivisionByZeroLeavesSlotBAndAnswersOne)
{
    test_gen_frame f;
    for (auto divide : {tmc_6601, tmc_6602}) {
        slot_put(f.work.slot_a, 0);
        slot_put(f.work.slot_b, 0x123456789ABCDEF0ull);
        EXPECT_EQ(divide(f.fp()), 1);
        EXPECT_EQ(slot_get(f.work.slot_b), 0x123456789ABCDEF0ull);
    }
    // The one signed quotient that does not fit wraps: -2^63 / -1 = -2^63.
    slot_put(f.work.slot_a, uint64_t(-1));
    slot_put(f.work.slot_b, uint64_t{1} << 63);
    EXPECT_EQ(tmc_6602(f.fp()), 0);
    EXPECT_EQ(slot_get(f.work.slot_b), uint64_t{1} << 63);
}

TEST(SlotLoads, BigEndianAndNativeIntoSlotsAAndB)
{
    test_gen_frame f;
    const uint8_t x80[] = {0x80};
    tmc_6001(x80 + 1, 1, f.fp());
    EXPECT_EQ(slot_get(f.work.slot_a), 128u);
    slot_load_be_signed_a(x80 + 1, 1, f.fp());
    EXPECT_EQ(int64_t(slot_get(f.work.slot_a)), -128);

    const uint8_t be[] = {0xFE, 0x01, 0x02};   // big-endian 0xFE0102
    slot_put(f.work.slot_b, sentinel);
    tmc_6009(be + 3, 3, f.fp());
    EXPECT_EQ(slot_get(f.work.slot_b), 0xFE0102u) << "the slot is cleared first";
    slot_load_be_signed_b(be + 3, 3, f.fp());
    EXPECT_EQ(int64_t(slot_get(f.work.slot_b)), int64_t(0xFE0102) - 0x1000000);

    const uint8_t le[] = {0x02, 0x01, 0xFE};   // little-endian 0xFE0102
    slot_load_native_a(le, 3, f.fp());
    EXPECT_EQ(slot_get(f.work.slot_a), 0xFE0102u);
    slot_load_native_signed_a(le, 3, f.fp());
    EXPECT_EQ(int64_t(slot_get(f.work.slot_a)), int64_t(0xFE0102) - 0x1000000);
    slot_load_native_b(le, 2, f.fp());
    EXPECT_EQ(slot_get(f.work.slot_b), 0x0102u);
    slot_load_native_signed_b(le, 2, f.fp());
    EXPECT_EQ(slot_get(f.work.slot_b), 0x0102u) << "a positive last byte fills with zeros";

    const uint8_t eight[] = {0x80, 0, 0, 0, 0, 0, 0, 0x01};
    slot_load_be_signed_b(eight + 8, 8, f.fp());
    EXPECT_EQ(slot_get(f.work.slot_b), 0x8000000000000001ull);
    slot_load_native_b(eight, 8, f.fp());
    EXPECT_EQ(slot_get(f.work.slot_b), 0x0100000000000080ull);
    EXPECT_EQ(slot_get(f.work.slot_c), 0u) << "slot C untouched";
}

TEST(SlotStores, OnlyTheItemsLowBytesAreWritten)
{
    test_gen_frame f;
    slot_put(f.work.slot_b, 0x1122334455667788ull);
    uint8_t item[4] = {0xEE, 0xEE, 0xEE, 0xEE};
    tmc_6013(item + 3, 2, f.fp());   // a 2-byte item ending before item[3]
    EXPECT_EQ(item[0], 0xEE);
    EXPECT_EQ(item[1], 0x77);
    EXPECT_EQ(item[2], 0x88);
    EXPECT_EQ(item[3], 0xEE);

    uint8_t native[10];
    memset(native, 0xEE, sizeof native);
    slot_store_native_b(native + 1, 8, f.fp());
    EXPECT_EQ(native[0], 0xEE);
    EXPECT_EQ(native[1], 0x88);
    EXPECT_EQ(native[8], 0x11);
    EXPECT_EQ(native[9], 0xEE);

    // A store and a load of the same length give the value back.
    uint8_t be[8];
    slot_put(f.work.slot_b, 0xFFFFFFFFFFFF8001ull);   // -32767
    tmc_6013(be + 2, 2, f.fp());
    slot_load_be_signed_b(be + 2, 2, f.fp());
    EXPECT_EQ(int64_t(slot_get(f.work.slot_b)), -32767);
}
