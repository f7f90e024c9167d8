// Loads into and stores from the decimal accumulators: the sign conventions
// and edge cases of every item format.
#include <gtest/gtest.h>
#include <string.h>
#include <string>
#include <vector>
#include "gencode/acc_add_compare.h"
#include "gencode/acc_load_store.h"
#include "gencode_routines.h"
#include "tests/gencode/acc_value_support.h"

namespace {

// Each test gets a fresh fixture, so no accumulator or item contents carry over between tests. The
// routines take either the address just past the item or its start, so a call passes item + n for
// the one and item for the other. The alignment argument sets the scale: 20 puts the last digit at
// the units, 18 at the second decimal, 22 at the hundreds.
struct AccLoadStore : ::testing::Test {
    test_gen_frame f;
    dec_acc& acc1() { return f.work.acc1; }
    dec_acc& acc2() { return f.work.acc2; }
    uint8_t item[48];

    // The fill makes a byte that a store left alone show up as EE, which no expected digit or sign
    // byte equals.
    void SetUp() override { memset(item, 0xEE, sizeof item); }
    // Copies the characters without the terminating zero and returns the address just past them,
    // which is what the end-addressed loads take. The length comes from strlen, so a zero byte
    // inside the string would cut the item short, and the string must fit the 48 bytes.
    uint8_t* put(const char* bytes)
    {
        const size_t n = strlen(bytes);
        memcpy(item, bytes, n);
        return item + n;
    }
    // Reads from the start of the buffer, so a store under test has to be given item + n as its
    // end for its n bytes to appear here.
    std::string text(size_t n) { return std::string(reinterpret_cast<char*>(item), n); }
};

} // namespace

TEST_F(AccLoadStore, DisplaySignBytesReadByTheirRules)
{
    // The digit count leaves out a separate sign byte: "125-" is four bytes with a count of 3. In
    // "}25" the first byte is a negative zero digit, so the value is -25. The literal "\x25" "25"
    // is split because a hex escape takes in every hex digit that follows it.
    struct row {
        const char* bytes;
        uint32_t (*load)(uint8_t*, uint32_t, uint32_t, char*);
        uint32_t digits;
        const char* value;
    } rows[] = {
        {"12\xB5", tmc_3314, 3, "-125"},
        {"12\xC5", tmc_3314, 3, "125"},
        {"125-", tmc_3316, 3, "-125"},
        {"125\x60", tmc_3316, 3, "-125"},
        {"125,", tmc_3316, 3, "-125"},
        {"125+", tmc_3316, 3, "125"},
        {"125 ", tmc_3316, 3, "125"},
        {"q25", tmc_3318, 3, "-125"},
        {"-125", tmc_3320, 3, "-125"},
        {"12N", tmc_3414, 3, "-125"},        // overpunch: 'N' is a negative 5
        {"12E", tmc_3414, 3, "125"},
        {"}25", tmc_3418, 3, "-25"},
        {"12\x45", tmc_3471, 3, "-125"},     // plus-0x10
        {"12\x25", tmc_3471, 3, "-125"},     // minus-0x10
        {"\x25" "25", tmc_3473, 3, "-525"},
        {"0012", tmc_3312, 4, "12"},
        {"0000", tmc_3312, 4, "0"},
    };
    for (const row& r : rows) {
        uint8_t* end = put(r.bytes);
        r.load(end, r.digits, 20, f.fp());
        EXPECT_EQ(acc_text(&acc2()), r.value) << r.bytes;
    }
    // Unpacked: binary digits and a trailing sign byte.
    const uint8_t unpacked[] = {1, 2, 5, 0x0D};
    // The sign has a byte of its own after the three digits, hence the end at item + 4 with a
    // count of 3. The same bytes are then read at alignment 18 into acc1, where 125 becomes 1.25.
    memcpy(item, unpacked, sizeof unpacked);
    tmc_3371(item + 4, 3, 20, f.fp());
    EXPECT_EQ(acc_text(&acc2()), "-125");
    tmc_3361(item + 4, 3, 18, f.fp());
    EXPECT_EQ(acc_text(&acc1()), "-1.25");
}

// The exponent is biased and counts from a fraction with its point before digit 1: 5 is 0.5 x 10^1
// and gives 32768, 42 is 0.42 x 10^2 and gives 32769, and 0.05 is 0.5 x 10^-1 and gives 32766.
TEST_F(AccLoadStore, ExponentsOfLoadedValues)
{
    uint8_t* end = put("5");
    tmc_3312(end, 1, 20, f.fp());
    EXPECT_EQ(acc2().exponent, 32768u);
    EXPECT_EQ(acc2().kind, 0x01);
    end = put("42");
    tmc_3312(end, 2, 20, f.fp());
    EXPECT_EQ(acc2().exponent, 32769u);
    end = put("005");
    tmc_3312(end, 3, 18, f.fp());   // 0.05 at two decimals
    EXPECT_EQ(acc2().exponent, 32766u);
    // The two leading zeros of the item must not take up places in the fraction: the 5 stands at
    // digit 1 and the other 39 digits are zero.
    EXPECT_EQ(get_digits(&acc2()), "5" + std::string(39, '0'));
    // The last 39 digits of a longer item, by its start.
    const std::string forty = "9" + std::string(38, '0') + "12";
    // The item has 41 digits, so its last 39 leave out the 9 and one zero. A load that took in the
    // 9 would give a huge value instead of 12.
    memcpy(item, forty.data(), forty.size());
    tmc_3341(item, static_cast<uint32_t>(forty.size()), f.fp());
    EXPECT_EQ(acc_text(&acc2()), "12");
}

TEST_F(AccLoadStore, PackedSignNibblesAndZero)
{
    // The same sign nibble can read differently by routine: B is negative for tmc_3712 and
    // positive for tmc_3751. The second argument of these loads counts bytes, not digits, so three
    // bytes hold five digits and a sign, or six digits.
    struct row {
        uint8_t bytes[3];
        uint32_t (*load)(uint8_t*, uint32_t, uint32_t, char*);
        const char* value;
    } rows[] = {
        {{0x01, 0x23, 0x4C}, tmc_3712, "1234"},
        {{0x01, 0x23, 0x4B}, tmc_3712, "-1234"},
        {{0x01, 0x23, 0x4A}, tmc_3712, "1234"},
        {{0x01, 0x23, 0x4E}, tmc_3712, "1234"},
        {{0x01, 0x23, 0x4B}, tmc_3751, "1234"},    // only D is negative
        {{0x01, 0x23, 0x4D}, tmc_3751, "-1234"},
        {{0x01, 0x23, 0x4D}, tmc_3714, "1234"},    // sign ignored
        {{0x01, 0x23, 0x45}, tmc_3716, "12345"},   // no sign nibble
        {{0x00, 0x00, 0x0C}, tmc_3712, "0"},
    };
    for (const row& r : rows) {
        memcpy(item, r.bytes, 3);
        r.load(item + 3, 3, 20, f.fp());
        EXPECT_EQ(acc_text(&acc2()), r.value) << hex_bytes(r.bytes, 3);
    }
}

// Items of 5-20 bytes with every count of leading zero digits: the digits
// land at digit 1 whichever nibble of whichever byte the first one is in,
// with and without a sign nibble. The item ends at the end of the buffer, so
// that a read past it shows in the sanitized build.
TEST_F(AccLoadStore, PackedItemsOfEveryLengthAndEveryLeadingZeroCount)
{
    struct rule {
        uint32_t (*load)(uint8_t*, uint32_t, uint32_t, char*);
        bool sign_nibble;
    } rules[] = {{tmc_3712, true}, {tmc_3716, false}};
    for (const rule& r : rules) {
        for (int bytes = 5; bytes <= 20; ++bytes) {
            // A sign nibble costs one digit: 5 bytes hold 9 digits with it and 10 without, 20
            // bytes hold 39 and 40.
            const int digits = 2 * bytes - (r.sign_nibble ? 1 : 0);
            // The upper bound is included, so the last round of each length is an item of zeros
            // throughout.
            for (int zeros = 0; zeros <= digits; ++zeros) {
                std::vector<uint8_t> nibbles(2 * bytes, 0);
                std::string expected;
                for (int i = zeros; i < digits; ++i) {
                    const int d = i % 10 == 3 ? 0 : 1 + i % 9;   // an inner zero now and then
                    nibbles[i] = static_cast<uint8_t>(d);
                    // A zero digit counts only once a nonzero one has come before it. With zeros =
                    // 3 the first digit generated, at i = 3, is itself 0 and so is one more
                    // leading zero, not part of the expected text.
                    if (!expected.empty() || d != 0)
                        expected += static_cast<char>('0' + d);
                }
                // The sign alternates with the zero count. A signed item has an odd number of
                // digits, so its all-zero round carries the nibble D, and the expected text is
                // still "0" without a minus.
                const bool negative = zeros % 2 == 1;
                if (r.sign_nibble)
                    nibbles[2 * bytes - 1] = negative ? 0x0D : 0x0C;
                if (expected.empty())
                    expected = "0";
                else if (negative && r.sign_nibble)
                    expected.insert(0, "-");
                uint8_t* const end = item + sizeof item;
                // Two nibbles make a byte, the earlier digit in the high half: 1 and 2 become
                // 0x12.
                for (int i = 0; i < bytes; ++i)
                    end[i - bytes] = static_cast<uint8_t>(nibbles[2 * i] << 4 | nibbles[2 * i + 1]);
                // Stale contents in the whole accumulator make the load prove that it sets the
                // status, the exponent and the unused low digits itself rather than relying on a
                // cleared accumulator.
                memset(&acc2(), 0xAB, sizeof(dec_acc));
                r.load(end, static_cast<uint32_t>(bytes), 20, f.fp());
                const std::string where = std::to_string(bytes) + " bytes, " + std::to_string(zeros) + " zeros";
                EXPECT_EQ(acc_text(&acc2()), expected) << where << ", sign nibble " << r.sign_nibble;
                EXPECT_EQ(acc2().status, 0) << where;
                // An exponent of 0 marks an exact zero, for which the digits are not checked.
                // Otherwise the expected digits, without the sign, are padded on the right with
                // zeros to the full width, since the fraction is left-justified.
                if (acc2().exponent != 0) {
                    std::string top = expected.substr(expected[0] == '-' ? 1 : 0);
                    top.resize(acc_digit_count_max, '0');
                    EXPECT_EQ(get_digits(&acc2()), top) << where << ": every other digit zero";
                }
            }
        }
    }
}

TEST_F(AccLoadStore, PackedZeroLoadsAsExactZeroAndComparesBelowAPositive)
{
    const uint8_t zero[] = {0x00, 0x0C};
    memcpy(item, zero, 2);
    tmc_3712(item + 2, 2, 20, f.fp());
    EXPECT_EQ(acc2().exponent, 0u);
    EXPECT_EQ(acc2().kind, 0x01);
    // The zero in acc2 has exponent 0, below the 32766 that a load of 0.05 gives. The result -1
    // says that acc2 is less than acc1.
    acc_set_text(&acc1(), "0.05");
    EXPECT_EQ(acc_compare(f.fp(), acc_mode_dec39), -1);
}

TEST_F(AccLoadStore, BinaryByteOrders)
{
    // The bytes FF FE read high byte first are 0xFFFE, which is -2 signed and 65534 unsigned. Read
    // low byte first they are 0xFEFF, which is -257. The tmc_3614 load takes the start of the
    // item, the other two its end.
    const uint8_t fffe[] = {0xFF, 0xFE};
    memcpy(item, fffe, 2);
    tmc_3514(item + 2, 2, 20, f.fp());
    EXPECT_EQ(acc_text(&acc2()), "-2");
    tmc_3614(item, 2, 20, f.fp());
    EXPECT_EQ(acc_text(&acc2()), "-257");
    tmc_3512(item + 2, 2, 20, f.fp());
    EXPECT_EQ(acc_text(&acc2()), "65534");
    // 16 bytes: the largest negative 128-bit value.
    uint8_t big[16] = {0x80};
    // This is -2^127, whose magnitude does not fit a signed 128-bit integer, so negating it in
    // that type would overflow.
    tmc_3514(big + 16, 16, 20, f.fp());
    EXPECT_EQ(acc_text(&acc2()), "-170141183460469231731687303715884105728");
    // 0x80000000 is -2147483648 as a signed word, and alignment 18 puts the point two digits from
    // the right.
    acc2_load_int32_signed(0x80000000u, 18, f.fp());
    EXPECT_EQ(acc_text(&acc2()), "-21474836.48");
    acc1_load_int32(0, 20, f.fp());
    EXPECT_EQ(acc1().exponent, 0u);
}

TEST_F(AccLoadStore, NegativeBelowTheLastPlaceStoresAsPositiveZero)
{
    for (bool round : {false, true}) {
        // The 4 stands in the third decimal, below the item's two, so it disappears both by
        // truncation and by rounding. The sign must follow the digits stored, not the accumulator:
        // the trailing sign is '+' and the return value is 0. The text is set anew in each round
        // before the rounding flag is added to kind.
        acc_set_text(&acc2(), "-0.004");
        if (round)
            acc2().kind |= acc_kind_round;
        memset(item, 0xEE, sizeof item);
        EXPECT_EQ(tmc_3332(item + 3, 3, 18, f.fp()), 0u);
        EXPECT_EQ(text(3), "000");
        EXPECT_EQ(tmc_3334(item + 3, 3, 18, f.fp()), 0u);
        EXPECT_EQ(text(3), "000");
        EXPECT_EQ(tmc_3336(item + 4, 3, 18, f.fp()), 0u);
        EXPECT_EQ(text(4), "000+");
    }
}

TEST_F(AccLoadStore, RoundingRequestRoundsHalfUpAtTheItemsPlace)
{
    // The half rounds away from zero: -0.005 becomes -0.01, stored as 001 behind its sign. The
    // return value tells a negative result from a positive one.
    acc_set_text(&acc2(), "-0.005");
    acc2().kind |= acc_kind_round;
    EXPECT_EQ(tmc_3340(item + 4, 3, 18, f.fp()), 0x30040u);
    EXPECT_EQ(text(4), "-001");
    // Rounding 9.996 to two decimals carries through every nine to 10.00, so the result needs one
    // digit more than 9.99 would, and the item has four places for it.
    acc_set_text(&acc2(), "9.996");
    acc2().kind |= acc_kind_round;
    EXPECT_EQ(tmc_3332(item + 4, 4, 18, f.fp()), 0x10000u);
    EXPECT_EQ(text(4), "1000");
}

TEST_F(AccLoadStore, DisplayStoresEverySignConvention)
{
    // One byte can mean opposite signs under two conventions: E ends a positive 125 for tmc_3434
    // and a negative one for tmc_3489. The value 12345 in three digits keeps the low-order 345.
    struct row {
        const char* value;
        uint32_t (*store)(uint8_t*, uint32_t, uint32_t, char*);
        uint32_t bytes;   // item bytes, the end address is item + bytes
        uint32_t digits;
        const char* expected;
    } rows[] = {
        {"12345", tmc_3332, 3, 3, "345"},
        {"-125", tmc_3334, 3, 3, "12u"},
        {"-125", tmc_3336, 4, 3, "125-"},
        {"125", tmc_3336, 4, 3, "125+"},
        {"-125", tmc_3338, 3, 3, "q25"},
        {"-125", tmc_3340, 4, 3, "-125"},
        {"-125", tmc_3434, 3, 3, "12N"},
        {"125", tmc_3434, 3, 3, "12E"},
        {"-125", tmc_3438, 3, 3, "J25"},
        {"-125", tmc_3489, 3, 3, "12E"},
        {"-125", tmc_3493, 3, 3, "12%"},
        {"-125", tmc_3495, 3, 3, "!25"},
        {"125", tmc_3497, 3, 3, "125"},
        {"-125", tmc_3497, 3, 3, "12N"},
        {"-125", tmc_3499, 3, 3, "J25"},
        {"125", tmc_3348, 3, 3, "\xF1\xF2\xF5"},
        {"-125", tmc_3350, 3, 3, "\xF1\xF2\xD5"},
        {"125", tmc_3350, 3, 3, "\xF1\xF2\xC5"},
        {"-125", tmc_3352, 4, 3, "\xF1\xF2\xF5\x60"},
        {"125", tmc_3354, 3, 3, "\xC1\xF2\xF5"},
        {"125", tmc_3356, 4, 3, "\x4E\xF1\xF2\xF5"},
    };
    for (const row& r : rows) {
        acc_set_text(&acc2(), r.value);
        // Refilled for each row, so that bytes left by the row before cannot pass for this one's
        // result.
        memset(item, 0xEE, sizeof item);
        r.store(item + r.bytes, r.digits, 20, f.fp());
        EXPECT_EQ(text(r.bytes), r.expected) << r.value << " into " << r.expected;
    }
}

TEST_F(AccLoadStore, UnpackedAndPaddedStores)
{
    acc_set_text(&acc2(), "-12.5");
    tmc_3393(item + 4, 3, 19, f.fp());
    EXPECT_EQ(hex_bytes(item, 4), "0102050D");
    // One load of 12.5 feeds the three stores that follow, so a store must leave acc2 as it found
    // it. They differ in the plus sign: 0B, 0C, or no sign byte at all.
    acc_set_text(&acc2(), "12.5");
    tmc_3393(item + 4, 3, 19, f.fp());
    EXPECT_EQ(hex_bytes(item, 4), "0102050B");
    tmc_3395(item + 4, 3, 19, f.fp());
    EXPECT_EQ(hex_bytes(item, 4), "0102050C");
    tmc_3391(item + 3, 3, 19, f.fp());
    EXPECT_EQ(hex_bytes(item, 3), "010205");

    acc_set_text(&acc2(), "12345");
    memset(item, 0xEE, sizeof item);
    // This store takes the start of the item, a digit count and a field length. Eight bytes for
    // five digits are filled up with blanks on the right; three bytes keep the leading digits,
    // 123, unlike the numeric stores, which drop the high-order ones.
    tmc_3343(item, 5, 8, 20, f.fp());
    EXPECT_EQ(text(8), "12345   ");
    memset(item, 0xEE, sizeof item);
    tmc_3343(item, 5, 3, 20, f.fp());
    EXPECT_EQ(text(4), "123\xEE");
    tmc_3359(item, 5, 6, 20, f.fp());
    EXPECT_EQ(text(6), "\xF1\xF2\xF3\xF4\xF5\x40");
}

TEST_F(AccLoadStore, PackedStoresAndTheirSignNibbles)
{
    // Where tmc_3732 is given -1234 the sign is lost in an F nibble, and tmc_3736 uses the last
    // nibble for a sixth digit. C is the plus of tmc_3734 but stands for a negative value in
    // tmc_3775.
    struct row {
        const char* value;
        uint32_t (*store)(uint8_t*, uint32_t, uint32_t, char*);
        const char* expected;   // 3 bytes
    } rows[] = {
        {"1234", tmc_3734, "01234C"},
        {"-1234", tmc_3734, "01234D"},
        {"-1234", tmc_3732, "01234F"},
        {"1234", tmc_3771, "01234F"},
        {"-1234", tmc_3771, "01234D"},
        {"1234", tmc_3773, "01234B"},
        {"-1234", tmc_3773, "01234D"},
        {"-1234", tmc_3775, "01234C"},
        {"-123456", tmc_3736, "123456"},
        {"-9871234", tmc_3734, "71234D"},   // high-order digits dropped
        {"-0.4", tmc_3734, "00000C"},   // stores as zero: positive
    };
    for (const row& r : rows) {
        acc_set_text(&acc2(), r.value);
        r.store(item + 3, 3, 20, f.fp());
        EXPECT_EQ(hex_bytes(item, 3), r.expected) << r.value;
    }
    // No rounding is requested, so the third decimal is cut off: 12.345 gives 12.34.
    acc_set_text(&acc2(), "-12.345");
    tmc_3734(item + 3, 3, 18, f.fp());   // two decimals: 012.34
    EXPECT_EQ(hex_bytes(item, 3), "01234D");
}

// Items of 5-20 bytes from values of 1-40 digits at several scales, so that
// the item's last digit falls on either nibble of every byte of the
// fraction, and some values have more digits than the item (the high-order
// ones are dropped) or none in it; the bytes before the item stay as they were.
TEST_F(AccLoadStore, PackedStoresOfEveryLengthAtEveryNibble)
{
    for (int bytes = 5; bytes <= 20; ++bytes) {
        // Many of the lengths lie at or next to a multiple of eight digits, where the digits pass
        // from one word of the fraction to the next.
        for (int length : {1, 2, 7, 8, 9, 15, 16, 17, 24, 25, 31, 33, 38, 39, 40}) {
            for (int scale : {0, 1, 2, 5, 13}) {
                for (uint32_t alignment : {18u, 19u, 20u}) {
                    // With more decimals than digits, the place for the point would lie before the
                    // start of the string. Equal counts are allowed and give a value such as ".1".
                    if (scale > length)
                        continue;
                    std::string digits;
                    for (int i = 0; i < length; ++i)
                        digits += static_cast<char>('0' + (i % 7 == 6 ? 0 : 1 + i % 9));
                    const bool negative = (length + scale) % 2 == 1;
                    std::string value = digits;
                    if (scale > 0)
                        value.insert(value.size() - static_cast<size_t>(scale), ".");
                    if (negative)
                        value.insert(0, "-");
                    // The item's digits: the value at the item's scale, truncated.
                    const int item_scale = 20 - static_cast<int>(alignment);
                    // For length 8 and scale 5 the value is -123.45608. At alignment 18 the item
                    // has two decimals, so three digits are cut, leaving 12345. Five bytes hold
                    // nine digits, so the item is 000012345 and D.
                    std::string shown = digits;
                    if (item_scale >= scale)
                        shown.append(static_cast<size_t>(item_scale - scale), '0');
                    else
                        shown.resize(shown.size() - static_cast<size_t>(scale - item_scale));
                    const size_t n = static_cast<size_t>(2 * bytes - 1);
                    shown = shown.size() >= n ? shown.substr(shown.size() - n) : std::string(n - shown.size(), '0') + shown;
                    // Sign and return value depend on what is left in the item. The value .1 at
                    // alignment 20 leaves no digit, so the item is zeros with C and the result is
                    // 0.
                    const bool nonzero = shown.find_first_not_of('0') != std::string::npos;
                    const std::string expected = "EE" + shown + (negative && nonzero ? "D" : "C");

                    memset(item, 0xEE, sizeof item);
                    acc_set_text(&acc2(), value);
                    // The item starts at item + 1, which leaves one filled byte before it to show
                    // a store that writes too far to the left.
                    uint8_t* const end = item + 1 + bytes;
                    const uint32_t result = tmc_3734(end, static_cast<uint32_t>(bytes), alignment, f.fp());
                    EXPECT_EQ(hex_bytes(item, static_cast<size_t>(bytes) + 1), expected)
                        << value << " into " << bytes << " bytes at alignment " << alignment;
                    EXPECT_EQ(result, !nonzero ? 0u : negative ? uint32_t{store_negative} : uint32_t{store_nonzero})
                        << value << " into " << bytes << " bytes at alignment " << alignment;
                }
            }
        }
    }
}

// Items of one to four bytes whose digits lie in the fraction's top word,
// at its ends, or partly past it; the bytes around the item stay as they were.
TEST_F(AccLoadStore, ShortPackedStoresAtTheEdgesOfTheTopWord)
{
    struct row {
        const char* value;
        uint32_t bytes;
        // Alignment 22 makes the hundreds the item's last place, so the value 5 leaves nothing in
        // it. At 18, 1234567.89 ends in its ninth digit, and the seven places of four bytes hold
        // 3456789.
        uint32_t alignment;
        const char* expected;   // the byte before the item, the item, the byte after it
    } rows[] = {
        {"7", 1, 20, "EE7CEE"},
        {"-7", 1, 20, "EE7DEE"},
        {"12345678", 4, 20, "EE2345678CEE"},          // digit 1 dropped, the units in digit 8
        {"1234567", 4, 20, "EE1234567CEE"},           // the item's last digit is digit 7
        {"1234567.8", 4, 20, "EE1234567CEE"},         // digit 8 below the item
        {"1234567.89", 4, 18, "EE3456789CEE"},        // the last place is digit 9: past the top word
        {"123456789012", 4, 20, "EE6789012CEE"},
        {"0.00001234", 2, 18, "EE000CEE"},            // every digit below the item
        {"-0.05", 2, 18, "EE005DEE"},
        {"98.76", 3, 18, "EE09876CEE"},
        {"-98.76", 3, 19, "EE00987DEE"},              // one decimal: the 6 dropped
        {"5", 3, 22, "EE00000CEE"},                   // below the item's last place
        {"12345678901234567890", 2, 20, "EE890CEE"},
    };
    for (const row& r : rows) {
        memset(item, 0xEE, sizeof item);
        acc_set_text(&acc2(), r.value);
        tmc_3734(item + 1 + r.bytes, r.bytes, r.alignment, f.fp());
        EXPECT_EQ(hex_bytes(item, r.bytes + 2), r.expected) << r.value << " into " << r.bytes << " bytes";
    }
}

TEST_F(AccLoadStore, BinaryStoresKeepTheDigitLimitOnBothPaths)
{
    // The limit is in decimal digits, not in bytes: four bytes could hold 123456, but with a count
    // of 4 only 3456, or 0xD80, is stored.
    acc_set_text(&acc2(), "123456");
    tmc_3536(item + 4, 4, 4, 20, f.fp());
    EXPECT_EQ(hex_bytes(item, 4), "00000D80");   // 3456
    acc_set_text(&acc2(), "1234567890");
    tmc_3536(item + 4, 4, 4, 20, f.fp());
    EXPECT_EQ(hex_bytes(item, 4), "00001ED2");   // 7890
    acc_set_text(&acc2(), "-1234567890");
    tmc_3638(item, 4, 4, 20, f.fp());
    EXPECT_EQ(hex_bytes(item, 4), "2EE1FFFF");   // -7890, native order
    acc_set_text(&acc2(), "-1234567890123");
    // The result comes back as a 32-bit word. With a limit of five digits it is -90123 modulo
    // 2^32; tmc_3834 takes no digit count and gives the low 32 bits of the whole value.
    EXPECT_EQ(tmc_3838(5, 20, f.fp()), 0u - 90123u);
    EXPECT_EQ(tmc_3834(20, f.fp()), static_cast<uint32_t>(-1234567890123LL));
    acc_set_text(&acc2(), "-2");
    tmc_3534(item + 2, 2, 20, f.fp());
    EXPECT_EQ(hex_bytes(item, 2), "FFFE");
    tmc_3634(item, 2, 20, f.fp());
    EXPECT_EQ(hex_bytes(item, 2), "FEFF");
    tmc_3532(item + 2, 2, 20, f.fp());   // unsigned: the magnitude
    EXPECT_EQ(hex_bytes(item, 2), "0002");
    // 39 digits into 16 bytes.
    acc_set_text(&acc2(), "-170141183460469231731687303715884105728");
    // The 16-byte counterpart of the largest negative load: all 39 digits have to reach the binary
    // value for the top bit alone to be set.
    tmc_3534(item + 16, 16, 20, f.fp());
    EXPECT_EQ(hex_bytes(item, 16), "80000000000000000000000000000000");
    acc_set_text(&acc2(), "12.99");
    EXPECT_EQ(tmc_3832(20, f.fp()), 12u);
}
