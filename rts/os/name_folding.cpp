#include "os/name_folding.h"
#include <array>

namespace {

// Windows-1252 letter pairs outside the two contiguous blocks.
constexpr uint8_t pairs[][2] = {{0x8A, 0x9A}, {0x8C, 0x9C}, {0x8E, 0x9E}, {0x9F, 0xFF}};

constexpr bool upper_letter(unsigned c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 0xC0 && c <= 0xDE && c != 0xD7);
}

// tables[0] upper-cases, tables[1] lower-cases.
constexpr std::array<std::array<uint8_t, 256>, 2> make_tables()
{
    std::array<std::array<uint8_t, 256>, 2> t{};
    for (unsigned c = 0; c < 256; ++c)
        t[0][c] = t[1][c] = uint8_t(c);
    for (unsigned c = 0; c < 256; ++c) {
        if (upper_letter(c)) {
            t[0][c + 0x20] = uint8_t(c);
            t[1][c] = uint8_t(c + 0x20);
        }
    }
    for (auto& p : pairs) {
        t[0][p[1]] = p[0];
        t[1][p[0]] = p[1];
    }
    return t;
}

constexpr auto tables = make_tables();

} // namespace

uint8_t os_fold_upper(uint8_t c) { return tables[0][c]; }
uint8_t os_fold_lower(uint8_t c) { return tables[1][c]; }

void os_name_fold_upper(char* text, uint32_t length)
{
    for (uint32_t i = 0; i < length; ++i)
        text[i] = char(tables[0][uint8_t(text[i])]);
}

void os_name_fold_lower(char* text, uint32_t length)
{
    for (uint32_t i = 0; i < length; ++i)
        text[i] = char(tables[1][uint8_t(text[i])]);
}

bool os_name_equal_folded(const char* a, const char* b, uint32_t length)
{
    for (uint32_t i = 0; i < length; ++i)
        if (tables[0][uint8_t(a[i])] != tables[0][uint8_t(b[i])])
            return false;
    return true;
}
