// Numeric editing, the exponent form and de-editing against the tables of
// tools/gen_edit_oracles.py: every front end whose source can hold a row's
// value writes exactly the row's bytes (the EBCDIC forms the same bytes
// mapped to EBCDIC), and de-editing reads every output back to its value.
#include <gtest/gtest.h>
#include "edit_case_support.h"
#include "gencode/slot_routines.h"

namespace {

struct currency_spec {
    std::string program;   // the program record's string
    bool inline_in_pattern;
};

currency_spec currency_of(const std::string& field)
{
    const size_t colon = field.find(':');
    const std::string where = field.substr(0, colon), text = field.substr(colon + 1);
    return where == "prog" ? currency_spec{text, false} : currency_spec{"$", true};
}

std::vector<uint8_t> to_ebcdic(std::vector<uint8_t> v)
{
    edit_frame::to_ebcdic(v.data(), v.size());
    return v;
}

// The pattern for EBCDIC: a currency string held in the pattern is text too.
std::vector<uint8_t> ebcdic_pattern(std::vector<uint8_t> p, bool inline_currency)
{
    if (!inline_currency)
        return p;
    for (size_t i = 0; i < p.size(); ++i) {
        if (p[i] >= 0xF0) {
            for (size_t j = i + 1; j < p.size() && p[j] != 0; ++j)
                p[j] = edit_frame::ebcdic_of(p[j]);
            break;
        }
    }
    return p;
}

// A decimal string's value as an accumulator at the given scale.
dec_acc accumulator_of(const std::string& digits, int scale, bool negative)
{
    size_t first = digits.find_first_not_of('0');
    if (first == std::string::npos)
        return decimal("", 0, negative);
    const std::string sig = digits.substr(first);
    return decimal(sig, static_cast<uint16_t>(32767 + static_cast<int>(sig.size()) - scale), negative);
}

acc_value wanted_value(const std::string& digits, const std::string& exponent, const std::string& sign)
{
    return acc_value{digits == "-" ? "" : digits, static_cast<uint16_t>(hex_u32(exponent)), sign == "1", 0};
}

const acc_value error_value{"", 0, false, 1};

struct edit_row {
    std::string picture;
    std::vector<uint8_t> pattern;
    uint32_t options;
    uint32_t limit;
    int scale;
    currency_spec currency;
    bool negative;
    std::string digits;
    std::vector<uint8_t> want;
    acc_value value;
};

std::vector<edit_row> edit_rows()
{
    std::vector<edit_row> rows;
    for (const oracle_fields& f : oracle_rows("edit_numeric.txt", "edit"))
        rows.push_back(edit_row{f[0], hex_bytes(f[1]), hex_u32(f[2]), static_cast<uint32_t>(dec_int(f[3])),
                                dec_int(f[4]), currency_of(f[5]), f[6] == "1", f[7], hex_bytes(f[8]),
                                wanted_value(f[9], f[10], f[11])});
    return rows;
}

// Writes into a guarded destination through one entry and checks it.
struct edit_run {
    const edit_row& row;
    bool ebcdic;
    edit_frame frame;
    guarded_item pattern;
    guarded_item dest;
    std::vector<uint8_t> want;

    edit_run(const edit_row& r, bool e)
        : row(r), ebcdic(e), frame(e, r.currency.program.c_str()),
          pattern(e ? ebcdic_pattern(r.pattern, r.currency.inline_in_pattern) : r.pattern, r.pattern.size(), 0),
          dest({}, r.want.size(), 0xA5), want(e ? to_ebcdic(r.want) : r.want)
    {
    }
    void check(const char* code)
    {
        EXPECT_EQ(hex_string(dest.content()), hex_string(want))
            << code << " " << row.picture << " value " << (row.negative ? "-" : "") << row.digits;
        EXPECT_TRUE(dest.guards_intact()) << code << " " << row.picture;
    }
};

std::vector<uint8_t> display_item(const std::string& digits, bool negative, bool ebcdic)
{
    std::vector<uint8_t> v;
    for (char c : digits)
        v.push_back(static_cast<uint8_t>((ebcdic ? 0xF0 : 0x30) | (c - '0')));
    if (negative)
        v.back() = ebcdic ? static_cast<uint8_t>(0xD0 | (v.back() & 0x0F)) : static_cast<uint8_t>(v.back() + 0x40);
    return v;
}

// count digits in count / 2 + 1 bytes; sign nibble B or D when negative.
std::vector<uint8_t> packed_item(const std::string& digits, bool negative, bool alternate)
{
    const size_t bytes = digits.size() / 2 + 1;
    std::string d = std::string(2 * bytes - 1 - digits.size(), '0') + digits;
    std::vector<uint8_t> v(bytes);
    for (size_t i = 0; i < bytes; ++i) {
        const unsigned hi = static_cast<unsigned>(d[2 * i] - '0');
        const unsigned lo = i + 1 < bytes ? static_cast<unsigned>(d[2 * i + 1] - '0')
                                          : (negative ? (alternate ? 0xBu : 0xDu) : (alternate ? 0xFu : 0xCu));
        v[i] = static_cast<uint8_t>(hi << 4 | lo);
    }
    return v;
}

bool fits_unsigned(const std::string& digits, const char* max)
{
    const size_t first = digits.find_first_not_of('0');
    if (first == std::string::npos)
        return true;
    const std::string sig = digits.substr(first), m = max;
    return sig.size() < m.size() || (sig.size() == m.size() && sig <= m);
}

TEST(EditOracle, EveryFrontEndWritesWhatThePictureMeans)
{
    int row_number = 0;
    for (const edit_row& row : edit_rows()) {
        ++row_number;
        for (bool ebcdic : {false, true}) {
            {   // display
                edit_run run(row, ebcdic);
                const std::vector<uint8_t> item = display_item(row.digits, row.negative, ebcdic);
                guarded_item source(item, item.size(), 0);
                run_entry(*find_row(ebcdic ? "7003" : "7001"), run.frame,
                          {address_word(run.pattern.end()), address_word(source.end()), address_word(run.dest.end()),
                           static_cast<uint32_t>(row.digits.size()), row.options, row.limit});
                run.check(ebcdic ? "7003" : "7001");
                EXPECT_EQ(source.content(), item);
            }
            // Packed: 2 x bytes - 1 digits can exceed an even limit by one,
            // which only a floating field shows.
            const bool wide = row.digits.size() > row.limit;
            if (!(wide && (row.options & 0x3800) != 0 && row.limit % 2 == 0)) {
                edit_run run(row, ebcdic);
                const std::vector<uint8_t> item = packed_item(row.digits, row.negative, row_number % 2 == 0);
                guarded_item source(item, item.size(), 0);
                run_entry(*find_row(ebcdic ? "7004" : "7002"), run.frame,
                          {address_word(run.pattern.end()), address_word(source.end()), address_word(run.dest.end()),
                           static_cast<uint32_t>(row.digits.size()), row.options, (row.limit + 2) / 2});
                run.check(ebcdic ? "7004" : "7002");
            }
            if (fits_unsigned(row.digits, row.negative ? "2147483648" : "2147483647")) {
                const uint32_t magnitude = static_cast<uint32_t>(std::stoull(row.digits));
                const uint32_t value = row.negative ? 0u - magnitude : magnitude;
                for (const char* code : {ebcdic ? "5503" : "5501", ebcdic ? "5504" : "5502"}) {
                    edit_run run(row, ebcdic);
                    run_entry(*find_row(code), run.frame,
                                   {value, address_word(run.pattern.end()), address_word(run.dest.end()), row.limit,
                                    row.options});
                    run.check(code);
                }
            }
            if (fits_unsigned(row.digits, "9223372036854775807")) {
                const uint64_t magnitude = std::stoull(row.digits);
                const uint64_t value = row.negative ? 0 - magnitude : magnitude;
                {
                    edit_run run(row, ebcdic);
                    const char* code = ebcdic ? "5903" : "5901";
                    run_entry(*find_row(code), run.frame,
                                   {address_word(run.pattern.end()), address_word(run.dest.end()), row.limit,
                                    row.options},
                                   static_cast<uint32_t>(value), static_cast<uint32_t>(value >> 32));
                    run.check(code);
                    EXPECT_EQ(slot_get(run.frame.work.slot_c), value) << code << ": slot B is copied to slot C";
                }
                {
                    edit_run run(row, ebcdic);
                    const char* code = ebcdic ? "5904" : "5902";
                    slot_put(run.frame.work.slot_c, value);
                    run_entry(*find_row(code), run.frame,
                                   {address_word(run.pattern.end()), address_word(run.dest.end()), row.limit,
                                    row.options});
                    run.check(code);
                }
            }
            {   // accumulator 2, the ordinary form
                edit_run run(row, ebcdic);
                const char* code = ebcdic ? "4604" : "4602";
                run.frame.work.acc2 = accumulator_of(row.digits, row.scale, row.negative);
                run_entry(*find_row(code), run.frame,
                               {address_word(run.pattern.end()), address_word(run.dest.end()), row.limit,
                                row.options, static_cast<uint32_t>(20 - row.scale)});
                run.check(code);
            }
        }
    }
}

uint32_t de_edit_through(const char* code, edit_frame& f, const std::vector<uint8_t>& pattern,
                         const std::vector<uint8_t>& source, uint32_t options, uint32_t alignment)
{
    guarded_item p(pattern, pattern.size(), 0);
    guarded_item s(source, source.size(), 0);
    f.work.acc2 = garbage_acc();
    const reg_result out =
        run_entry(*find_row(code), f, {address_word(p.end()), address_word(s.end()), options, alignment});
    EXPECT_EQ(s.content(), source) << code << ": de-editing changed its source";
    return (out.eflags & flag_zf) != 0 ? 0u : 1u;
}

TEST(DeEditOracle, EveryEditedItemReadsBackAsItsValue)
{
    for (const edit_row& row : edit_rows()) {
        for (bool ebcdic : {false, true}) {
            for (bool lenient : {false, true}) {
                edit_frame f(ebcdic, row.currency.program.c_str(), lenient);
                const char* code = ebcdic ? "8304" : "8302";
                const uint32_t r = de_edit_through(
                    code, f, ebcdic ? ebcdic_pattern(row.pattern, row.currency.inline_in_pattern) : row.pattern,
                    ebcdic ? to_ebcdic(row.want) : row.want, row.options, static_cast<uint32_t>(20 - row.scale));
                EXPECT_EQ(r, 0u) << code << " " << row.picture << " '" << text_of(row.want) << "'";
                EXPECT_EQ(value_of(f.work.acc2), row.value)
                    << code << (lenient ? " lenient " : " strict ") << row.picture << " '" << text_of(row.want) << "'";
            }
        }
    }
}

TEST(DeEditOracle, BrokenSourcesGiveTheErrorResultWhenStrict)
{
    for (const oracle_fields& fld : oracle_rows("edit_numeric.txt", "mutate")) {
        const std::vector<uint8_t> pattern = hex_bytes(fld[1]);
        const uint32_t options = hex_u32(fld[2]);
        const int scale = dec_int(fld[3]);
        const currency_spec cur = currency_of(fld[4]);
        const std::vector<uint8_t> source = hex_bytes(fld[5]);
        for (bool ebcdic : {false, true}) {
            for (bool lenient : {false, true}) {
                const std::string& want_text = lenient ? fld[7] : fld[6];
                acc_value want = error_value;
                if (want_text != "error") {
                    const size_t a = want_text.find(':'), b = want_text.rfind(':');
                    want = wanted_value(want_text.substr(0, a), want_text.substr(a + 1, b - a - 1),
                                        want_text.substr(b + 1));
                }
                edit_frame f(ebcdic, cur.program.c_str(), lenient);
                const char* code = ebcdic ? "8304" : "8302";
                const uint32_t r =
                    de_edit_through(code, f, ebcdic ? ebcdic_pattern(pattern, cur.inline_in_pattern) : pattern,
                                    ebcdic ? to_ebcdic(source) : source, options, static_cast<uint32_t>(20 - scale));
                EXPECT_EQ(r, want.status) << code << " " << fld[0] << " '" << text_of(source) << "'";
                EXPECT_EQ(value_of(f.work.acc2), want)
                    << code << (lenient ? " lenient " : " strict ") << fld[0] << " '" << text_of(source) << "'";
            }
        }
    }
}

TEST(ExponentOracle, AccumulatorEditsAndReadsBack)
{
    for (const oracle_fields& fld : oracle_rows("edit_exponent.txt", "expo")) {
        const std::vector<uint8_t> pattern = hex_bytes(fld[1]);
        const uint32_t options = hex_u32(fld[2]);
        const uint32_t ecx_lo = hex_u32(fld[3]);
        const uint32_t s = static_cast<uint32_t>(dec_int(fld[4]));
        const bool negative = fld[5] == "1";
        const std::string digits = fld[6] == "-" ? "" : fld[6];
        const uint16_t e = static_cast<uint16_t>(hex_u32(fld[7]));
        const bool round = fld[8] == "1";
        const std::vector<uint8_t> want = hex_bytes(fld[9]);
        const acc_value value = fld[10] == "error" ? error_value : wanted_value(fld[10], fld[11], fld[12]);
        for (bool ebcdic : {false, true}) {
            const std::vector<uint8_t> w = ebcdic ? to_ebcdic(want) : want;
            std::vector<const char*> codes{ebcdic ? "4604" : "4602"};
            if (round)
                codes.push_back(ebcdic ? "a803" : "a801");
            for (const char* code : codes) {
                edit_frame f(ebcdic);
                f.work.acc2 = decimal(digits, e, negative);
                if (round)
                    f.work.acc2.kind |= acc_kind_round;
                const uint8_t kind = f.work.acc2.kind;
                guarded_item p(pattern, pattern.size(), 0);
                guarded_item d({}, want.size(), 0xA5);
                const bool by_start = code[0] == 'a';
                run_entry(*find_row(code), f,
                               {address_word(by_start ? p.end() - pattern.size() : p.end()),
                                address_word(by_start ? d.end() - want.size() : d.end()), ecx_lo, options, s});
                EXPECT_EQ(hex_string(d.content()), hex_string(w)) << code << " " << fld[0] << " " << fld[6];
                EXPECT_TRUE(d.guards_intact()) << code << " " << fld[0];
                EXPECT_EQ(f.work.acc2.kind, kind) << code << ": the rounding flag is given back";
            }
            // The a6xx loads read the item back, into accumulator 1 or 2.
            for (const char* code : ebcdic ? std::vector<const char*>{"a604", "a606"}
                                           : std::vector<const char*>{"a601", "a603"}) {
                edit_frame f(ebcdic);
                f.work.acc1 = garbage_acc();
                f.work.acc2 = garbage_acc();
                guarded_item p(pattern, pattern.size(), 0);
                guarded_item src(w, w.size(), 0);
                const reg_result out =
                    run_entry(*find_row(code), f,
                              {address_word(p.end() - pattern.size()), address_word(src.end() - w.size()), options});
                const dec_acc& into = (code[3] == '1' || code[3] == '4') ? f.work.acc1 : f.work.acc2;
                EXPECT_EQ(value_of(into), value) << code << " " << fld[0] << " '" << text_of(want) << "'";
                EXPECT_EQ((out.eflags & flag_zf) != 0 ? 0 : 1, value.status) << code << " " << fld[0];
            }
        }
    }
}

} // namespace
