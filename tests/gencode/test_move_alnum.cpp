// Alphanumeric and double-byte moves through their real entries, and the
// direct _tMcmovan. Destinations are exactly their size, so a byte written
// past an item is an address-sanitizer failure.
#include <gtest/gtest.h>
#include <dlfcn.h>
#include <string.h>
#include <string>
#include "class_case_support.h"
#include "dbcs_move_fixture.h"
#include "gencode/oracle_support.h"
#include "exec/dbcs_scans.h"
#include "gencode/move_alnum.h"
#include "platform/dbcs_lead.h"


namespace {

std::string text(const std::vector<uint8_t>& v) { return std::string(v.begin(), v.end()); }
std::vector<uint8_t> bytes(const std::string& s) { return std::vector<uint8_t>(s.begin(), s.end()); }

// Source and destination as text; the destination starts as '#' bytes.
struct move_case {
    const char* code;
    const char* source;
    int32_t source_length;   // ECX (may differ from the text: negative, or 0)
    int32_t destination_length;
    const char* want;
};

std::string run_move(const char* code, const char* source, int32_t source_length, int32_t destination_length,
                     test_gen_frame& f, uint32_t* eax = nullptr)
{
    exact_item src(bytes(source));
    exact_item dst(size_t(destination_length > 0 ? destination_length : 0), '#');
    reg_set in{0, uint32_t(destination_length), uint32_t(source_length), 0x5151u, addr(src.start()),
               addr(dst.start()), addr(f.fp())};
    reg_result out = call_entry(code, in);
    if (eax != nullptr)
        *eax = out.regs.eax - addr(dst.start());
    return text(dst.contents());
}

} // namespace

TEST(AlnumMoves, CopyFillJustifyAndReverse)
{
    const move_case cases[] = {
        {"0601", "ABC", 3, 5, "ABC  "}, {"0601", "ABCDE", 5, 3, "ABC"}, {"0601", "ABC", 0, 3, "   "},
        {"0601", "ABC", -4, 2, "  "}, {"0601", "ABC", 3, 0, ""},
        {"0605", "AB", 2, 4, "AB@@"}, {"0605", "ABCD", 4, 2, "AB"},
        {"0602", "AB", 2, 5, "ABABA"}, {"0602", "XYZ", 3, 2, "XY"}, {"0602", "AB", 0, 3, "   "},
        {"0602", "AB", -1, 3, "   "}, {"0602", "Q", 1, 4, "QQQQ"},
        {"0604", "ABCDE", 5, 3, "CDE"}, {"0604", "AB", 2, 4, "  AB"}, {"0604", "AB", 2, 2, "AB"},
        {"0604", "AB", 0, 2, "  "},
        {"0608", "AB", 2, 4, "@@AB"}, {"0608", "ABCDE", 5, 2, "DE"},
        {"0611", "ABCDE", 5, 3, "EDC"}, {"0611", "AB", 2, 4, "BA  "}, {"0611", "ABC", 3, 3, "CBA"},
        {"0631", "AB", 2, 4, "BA@@"},
    };
    for (const auto& c : cases) {
        test_gen_frame f;
        EXPECT_EQ(run_move(c.code, c.source, c.source_length, c.destination_length, f), c.want)
            << c.code << " '" << c.source << "' " << c.source_length << " -> " << c.destination_length;
    }
}

TEST(AlnumMoves, OracleMovesOfEveryLength)
{
    for (const auto& r : oracle_rows("alnum_moves.txt", "move")) {
        test_gen_frame f;
        exact_item src(r[1] == "-" ? std::vector<uint8_t>{} : hex_bytes(r[1].c_str()));
        const int32_t dlen = dec_int(r[3]);
        exact_item dst(size_t(dlen), 0xEE);
        reg_set in{0, uint32_t(dlen), uint32_t(dec_int(r[2])), 0, addr(src.start()), addr(dst.start()), addr(f.fp())};
        call_entry(r[0].c_str(), in);
        const std::vector<uint8_t> want = r[4] == "-" ? std::vector<uint8_t>{} : hex_bytes(r[4].c_str());
        EXPECT_EQ(dst.contents(), want) << r[0] << " " << r[1] << " " << r[2] << " -> " << r[3];
    }
}

TEST(AlnumMoves, OracleMovanOverlapsInBothDirections)
{
    for (const auto& r : oracle_rows("alnum_moves.txt", "movan")) {
        exact_item buf(hex_bytes(r[0].c_str()));
        const int32_t s = dec_int(r[1]), o = dec_int(r[2]);
        tmc_movan(buf.start() + s, buf.start() + o, dec_int(r[3]), dec_int(r[4]), dec_int(r[5]), hex_u32(r[6]));
        EXPECT_EQ(buf.contents(), hex_bytes(r[7].c_str()))
            << r[0] << " from " << s << " to " << o << " len " << r[3] << " f " << r[4] << " d " << r[5];
    }
}

TEST(AlnumMoves, PlainMoveAnswersTheAddressAfterTheCopiedBytes)
{
    test_gen_frame f;
    uint32_t offset = 0;
    run_move("0601", "ABC", 3, 5, f, &offset);
    EXPECT_EQ(offset, 3u);
    run_move("0601", "ABCDEF", 6, 4, f, &offset);
    EXPECT_EQ(offset, 4u);
}

TEST(AlnumMoves, ReversedCopyOfOneLength)
{
    test_gen_frame f;
    exact_item src(bytes("ABCD")), dst(4, '#');
    reg_set in{0, 0x77u, 4, 0, addr(src.start()), addr(dst.start()), addr(f.fp())};
    call_entry("0610", in);
    EXPECT_EQ(text(dst.contents()), "DCBA");
    EXPECT_EQ(in.ebx, 0x77u);
}

TEST(AlnumMoves, ByteFillsFromDlAndFromTheFigurativeTable)
{
    test_gen_frame f;
    f.program.figurative_constants[3] = 'Z';
    f.program.figurative_constants[2] = 'Y';
    struct { const char* code; int32_t length; uint32_t edx; const char* want; } cases[] = {
        {"0603", 4, 0x1234562Au, "****"}, {"0603", 0, '*', ""}, {"0603", -3, '*', ""},
        {"0609", 3, 3, "ZZZ"}, {"0609", 2, 2, "YY"}, {"0609", -1, 3, ""},
    };
    for (const auto& c : cases) {
        exact_item dst(size_t(c.length > 0 ? c.length : 0), '#');
        reg_set in{0, uint32_t(c.length), 0x99u, c.edx, 0, addr(dst.start()), addr(f.fp())};
        call_entry(c.code, in);
        EXPECT_EQ(text(dst.contents()), c.want) << c.code << " " << c.length;
    }
}

TEST(AlnumMoves, MovanFillsCopiesAndPropagatesOverlaps)
{
    // Leading fill, copy, trailing fill.
    {
        exact_item src(bytes("ABC")), dst(8, '#');
        tmc_movan(src.start(), dst.start(), 3, 2, 8, '*');
        EXPECT_EQ(text(dst.contents()), "**ABC***");
    }
    // Only the fill when d <= f, and a source cut short by d - f.
    {
        exact_item src(bytes("ABC")), dst(3, '#');
        tmc_movan(src.start(), dst.start(), 3, 3, 3, '-');
        EXPECT_EQ(text(dst.contents()), "---");
        tmc_movan(src.start(), dst.start(), 3, 1, 3, '-');
        EXPECT_EQ(text(dst.contents()), "-AB");
    }
    // A field moved onto itself one byte to the right repeats its first byte.
    {
        exact_item field(bytes("ABCDEF"));
        tmc_movan(field.start(), field.start() + 1, 5, 0, 5, ' ');
        EXPECT_EQ(text(field.contents()), "AAAAAA");
    }
    // One byte to the left: a plain shift.
    {
        exact_item field(bytes("ABCDEF"));
        tmc_movan(field.start() + 1, field.start(), 5, 0, 5, ' ');
        EXPECT_EQ(text(field.contents()), "BCDEFF");
    }
    // Disjoint ranges: a block copy.
    {
        exact_item field(bytes("ABCD----"));
        tmc_movan(field.start(), field.start() + 4, 4, 0, 4, ' ');
        EXPECT_EQ(text(field.contents()), "ABCDABCD");
    }
}

TEST(AlnumMoves, ExportedByName)
{
    void* lib = dlopen(TARNRUN_LIBRARY, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(lib, nullptr) << dlerror();
    for (const char* name : {"_tMcmovan", "_tMc0601", "_tMc0602", "_tMc0603", "_tMc0604", "_tMc0605", "_tMc0608",
                             "_tMc0609", "_tMc0901", "_tMc0902", "_tMc0905", "_tMc0908"})
        EXPECT_NE(dlsym(lib, name), nullptr) << name;
    auto movan = reinterpret_cast<decltype(&tmc_movan)>(dlsym(lib, "_tMcmovan"));
    ASSERT_NE(movan, nullptr);
    exact_item src(bytes("XY")), dst(4, '#');
    movan(src.start(), dst.start(), 2, 1, 4, '.');
    EXPECT_EQ(text(dst.contents()), ".XY.");
    dlclose(lib);
}

namespace {

// Double-byte moves with a program table that maps 'A' to 82 60, 'B' to
// 82 61 and the space to 81 40; settings and the code page are restored.
class DbcsMoves : public dbcs_move_fixture {
protected:
    void SetUp() override
    {
        dbcs_move_fixture::SetUp();
        set_pair('A', 0x82, 0x60);
        set_pair('B', 0x82, 0x61);
    }

    std::vector<uint8_t> move(const char* code, const char* source_hex, int32_t destination_length,
                              uint32_t* eax = nullptr)
    {
        exact_item src(hex_bytes(source_hex));
        exact_item dst(size_t(destination_length), 0xEE);
        reg_set in{0, uint32_t(destination_length), uint32_t(src.size), 0, addr(src.start()), addr(dst.start()),
                   addr(f.fp())};
        reg_result out = call_entry(code, in);
        if (eax != nullptr)
            *eax = out.regs.eax;
        return dst.contents();
    }
};

} // namespace

TEST_F(DbcsMoves, ConversionCopiesPairsAndMapsSingleBytes)
{
    use_code_page(932);
    uint32_t left = 0;
    // 'A', a Shift-JIS pair, 'B', then two double-byte spaces of padding.
    EXPECT_EQ(move("0901", "41 88 9F 42", 10, &left), hex_bytes("82 60 88 9F 82 61 81 40 81 40"));
    EXPECT_EQ(left, 4u);
    // A lone last source byte goes through the table even if it could lead a pair.
    EXPECT_EQ(move("0901", "41 88", 4), hex_bytes("82 60 AA 88"));
    // Without a code page the lead byte is a single-byte character.
    ASSERT_TRUE(plat_dbcs_set_code_page(0));
    EXPECT_EQ(move("0901", "88 9F", 4), hex_bytes("AA 88 AA 9F"));
}

TEST_F(DbcsMoves, AnOddDestinationEndsWithOneSingleByteSpace)
{
    EXPECT_EQ(move("0901", "41 42", 3), hex_bytes("82 60 20"));     // the conversion stops inside the item
    EXPECT_EQ(move("0901", "41", 5), hex_bytes("82 60 81 40 20"));  // so does the padding
    EXPECT_EQ(move("0901", "41 42 41", 1), hex_bytes("20"));
    f.program.flags = program_flag_ebcdic;
    EXPECT_EQ(move("0901", "41 42", 3), hex_bytes("82 60 40"));
    EXPECT_EQ(move("0901", "41", 5), hex_bytes("82 60 40 40 40"));
}

TEST_F(DbcsMoves, AllLiteralRepeatsTheConvertedLiteral)
{
    EXPECT_EQ(move("0902", "41 42", 10), hex_bytes("82 60 82 61 82 60 82 61 82 60"));
    EXPECT_EQ(move("0902", "41", 5), hex_bytes("82 60 82 60 82"));
    EXPECT_EQ(move("0902", "", 4), hex_bytes("81 40 81 40"));
}

TEST_F(DbcsMoves, PlainAndJustifiedDoubleByteMoves)
{
    EXPECT_EQ(move("0905", "88 9F", 6), hex_bytes("88 9F 81 40 81 40"));
    EXPECT_EQ(move("0905", "88 9F 88 A0", 2), hex_bytes("88 9F"));
    EXPECT_EQ(move("0908", "88 9F", 6), hex_bytes("81 40 81 40 88 9F"));
    EXPECT_EQ(move("0908", "88 9F 88 A0", 2), hex_bytes("88 A0"));
    // An odd left part ends in a single-byte space, not half a double-byte
    // space that would pair with the source's first byte.
    EXPECT_EQ(move("0908", "88 9F", 5), hex_bytes("81 40 20 88 9F"));
    EXPECT_EQ(move("0908", "88 9F", 3), hex_bytes("20 88 9F"));
    f.program.flags = program_flag_ebcdic;
    EXPECT_EQ(move("0905", "42 42", 4), hex_bytes("42 42 40 40"));
    EXPECT_EQ(move("0908", "42 42", 4), hex_bytes("40 40 42 42"));
    EXPECT_EQ(move("0908", "42 42", 5), hex_bytes("40 40 40 42 42"));
}
