// The numeric-string parser against tests/data/numeric_parse.txt
// (tools/edit_oracles_parsing.py): strings from the syntax of each flag
// word and their one-character mutations, in ASCII and EBCDIC, in value
// mode and in test mode with the position returned or stored.
#include <gtest/gtest.h>
#include <stdio.h>
#include "tests/gencode/numeric_parse_support.h"

namespace {

// Drives the parser from table rows grouped by a section name. Each test turns a row into flags,
// kind, currency and text through row_of, parses it under both character sets in a frame built for
// that row, and puts the whole row into any failure message. The fifth field is the expectation,
// and its form depends on the section: accumulator state, bits of a double, returned status or
// decimal position. Error rows use no fifth field; they check status bits alone.
const char table_file[] = "numeric_parse.txt";

std::string text_of(const std::string& hex)
{
    // A lone "-" marks an empty string; anything else is pairs of hex digits, so "3132" gives the
    // text "12".
    if (hex == "-")
        return "";
    const std::vector<uint8_t> b = bytes_of_hex(hex);
    return std::string(b.begin(), b.end());
}

struct parse_row {
    uint32_t flags, kind;
    std::string currency, text;
};

parse_row row_of(const oracle_fields& f)
{
    // The braces fill the struct by position, so the table's column order and the member order
    // must change together.
    return {hex_u32(f[0]), hex_u32(f[1]), text_of(f[2]), text_of(f[3])};
}

std::string describe(const parse_row& r, bool ebcdic)
{
    char head[32];
    snprintf(head, sizeof head, "flags %03X kind %02X", r.flags, r.kind);
    return head + std::string(" \"") + r.text + "\" cs \"" + r.currency + (ebcdic ? "\" EBCDIC" : "\" ASCII");
}

// The double a floating kind left: its floating form, or a cleared accumulator.
uint64_t double_bits_left(const dec_acc* a)
{
    if (acc_is_floating(a))
        return bits_of(float_form_value(a));
    // Without the floating form the value must be fully cleared: exponent 0 and forty zero digits.
    // It then counts as the bits of +0.0, so a row expecting -0.0 (8000000000000000) would still
    // fail.
    EXPECT_EQ(a->exponent, 0u);
    EXPECT_EQ(get_digits(a), std::string(40, '0'));
    return 0;
}

TEST(NumericParseOracle, ValidStringsGiveTheirValues)
{
    for (bool ebcdic : {false, true}) {
        for (const oracle_fields& f : oracle_rows(table_file, "value")) {
            const parse_row r = row_of(f);
            parse_frame frame(ebcdic);
            const parse_result got = parse_text(frame, r.text, r.flags, r.currency, r.kind);
            EXPECT_EQ(got.returned, 0u) << describe(r, ebcdic);
            EXPECT_EQ(acc_state(&got.acc), f[4]) << describe(r, ebcdic);
        }
        for (const oracle_fields& f : oracle_rows(table_file, "double")) {
            const parse_row r = row_of(f);
            parse_frame frame(ebcdic);
            const parse_result got = parse_text(frame, r.text, r.flags, r.currency, r.kind);
            EXPECT_EQ(got.returned, 0u) << describe(r, ebcdic);
            EXPECT_EQ(double_bits_left(&got.acc), hex_u64(f[4])) << describe(r, ebcdic);
        }
        for (const oracle_fields& f : oracle_rows(table_file, "range")) {
            const parse_row r = row_of(f);
            parse_frame frame(ebcdic);
            const parse_result got = parse_text(frame, r.text, r.flags, r.currency, r.kind);
            // A range row names the exact status in hex, and the value left behind must be zero,
            // not a partly converted number.
            EXPECT_EQ(got.returned, hex_u32(f[4])) << describe(r, ebcdic);
            EXPECT_EQ(double_bits_left(&got.acc), 0u) << describe(r, ebcdic);
        }
    }
}

TEST(NumericParseOracle, InvalidStringsSetTheErrorBit)
{
    for (bool ebcdic : {false, true}) {
        for (const oracle_fields& f : oracle_rows(table_file, "error")) {
            const parse_row r = row_of(f);
            parse_frame frame(ebcdic);
            const parse_result got = parse_text(frame, r.text, r.flags, r.currency, r.kind);
            // Other status bits may accompany the error bit, hence the mask; the next check ties
            // the whole returned word to the accumulator's status.
            EXPECT_EQ(got.returned & parse_status_error, parse_status_error) << describe(r, ebcdic);
            EXPECT_EQ(got.acc.status, got.returned) << describe(r, ebcdic);
        }
    }
}

TEST(NumericParseOracle, TestModeFindsTheFirstFault)
{
    for (bool ebcdic : {false, true}) {
        for (const oracle_fields& f : oracle_rows(table_file, "position")) {
            const parse_row r = row_of(f);
            // Positions are written in decimal, unlike the hex flags, kind and status.
            const uint32_t want = static_cast<uint32_t>(dec_int(f[4]));
            parse_frame frame(ebcdic);
            parse_result got = parse_text(frame, r.text, r.flags | parse_return_position, r.currency, r.kind);
            EXPECT_EQ(got.returned, want) << describe(r, ebcdic);
            // Same frame, without the position flag: the call now returns 0 and the position is
            // read from the accumulator as a decimal number. The row's own flags must therefore
            // leave that bit clear.
            got = parse_text(frame, r.text, r.flags, r.currency, r.kind);
            EXPECT_EQ(got.returned, 0u) << describe(r, ebcdic);
            EXPECT_EQ(acc_text(&got.acc), std::to_string(want)) << describe(r, ebcdic);
        }
    }
}

} // namespace
