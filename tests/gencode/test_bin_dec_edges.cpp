// Binary to and from decimal items: the cases that pin the conventions, the
// status words, the limits of the digit counts and the carry and borrow
// fix-ups, each through its register entry.
#include <gtest/gtest.h>
#include "bin_dec_harness.h"
#include "gencode/slot_routines.h"

namespace {

std::vector<uint8_t> bytes_of(const char* s) { return std::vector<uint8_t>(s, s + strlen(s)); }

reg_result call(const char* code, test_gen_frame& f, const std::vector<uint32_t>& ops, uint32_t ebx = junk_ebx,
                uint32_t edx = junk_edx)
{
    const entry_row* r = find_row(code);
    EXPECT_NE(r, nullptr) << code;
    return run_entry(*r, f, ops, ebx, edx);
}

uint32_t load32(const char* code, const std::vector<uint8_t>& item, int32_t n)
{
    test_gen_frame f;
    guarded_item g(item, item.size(), 0);
    const entry_row* r = find_row(code);
    std::vector<uint32_t> ops{address_word(g.end())};
    if (r->arg_count > 1)
        ops.push_back(static_cast<uint32_t>(n));
    return result_word(*r, run_entry(*r, f, ops));
}

struct stored {
    std::vector<uint8_t> bytes;
    uint32_t eax;
    bool guards_intact;
};

stored store32(const char* code, uint32_t value, int32_t n, size_t item_length)
{
    test_gen_frame f;
    guarded_item g({}, item_length, 0xA5);
    const reg_result out = call(code, f, {value, address_word(g.end()), static_cast<uint32_t>(n)});
    return {g.content(), out.regs.eax, g.guards_intact()};
}

stored store64_b(const char* code, uint64_t value, int32_t n, size_t item_length)
{
    test_gen_frame f;
    guarded_item g({}, item_length, 0xA5);
    const reg_result out = call(code, f, {address_word(g.end()), static_cast<uint32_t>(n)}, static_cast<uint32_t>(value),
                                static_cast<uint32_t>(value >> 32));
    return {g.content(), out.regs.eax, g.guards_intact()};
}

TEST(BinDecEdges, DisplayLoadsReadTheEmbeddedSignOnTheLastDigit)
{
    for (const char* code : {"5103", "5112", "5121"}) {   // result in EBX, in EDX, address from EDI
        EXPECT_EQ(load32(code, bytes_of("12s"), 0), uint32_t(-123)) << code;
        EXPECT_EQ(load32(code, bytes_of("123"), 0), 123u) << code;
    }
}

TEST(BinDecEdges, PackedLoadsReadTheirSignNibbleByKind)
{
    const std::vector<uint8_t> minus{0x12, 0x3D}, b_sign{0x12, 0x3B};
    EXPECT_EQ(load32("5413", minus, 2), 123u);             // sign ignored
    EXPECT_EQ(load32("5401", minus, 2), uint32_t(-123));
    EXPECT_EQ(load32("5401", b_sign, 2), uint32_t(-123));  // B is negative for the signed kind
    EXPECT_EQ(load32("5420", b_sign, 2), 123u);            // but not for the D-only kind
}

TEST(BinDecEdges, LongLoadsWrapAndNegativeCountsReadNothing)
{
    EXPECT_EQ(load32("5201", bytes_of("4294967296"), 10), 0u);   // modulo 2^32
    EXPECT_EQ(load32("5201", bytes_of("4294967297"), 10), 1u);
    EXPECT_EQ(load32("5201", bytes_of("123"), -3), 0u);

    // A 64-bit load reads only the low-order 20 digits: 12345 | 2^64.
    test_gen_frame f;
    guarded_item g(bytes_of("1234518446744073709551617"), 25, 0);
    call("5601", f, {address_word(g.end()), 25});
    EXPECT_EQ(slot_get(f.work.slot_a), 1u);
}

TEST(BinDecEdges, EmbeddedStoresMarkTheSignDigitAndReturnTheStatus)
{
    stored s = store32("5218", uint32_t(-45), 3, 3);
    EXPECT_EQ(s.bytes, bytes_of("04u"));
    EXPECT_EQ(s.eax, 0x30040u);
    s = store32("5218", uint32_t(-1000), 3, 3);   // the digits that fit are zero: written positive
    EXPECT_EQ(s.bytes, bytes_of("000"));
    EXPECT_EQ(s.eax, 0u);
    s = store32("5218", 45, 3, 3);
    EXPECT_EQ(s.bytes, bytes_of("045"));
    EXPECT_EQ(s.eax, 0x10000u);
}

TEST(BinDecEdges, SeparateSignStoresReturnTheStatusShiftedAboveTheSignCharacter)
{
    struct { const char* code; uint32_t value; const char* bytes; uint32_t eax; } cases[] = {
        {"5220", uint32_t(-5), "05-", 0x30040u << 8 | '-'},
        {"5220", 7, "07+", 0x10000u << 8 | '+'},
        {"5220", 0, "00+", '+'},
        {"5224", uint32_t(-5), "-05", 0x30040u << 8 | '-'},
        {"5236", uint32_t(-5), "\xF0\xF5\x60", 0x30040u << 8 | 0x60},
        {"5236", 300, "\xF0\xF0\x4E", 0x4E},   // 300 into 2 digits: zero
    };
    for (auto& c : cases) {
        const stored s = store32(c.code, c.value, 2, 3);
        EXPECT_EQ(s.bytes, bytes_of(c.bytes)) << c.code << " " << int32_t(c.value);
        EXPECT_EQ(s.eax, c.eax) << c.code << " " << int32_t(c.value);
        EXPECT_TRUE(s.guards_intact);
    }
}

TEST(BinDecEdges, PackedStoresChooseTheSignNibbleAfterTheDigits)
{
    struct { const char* code; uint32_t value; int32_t n; std::vector<uint8_t> bytes; uint32_t eax; } cases[] = {
        {"5406", uint32_t(-12), 3, {0x01, 0x2D}, 0x30040},
        {"5432", 12, 3, {0x01, 0x2B}, 0x10000},
        {"5432", uint32_t(-100), 1, {0x0B}, 0},    // the digit that fits is zero: positive nibble
        {"5430", uint32_t(-7), 1, {0x7D}, 0x30040},
        {"5430", 7, 1, {0x7F}, 0x10000},
        {"5404", 7, 1, {0x7F}, 0x10000},
        {"5434", 7, 1, {0x7C}, 0x10000},
        // An even count leaves the filler nibble zero: the digit that does not fit is dropped.
        {"5406", 123, 2, {0x02, 0x3C}, 0x10000},
        {"5411", 12345, 4, {0x23, 0x45}, 0x10000},   // no sign nibble
        {"5411", 12345, 3, {0x03, 0x45}, 0x10000},
    };
    for (auto& c : cases) {
        const stored s = store32(c.code, c.value, c.n, c.bytes.size());
        EXPECT_EQ(s.bytes, c.bytes) << c.code << " " << int32_t(c.value) << " n=" << c.n;
        EXPECT_EQ(s.eax, c.eax) << c.code << " " << int32_t(c.value) << " n=" << c.n;
        EXPECT_TRUE(s.guards_intact) << c.code;
    }
}

TEST(BinDecEdges, SlotStoresDropTheDigitsThatDoNotFit)
{
    EXPECT_EQ(store64_b("5616", 123456789012345678ull, 18, 18).bytes, bytes_of("123456789012345678"));
    EXPECT_EQ(store64_b("5616", 123456789012345678ull, 10, 10).bytes, bytes_of("9012345678"));
    // The most negative slot has the magnitude 2^63.
    const stored s = store64_b("5618", uint64_t{1} << 63, 19, 19);
    EXPECT_EQ(s.bytes, bytes_of("922337203685477580x"));
    EXPECT_EQ(s.eax, 0x30040u);
}

TEST(BinDecEdges, CountsOfZeroOrLessWriteNoDigits)
{
    for (int32_t n : {0, -1, INT32_MIN}) {
        stored s = store32("5216", 42, n, 0);
        EXPECT_EQ(s.eax, 0u) << n;
        EXPECT_TRUE(s.guards_intact) << n;
        s = store32("5220", 42, n, 1);   // only the sign byte
        EXPECT_EQ(s.bytes, bytes_of("+")) << n;
        EXPECT_TRUE(s.guards_intact) << n;
    }
}

// ---- carry and borrow fix-ups ----------------------------------------------------

// Written in ASCII: ":" to "?" are a digit raised to 10-15, "/" to "*" one
// lowered to -1 to -6. The EBCDIC copy of a row moves every byte to the
// EBCDIC digits (0xF0 + digit), which is why no row raises a digit past 15.
struct fixup_case {
    bool carry;
    const char* before;
    uint32_t n;
    const char* after;
    uint32_t eax;
};

std::vector<uint8_t> in_code(const char* ascii, uint8_t zero)
{
    std::vector<uint8_t> v;
    for (const char* c = ascii; *c; ++c)
        v.push_back(static_cast<uint8_t>(*c - '0' + zero));
    return v;
}

// After a fix-up every digit it reaches is 0-9, the last one always; a carry
// or borrow out of the first digit answers EAX = 1.
TEST(BinDecEdges, CarryAndBorrowFixUpsLeaveOnlyDigits)
{
    const fixup_case cases[] = {
        {true, ":", 0, "0", 1},   // no digit before the last: the carry is dropped
        {true, "?", 0, "5", 1},
        {true, "5", 0, "5", 0},
        {true, "1:", 1, "20", 0},
        {true, "9:", 1, "00", 1},   // 99 + 1 kept in two digits
        {true, "9?", 1, "05", 1},
        {true, "99:", 1, "900", 1},   // only the n digits before the last
        {true, "19:", 2, "200", 0},
        {true, "99:", 2, "000", 1},
        {true, "125", 2, "125", 0},   // nothing to carry
        {true, "099:", 3, "1000", 0},
        {true, "999?", 3, "0005", 1},
        {false, "/", 0, "1", 1},   // -1
        {false, "*", 0, "6", 1},
        {false, "5", 0, "5", 0},
        {false, "1/", 1, "09", 0},
        {false, "0/", 1, "01", 1},
        {false, "50/", 1, "501", 1},
        {false, "00/", 2, "001", 1},
        {false, "00,", 2, "004", 1},   // 0 - 4
        {false, "10/", 2, "099", 0},
        {false, "100/", 3, "0999", 0},
        {false, "000/", 3, "0001", 1},
    };
    struct { const char* carry; const char* borrow; uint8_t zero; } codes[] = {
        {"6801", "6802", 0x30},   // ASCII
        {"6803", "6804", 0xF0},   // EBCDIC
    };
    for (const auto& code : codes) {
        for (const fixup_case& c : cases) {
            const char* entry = c.carry ? code.carry : code.borrow;
            SCOPED_TRACE(::testing::Message() << entry << " " << c.before << " n=" << c.n);
            test_gen_frame f;
            guarded_item g(in_code(c.before, code.zero), strlen(c.before), 0);
            const reg_result out = call(entry, f, {address_word(g.end() - 1), c.n});
            EXPECT_EQ(hex_string(g.content()), hex_string(in_code(c.after, code.zero)));
            EXPECT_EQ(out.regs.eax, c.eax);
            EXPECT_TRUE(g.guards_intact());
        }
    }
}

// The one-digit case of the report: 18 left by the inline addition.
TEST(BinDecEdges, AnAsciiLastDigitRaisedTo18Becomes8)
{
    test_gen_frame f;
    guarded_item g(bytes_of("B"), 1, 0);
    const reg_result out = call("6801", f, {address_word(g.end() - 1), 0});
    EXPECT_EQ(g.content(), bytes_of("8"));
    EXPECT_EQ(out.regs.eax, 1u);
}

} // namespace
