// Calling the numeric-string parser from tests: a frame whose program
// record holds the point, comma, CR and DB in ASCII or EBCDIC, the text and
// currency mapped through CCSID 037 for the EBCDIC runs.
#pragma once
#include <stdint.h>
#include <string>
#include "gencode/edit_characters.h"
#include "gencode/numeric_parse.h"
#include "kernel/codeset_tables.h"
#include "tests/gencode/acc_value_support.h"

inline std::string to_ebcdic(const std::string& s)
{
    std::string out(s);
    for (char& c : out)
        c = static_cast<char>(rt_ascii_to_ebcdic_037()[static_cast<uint8_t>(c)]);
    return out;
}

struct parse_frame : test_gen_frame {
    bool ebcdic;
    explicit parse_frame(bool ebcdic_text = false, char point = '.', char comma = ',') : ebcdic(ebcdic_text)
    {
        const std::string chars = code(std::string("CRDB") + point + comma);
        memcpy(program.credit_text, chars.data(), 2);
        memcpy(program.debit_text, chars.data() + 2, 2);
        program.decimal_point = chars[4];
        program.separator = chars[5];
    }
    std::string code(const std::string& ascii) const { return ebcdic ? to_ebcdic(ascii) : ascii; }
};

struct parse_result {
    uint32_t returned;
    dec_acc acc;
};

// _tMc47a0 on the ASCII text (mapped to EBCDIC for an EBCDIC frame), with
// guard bytes after the text that must not change the answer.
inline parse_result parse_text(parse_frame& f, const std::string& ascii, uint32_t flags, const std::string& currency = "",
                               uint32_t kind = acc_mode_dec39)
{
    std::string text = f.code(ascii) + f.code("9.9");   // guards: digits the parser must not read
    const std::string cs = f.code(currency);
    parse_result r{};
    memset(&r.acc, 0xA5, sizeof r.acc);
    r.returned = tmc_47a0(reinterpret_cast<const uint8_t*>(text.data()), static_cast<uint32_t>(ascii.size()), f.fp(),
                          &r.acc, kind, reinterpret_cast<const uint8_t*>(cs.data()), static_cast<uint32_t>(cs.size()),
                          flags, char_table_for(f.ebcdic));
    return r;
}

// The parsed value as text, or "error" when the status has the error bit.
inline std::string parsed_value(const parse_result& r)
{
    if (r.returned & parse_status_error)
        return "error";
    return acc_text(&r.acc);
}
