// Calls the numeric-editing and de-editing entries through the register
// harness: a frame whose program record has the usual editing characters,
// patterns, sources and destinations inside guard bytes.
#pragma once
#include <gtest/gtest.h>
#include <stdint.h>
#include <string.h>
#include <string>
#include <vector>
#include "bin_dec_harness.h"
#include "gencode/acc_load_store.h"
#include "oracle_support.h"

// A frame for editing: point, comma, "CR", "DB" and a currency string (inline
// below format level 5), in ASCII or EBCDIC.
struct edit_frame : test_gen_frame {
    explicit edit_frame(bool ebcdic = false, const char* currency = "$", bool lenient = false)
    {
        set_characters(ebcdic);
        strncpy(program.currency_inline, currency, sizeof program.currency_inline - 1);
        if (ebcdic)
            to_ebcdic(reinterpret_cast<uint8_t*>(program.currency_inline), strlen(program.currency_inline));
        program.check_flags = lenient ? 0x01 : 0x00;
    }
    void set_characters(bool ebcdic)
    {
        memcpy(program.credit_text, "CR", 2);
        memcpy(program.debit_text, "DB", 2);
        program.decimal_point = '.';
        program.separator = ',';
        if (ebcdic) {
            to_ebcdic(reinterpret_cast<uint8_t*>(program.credit_text), 4);
            to_ebcdic(reinterpret_cast<uint8_t*>(&program.decimal_point), 2);
        }
    }
    // The characters the tests use, ASCII to EBCDIC.
    static uint8_t ebcdic_of(uint8_t c)
    {
        static const char from[] = " +-*/.,0123456789CRDBEe$UKSFA#?";
        static const uint8_t to[] = {0x40, 0x4E, 0x60, 0x5C, 0x61, 0x4B, 0x6B, 0xF0, 0xF1, 0xF2, 0xF3,
                                     0xF4, 0xF5, 0xF6, 0xF7, 0xF8, 0xF9, 0xC3, 0xD9, 0xC4, 0xC2, 0xC5,
                                     0x85, 0x5B, 0xE4, 0xD2, 0xE2, 0xC6, 0xC1, 0x7B, 0x6F};
        const char* p = strchr(from, c);
        return p != nullptr && c != 0 ? to[p - from] : c;
    }
    static void to_ebcdic(uint8_t* p, size_t n)
    {
        for (size_t i = 0; i < n; ++i)
            p[i] = ebcdic_of(p[i]);
    }
};

inline std::vector<uint8_t> bytes_of(const std::string& s) { return std::vector<uint8_t>(s.begin(), s.end()); }
inline std::string text_of(const std::vector<uint8_t>& v) { return std::string(v.begin(), v.end()); }

// A value an accumulator holds, as digits from digit 1, E and sign; the
// digit string has no trailing zeros, and zero is ("", 0, false).
struct acc_value {
    std::string digits;
    uint16_t exponent;
    bool negative;
    uint8_t status;
};

inline acc_value value_of(const dec_acc& a)
{
    std::string d = get_digits(&a);
    while (!d.empty() && d.back() == '0')
        d.pop_back();
    return acc_value{d, a.exponent, (a.kind & acc_kind_negative) != 0, a.status};
}

inline bool operator==(const acc_value& x, const acc_value& y)
{
    return x.digits == y.digits && x.exponent == y.exponent && x.negative == y.negative && x.status == y.status;
}

inline std::ostream& operator<<(std::ostream& os, const acc_value& v)
{
    return os << (v.negative ? "-" : "+") << "0." << v.digits << "E" << (int(v.exponent) - 32767) << " status "
              << int(v.status);
}

