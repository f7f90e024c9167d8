// Item formats: the shared conversion tables, the sign rules of display,
// unpacked and packed items, accumulator digits and the frame views.
#include <gtest/gtest.h>
#include "gencode/acc_primitives.h"
#include "gencode/item_formats.h"
#include "tests/gencode/oracle_support.h"
#include "tests/support/gen_frame.h"

namespace {

// Value and sign of a packed item given by its end address and digit count,
// read with the format rules (the loads themselves come later).
struct packed_reading {
    uint64_t value;
    bool negative;
};

// Each byte but the last adds two digits; the last adds one digit and holds the sign in its low
// nibble. For 01 23 4C with 4 digits the value runs 1, 123, 1234, and the nibble C makes it
// positive. An even digit count leaves a leading pad nibble, which is read as a digit and so must
// be 0.
packed_reading read_packed(const uint8_t* end, int digits)
{
    const int bytes = packed_item_bytes(digits);
    const uint8_t* p = end - bytes;
    uint64_t v = 0;
    for (int i = 0; i < bytes - 1; ++i)
        v = v * 100 + packed_value(p[i]);
    const uint8_t last = p[bytes - 1];
    v = v * 10 + (last >> 4);
    return {v, packed_sign_nibble_negative(last & 0x0F)};
}

} // namespace

TEST(PackedByteTable, ValuesOfPackedBytesThenPackedBytesOfValues)
{
    // A byte with a nibble above 9 is not a packed pair, and its entry must be 0 rather than a
    // wrapped value.
    for (unsigned b = 0; b < packed_to_value_entries; ++b) {
        const unsigned hi = b >> 4, lo = b & 0xF;
        EXPECT_EQ(packed_byte_table[b], hi <= 9 && lo <= 9 ? 10 * hi + lo : 0u) << "byte " << b;
    }
    for (unsigned v = 0; v < 100; ++v) {
        EXPECT_EQ(packed_byte(v), ((v / 10) << 4) | (v % 10)) << "value " << v;
        EXPECT_EQ(packed_value(packed_byte(v)), v);
    }
    // One 256-byte array: the last byte any index reaches is the packed 99.
    EXPECT_EQ(sizeof packed_byte_table, 256u);
    // Bytes above 0x9B index past the decoding part into the encoding part. 0xFF is 255 = 156 +
    // 99, the entry for value 99, so it reads as 0x99 and not as 0.
    EXPECT_EQ(packed_value(0xFF), 0x99u);
    EXPECT_EQ(packed_value(0x9B), 0u);
    EXPECT_EQ(packed_value(0x9C), 0x00u);   // value_to_packed[0]
}

TEST(SignTables, OverpunchDecodeAndEncode)
{
    // A decoded sign byte is 0x30 plus the digit when positive and 0x70 plus the digit when
    // negative. Bytes that are no overpunch come back unchanged.
    struct { uint8_t in, decoded; } decode[] = {
        {'{', 0x30}, {'A', 0x31}, {'I', 0x39}, {'}', 0x70}, {'J', 0x71}, {'R', 0x79},
        {'0', '0'}, {'9', '9'}, {'S', 'S'}, {0x70, 0x70}, {0xFF, 0xFF},
    };
    for (auto c : decode)
        EXPECT_EQ(overpunch_decode[c.in], c.decoded) << "byte " << int(c.in);
    // The encoders are indexed by the digit, plus 0x40 for a negative value. The negative-only
    // table leaves positive digits as plain characters and agrees with the full table on negative
    // ones.
    for (unsigned d = 0; d <= 9; ++d) {
        // An encoded digit decodes back to the plus-0x40 form.
        const uint8_t pos = overpunch_encode[d], neg = overpunch_encode[0x40 + d];
        EXPECT_EQ(overpunch_decode[pos], 0x30 + d);
        EXPECT_EQ(overpunch_decode[neg], 0x70 + d);
        EXPECT_EQ(overpunch_negative_only_encode[d], '0' + d);
        EXPECT_EQ(overpunch_negative_only_encode[0x40 + d], neg);
    }
    EXPECT_EQ(overpunch_encode[0x0F], 'O');
    EXPECT_EQ(overpunch_encode[0x4F], 'X');
    EXPECT_EQ(overpunch_encode[0x70 + 3], 'L');   // only bit 0x40 and the low nibble count
    EXPECT_EQ(overpunch_negative_only_encode[0x4F], 'X');
}

TEST(SignTables, OffsetSignDecodeReadsPlusAndMinusTenConventions)
{
    for (unsigned b = 0; b < 256; ++b) {
        const bool negative = (b >= 0x20 && b <= 0x2F) || (b >= 0x40 && b <= 0x4F);
        // The low nibble passes through even when it is no digit: 0x4F decodes to 0x7F.
        EXPECT_EQ(offset_sign_decode[b], (negative ? 0x70 : 0x30) + (b & 0xF)) << "byte " << b;
    }
    // plus-0x10: 0x43 is -3; minus-0x10: 0x23 ('#') is -3; plain digits stay positive.
    EXPECT_TRUE(embedded_sign_negative(offset_sign_decode[0x43]));
    EXPECT_TRUE(embedded_sign_negative(offset_sign_decode[0x23]));
    EXPECT_FALSE(embedded_sign_negative(offset_sign_decode[0x33]));
}

TEST(DisplaySigns, EmbeddedAndSeparateSignBytes)
{
    // The high nibble alone carries the sign, with B, D and 7 negative here and 3, C and F
    // positive. The low nibble is the digit.
    struct { uint8_t b; bool negative; unsigned digit; } embedded[] = {
        {0xB5, true, 5}, {0xC5, false, 5}, {0xD5, true, 5}, {0x75, true, 5}, {0x35, false, 5},
        {0xF5, false, 5}, {0x70, true, 0},
    };
    for (auto c : embedded) {
        EXPECT_EQ(embedded_sign_negative(c.b), c.negative) << "byte " << int(c.b);
        EXPECT_EQ(c.b & 0x0Fu, c.digit);
    }
    struct { uint8_t b; bool negative; } separate[] = {
        {'-', true}, {ebcdic_minus, true}, {',', true}, {'+', false}, {' ', false}, {ebcdic_plus, false},
    };
    for (auto c : separate)
        EXPECT_EQ(separate_sign_negative(c.b), c.negative) << "byte " << int(c.b);
    EXPECT_TRUE(embedded_sign_byte_valid(0x75));
    EXPECT_TRUE(embedded_sign_byte_valid(0x35));
    // The high nibble 3 is acceptable, but the low nibble A is not a digit.
    EXPECT_FALSE(embedded_sign_byte_valid(0x3A));
}

TEST(UnpackedSigns, LowNibbleDIsNegative)
{
    EXPECT_TRUE(unpacked_sign_byte_negative(unpacked_sign_negative));
    EXPECT_FALSE(unpacked_sign_byte_negative(unpacked_sign_positive_b));
    EXPECT_FALSE(unpacked_sign_byte_negative(unpacked_sign_positive_c));
    EXPECT_TRUE(unpacked_sign_byte_negative(0x1D));
}

TEST(PackedItems, SizesAndSignNibbles)
{
    // A signed item needs a nibble for each digit plus one for the sign, rounded up to whole
    // bytes: 4 digits take 5 nibbles, so 3 bytes. Without a sign, 4 digits fit in 2.
    EXPECT_EQ(packed_item_bytes(4), 3);
    EXPECT_EQ(packed_item_bytes(5), 3);
    EXPECT_EQ(packed_item_bytes(1), 1);
    EXPECT_EQ(packed_unsigned_item_bytes(4), 2);
    EXPECT_EQ(packed_unsigned_item_bytes(5), 3);

    uint8_t item[] = {0x01, 0x23, 0x4C};
    packed_reading r = read_packed(item + sizeof item, 4);
    EXPECT_EQ(r.value, 1234u);
    EXPECT_FALSE(r.negative);
    struct { uint8_t nibble; bool negative; } signs[] = {
        {0xB, true}, {0xD, true}, {0xA, false}, {0xE, false}, {0xC, false}, {0xF, false},
    };
    for (auto s : signs) {
        // Keeps the last digit 4 and swaps only the sign nibble, so B gives the byte 0x4B.
        item[2] = static_cast<uint8_t>(0x40 | s.nibble);
        EXPECT_EQ(read_packed(item + sizeof item, 4).negative, s.negative) << "nibble " << int(s.nibble);
    }
}

TEST(AccumulatorFormat, ValuesFromTheFixedFormHaveTheirExponents)
{
    // 20 integer digits then 20 fraction digits, normalized.
    auto fixed = [](const std::string& integer, const std::string& fraction) {
        // Neither part may be longer than 20 characters, or the unsigned subtraction wraps and the
        // string constructor throws.
        return std::string(20 - integer.size(), '0') + integer + fraction + std::string(20 - fraction.size(), '0');
    };
    // The exponent is 32768 plus the power of ten of the first nonzero digit: 42 starts in the
    // tens, giving 32769, and 0.05 in the hundredths, giving 32766.
    struct { std::string fixed; unsigned e; unsigned digit1; } cases[] = {
        {fixed("5", ""), 32768, 5},
        {fixed("42", ""), 32769, 4},
        {fixed("", "05"), 32766, 5},
    };
    for (const auto& c : cases) {
        dec_acc a{};
        put_digits(&a, c.fixed);
        acc_normalize(&a);
        EXPECT_EQ(a.exponent, c.e) << c.fixed;
        EXPECT_EQ(acc_digit(&a, 1), c.digit1) << c.fixed;
    }
    dec_acc one{};
    acc_set_one(&one, acc_mode_dec39);
    EXPECT_EQ(one.exponent, acc_exponent_one);
    EXPECT_EQ(acc_digit(&one, 1), 1u);
}

TEST(AccumulatorFormat, DigitOneIsTheTopNibbleOfTheLastWord)
{
    dec_acc a{};
    acc_set_digit(&a, 1, 7);
    acc_set_digit(&a, 2, 3);
    acc_set_digit(&a, 40, 9);
    const uint8_t* bytes = reinterpret_cast<const uint8_t*>(&a);
    // The host is little-endian, so the top byte of digits[4] is the last byte of the accumulator.
    // Byte 4 is the low byte of digits[0], just after the four-byte head, with digit 40 in its low
    // nibble.
    EXPECT_EQ(bytes[23], 0x73);
    EXPECT_EQ(bytes[4], 0x09);
    EXPECT_EQ(a.digits[4], 0x73000000u);
}

TEST(FrameViews, ReachTheWorkAreaAndProgramRecordsThroughTheFramePointer)
{
    test_gen_frame f;
    char* fp = f.fp();
    EXPECT_EQ(work_area_of(fp), &f.work);
    EXPECT_EQ(program_record_of(fp), &f.program);
    // The raw words, as generated code reads them.
    uint32_t w;
    memcpy(&w, fp - 0x1C, 4);
    // The frame holds the address of the work area's end, 0x80 past its start, so generated code
    // reaches the fields at negative offsets.
    EXPECT_EQ(w, reinterpret_cast<uintptr_t>(&f.work) + 0x80);
    memcpy(&w, fp - 0x30, 4);
    EXPECT_EQ(w, reinterpret_cast<uintptr_t>(&f.program));
    memcpy(&w, fp - 0x2C, 4);
    EXPECT_EQ(w, reinterpret_cast<uintptr_t>(&f.program_2));
    memcpy(&w, fp - 0x20, 4);
    EXPECT_EQ(w, reinterpret_cast<uintptr_t>(&f.size_error));

    // Slot B is the pair of save words 16 and 12 bytes below W.
    uint8_t* work_end = reinterpret_cast<uint8_t*>(&f.work) + 0x80;
    f.work.slot_b = {0x11111111, 0x22222222};
    memcpy(&w, work_end - 16, 4);
    EXPECT_EQ(w, 0x11111111u);
    memcpy(&w, work_end - 12, 4);
    EXPECT_EQ(w, 0x22222222u);

    f.set_dbcs_space(0x81, 0x40);
    const uint8_t* space = program_dbcs_space(gen_frame_of(fp));
    // Stops the test here on null, since the next lines read through the pointer.
    ASSERT_NE(space, nullptr);
    EXPECT_EQ(space[0], 0x81);
    EXPECT_EQ(space[1], 0x40);
    // The double-byte space is found through this table pointer, so clearing it must give null
    // even though a space was set just before.
    f.program_2.single_to_double = nullptr;
    EXPECT_EQ(program_dbcs_space(gen_frame_of(fp)), nullptr);

    f.program.flags = program_flag_ebcdic | program_flag_native_float;
    EXPECT_TRUE(program_is_ebcdic(&f.program));
    // The flags are 16 bits wide. Only two bytes of w are replaced and the upper half keeps its
    // old contents, which is why the check masks with 0xFFFF.
    memcpy(&w, reinterpret_cast<uint8_t*>(&f.program) + 0x2C, 2);
    EXPECT_EQ(w & 0xFFFF, 0x4080u);
}
