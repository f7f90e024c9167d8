// The signed packed store's assembly fast path against the general routine:
// the same item bytes, bytes around the item, result and work area for
// every item size, digit position and accumulator state, whichever of the
// two takes the case.
#include <gtest/gtest.h>
#include <string.h>
#include <string>
#include "gencode/acc_load_store.h"
#include "gencode/packed_store_i386.h"
#include "gencode_routines.h"
#include "tests/gencode/acc_value_support.h"

namespace {

struct PackedStoreFastPath : ::testing::Test {
    test_gen_frame f;
    uint8_t fast_item[40];
    uint8_t general_item[40];

    // Both routines from the same accumulator state into items of the same
    // prior contents; every difference is reported with the case.
    void expect_same(const std::string& state, uint32_t bytes, uint32_t alignment, uint8_t fill = 0xEE)
    {
        acc_put_state(&f.work.acc2, state);
        expect_same_from_acc2(state, bytes, alignment, fill);
    }
    void expect_same_from_acc2(const std::string& state, uint32_t bytes, uint32_t alignment, uint8_t fill = 0xEE)
    {
        const arith_work_area before = f.work;
        memset(general_item, fill, sizeof general_item);
        memset(fast_item, fill, sizeof fast_item);
        uint8_t* const general_end = general_item + 8 + bytes;
        uint8_t* const fast_end = fast_item + 8 + bytes;

        const uint32_t general = tmc_3734_general(general_end, bytes, alignment, f.fp());
        const arith_work_area general_after = f.work;
        f.work = before;
        const uint32_t fast = tmc_3734(fast_end, bytes, alignment, f.fp());

        const std::string where = state + " into " + std::to_string(bytes) + " bytes at alignment " +
                                  std::to_string(alignment);
        EXPECT_EQ(hex_bytes(fast_item, sizeof fast_item), hex_bytes(general_item, sizeof general_item)) << where;
        EXPECT_EQ(fast, general) << where;
        EXPECT_EQ(memcmp(&f.work, &general_after, sizeof f.work), 0) << where;
    }
};

// "KK:00:EEEE:<40 digits>" with the value's digits from digit 1 on.
std::string state_of(uint32_t kind, uint32_t exponent, const std::string& digits, uint32_t status = 0)
{
    char head[16];
    snprintf(head, sizeof head, "%02X:%02X:%04X:", kind, status, exponent);
    return head + (digits + std::string(40, '0')).substr(0, 40);
}

// Exponent for k digits down to the last place at the alignment.
uint32_t exponent_for(int k, uint32_t alignment)
{
    return static_cast<uint32_t>(32747 + static_cast<int>(alignment) + k);
}

} // namespace

// Every item size from none to past the longest the fast path takes, every
// digit count down to the item's last place (both nibble parities, the
// value inside, filling and overflowing the item, wholly above and below
// it), both signs, several digit shapes and alignments.
TEST_F(PackedStoreFastPath, EverySizeAndDigitPositionMatchesTheGeneralStore)
{
    const char* const shapes[] = {
        "1234567890123456789012345678901234567890",
        "9999999999999999999999999999999999999999",
        "1000000000000000000000000000000000000001",
        "7",
        "30",
        "105",
        "80000009",
        "987654321",
        "1200000000000000034",
        "5000000000000000000000000000000000000000",
    };
    const uint32_t alignments[] = {0, 18, 20, 23, 40};
    for (const char* shape : shapes)
        for (uint32_t alignment : alignments)
            for (uint32_t bytes = 0; bytes <= 24; ++bytes)
                for (int k = -2; k <= 42; ++k)
                    for (uint32_t kind : {0x01u, 0x41u, 0x02u, 0x4Au})
                        expect_same(state_of(kind, exponent_for(k, alignment), shape), bytes, alignment);
}

// More than 40 digits down to the item's last place: the places past digit
// 40 hold zeros, and the digits above the item are dropped, so the stored
// digits may all be zero. Every such digit position up to and past the one
// that leaves the item no digit of the value, every size and both signs.
TEST_F(PackedStoreFastPath, DigitsPastTheFortiethMatchTheGeneralStore)
{
    const char* const shapes[] = {
        "1234567890123456789012345678901234567890",
        "9999999999999999999999999999999999999999",
        "1000000000000000000000000000000000000001",
        "1234567890000000000000000000000000000000",
        "1000000000000000000000000000000000000000",
        "5",
    };
    for (const char* shape : shapes)
        for (uint32_t alignment : {0u, 18u, 20u, 40u})
            for (uint32_t bytes = 1; bytes <= 24; ++bytes)
                for (int k = 40; k <= 40 + 2 * static_cast<int>(bytes) + 2; ++k)
                    for (uint32_t kind : {0x01u, 0x41u, 0x12u, 0x4Au})
                        expect_same(state_of(kind, exponent_for(k, alignment), shape), bytes, alignment);
}

// The states the fast path must hand over, and the neighbours it takes.
TEST_F(PackedStoreFastPath, AccumulatorStatesAtTheHandOverMatchTheGeneralStore)
{
    const uint32_t e = exponent_for(5, 18);
    const std::string value = "1234500000000000000000000000000000000000";
    struct row {
        const char* what;
        std::string state;
    } rows[] = {
        {"positive", state_of(0x01, e, value)},
        {"negative", state_of(0x41, e, value)},
        {"mode 2 with a range", state_of(0x52, e, value)},
        {"rounding asked for", state_of(0x81, e, value)},
        {"rounding to 38 digits asked for", state_of(0x21, e, value)},
        {"negative with rounding", state_of(0xC1, e, value)},
        {"fixed form", state_of(0x00, 0, "0000000000000001234500000000000000000000")},
        {"negative fixed form", state_of(0x40, 0, "0000000000000001234500000000000000000000")},
        {"fixed form of another range", state_of(0x10, 0, "0000000000000000000120000000000000000000")},
        {"zero", state_of(0x01, 0, std::string(40, '0'))},
        {"negative zero", state_of(0x41, 0, std::string(40, '0'))},
        {"zero exponent with digits", state_of(0x01, 0, value)},
        {"exponent overflow", state_of(0x01, 0xFFFF, value)},
        {"negative exponent overflow", state_of(0x41, 0xFFFF, value)},
        {"digit 1 zero", state_of(0x01, e, "0123450000000000000000000000000000000000")},
        {"negative, digit 1 zero", state_of(0x41, e, "0012345000000000000000000000000000000000")},
        {"every digit zero", state_of(0x41, e, std::string(40, '0'))},
        {"overflow status", state_of(0x01, e, value, 0x80)},
        {"divide by zero status", state_of(0x41, e, value, 0x08)},
        {"round overflow status", state_of(0x01, e, value, 0x20)},
        {"every status bit", state_of(0x41, e, value, 0xFF)},
    };
    for (const row& r : rows)
        for (uint32_t bytes : {1u, 2u, 3u, 4u, 5u, 8u, 10u, 16u, 20u, 21u})
            for (uint32_t alignment : {16u, 18u, 20u}) {
                SCOPED_TRACE(r.what);
                expect_same(r.state, bytes, alignment);
            }
}

// The floating form: both take it from the same double.
TEST_F(PackedStoreFastPath, FloatingFormsMatchTheGeneralStore)
{
    const double values[] = {12.5, -0.25, 123456789.125, 0.0, -1e30, 1e-30};
    for (double v : values)
        for (uint32_t kind : {0x28u, 0x68u, 0xA8u})
            for (uint32_t bytes : {2u, 5u, 10u, 16u}) {
                acc_put_state(&f.work.acc2, state_of(kind, 0, ""));
                memcpy(reinterpret_cast<uint8_t*>(&f.work.acc2) + acc_float_offset, &v, sizeof v);
                expect_same_from_acc2("floating " + std::to_string(v), bytes, 18);
            }
}

// Whatever nibble the item held before (the sign nibbles A-F among them),
// the store writes its own sign and digits.
TEST_F(PackedStoreFastPath, PriorItemContentsDoNotShowThrough)
{
    for (uint32_t fill = 0x0A; fill <= 0xFF; fill += 0x11)
        for (uint32_t kind : {0x01u, 0x41u})
            for (uint32_t bytes : {1u, 2u, 3u, 4u, 6u, 9u, 12u, 17u, 20u})
                for (int k : {1, 2, 7, 8, 9, 16, 17, 31, 39}) {
                    expect_same(state_of(kind, exponent_for(k, 18), "9876543210987654321098765432109876543210"),
                                bytes, 18, static_cast<uint8_t>(fill));
                    expect_same(state_of(kind, exponent_for(k, 18), "1"), bytes, 18, static_cast<uint8_t>(fill));
                }
}

// A few stores spelled out: the sign nibble C or D and the digits in place.
TEST_F(PackedStoreFastPath, StoresTheDigitsAndTheSign)
{
    struct row {
        const char* value;
        uint32_t bytes;
        const char* expected;   // two bytes before the item, the item, the byte after it
        uint32_t result;
    } rows[] = {
        {"0.78", 2, "EEEE078CEE", store_nonzero},
        {"-0.43", 2, "EEEE043DEE", store_negative},
        {"-12.3", 1, "EEEE0CEE", 0},   // only the last place fits, and it holds 0: a positive zero
        {"1234567.89", 5, "EEEE123456789CEE", store_nonzero},
        {"-98765.43", 5, "EEEE009876543DEE", store_negative},
        {"1234567890123456.78", 10, "EEEE0123456789012345678CEE", store_nonzero},
        {"12345678901234567890123456789.01", 16, "EEEE1234567890123456789012345678901CEE", store_nonzero},
        {"-987654321098.76", 16, "EEEE0000000000000000098765432109876DEE", store_negative},
        {"-0.001", 3, "EEEE00000CEE", 0},
    };
    for (const row& r : rows) {
        acc_set_text(&f.work.acc2, r.value);
        memset(fast_item, 0xEE, sizeof fast_item);
        const uint32_t result = tmc_3734(fast_item + 2 + r.bytes, r.bytes, 18, f.fp());
        EXPECT_EQ(hex_bytes(fast_item, r.bytes + 3), r.expected) << r.value;
        EXPECT_EQ(result, r.result) << r.value;
    }
}
