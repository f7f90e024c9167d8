// Alphanumeric comparisons through their real entries: the oracle table of
// tools/gen_alnum_oracles.py (padding, repeated literals, double-byte tails
// and a collating table, both orders), the documented cases, the tail tests
// and the doubled results in the flags.
#include <gtest/gtest.h>
#include <dlfcn.h>
#include <unistd.h>
#include <string>
#include "class_case_support.h"
#include "gencode/oracle_support.h"

namespace {

// A lone "-" in the oracle table stands for an operand of no bytes.
std::vector<uint8_t> operand(const std::string& hex) { return hex == "-" ? std::vector<uint8_t>{} : hex_bytes(hex.c_str()); }
// The length comes from strlen, so an operand containing a zero byte has to be built with
// hex_bytes instead.
std::vector<uint8_t> text(const char* s) { return std::vector<uint8_t>(s, s + strlen(s)); }

// Reduces any answer to -1, 0 or 1, so the tests depend on its sign and not on its size.
int sign_of(int32_t v) { return (v > 0) - (v < 0); }

// Runs a compare entry on operand 1 (ESI, ECX) and operand 2 (EDI, EBX);
// checks that EAX was doubled into the flags, and answers the sign.
int compare(const char* code, const std::vector<uint8_t>& op1, const std::vector<uint8_t>& op2, test_gen_frame& f,
            uint32_t eax = 0)
{
    // Both copies must outlive the call, which receives only their addresses and sizes.
    exact_item a(op1), b(op2);
    // EAX matters to 0806 and 0807, which are passed the address of their collating table in it;
    // the other callers leave it 0.
    reg_set in{eax, uint32_t(b.size), uint32_t(a.size), 0xD0D0D0D0u, addr(a.start()), addr(b.start()), addr(f.fp())};
    reg_result out = call_entry(code, in);
    const int32_t v = static_cast<int32_t>(out.regs.eax);
    const int s = sign_of(v);
    // The remainder of a negative odd number is -1 in C++, so this catches odd answers of either
    // sign.
    EXPECT_EQ(v % 2, 0) << code << ": EAX is doubled";
    // Adding a value to itself carries exactly when it is negative, so signed and unsigned
    // conditions must agree. An answer of -1 becomes 0xFFFFFFFE with carry and sign set,
    // satisfying both jb and jl; 1 becomes 2 with neither, satisfying ja and jg.
    EXPECT_EQ(jb(out.eflags), s < 0) << code;
    EXPECT_EQ(jl(out.eflags), s < 0) << code;
    EXPECT_EQ(je(out.eflags), s == 0) << code;
    EXPECT_EQ(ja(out.eflags), s > 0) << code;
    EXPECT_EQ(jg(out.eflags), s > 0) << code;
    // EBX carries the length of operand 2 in and must come back unchanged.
    EXPECT_EQ(out.regs.ebx, in.ebx) << code;
    return s;
}

// A tail test entry (ESI = tail, ECX = its length, EDX = 2); its answer is
// doubled into the flags like the comparisons'.
int tail_test(const char* code, const std::vector<uint8_t>& tail, test_gen_frame& f)
{
    exact_item t(tail);
    reg_set in{0, 0x77u, uint32_t(t.size), 2, addr(t.start()), 0x1234u, addr(f.fp())};
    reg_result out = call_entry(code, in);
    const int32_t v = static_cast<int32_t>(out.regs.eax);
    const int s = sign_of(v);
    EXPECT_EQ(v % 2, 0) << code << ": EAX is doubled";
    EXPECT_EQ(jb(out.eflags), s < 0) << code;
    EXPECT_EQ(jl(out.eflags), s < 0) << code;
    EXPECT_EQ(je(out.eflags), s == 0) << code;
    EXPECT_EQ(ja(out.eflags), s > 0) << code;
    EXPECT_EQ(jg(out.eflags), s > 0) << code;
    return s;
}

// Labels a failure with the first two fields of its oracle row, the operands.
std::string both(const oracle_fields& r) { return r[0] + " | " + r[1]; }

// Gives each test a fresh frame holding the double-byte space and the oracle's collating weights.
// The frame keeps a bare pointer into the weights vector, so the vector must not grow once SetUp
// has stored it.
struct CompareOracle : testing::Test {
    test_gen_frame f;
    std::vector<uint8_t> weights;
    void SetUp() override
    {
        f.set_dbcs_space(0x81, 0x40);
        for (const auto& r : oracle_rows("alnum_compare.txt", "table"))
            for (const auto& w : r)
                weights.push_back(static_cast<uint8_t>(dec_int(w)));
        // One weight is needed for every byte value. A fatal failure in SetUp keeps the test body
        // from running with a short table.
        ASSERT_EQ(weights.size(), 256u);
        f.program.collating_table = weights.data();
    }
};

} // namespace

TEST_F(CompareOracle, PaddedByteComparison)
{
    for (const auto& r : oracle_rows("alnum_compare.txt", "padded")) {
        const auto op1 = operand(r[0]), op2 = operand(r[1]);
        // Each row has two expected signs, one for padding the shorter operand with 0x20 and one
        // for 0x40.
        const int s20 = dec_int(r[2]), s40 = dec_int(r[3]);
        EXPECT_EQ(compare("0701", op1, op2, f), s20) << both(r);
        EXPECT_EQ(compare("b647", op1, op2, f), s20) << both(r);
        EXPECT_EQ(compare("0705", op1, op2, f), s40) << both(r);
        // An EBCDIC space tail compares as padding with 0x40.
        EXPECT_EQ(compare("0707", op1, op2, f), s40) << both(r);
        // 0710 is tried only where the lengths match and no padding comes into play.
        if (op1.size() == op2.size()) {
            EXPECT_EQ(compare("0710", op1, op2, f), s20) << both(r);
        }
    }
}

TEST_F(CompareOracle, RepeatedLiteral)
{
    for (const auto& r : oracle_rows("alnum_compare.txt", "repeat")) {
        const auto item = operand(r[0]), literal = operand(r[1]);
        const int s = dec_int(r[2]);
        EXPECT_EQ(compare("0703", item, literal, f), s) << both(r);
        // With the literal as operand 1 the roles are swapped, so the expected sign is negated.
        EXPECT_EQ(compare("0702", literal, item, f), -s) << both(r);
    }
}

TEST_F(CompareOracle, DoubleByteSpaceTails)
{
    for (const auto& r : oracle_rows("alnum_compare.txt", "dbcs"))
        EXPECT_EQ(compare("0706", operand(r[0]), operand(r[1]), f), dec_int(r[2])) << both(r);
}

TEST_F(CompareOracle, CollatingTable)
{
    for (const auto& r : oracle_rows("alnum_compare.txt", "collate")) {
        const auto op1 = operand(r[0]), op2 = operand(r[1]);
        const int s20 = dec_int(r[2]), s40 = dec_int(r[3]);
        EXPECT_EQ(compare("0801", op1, op2, f), s20) << both(r);
        EXPECT_EQ(compare("0805", op1, op2, f), s40) << both(r);
        // 0801 and 0805 run with the table set in the program, while these two get it through EAX.
        // The weights are the same, so the answers must be too.
        EXPECT_EQ(compare("0806", op1, op2, f, addr(weights.data())), s20) << both(r);
        EXPECT_EQ(compare("0807", op1, op2, f, addr(weights.data())), s40) << both(r);
    }
    for (const auto& r : oracle_rows("alnum_compare.txt", "crepeat")) {
        const auto item = operand(r[0]), literal = operand(r[1]);
        const int s = dec_int(r[2]);
        EXPECT_EQ(compare("0803", item, literal, f), s) << both(r);
        EXPECT_EQ(compare("0802", literal, item, f), -s) << both(r);
    }
}

TEST(AlnumCompare, DocumentedCases)
{
    test_gen_frame f;
    f.set_dbcs_space(0x81, 0x40);
    EXPECT_LT(compare("0701", text("ABC"), text("AB"), f), 0);         // AB + space is lower than ABC
    EXPECT_GT(compare("0701", text("AB\x1F"), text("AB"), f), 0);      // the pad 0x20 is above 0x1F
    EXPECT_EQ(compare("0703", text("ABABAB"), text("AB"), f), 0);
    EXPECT_NE(compare("0703", text("ABABAB"), text("ABC"), f), 0);
    EXPECT_EQ(compare("0702", text(""), text("   "), f), 0);            // an empty literal is a space
    EXPECT_EQ(compare("0703", text("  "), text(""), f), 0);
    const std::vector<uint8_t> six = hex_bytes("88 9F 81 40 81 40");
    EXPECT_EQ(compare("0706", six, hex_bytes("88 9F"), f), 0);
    EXPECT_EQ(compare("0706", hex_bytes("88 9F"), six, f), 0);
    // Unlike 0701, 0706 does not weigh the tail against a pad byte. A tail that is not all spaces
    // makes the longer operand the higher one, so 41 and 1F lead to the same verdict; the signs
    // differ only because the longer operand changes sides.
    EXPECT_LT(compare("0706", hex_bytes("88 9F 41"), hex_bytes("88 9F"), f), 0);
    EXPECT_GT(compare("0706", hex_bytes("88 9F"), hex_bytes("88 9F 1F"), f), 0);

    uint8_t table[256];
    // Folds lower case onto upper, so 'a' (0x61) weighs 0x41. The counter is an int because a byte
    // could never reach 256 and end the loop.
    for (int c = 0; c < 256; ++c)
        table[c] = uint8_t(c >= 'a' && c <= 'z' ? c - 0x20 : c);
    f.program.collating_table = table;
    EXPECT_EQ(compare("0801", text("abc"), text("ABC"), f), 0);
    EXPECT_EQ(compare("0801", text("abc "), text("ABC"), f), 0);
    EXPECT_GT(compare("0801", text("abc"), text("ABD"), f), 0);
    EXPECT_EQ(compare("0803", text("aBAb"), text("Ab"), f), 0);
    EXPECT_EQ(compare("0802", text("ab"), text("ABAB"), f), 0);
}

TEST(AlnumCompare, EbcdicTailsAnswerForTheLongerOperand)
{
    test_gen_frame f;
    // The tail plays operand 1 against spaces of 0x40: 0x41 is above the space and gives -1, 0x3F
    // is below it and gives 1.
    EXPECT_EQ(tail_test("0709", hex_bytes("40 40 41"), f), -1);
    EXPECT_EQ(tail_test("0709", hex_bytes("40 3F"), f), 1);
    EXPECT_EQ(tail_test("0709", hex_bytes("40 40"), f), 0);
    EXPECT_EQ(tail_test("0709", {}, f), 0);
    // Operand 1 longer: the tail's answer; operand 2 longer: negated.
    EXPECT_EQ(compare("0707", text("AB\x41"), text("AB"), f), -1);
    EXPECT_EQ(compare("0707", text("AB\x3F"), text("AB"), f), 1);
    EXPECT_EQ(compare("0707", text("AB"), text("AB\x41"), f), 1);
    EXPECT_EQ(compare("0707", text("AB"), text("AB\x3F"), f), -1);
    // '@' is 0x40 in ASCII, so this tail is two EBCDIC spaces.
    EXPECT_EQ(compare("0707", text("AB"), text("AB@@"), f), 0);

    f.set_dbcs_space(0x81, 0x40);
    EXPECT_EQ(tail_test("0708", hex_bytes("20 81 40 20"), f), 0);
    EXPECT_EQ(tail_test("0708", hex_bytes("20 81"), f), -1);     // half a double-byte space
    // 0x40 counts only as the second byte of the pair 81 40, not by itself.
    EXPECT_EQ(tail_test("0708", hex_bytes("40"), f), -1);
}

namespace {

// Runs in the child process of a death test. If the entry returns, the exit status is 0 instead of
// the expected 32 and the test fails. The tail is two valid spaces, leaving the 3 in EDX as the
// only thing to object to.
void call_tail_test_with_argument_3(const char* code)
{
    test_gen_frame f;
    const uint8_t tail[2] = {0x20, 0x20};
    reg_set in{0, 0, 2, 3, addr(tail), 0, addr(f.fp())};
    reg_result out{};
    reg_harness_call(find_row(code)->stub, &in, &out, 4);
    _exit(0);
}

} // namespace

TEST(AlnumCompareDeathTest, ATailArgumentOtherThanTwoIsAnExecutionError)
{
    // This style starts the test program afresh for the child instead of continuing from a bare
    // fork, which is more reliable if other threads exist.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(call_tail_test_with_argument_3("0708"), testing::ExitedWithCode(32), "error code: 200,");
    EXPECT_EXIT(call_tail_test_with_argument_3("0709"), testing::ExitedWithCode(32), "error code: 200,");
}

TEST(AlnumCompare, NegativeLengthsCountAsZero)
{
    test_gen_frame f;
    const uint8_t spaces[3] = {0x20, 0x20, 0x20};
    // The registers are filled by hand because compare takes its lengths from vectors and cannot
    // express a negative one. Read as unsigned, -5 would be a length of nearly 4 GB.
    reg_set in{0, uint32_t(-5), 3, 0, addr(spaces), addr(spaces), addr(f.fp())};
    EXPECT_EQ(call_entry("0701", in).regs.eax, 0u);               // three spaces against nothing
    in.ecx = uint32_t(-1);
    EXPECT_EQ(call_entry("0703", in).regs.eax, 0u);               // an empty item
    in.ecx = 3;
    EXPECT_EQ(call_entry("0703", in).regs.eax, 0u);               // a negative literal is a space
}

TEST(AlnumCompare, ExportedByNameWithTheSecondNameOfTheByteComparison)
{
    void* lib = dlopen(TARNRUN_LIBRARY, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(lib, nullptr) << dlerror();
    for (const char* name : {"_tMc0701", "_tMcb647", "_tMc0702", "_tMc0703", "_tMc0705", "_tMc0706", "_tMc0707",
                             "_tMc0708", "_tMc0709", "_tMc0801", "_tMc0802", "_tMc0803", "_tMc0805", "_tMc0806",
                             "_tMc0807"})
        EXPECT_NE(dlsym(lib, name), nullptr) << name;
    // The two names must share one address, not merely behave alike. The loop above has already
    // checked that neither is null.
    EXPECT_EQ(dlsym(lib, "_tMcb647"), dlsym(lib, "_tMc0701"));
    using compare_fn = uint32_t (*)(const uint8_t*, const uint8_t*, uint32_t, uint32_t);
    auto b647 = reinterpret_cast<compare_fn>(dlsym(lib, "_tMcb647"));
    ASSERT_NE(b647, nullptr);
    const uint8_t abc[] = {'A', 'B', 'C'};
    // Both operands start at the same bytes with lengths 3 and 2, so the result rests on the pad
    // 0x20 against 'C' (0x43). The cast restores the sign of the unsigned return value.
    EXPECT_LT(int32_t(b647(abc, abc, 3, 2)), 0);     // operand 2 "AB " is lower
    dlclose(lib);
}
