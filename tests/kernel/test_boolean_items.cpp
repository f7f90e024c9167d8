// Boolean data items: the bit and display forms in 32 and 64 bits, the
// complements, the integer conversions, the check of display characters and
// the exported names.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <stdint.h>
#include <string.h>
#include <string>
#include <vector>
#include "kernel/boolean_items.h"
#include "support/raise_captured.h"

namespace {
// A 64-bit value as the pair of 32-bit words that the 64-bit routines take, with the less
// significant word first whatever the byte order of the machine.
struct words {
    uint32_t w[2];
    explicit words(uint64_t v = 0) : w{uint32_t(v), uint32_t(v >> 32)} {}
    // The high word is widened before the shift; shifting a 32-bit value by 32 is undefined.
    uint64_t get() const { return uint64_t(w[0]) | uint64_t(w[1]) << 32; }
};

// The result starts as junk rather than zero, so a routine that leaves one of the two words
// unwritten, for instance at count 0, gives a wrong value.
uint64_t load64_bits(const uint8_t* storage, uint32_t byte_offset, uint32_t bit_offset, uint32_t count)
{
    words out(0xDEADBEEFCAFEF00Dull);
    kQ_Load64bitBoolBit(out.w, storage, byte_offset, bit_offset, count);
    return out.get();
}

uint64_t load64_display(const void* storage, uint32_t offset, uint32_t count, uint32_t flags)
{
    words out(0xDEADBEEFCAFEF00Dull);
    kQ_Load64bitBoolDisplay(out.w, static_cast<const uint8_t*>(storage), offset, count, flags);
    return out.get();
}

// The bit of storage that holds position k from the given bit offset.
bool bit_at(const uint8_t* storage, uint32_t bit) { return storage[bit / 8] & (0x80 >> (bit % 8)); }

// A pattern that is neither all zeros nor all ones in any byte or word.
uint64_t pattern(uint32_t seed) { return (0x9E3779B97F4A7C15ull * (seed + 1)) ^ 0xA5A5A5A55A5A5A5Aull; }

// Turns checking on for a scope and off at its end, also when a failed assertion leaves the test
// early. The setting is global, and without this it would carry over into later loads. It doesn't
// restore an earlier value, so nested use would switch checking off too soon.
struct check_setting {
    explicit check_setting(bool on) { rt_boolean_check_set(on); }
    ~check_setting() { rt_boolean_check_set(false); }
};

// raise_captured takes a function without parameters, so the arguments of the load travel through
// these variables. They must be set before either of the two wrappers runs.
const uint8_t* display_text;
uint32_t display_count, display_flags;
void load32_display_text() { kQ_Load32bitBoolDisplay(display_text, 0, display_count, display_flags); }
void load64_display_text() { load64_display(display_text, 0, display_count, display_flags); }
}  // namespace

TEST(BooleanBits, LoadsRunFromTheBitOffsetTowardsTheLeastSignificantBitAndIntoTheNextByte)
{
    // The first position read becomes bit 0 of the result, the reverse of how the byte reads as a
    // number. In the first row, offset 6 and count 3 take storage bits 6, 7 and 8, which are all
    // set and give 7; in the third only bit 8 is set, the third position, so the result is 4.
    const struct {
        std::vector<uint8_t> storage;
        uint32_t byte_offset, bit_offset, count;
        uint64_t want;
    } cases[] = {
        {{0x03, 0x80}, 0, 6, 3, 7},             // bits 1 and 0 of the first byte, then the top of the next
        {{0x02, 0x00}, 0, 6, 3, 1},             // position 1 is bit 0
        {{0x00, 0x80}, 0, 6, 3, 4},             // position 3 is bit 2
        {{0xFF, 0x00, 0x03, 0x80}, 2, 6, 3, 7}, // the byte offset moves the start
        {{0x00, 0x03, 0x80}, 0, 14, 3, 7},      // a bit offset of 8 or more moves into later bytes
        {{0x80}, 0, 0, 1, 1},                   // bit offset 0 is the most significant bit
        {{0x01}, 0, 7, 1, 1},
        {{0xA0}, 0, 0, 3, 0b101},
        {{0xFF, 0xFF}, 0, 0, 0, 0},             // no positions
    };
    for (const auto& c : cases) {
        EXPECT_EQ(kQ_Load32bitBoolBit(c.storage.data(), c.byte_offset, c.bit_offset, c.count), uint32_t(c.want))
            << c.byte_offset << "/" << c.bit_offset << "/" << c.count;
        EXPECT_EQ(load64_bits(c.storage.data(), c.byte_offset, c.bit_offset, c.count), c.want)
            << c.byte_offset << "/" << c.bit_offset << "/" << c.count;
    }
}

TEST(BooleanBits, StoresWriteTheirPositionsAndLeaveEveryOtherBit)
{
    // In the first row 0b101 goes to storage bits 6, 7 and 8 as 1, 0, 1, which gives 0x02 and
    // 0x80. The second row clears bits 6 and 8 of all ones and keeps bit 7, hence 0xFD and 0x7F.
    // In the third, byte offset 1 and bit offset 15 add up to storage bit 23, the last bit of the
    // third byte.
    const struct {
        std::vector<uint8_t> before;
        uint64_t value;
        uint32_t byte_offset, bit_offset, count;
        std::vector<uint8_t> after;
    } cases[] = {
        {{0x00, 0x00}, 0b101, 0, 6, 3, {0x02, 0x80}},
        {{0xFF, 0xFF}, 0b010, 0, 6, 3, {0xFD, 0x7F}},
        {{0x55, 0x00, 0x00}, 1, 1, 15, 1, {0x55, 0x00, 0x01}},
        {{0xAA, 0xAA}, ~0ull, 0, 0, 0, {0xAA, 0xAA}},   // no positions
    };
    for (const auto& c : cases) {
        // Each width works on its own copy, so neither can hide a wrong store by the other.
        std::vector<uint8_t> s32 = c.before, s64 = c.before;
        kQ_Store32bitBoolBit(uint32_t(c.value), s32.data(), c.byte_offset, c.bit_offset, c.count);
        words v(c.value);
        kQ_Store64bitBoolBitRef(v.w, s64.data(), c.byte_offset, c.bit_offset, c.count);
        EXPECT_EQ(s32, c.after) << c.bit_offset << "/" << c.count;
        EXPECT_EQ(s64, c.after) << c.bit_offset << "/" << c.count;
    }
}

TEST(BooleanBits, StoreAndLoadRoundTripAtEveryBitOffsetAndCount)
{
    for (uint32_t width : {32u, 64u})
        for (uint32_t bit_offset = 0; bit_offset < 8; ++bit_offset)
            for (uint32_t count = 1; count <= width; ++count) {
                // The value usually has bits above count too. The store has to ignore them, which
                // is why the value read back is compared with the masked one.
                uint64_t value = pattern(bit_offset * 100 + count);
                // A shift by 64 is undefined for a 64-bit value, so the full width gets its mask
                // separately.
                uint64_t mask = count == 64 ? ~0ull : (1ull << count) - 1;
                uint8_t storage[12], before[12];
                for (int i = 0; i < 12; ++i)
                    before[i] = storage[i] = uint8_t(0x3C ^ i * 0x47);
                uint64_t back;
                if (width == 32) {
                    kQ_Store32bitBoolBit(uint32_t(value), storage, 1, bit_offset, count);
                    back = kQ_Load32bitBoolBit(storage, 1, bit_offset, count);
                } else {
                    words v(value);
                    kQ_Store64bitBoolBitRef(v.w, storage, 1, bit_offset, count);
                    back = load64_bits(storage, 1, bit_offset, count);
                }
                // ASSERT rather than EXPECT: a wrong shift would otherwise report thousands of
                // failures from these nested loops.
                ASSERT_EQ(back, value & mask) << width << ": " << bit_offset << "/" << count;
                // Every bit outside the positions is as it was.
                for (uint32_t bit = 0; bit < 96; ++bit) {
                    // Bits are counted from the start of storage, so byte offset 1 adds 8.
                    bool inside = bit >= 8 + bit_offset && bit < 8 + bit_offset + count;
                    if (!inside) {
                        ASSERT_EQ(bit_at(storage, bit), bit_at(before, bit))
                            << width << ": " << bit_offset << "/" << count << " bit " << bit;
                    }
                }
            }
}

TEST(BooleanBits, CountsAboveTheWidthAreCutToIt)
{
    uint8_t ones[10];
    memset(ones, 0xFF, sizeof ones);
    EXPECT_EQ(kQ_Load32bitBoolBit(ones, 0, 0, 40), 0xFFFFFFFFu);
    EXPECT_EQ(load64_bits(ones, 0, 0, 70), ~0ull);

    uint8_t s[10] = {};
    // Without the cut, 40 positions would run on into s[4]; 32 end with s[3].
    kQ_Store32bitBoolBit(0xFFFFFFFFu, s, 0, 0, 40);
    EXPECT_EQ(s[3], 0xFF);
    EXPECT_EQ(s[4], 0x00) << "no more than 32 positions are written";
    uint8_t t[10] = {};
    words all(~0ull);
    // The largest count that fits the parameter is cut in the same way as one just above the
    // width. Byte 7 holds the last of the 64 positions.
    kQ_Store64bitBoolBitRef(all.w, t, 0, 0, 0xFFFFFFFFu);
    EXPECT_EQ(t[7], 0xFF);
    EXPECT_EQ(t[8], 0x00) << "no more than 64 positions are written";
}

TEST(BooleanDisplay, LoadsReadTheLowBitOfEachCharacter)
{
    // Characters run left to right from bit 0 up, so "1011" sets bits 0, 2 and 3 and reads 0b1101
    // as a literal. Flag 1 means EBCDIC and flag 2 passes over spaces. The count is of positions,
    // not characters: "1 0 11" with flag 2 uses six characters for four positions. An unskipped
    // space gives 0 because the low bit of 0x20 and of 0x40 is 0.
    const struct {
        const char* text;
        uint32_t offset, count, flags;
        uint64_t want;
    } cases[] = {
        {"1011", 0, 4, 0, 0b1101},                       // position 1 is bit 0
        {"x1011", 1, 4, 0, 0b1101},                      // from the offset
        {"\xF1\xF0\xF1\xF1", 0, 4, 1, 0b1101},           // EBCDIC
        {"1 01", 0, 4, 0, 0b1001},                       // a space is a position of 0 without flag 2
        {"1 0 11", 0, 4, 2, 0b1101},                     // flag 2: spaces are passed over
        {"  1", 0, 1, 2, 1},
        {"\xF1\x40\xF0\x40\xF1\xF1", 0, 4, 3, 0b1101},   // EBCDIC spaces
        {"1 01", 0, 3, 3, 0b001},                        // an ASCII space is no EBCDIC space: it is read
        {"1111", 0, 0, 0, 0},                            // count 0 gives 0
    };
    for (const auto& c : cases) {
        auto storage = reinterpret_cast<const uint8_t*>(c.text);
        EXPECT_EQ(kQ_Load32bitBoolDisplay(storage, c.offset, c.count, c.flags), uint32_t(c.want)) << c.text;
        EXPECT_EQ(load64_display(storage, c.offset, c.count, c.flags), c.want) << c.text;
    }
}

TEST(BooleanDisplay, LoadsOfEveryWidthAndCountsAboveIt)
{
    // The second string has 64 zeros followed by 8 ones, so a load that went beyond the width
    // would pick up a one. For the 32-bit load the start moves up by 32, which leaves 32 zeros
    // before the ones.
    std::string ones(64, '1'), zeros_then_ones = std::string(64, '0') + std::string(8, '1');
    EXPECT_EQ(kQ_Load32bitBoolDisplay(reinterpret_cast<const uint8_t*>(ones.data()), 0, 32, 0), 0xFFFFFFFFu);
    EXPECT_EQ(load64_display(ones.data(), 0, 64, 0), ~0ull);
    // Positions past the width are not read.
    EXPECT_EQ(kQ_Load32bitBoolDisplay(reinterpret_cast<const uint8_t*>(zeros_then_ones.data()) + 32, 0, 40, 0), 0u);
    EXPECT_EQ(load64_display(zeros_then_ones.data(), 0, 72, 0), 0u);
    // The last of 64 characters is the most significant bit.
    std::string top = std::string(63, '0') + "1";
    EXPECT_EQ(load64_display(top.data(), 0, 64, 0), 1ull << 63);
}

TEST(BooleanDisplay, StoresWriteZeroOrOneCharacters)
{
    const struct {
        uint64_t value;
        uint32_t count, flags;
        const char* want;
    } cases[] = {
        {0b1101, 4, 0, "1011"},
        {0b1101, 4, 1, "\xF1\xF0\xF1\xF1"},
        {0b1101, 4, 2, "1011"},          // flag 2 is for loads only
        {0b1101, 2, 0, "10"},
        {0, 0, 0, ""},
    };
    for (const auto& c : cases) {
        // The store begins at offset 1 in a field of stars. The star before it and those after the
        // text must survive, and at count 0 the whole field stays as it was.
        char s32[8], s64[8];
        memset(s32, '*', sizeof s32);
        memset(s64, '*', sizeof s64);
        kQ_Store32bitBoolDisplay(uint32_t(c.value), reinterpret_cast<uint8_t*>(s32), 1, c.count, c.flags);
        words v(c.value);
        kQ_Store64bitBoolDisplayRef(v.w, reinterpret_cast<uint8_t*>(s64), 1, c.count, c.flags);
        std::string want = "*" + std::string(c.want) + std::string(7 - strlen(c.want), '*');
        EXPECT_EQ(std::string(s32, 8), want) << c.value << "/" << c.count;
        EXPECT_EQ(std::string(s64, 8), want) << c.value << "/" << c.count;
    }
}

TEST(BooleanDisplay, StoreAndLoadRoundTripForEveryCountAndForm)
{
    for (uint32_t flags : {0u, 1u})
        for (uint32_t count = 1; count <= 64; ++count) {
            // Adding flags * 64 gives the two forms separate seeds, 1 to 64 and 65 to 128, so no
            // value is used twice.
            uint64_t value = pattern(count + flags * 64);
            uint64_t mask = count == 64 ? ~0ull : (1ull << count) - 1;
            uint8_t s[72];
            memset(s, 0xEE, sizeof s);
            words v(value);
            kQ_Store64bitBoolDisplayRef(v.w, s, 2, count, flags);
            // The text starts at offset 2, so this is the first byte behind it and must still hold
            // the filler. At count 64 that is byte 66 of 72.
            EXPECT_EQ(s[2 + count], 0xEE) << count;
            EXPECT_EQ(load64_display(s, 2, count, flags), value & mask) << flags << "/" << count;
            if (count <= 32) {
                kQ_Store32bitBoolDisplay(uint32_t(value), s, 2, count, flags);
                EXPECT_EQ(kQ_Load32bitBoolDisplay(s, 2, count, flags), uint32_t(value & mask)) << count;
            }
        }
}

TEST(BooleanDisplay, TheCheckSettingRaises113AtAnythingButZeroOrOne)
{
    // Tests in one process share the setting, so this also relies on earlier users having switched
    // it off again.
    ASSERT_FALSE(rt_boolean_check()) << "off unless set";
    // With checking off, just the low bit counts: "2" is 0x32 and reads as 0, so "0120" gives
    // 0b0010. An ASCII "1" in EBCDIC form reads as 1, since 0x31 is odd, yet it is neither 0xF0
    // nor 0xF1 and raises once checking is on.
    const struct {
        const char* text;
        uint32_t count, flags;
        uint64_t unchecked;   // the value with checking off
        bool raises;          // with checking on
    } cases[] = {
        {"0120", 4, 0, 0b0010, true},
        {"0110", 4, 0, 0b0110, false},
        {"1 1", 3, 0, 0b101, true},              // a space read as a position
        {"1 1", 2, 2, 0b11, false},              // a passed-over space
        {"\xF1\xF2", 2, 1, 0b01, true},
        {"\xF1\x31", 2, 1, 0b11, true},          // an ASCII "1" in EBCDIC form
        {"\xF1\xF0", 2, 1, 0b01, false},
    };
    for (const auto& c : cases) {
        display_text = reinterpret_cast<const uint8_t*>(c.text);
        display_count = c.count;
        display_flags = c.flags;
        EXPECT_EQ(kQ_Load32bitBoolDisplay(display_text, 0, c.count, c.flags), uint32_t(c.unchecked)) << c.text;
        EXPECT_EQ(load64_display(display_text, 0, c.count, c.flags), c.unchecked) << c.text;
        // Declared after the two unchecked loads and destroyed at the end of the loop body, so the
        // next row starts with checking off again.
        check_setting on(true);
        if (c.raises) {
            for (void (*load)() : {load32_display_text, load64_display_text}) {
                std::string m = raise_captured(load);
                // The comma after the number keeps a longer one that begins with 113 from
                // matching.
                EXPECT_NE(m.find("error code: 113,"), std::string::npos) << c.text << ": " << m;
            }
        } else {
            EXPECT_EQ(kQ_Load32bitBoolDisplay(display_text, 0, c.count, c.flags), uint32_t(c.unchecked)) << c.text;
            EXPECT_EQ(load64_display(display_text, 0, c.count, c.flags), c.unchecked) << c.text;
        }
    }
}

TEST(BooleanNot, ComplementsTheLowCountBitsOnly)
{
    // Bits from count upwards keep their value: 0xF0 with count 4 turns into 0xFF. The columns
    // part where count passes 32: for 1 with count 40 the 32-bit routine flips 32 bits and gives
    // 0xFFFFFFFE, the other flips 40 and gives 0xFFFFFFFFFE.
    const struct {
        uint64_t value;
        uint32_t count;
        uint64_t want32, want64;
    } cases[] = {
        {0x12345678u, 32, 0xEDCBA987u, 0x00000000EDCBA987ull},
        {0x0123456789ABCDEFull, 64, 0x76543210u, 0xFEDCBA9876543210ull},
        {0xF0, 4, 0xFF, 0xFF},
        {0xFF00000000000000ull, 0, 0, 0xFF00000000000000ull},
        {0x1, 40, 0xFFFFFFFEu, 0xFFFFFFFFFEull},          // 32-bit: cut to 32
        {0x0, 100, 0xFFFFFFFFu, ~0ull},                   // cut to the width: every bit
        {0x0000000100000000ull, 33, 0xFFFFFFFFu, 0x00000000FFFFFFFFull},
    };
    for (const auto& c : cases) {
        uint32_t v32 = uint32_t(c.value);
        kQ_BoolNOT32(&v32, c.count);
        EXPECT_EQ(v32, uint32_t(c.want32)) << c.count;
        words v64(c.value);
        kQ_BoolNOT64(v64.w, c.count);
        EXPECT_EQ(v64.get(), c.want64) << c.count;
    }
}

TEST(BooleanIntegers, IntegerOfBooleanReversesTheLowCountBits)
{
    // Bit i moves to bit count - 1 - i. With count 3, 0b001 moves bit 0 to bit 2 and gives 4,
    // while 0b110 moves bits 1 and 2 to 1 and 0 and gives 3. Because the count is cut to the width
    // first, 1 with count 64 lands on bit 31 in one routine and on bit 63 in the other.
    const struct {
        uint64_t value;
        uint32_t count;
        uint64_t want32, want64;
    } cases[] = {
        {0b001, 3, 4, 4},
        {0b110, 3, 3, 3},
        {0xFFFFFFF0u, 4, 0, 0},                       // the bits above count are cleared
        {1, 32, 0x80000000u, 0x80000000u},
        {1, 64, 0x80000000u, 1ull << 63},             // 32-bit: cut to 32
        {0x8000000000000001ull, 64, 0x80000000u, 0x8000000000000001ull},
        {0x00000000000000FFull, 64, 0xFF000000u, 0xFF00000000000000ull},
        {0xFF, 0, 0, 0},
        {1, 1000, 0x80000000u, 1ull << 63},
    };
    for (const auto& c : cases) {
        uint32_t v32 = uint32_t(c.value);
        // The result comes back twice, as the return value and in the argument itself, and both
        // are checked.
        EXPECT_EQ(kQ_32bit_integer_of_boolean(&v32, c.count), uint32_t(c.want32)) << c.count;
        EXPECT_EQ(v32, uint32_t(c.want32)) << "stored in place";
        words v64(c.value);
        EXPECT_EQ(kQ_64bit_integer_of_boolean(v64.w, c.count), c.want64) << c.count;
        EXPECT_EQ(v64.get(), c.want64) << "stored in place";
    }
}

TEST(BooleanIntegers, BooleanOfIntegerIsTheInverseForCounts1To64)
{
    for (uint32_t count = 1; count <= 64; ++count) {
        uint64_t mask = count == 64 ? ~0ull : (1ull << count) - 1;
        // Masked because the conversion clears bits from count upwards, and those couldn't come
        // back in the round trip.
        uint64_t boolean = pattern(count) & mask;
        // An all-zero boolean would pass without showing anything. It does occur: pattern(1) is
        // even, so its single bit at count 1 is 0.
        if (boolean == 0)
            boolean = 1;
        words v(boolean);
        // The call overwrites v with the integer, so the comparison below needs the untouched
        // boolean.
        uint64_t integer = kQ_64bit_integer_of_boolean(v.w, count);
        // The output starts with bits set in both words, so the routine has to write the upper
        // word even when count is 32 or less.
        words in(integer), out(0x5555555555555555ull);
        kQ_boolean_of_integer_ref(in.w, count, out.w);
        ASSERT_EQ(out.get(), boolean) << count;
        if (count <= 32) {
            uint32_t v32 = uint32_t(boolean);
            words in32(kQ_32bit_integer_of_boolean(&v32, count)), out32(~0ull);
            kQ_boolean_of_integer_ref(in32.w, count, out32.w);
            ASSERT_EQ(out32.get(), boolean) << count;
        }
    }
}

TEST(BooleanIntegers, BooleanOfIntegerEdges)
{
    // Counts from 65 to 127 are not cut to 64 here, unlike in the opposite conversion. Result bit
    // j is integer bit count - 1 - j, and what falls outside the 64 bits is lost. With count 127,
    // integer bit 63 becomes result bit 63, while bit 62 would become bit 64 and leaves 0.
    const struct {
        uint64_t integer;
        uint32_t count;
        uint64_t want;
    } cases[] = {
        {0b100, 3, 0b001},
        {0xFF, 0, 0},                             // count 0
        {0xFF, 128, 0},                           // count above 127
        {0xFF, 0xFFFFFFFFu, 0},
        {0, 5, 0},                                // integer 0
        {1, 32, 1ull << 31},
        {1, 64, 1ull << 63},
        {1ull << 63, 64, 1},
        {1, 100, 0},                              // integer bit 0 would be result bit 99
        {1ull << 63, 100, 1ull << 36},            // result bit j = integer bit (99 - j)
        {~0ull, 100, ~0ull << 36},
        {1ull << 63, 127, 1ull << 63},
        {1ull << 62, 127, 0},
    };
    for (const auto& c : cases) {
        words in(c.integer), out(0x5555555555555555ull);
        kQ_boolean_of_integer_ref(in.w, c.count, out.w);
        EXPECT_EQ(out.get(), c.want) << c.integer << "/" << c.count;
    }
}

TEST(BooleanExports, EveryRoutineIsExportedByNameAndTheAliasIsThe64BitConversion)
{
    // RTLD_NOLOAD gives a handle only if the library is already in the process, so that copy is
    // preferred and a load happens only without one. Either handle counts as a reference, which
    // the dlclose at the end gives back.
    void* library = dlopen(TARNRUN_LIBRARY, RTLD_NOW | RTLD_NOLOAD);
    if (!library)
        library = dlopen(TARNRUN_LIBRARY, RTLD_NOW);
    ASSERT_NE(library, nullptr);
    // The lookup is by plain name, so a routine that lost its C linkage would be missing here even
    // though direct calls still compile.
    for (const char* name : {"kQ_Load32bitBoolBit", "kQ_Load64bitBoolBit", "kQ_Load32bitBoolDisplay",
                             "kQ_Load64bitBoolDisplay", "kQ_Store32bitBoolBit", "kQ_Store64bitBoolBitRef",
                             "kQ_Store32bitBoolDisplay", "kQ_Store64bitBoolDisplayRef", "kQ_BoolNOT32",
                             "kQ_BoolNOT64", "kQ_32bit_integer_of_boolean", "kQ_64bit_integer_of_boolean",
                             "kQ_boolean_of_integer_ref"})
        EXPECT_NE(dlsym(library, name), nullptr) << name;
    void* alias = dlsym(library, "kQ_integer_of_boolean");
    // Needed before the comparison: if both lookups failed, two null pointers would compare equal.
    EXPECT_NE(alias, nullptr);
    // Equal addresses show a second name for the same function, not a wrapper that calls it.
    EXPECT_EQ(alias, dlsym(library, "kQ_64bit_integer_of_boolean"));
    dlclose(library);
}
