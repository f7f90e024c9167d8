// Reading the checked-in oracle tables (tools/gen_gencode_oracles.py) and
// moving 40-digit strings in and out of accumulators.
#pragma once
#include <gtest/gtest.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>
#include "gencode/item_formats.h"

using oracle_fields = std::vector<std::string>;

// The rows of tests/data/<file> whose first field is tag, without the tag.
inline std::vector<oracle_fields> oracle_rows(const char* file, const char* tag)
{
    std::vector<oracle_fields> rows;
    const std::string path = std::string(TARNRUN_SOURCE_DIR "/tests/data/") + file;
    std::ifstream in(path);
    if (!in) {
        ADD_FAILURE() << "cannot read " << path;
        return rows;
    }
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#')
            continue;
        std::istringstream words(line);
        std::string first;
        words >> first;
        if (first != tag)
            continue;
        oracle_fields f;
        for (std::string w; words >> w;)
            f.push_back(w);
        rows.push_back(f);
    }
    EXPECT_FALSE(rows.empty()) << "no '" << tag << "' rows in " << path;
    return rows;
}

inline uint64_t hex_u64(const std::string& s) { return strtoull(s.c_str(), nullptr, 16); }
inline uint32_t hex_u32(const std::string& s) { return static_cast<uint32_t>(strtoul(s.c_str(), nullptr, 16)); }
inline int dec_int(const std::string& s) { return static_cast<int>(strtol(s.c_str(), nullptr, 10)); }

// Doubles as their bit patterns and back; double_of reads the pattern in hex.
inline uint64_t bits_of(double d)
{
    uint64_t b;
    memcpy(&b, &d, sizeof b);
    return b;
}
inline double from_bits(uint64_t b)
{
    double d;
    memcpy(&d, &b, sizeof d);
    return d;
}
inline double double_of(const std::string& hex) { return from_bits(hex_u64(hex)); }

// A normalized decimal accumulator: digits from digit 1 on, exponent E.
inline dec_acc decimal(const std::string& digits, uint16_t exponent, bool negative = false, uint8_t status = 0)
{
    dec_acc a{};
    a.kind = uint8_t(acc_mode_dec39 | (negative ? uint32_t(acc_kind_negative) : 0u));
    a.status = status;
    a.exponent = exponent;
    for (size_t i = 0; i < digits.size(); ++i)
        a.digits[acc_digit_words - 1 - i / 8] |= uint32_t(digits[i] - '0') << (28 - 4 * (i % 8));
    return a;
}

// digits: 40 characters, digit 1 first.
inline void put_digits(dec_acc* a, const std::string& digits)
{
    for (int i = 1; i <= acc_digit_count_max; ++i)
        acc_set_digit(a, i, static_cast<unsigned>(digits[i - 1] - '0'));
}

inline std::string get_digits(const dec_acc* a)
{
    std::string s(acc_digit_count_max, '0');
    for (int i = 1; i <= acc_digit_count_max; ++i)
        s[i - 1] = static_cast<char>('0' + acc_digit(a, i));
    return s;
}

inline uint32_t get_first_word(const dec_acc* a)
{
    uint32_t v;
    memcpy(&v, a, sizeof v);
    return v;
}

inline void set_first_word(dec_acc* a, uint32_t v) { memcpy(a, &v, sizeof v); }

// An accumulator with every byte 0xA5: stale contents a routine must overwrite.
inline dec_acc garbage_acc()
{
    dec_acc a;
    memset(&a, 0xA5, sizeof a);
    return a;
}
