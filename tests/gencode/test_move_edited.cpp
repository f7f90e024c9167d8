// Alphanumeric-edited and double-byte edited moves (48xx-50xx) through their
// real entries: the documented cases first, then the oracle table
// (tools/edit_oracles_moves.py). Patterns and sources are items of exactly
// their size, so the address sanitizer sees a byte read past them; every
// destination sits between guard bytes that must come back untouched.
#include <gtest/gtest.h>
#include <dlfcn.h>
#include <string>
#include <vector>
#include "class_case_support.h"
#include "dbcs_move_fixture.h"
#include "exec/dbcs_scans.h"
#include "gencode/acc_value_support.h"
#include "gencode/oracle_support.h"
#include "platform/dbcs_lead.h"

namespace {

constexpr uint8_t guard_byte = 0xA7;
constexpr size_t guard_size = 8;

// A destination of n bytes (starting as 0xEE) with guard bytes on each side.
struct guarded_item {
    std::vector<uint8_t> bytes;
    explicit guarded_item(size_t n) : bytes(guard_size, guard_byte)
    {
        bytes.insert(bytes.end(), n, uint8_t{0xEE});
        bytes.insert(bytes.end(), guard_size, guard_byte);
    }
    uint8_t* start() { return bytes.data() + guard_size; }
    std::vector<uint8_t> contents() const
    {
        return std::vector<uint8_t>(bytes.begin() + guard_size, bytes.end() - guard_size);
    }
    bool guards_intact() const
    {
        for (size_t i = 0; i < guard_size; ++i)
            if (bytes[i] != guard_byte || bytes[bytes.size() - 1 - i] != guard_byte)
                return false;
        return true;
    }
};

std::vector<uint8_t> text_bytes(const std::string& s) { return std::vector<uint8_t>(s.begin(), s.end()); }
std::vector<uint8_t> hex_or_empty(const std::string& s) { return s == "-" ? std::vector<uint8_t>{} : hex_bytes(s.c_str()); }
std::string text_of(const std::vector<uint8_t>& v) { return std::string(v.begin(), v.end()); }

// Bytes a pattern writes: each byte's positions, none for the codes without
// one; `width` bytes a position.
size_t written_by(const std::vector<uint8_t>& pattern, size_t width, bool double_byte)
{
    size_t n = 0;
    for (uint8_t b : pattern) {
        const uint8_t code = b >> 4;
        const bool has_position = double_byte ? code < 0xA : (code <= 1 || code == 3 || code == 4 || code == 8 || code == 9);
        n += has_position ? size_t((b & 0x0F) + 1) * width : 0;
    }
    return n;
}

struct move_result {
    std::vector<uint8_t> bytes;
    uint32_t eax;
};

// A 49xx or 50xx move: pattern EAX, source ESI, destination EDI, source
// length ECX, pattern length EBX, frame EBP.
move_result edited_move(const char* code, const std::vector<uint8_t>& pattern, const std::vector<uint8_t>& source,
                        test_gen_frame& f, size_t width = 1)
{
    exact_item p(pattern), s(source);
    guarded_item d(written_by(pattern, width, width == 2));
    reg_set in{addr(p.start()), uint32_t(pattern.size()), uint32_t(source.size()), 0x5151u, addr(s.start()),
               addr(d.start()), addr(f.fp())};
    reg_result out = call_entry(code, in);
    EXPECT_TRUE(d.guards_intact()) << code;
    return {d.contents(), out.regs.eax};
}

// A 48xx move of accumulator 2: pattern ESI, destination EDI, ECX = digit
// count | pattern length << 16, alignment EDX.
move_result numeric_move(const char* code, const std::vector<uint8_t>& pattern, uint32_t digits, uint32_t alignment,
                         test_gen_frame& f)
{
    exact_item p(pattern);
    guarded_item d(written_by(pattern, 1, false));
    reg_set in{0, 0x3131u, digits | uint32_t(pattern.size()) << 16, alignment, addr(p.start()), addr(d.start()),
               addr(f.fp())};
    reg_result out = call_entry(code, in);
    EXPECT_TRUE(d.guards_intact()) << code;
    return {d.contents(), out.regs.eax};
}

// ALL figurative constant (4905): ESI is the address of the index byte.
move_result figurative_move(const std::vector<uint8_t>& pattern, uint8_t index, test_gen_frame& f)
{
    exact_item p(pattern), i(std::vector<uint8_t>{index});
    guarded_item d(written_by(pattern, 1, false));
    reg_set in{addr(p.start()), uint32_t(pattern.size()), 0x7777u, 0, addr(i.start()), addr(d.start()), addr(f.fp())};
    reg_result out = call_entry("4905", in);
    EXPECT_TRUE(d.guards_intact());
    return {d.contents(), out.regs.eax};
}

} // namespace

TEST(EditedMoves, DocumentedSingleByteCases)
{
    struct row {
        const char* code;
        const char* pattern;   // hex
        const char* source;
        const char* want;
        uint32_t last_code;
    } rows[] = {
        {"4901", "81 00 81", "ABCD", "AB CD", 8},                        // XXBXX
        {"4901", "41 90 41 90 41", "251224", "25/12/24", 4},             // 99/99/99
        {"4901", "82 00 80", "AB", "AB   ", 8},                          // XXXBX: spaces after the source
        {"4902", "84", "AB", "ABABA", 8},                                // XXXXX, ALL "AB"
        {"4902", "84", "", "     ", 8},                                  // empty literal: spaces, no loop
        {"4901", "40 31 41", "123", "10023", 4},                         // 90099
        {"4901", "11 93 80", "ABC", "AB////C", 8},
        // Codes 2, 5, 6, 7, V (A), P (C) and F have no position.
        {"4901", "80 20 50 60 70 A3 C3 F0 80", "ABC", "AB", 8},
        {"4901", "", "ABC", "", 0},
        {"4903", "81 00 31 90 80", "\xC1\xC2\xC3", "\xC1\xC2\x40\xF0\xF0\x61\xC3", 8},
        {"4904", "82 00 30", "\xC1", "\xC1\xC1\xC1\x40\xF0", 3},
        {"4903", "82", "\xC1", "\xC1\x40\x40", 8},                         // EBCDIC space after the source
    };
    for (const auto& r : rows) {
        test_gen_frame f;
        const move_result m = edited_move(r.code, hex_bytes(r.pattern), text_bytes(r.source), f);
        EXPECT_EQ(text_of(m.bytes), r.want) << r.code << " " << r.pattern << " '" << r.source << "'";
        EXPECT_EQ(m.eax, r.last_code) << r.code << " " << r.pattern;
    }
}

TEST(EditedMoves, NegativeLengthsCountAsZero)
{
    test_gen_frame f;
    exact_item p(hex_bytes("82")), s(text_bytes("AB"));
    guarded_item d(3);
    reg_set in{addr(p.start()), 1, uint32_t(-5), 0, addr(s.start()), addr(d.start()), addr(f.fp())};
    call_entry("4902", in);
    EXPECT_EQ(text_of(d.contents()), "   ");
    in.ebx = uint32_t(-1);
    call_entry("4901", in);
    EXPECT_EQ(text_of(d.contents()), "   ");
    EXPECT_TRUE(d.guards_intact());
}

TEST(EditedMoves, FigurativeConstantFillsTheDataPositions)
{
    test_gen_frame f;
    f.program.figurative_constants[0] = ' ';
    f.program.figurative_constants[3] = '*';
    f.program.figurative_constants[15] = 'Q';
    const std::vector<uint8_t> pattern = hex_bytes("81 00 31 91 80");   // XXB00//X
    EXPECT_EQ(text_of(figurative_move(pattern, 0, f).bytes), "   00// ");
    EXPECT_EQ(text_of(figurative_move(pattern, 3, f).bytes), "** 00//*");
    EXPECT_EQ(text_of(figurative_move(pattern, 15, f).bytes), "QQ 00//Q");
    EXPECT_EQ(figurative_move(pattern, 3, f).eax, 8u);
    // An index past the 16 constants reads nothing beyond them (the byte
    // after them is the CALL status pointer's): spaces.
    f.program.call_status = reinterpret_cast<uint8_t*>(0x2A2A2A2A);
    EXPECT_EQ(text_of(figurative_move(pattern, 16, f).bytes), "   00// ");
    EXPECT_EQ(text_of(figurative_move(pattern, 255, f).bytes), "   00// ");
    // An EBCDIC program's insertion characters and spaces are EBCDIC.
    f.program.flags = program_flag_ebcdic;
    f.program.figurative_constants[3] = 0x5C;
    EXPECT_EQ(figurative_move(pattern, 3, f).bytes, hex_bytes("5C 5C 40 F0 F0 61 61 5C"));
    EXPECT_EQ(figurative_move(pattern, 200, f).bytes, hex_bytes("40 40 40 F0 F0 61 61 40"));
}

TEST(EditedMoves, AccumulatorDigitsMovedIntoTheEditedItem)
{
    struct row {
        const char* code;
        const char* value;
        uint32_t digits, alignment;
        const char* pattern;
        const char* want;
    } rows[] = {
        {"4802", "12345", 5, 20, "41 90 42", "12/345"},
        {"4802", "-12345", 5, 20, "41 90 42", "12/345"},            // unsigned: no sign anywhere
        {"4802", "123.456", 6, 18, "42 00 42", "012 345"},         // two places kept, the rest cut
        {"4802", "1234567", 4, 20, "43", "4567"},                  // high-order digits dropped
        {"4802", "7", 3, 20, "44", "007  "},                       // more positions than digits
        {"4802", "123", 3, 20, "41", "12"},                        // fewer: the last digit is dropped
        {"4802", "0", 3, 20, "42 30", "0000"},
        {"4804", "905", 3, 20, "40 90 41", "\xF9\x61\xF0\xF5"},
    };
    for (const auto& r : rows) {
        test_gen_frame f;
        acc_set_text(&f.work.acc2, r.value);
        const move_result m = numeric_move(r.code, hex_bytes(r.pattern), r.digits, r.alignment, f);
        EXPECT_EQ(text_of(m.bytes), r.want) << r.code << " " << r.value << " n " << r.digits << " at " << r.alignment;
        EXPECT_EQ(m.eax, hex_bytes(r.pattern).back() >> 4u) << r.code << " " << r.value;
    }
}

TEST(EditedMoves, AccumulatorEntriesWithTheIntegerAlignmentAndManyDigits)
{
    test_gen_frame f;
    acc_set_text(&f.work.acc2, "98765");
    // 4801 and 4803 pass alignment 20 whatever EDX holds.
    exact_item p(hex_bytes("44"));
    guarded_item d(5);
    reg_set in{0, 0, 5u | 1u << 16, 17, addr(p.start()), addr(d.start()), addr(f.fp())};
    call_entry("4801", in);
    EXPECT_EQ(text_of(d.contents()), "98765");
    call_entry("4803", in);
    EXPECT_EQ(d.contents(), hex_bytes("F9 F8 F7 F6 F5"));
    EXPECT_TRUE(d.guards_intact());
    // 90 digits come out in windows: zeros, then the value's digits.
    std::vector<uint8_t> pattern(6, 0x4F);   // 96 positions
    const move_result m = numeric_move("4802", pattern, 90, 20, f);
    EXPECT_EQ(text_of(m.bytes), std::string(85, '0') + "98765" + std::string(6, ' '));
    // Alignments far outside the exponent range store zeros.
    EXPECT_EQ(text_of(numeric_move("4802", hex_bytes("41"), 2, 0x7FFFFFF0u, f).bytes), "00");
    EXPECT_EQ(text_of(numeric_move("4802", hex_bytes("41"), 2, 0x80000005u, f).bytes), "00");
    // A value far left of the alignment still shows its low-order digits.
    acc_set_text(&f.work.acc2, "123456789012345678901234567890123456789");
    const move_result low = numeric_move("4802", hex_bytes("4F 4F 4F"), 48, 0, f);
    EXPECT_EQ(text_of(low.bytes), "2345678901234567890123456789" + std::string(20, '0'));
}

TEST(EditedMoves, AccumulatorRoundingRequestAndFloatingFormAreHonoured)
{
    test_gen_frame f;
    acc_set_text(&f.work.acc2, "12.5");
    f.work.acc2.kind |= acc_kind_round;
    EXPECT_EQ(text_of(numeric_move("4802", hex_bytes("41"), 2, 20, f).bytes), "13");
    test_gen_frame g;
    g.work.acc2 = dec_acc{};
    g.work.acc2.kind = acc_kind_floating;
    const double v = 250.0;
    memcpy(reinterpret_cast<uint8_t*>(&g.work.acc2) + 16, &v, sizeof v);
    EXPECT_EQ(text_of(numeric_move("4802", hex_bytes("42"), 3, 20, g).bytes), "250");
}

TEST(EditedMoves, OracleSingleByteMoves)
{
    for (const auto& r : oracle_rows("edit_moves.txt", "move")) {
        test_gen_frame f;
        const move_result m = edited_move(r[0].c_str(), hex_or_empty(r[1]), hex_or_empty(r[2]), f);
        EXPECT_EQ(m.bytes, hex_or_empty(r[3])) << r[0] << " " << r[1] << " " << r[2];
        EXPECT_EQ(m.eax, hex_u32(r[4])) << r[0] << " " << r[1];
    }
}

TEST(EditedMoves, OracleFigurativeConstants)
{
    for (const auto& r : oracle_rows("edit_moves.txt", "figurative")) {
        test_gen_frame f;
        const std::vector<uint8_t> table = hex_bytes(r[2].c_str());
        ASSERT_EQ(table.size(), sizeof f.program.figurative_constants);
        memcpy(f.program.figurative_constants, table.data(), table.size());
        const move_result m = figurative_move(hex_or_empty(r[0]), uint8_t(dec_int(r[1])), f);
        EXPECT_EQ(m.bytes, hex_or_empty(r[3])) << r[0] << " index " << r[1];
        EXPECT_EQ(m.eax, hex_u32(r[4])) << r[0];
    }
}

TEST(EditedMoves, OracleAccumulatorMoves)
{
    for (const auto& r : oracle_rows("edit_moves.txt", "numeric")) {
        test_gen_frame f;
        acc_put_state(&f.work.acc2, r[4]);
        const move_result m = numeric_move(r[0].c_str(), hex_or_empty(r[1]), uint32_t(dec_int(r[2])),
                                           uint32_t(dec_int(r[3])), f);
        EXPECT_EQ(m.bytes, hex_or_empty(r[5])) << r[0] << " " << r[1] << " n " << r[2] << " at " << r[3] << " " << r[4];
        EXPECT_EQ(m.eax, hex_u32(r[6])) << r[0] << " " << r[1];
    }
}

namespace {

// Double-byte edited moves: 'A' 82 60, 'B' 82 61, '0' 82 4F, '/' 81 5E.
class DbcsEditedMoves : public dbcs_move_fixture {
protected:
    void SetUp() override
    {
        dbcs_move_fixture::SetUp();
        set_pair('A', 0x82, 0x60);
        set_pair('B', 0x82, 0x61);
        set_pair('0', 0x82, 0x4F);
        set_pair('/', 0x81, 0x5E);
    }
};

} // namespace

TEST_F(DbcsEditedMoves, DocumentedAndEdgeCases)
{
    struct row {
        int code_page;
        const char* code;
        const char* pattern;
        const char* source;
        const char* want;
    } rows[] = {
        // A single-byte A, then one double-byte character.
        {932, "5001", "81", "41 88 9F", "82 60 88 9F"},
        // Without a code page the lead byte is a single-byte character.
        {0, "5001", "81", "41 88 9F", "82 60 AA 88"},
        {0, "5001", "82", "41 88 9F", "82 60 AA 88 AA 9F"},
        // Two single-byte spaces make one double-byte space; one is converted.
        {932, "5001", "82", "20 20 41", "81 40 82 60 81 40"},
        {932, "5001", "82", "20 41 20", "81 40 82 60 81 40"},
        // 00 00 and FF FF are copied as characters, code page or none.
        {0, "5001", "81", "00 00 FF FF", "00 00 FF FF"},
        // Insertions B, 0 and / in their double-byte forms; exhausted source: spaces.
        {932, "5001", "80 00 30 90 81", "41", "82 60 81 40 82 4F 81 5E 81 40 81 40"},
        // Bytes from A0 up have no position; every code below A that inserts
        // nothing is a data position.
        {932, "5001", "80 A0 C3 F0 80", "41 42", "82 60 82 61"},
        {932, "5001", "20 50 60 70", "41 42 88 9F", "82 60 82 61 88 9F 81 40"},
        // Repeated sources restart; an empty one gives spaces without looping.
        {932, "5002", "84", "41 88 9F", "82 60 88 9F 82 60 88 9F 82 60"},
        {932, "5002", "82", "", "81 40 81 40 81 40"},
        {932, "5006", "82", "", "81 40 81 40 81 40"},
        // Pure sources are copied pair by pair; a lone last byte is no character.
        {932, "5005", "82", "88 9F 41 42", "88 9F 41 42 81 40"},
        {0, "5005", "81", "41 42 43", "41 42 81 40"},
        {932, "5006", "84", "88 9F 41", "88 9F 88 9F 88 9F 88 9F 88 9F"},
        {932, "5006", "80 00 81", "41 42 43 44", "41 42 81 40 43 44 41 42"},
        {932, "5006", "82", "41", "81 40 81 40 81 40"},   // nothing but a lone byte: spaces, no loop
    };
    for (const auto& r : rows) {
        use_code_page(r.code_page);
        const move_result m = edited_move(r.code, hex_bytes(r.pattern), hex_bytes(r.source), f, 2);
        EXPECT_EQ(m.bytes, hex_bytes(r.want)) << r.code_page << " " << r.code << " " << r.pattern << " / " << r.source;
    }
}

TEST_F(DbcsEditedMoves, ReturnCodeProgramsOwnSpaceAndNoTable)
{
    use_code_page(932);
    EXPECT_EQ(edited_move("5001", hex_bytes("80 00 30"), hex_bytes("41"), f, 2).eax, 3u);
    EXPECT_EQ(edited_move("5005", hex_bytes("80 A1"), hex_bytes("41 42"), f, 2).eax, 0xAu);
    // A program with its own double-byte space takes two single-byte spaces
    // as two characters.
    f.program.flags = program_flag_own_dbcs_space;
    EXPECT_EQ(edited_move("5001", hex_bytes("81"), hex_bytes("20 20"), f, 2).bytes, hex_bytes("81 40 81 40"));
    // With no table a single-byte character is written with a space after it.
    f.program.flags = 0;
    f.program_2.single_to_double = nullptr;
    EXPECT_EQ(edited_move("5001", hex_bytes("80 00 81"), hex_bytes("41 88 9F"), f, 2).bytes,
              hex_bytes("41 20 20 20 88 9F 20 20"));
    f.frame.program_2 = nullptr;
    EXPECT_EQ(edited_move("5002", hex_bytes("82"), hex_bytes("42"), f, 2).bytes, hex_bytes("42 20 42 20 42 20"));
}

TEST_F(DbcsEditedMoves, EbcdicProgramsConvertTheirOwnInsertionCharacters)
{
    use_code_page(0);
    f.program.flags = program_flag_ebcdic;
    set_pair(0x40, 0x40, 0x40);
    set_pair(0xF0, 0x42, 0xF0);
    set_pair(0x61, 0x42, 0x61);
    EXPECT_EQ(edited_move("5005", hex_bytes("80 00 30 90 80"), hex_bytes("42 C1"), f, 2).bytes,
              hex_bytes("42 C1 40 40 42 F0 42 61 40 40"));
}

TEST_F(DbcsEditedMoves, OracleWithCodePage932AndNone)
{
    const auto tables = oracle_rows("edit_moves.txt", "dtable");
    ASSERT_EQ(tables.size(), 1u);
    const std::vector<uint8_t> table = hex_bytes(tables[0][0].c_str());
    ASSERT_EQ(table.size(), sizeof f.single_to_double);
    memcpy(f.single_to_double, table.data(), table.size());
    for (const auto& r : oracle_rows("edit_moves.txt", "dmove")) {
        use_code_page(dec_int(r[1]));
        const move_result m = edited_move(r[0].c_str(), hex_or_empty(r[2]), hex_or_empty(r[3]), f, 2);
        EXPECT_EQ(m.bytes, hex_or_empty(r[4])) << r[0] << " cp " << r[1] << " " << r[2] << " / " << r[3];
        EXPECT_EQ(m.eax, hex_u32(r[5])) << r[0] << " " << r[2];
    }
}

TEST(EditedMoves, ExportedByName)
{
    void* lib = dlopen(TARNRUN_LIBRARY, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(lib, nullptr) << dlerror();
    for (const char* name : {"_tMc4802", "_tMc4804", "_tMc4901", "_tMc4902", "_tMc4903", "_tMc4904", "_tMc4905",
                             "_tMc5001", "_tMc5002", "_tMc5005", "_tMc5006"})
        EXPECT_NE(dlsym(lib, name), nullptr) << name;
    using move_fn = uint32_t (*)(uint32_t, uint8_t*, uint8_t*, uint32_t, uint32_t);
    auto move = reinterpret_cast<move_fn>(dlsym(lib, "_tMc4901"));
    ASSERT_NE(move, nullptr);
    exact_item p(hex_bytes("81 00 81")), s(text_bytes("ABCD"));
    guarded_item d(5);
    EXPECT_EQ(move(addr(p.start()), s.start(), d.start(), 4, 3), 8u);
    EXPECT_EQ(text_of(d.contents()), "AB CD");
    dlclose(lib);
}
