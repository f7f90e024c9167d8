// Decimal arithmetic on register-held items: the cases that pin the digit
// order, the carry that is lost, the sign of zero, the compare's flags and
// the scaling limits, through the register entries.
#include <gtest/gtest.h>
#include "bin_dec_harness.h"
#include "gencode/slot_routines.h"

namespace {

// A display item's bytes as the register holds them: the last byte lowest.
uint32_t word_of(const char* item)
{
    // "0012" becomes 30303132 hex. The loop ends at a zero byte, so a word containing one has to
    // be written as a number, and only the last four characters of a longer string would remain.
    uint32_t w = 0;
    for (const char* p = item; *p; ++p)
        w = w << 8 | static_cast<uint8_t>(*p);
    // The cast above matters for the EBCDIC items: where char is signed, F0 would otherwise extend
    // to FFFFFFF0 and overwrite the bytes already gathered.
    return w;
}

reg_result call(const char* code, const std::vector<uint32_t>& ops, test_gen_frame& f, uint32_t ebx = junk_ebx,
                uint32_t edx = junk_edx)
{
    // The caller owns the frame, so it can fill slots beforehand and inspect them afterwards. EBX
    // and EDX hold junk unless the caller passes the register pair that the slot entries take as
    // an operand.
    const entry_row* r = find_row(code);
    EXPECT_NE(r, nullptr) << code;
    return run_entry(*r, f, ops, ebx, edx);
}

uint32_t word_op(const char* code, const std::vector<uint32_t>& ops)
{
    // The frame ends with this call, so only the result word can be checked here; cases that look
    // at flags or slots go through call() instead.
    test_gen_frame f;
    const entry_row* r = find_row(code);
    return result_word(*r, run_entry(*r, f, ops));
}

TEST(RegisterDecimal, DisplayWordsAddWithTheCarryOfTheTopDigitLost)
{
    // Operands are passed X first, and subtraction is Y - X. The last byte carries the sign in its
    // zone: in ASCII 37 is +7 and 77 ("w") is -7; in EBCDIC C5 is +5 and D7 is -7. With four
    // digits, 9999 + 1 leaves 0000.
    struct { const char* code; const char* x; const char* y; const char* want; } cases[] = {
        {"7801", "0001", "0999", "1000"},
        {"7801", "0001", "9999", "0000"},
        {"7802", "000w", "0005", "000r"},   // +5 + -7 = -2
        {"7802", "000w", "0007", "0000"},   // +7 + -7 = +0
        {"7804", "0007", "0005", "000r"},   // 5 - 7
        {"7803", "0007", "0005", "0002"},   // |5 - 7|, unsigned zones
        {"7821", "\xF0\xF0\xF0\xF1", "\xF0\xF9\xF9\xF9", "\xF1\xF0\xF0\xF0"},
        {"7822", "\xF0\xF0\xF0\xD7", "\xF0\xF0\xF0\xC5", "\xF0\xF0\xF0\xD2"},
        {"7822", "\xF0\xF0\xF0\xD7", "\xF0\xF0\xF0\xF7", "\xF0\xF0\xF0\xC0"},
    };
    for (auto& c : cases)
        EXPECT_EQ(word_op(c.code, {word_of(c.x), word_of(c.y)}), word_of(c.want)) << c.code << " " << c.y << " " << c.x;
}

TEST(RegisterDecimal, NegationKeepsZeroPositive)
{
    EXPECT_EQ(word_op("7805", {word_of("0012")}), word_of("001r"));
    EXPECT_EQ(word_op("7805", {word_of("001r")}), word_of("0012"));
    EXPECT_EQ(word_op("7805", {word_of("000p")}), word_of("0000"));
    // Zero is the value whose sign must not simply flip: a bare change of the nibble would turn 0C
    // into 0D, a negative zero.
    EXPECT_EQ(word_op("8005", {0x0000000Cu}), 0x0000000Cu);
    EXPECT_EQ(word_op("8005", {0x0000005Cu}), 0x0000005Du);
    EXPECT_EQ(word_op("8005", {0x0000005Du}), 0x0000005Cu);
    EXPECT_EQ(word_op("8005", {0x0000000Du}), 0x0000000Cu);
}

TEST(RegisterDecimal, PackedWordsAddSigned)
{
    EXPECT_EQ(word_op("8002", {0x0000015Du, 0x0000012Cu}), 0x0000003Du);   // 12 - 15
    EXPECT_EQ(word_op("8002", {0x0000012Du, 0x0000012Cu}), 0x0000000Cu);   // zero is positive
    // 8001 adds the digits without regard to the signs: 9999999 + 1 is 10000000, and the top digit
    // falls off. A signed addition would give -9999998. The D stays even on a zero result, where
    // 8002 gives C.
    EXPECT_EQ(word_op("8001", {0x0000001Cu, 0x9999999Du}), 0x0000000Du);   // carry lost, Y's nibble kept
}

TEST(RegisterDecimal, CompareGivesTheSignOfYMinusXInTheFlags)
{
    // The signs have to be taken into account: for X = -9 and Y = -10 the raw word 10D is above
    // 9D, yet the answer is "less".
    struct { const char* code; uint32_t x, y; int want; } cases[] = {
        {"7806", word_of("000p"), word_of("0000"), 0},   // +0 and -0
        {"7806", word_of("0005"), word_of("0007"), 1},
        {"7806", word_of("0007"), word_of("0005"), -1},
        {"7806", word_of("0005"), word_of("000u"), -1},  // -5 < +5
        {"7826", word_of("\xF0\xF0\xF0\xD5"), word_of("\xF0\xF0\xF0\xC3"), 1},
        {"8006", 0x0000000Du, 0x0000000Cu, 0},
        {"8006", 0x0000009Du, 0x0000010Du, -1},           // -10 < -9
    };
    for (auto& c : cases) {
        test_gen_frame f;
        const reg_result out = call(c.code, {c.x, c.y}, f);
        // EAX holds 2, 0 or -2. The flags must serve unsigned and signed jumps alike, so with X =
        // 7 and Y = 5 both jb and jl are taken.
        EXPECT_EQ(static_cast<int32_t>(out.regs.eax), 2 * c.want) << c.code;
        EXPECT_EQ(je(out.eflags), c.want == 0) << c.code;
        EXPECT_EQ(jb(out.eflags), c.want < 0) << c.code;
        EXPECT_EQ(jl(out.eflags), c.want < 0) << c.code;
        EXPECT_EQ(ja(out.eflags), c.want > 0) << c.code;
        EXPECT_EQ(jg(out.eflags), c.want > 0) << c.code;
    }
}

TEST(RegisterDecimal, ScalingShiftsDigitsAndKeepsTheSignPlace)
{
    // n counts decimal digits. 7812 rounds where 7810 cuts off: 1235 by one place is 0124 against
    // 0123. Shifting out the whole width gives zero even when rounding, so 5678 by four places is
    // 0000, not 0001. In the packed rows a zero result turns D into C but keeps F.
    struct { const char* code; uint32_t v, n, want; } cases[] = {
        {"7812", word_of("1235"), 1, word_of("0124")},
        {"7810", word_of("1235"), 1, word_of("0123")},
        {"7812", word_of("9995"), 1, word_of("1000")},   // the rounding carry is kept
        {"7810", word_of("000u"), 1, word_of("0000")},   // -5 / 10: zero, positive
        {"7810", word_of("123u"), 2, word_of("001r")},
        {"7808", word_of("001u"), 2, word_of("150p")},
        {"7807", word_of("0005"), 2, 0x30350030u},       // vacated bytes without zone
        {"7808", word_of("1234"), 4, word_of("0000")},   // the whole width: no digits left
        {"7808", word_of("1234"), 100, word_of("0000")},
        {"7810", word_of("1234"), 4, word_of("0000")},
        {"7812", word_of("5678"), 4, word_of("0000")},
        {"7812", word_of("5678"), 0, word_of("5678")},
        {"8007", 0x0000123Du, 2, 0x0012300Du},
        {"8010", 0x0000123Du, 3, 0x0000000Cu},           // a negative value's zero result gets C
        {"8012", 0x0000125Cu, 1, 0x0000013Cu},
        {"8010", 0x1234567Fu, 7, 0x0000000Fu},
    };
    for (auto& c : cases)
        EXPECT_EQ(word_op(c.code, {c.v, c.n}), c.want) << c.code << " " << std::hex << c.v << " n=" << std::dec << c.n;
}

TEST(RegisterDecimal, SlotAdditionCarriesIntoTheHighWord)
{
    test_gen_frame f;
    slot_put(f.work.slot_a, uint64_t{word_of("0000")} << 32 | word_of("0001"));
    // EBX brings the low four digits and EDX the high four, so this is 00009999 + 00000001 =
    // 00010000. The carry has to cross from EBX into EDX, and the low word must come back with its
    // zones intact.
    const reg_result out = call("7901", {}, f, word_of("9999"), word_of("0000"));
    EXPECT_EQ(out.regs.ebx, word_of("0000"));
    EXPECT_EQ(out.regs.edx, word_of("0001"));
    EXPECT_EQ(f.work.slot_b.low, word_of("0000"));   // the save words hold the result too
    EXPECT_EQ(f.work.slot_b.high, word_of("0001"));
}

TEST(RegisterDecimal, PackedSlotsHoldFifteenDigits)
{
    test_gen_frame f;
    slot_put(f.work.slot_a, 0x000000000000001Cull);
    // EDX holds eight digits and EBX seven plus the sign nibble. The sum needs a sixteenth digit,
    // which is lost, leaving a positive zero.
    const reg_result out = call("8101", {}, f, 0x9999999Cu, 0x99999999u);   // 999999999999999 + 1
    EXPECT_EQ(reloaded_pair(out), 0x000000000000000Cull);

    test_gen_frame g;
    slot_put(g.work.slot_c, 0x123456789012345Dull);
    // The result is read from slot C itself, not from the registers: -123456789012345 / 10 is
    // -12345678901234.5, which rounds away from zero to -12345678901235.
    call("8113", {1}, g);   // rounded / 10 of slot C
    EXPECT_EQ(slot_get(g.work.slot_c), 0x012345678901235Dull);
}

} // namespace
