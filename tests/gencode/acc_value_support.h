// Accumulators of a test frame set from and read as plain decimal text
// ("-123.45"), and rows of the decimal oracle tables
// (tools/gen_decimal_oracles.py) in and out of accumulators.
#pragma once
#include <stdint.h>
#include <string>
#include "gencode/acc_load_store.h"
#include "gencode/item_formats.h"
#include "tests/gencode/oracle_support.h"
#include "tests/support/gen_frame.h"

// a := the decimal text, exactly (at most 40 significant digits), mode 1.
inline void acc_set_text(dec_acc* a, const std::string& text)
{
    const bool negative = !text.empty() && text[0] == '-';
    std::string digits;
    int scale = 0;
    bool point = false;
    for (char c : text) {
        if (c == '.')
            point = true;
        else if (c >= '0' && c <= '9') {
            digits += c;
            scale += point ? 1 : 0;
        }
    }
    const display_digits d{reinterpret_cast<const uint8_t*>(digits.data()), static_cast<int>(digits.size()), -1, 0};
    acc_load_display(d, 20 - scale, a, negative);
}

// The value of a normalized accumulator as plain decimal text: "0" for E = 0.
inline std::string acc_text(const dec_acc* a)
{
    if (a->exponent == 0)
        return "0";
    std::string d = get_digits(a);
    while (!d.empty() && d.back() == '0')
        d.pop_back();
    const int e = int{a->exponent} - int{acc_exponent_bias};
    std::string s;
    if (e <= 0)
        s = "0." + std::string(static_cast<size_t>(-e), '0') + d;
    else if (e >= static_cast<int>(d.size()))
        s = d + std::string(static_cast<size_t>(e) - d.size(), '0');
    else
        s = d.substr(0, static_cast<size_t>(e)) + "." + d.substr(static_cast<size_t>(e));
    return (acc_negative(a) ? "-" : "") + s;
}

// "KK:SS:EEEE:<40 digits>": kind, status and exponent in hex, then the digits.
inline std::string acc_state(const dec_acc* a)
{
    char head[16];
    snprintf(head, sizeof head, "%02X:%02X:%04X:", a->kind, a->status, a->exponent);
    return head + get_digits(a);
}

inline void acc_put_state(dec_acc* a, const std::string& s)
{
    a->kind = static_cast<uint8_t>(hex_u32(s.substr(0, 2)));
    a->status = static_cast<uint8_t>(hex_u32(s.substr(3, 2)));
    a->exponent = static_cast<uint16_t>(hex_u32(s.substr(6, 4)));
    put_digits(a, s.substr(11, 40));
}

inline std::string hex_bytes(const uint8_t* p, size_t n)
{
    static const char hex[] = "0123456789ABCDEF";
    std::string s;
    for (size_t i = 0; i < n; ++i) {
        s += hex[p[i] >> 4];
        s += hex[p[i] & 0x0F];
    }
    return s;
}

inline std::vector<uint8_t> bytes_of_hex(const std::string& s)
{
    std::vector<uint8_t> out;
    for (size_t i = 0; i + 1 < s.size(); i += 2)
        out.push_back(static_cast<uint8_t>(hex_u32(s.substr(i, 2))));
    return out;
}
