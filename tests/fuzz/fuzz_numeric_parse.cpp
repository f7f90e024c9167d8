// The numeric-string parser over any text, currency and flag word, in ASCII
// and EBCDIC frames: it never reads past the text or the currency (each in
// a heap buffer of exactly its size); test mode's position lies in
// 0..length+1; a text test mode accepts reads, in value mode, without a
// syntax error into an accumulator whose digits are all 0-9.
//
// Input: a byte of settings (bit 0 EBCDIC, bit 1 31-digit accumulator,
// bit 2 the decimal point is a comma), two bytes of flags (low first),
// a byte of currency length (0-7), the currency, then the text, all in
// ASCII (mapped through CCSID 037 for an EBCDIC frame).
#include <stddef.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>
#include <string>
#include "fuzz/fuzz_support.h"
#include "gencode/edit_characters.h"
#include "gencode/item_formats.h"
#include "gencode/numeric_parse.h"
#include "kernel/codeset_tables.h"
#include "tests/support/gen_frame.h"

namespace {

std::string to_ebcdic(const std::string& s)
{
    std::string out(s);
    for (char& c : out)
        c = static_cast<char>(rt_ascii_to_ebcdic_037()[static_cast<uint8_t>(c)]);
    return out;
}

// A frame whose program record holds the point, comma, CR and DB in the
// frame's code set, as generated code sees them.
struct parse_frame : test_gen_frame {
    bool ebcdic;
    parse_frame(bool ebcdic_text, bool comma_point) : ebcdic(ebcdic_text)
    {
        const std::string chars = code(comma_point ? "CRDB,." : "CRDB.,");
        memcpy(program.credit_text, chars.data(), 2);
        memcpy(program.debit_text, chars.data() + 2, 2);
        program.decimal_point = chars[4];
        program.separator = chars[5];
    }
    std::string code(const std::string& ascii) const { return ebcdic ? to_ebcdic(ascii) : ascii; }
};

// A copy of the bytes on the heap, exactly their size (one byte for none,
// never read when the length is 0).
struct exact_copy {
    uint8_t* bytes;
    explicit exact_copy(const std::string& s) : bytes(static_cast<uint8_t*>(malloc(s.size() ? s.size() : 1)))
    {
        memcpy(bytes, s.data(), s.size());
    }
    ~exact_copy() { free(bytes); }
    exact_copy(const exact_copy&) = delete;
    exact_copy& operator=(const exact_copy&) = delete;
};

uint32_t parse(parse_frame& f, const exact_copy& text, uint32_t length, const exact_copy& currency,
               uint32_t currency_length, uint32_t kind, uint32_t flags, dec_acc* acc)
{
    memset(acc, 0xA5, sizeof *acc);
    return tmc_47a0(text.bytes, length, f.fp(), acc, kind, currency.bytes, currency_length, flags,
                    char_table_for(f.ebcdic));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 4)
        return 0;
    const uint8_t settings = data[0];
    const uint32_t flags = (uint32_t(data[1]) | uint32_t(data[2]) << 8) & parse_flag_mask &
                           ~uint32_t(parse_test | parse_return_position);
    const size_t currency_size = data[3] % 8 < size - 4 ? data[3] % 8 : size - 4;
    const char* rest = reinterpret_cast<const char*>(data + 4);
    parse_frame f(settings & 1, settings & 4);
    const std::string currency = f.code(std::string(rest, currency_size));
    const std::string text = f.code(std::string(rest + currency_size, size - 4 - currency_size));
    const uint32_t kind = settings & 2 ? acc_mode_dec32 : acc_mode_dec39;
    const uint32_t length = uint32_t(text.size());
    exact_copy text_copy(text), currency_copy(currency);

    dec_acc acc;
    uint32_t position = parse(f, text_copy, length, currency_copy, uint32_t(currency.size()), kind,
                              flags | parse_test | parse_return_position, &acc);
    FUZZ_CHECK(position <= length + 1, "test mode's position %u of a text of %u", position, length);

    uint32_t status = parse(f, text_copy, length, currency_copy, uint32_t(currency.size()), kind, flags, &acc);
    FUZZ_CHECK(status == acc.status, "the status %02X is left in the accumulator (%02X)", status, acc.status);
    for (int i = 1; i <= acc_digit_count_max; ++i)
        FUZZ_CHECK(acc_digit(&acc, i) <= 9, "digit %d is %X", i, acc_digit(&acc, i));
    if (position == 0)
        FUZZ_CHECK(!(status & parse_status_error), "test mode accepts what value mode refuses (status %02X)", status);
    return 0;
}
