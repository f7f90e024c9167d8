// The name folds. Windows-1252, the default ANSI page, folds by its own
// tables; any other ANSI page folds through UTF-16 and the one simple-case
// table, so a character is changed only into one the page can hold, and a
// text is written back only when its byte length is unchanged.
#include "os/name_folding.h"
#include <array>
#include <new>
#include <string.h>
#include "os/os_error.h"
#include "os/unicode_case_table.h"
#include "platform/code_pages.h"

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

namespace {

constexpr int windows_1252 = 1252;

// Pages whose characters may take more than one byte.
bool multi_byte_page(int page)
{
    switch (page) {
    case 932: case 936: case 949: case 950: case 1361: case 20932: case 51932: case 51949: case 54936: case 65001:
        return true;
    default:
        return false;
    }
}

char16_t fold_unit(char16_t u, int upper) { return upper ? unicode_simple_upper(u) : unicode_simple_lower(u); }

// One unit of the page: its byte, or -1 when the page cannot hold it as
// one byte that converts back to the same unit.
int page_byte_of(char16_t u)
{
    uint8_t out[8];
    uint32_t n = sizeof out;
    if (os_codepage_convert(&u, 2, os_encoding_utf16, out, &n, os_encoding_ansi) != os_convert_ok || n != 1)
        return -1;
    char16_t back = 0;
    uint32_t m = sizeof back;
    if (os_codepage_convert(out, 1, os_encoding_ansi, &back, &m, os_encoding_utf16) != os_convert_ok || m != 2 ||
        back != u)
        return -1;
    return out[0];
}

// The folds of a single-byte page, byte by byte: a byte the page does not
// define, or whose fold it cannot hold, stays.
struct page_tables {
    int page;
    uint8_t fold[2][256];   // [0] lower, [1] upper
};

void page_tables_build(page_tables* t, int page)
{
    t->page = page;
    for (unsigned b = 0; b < 256; ++b) {
        t->fold[0][b] = t->fold[1][b] = uint8_t(b);
        uint8_t byte = uint8_t(b);
        char16_t u = 0;
        uint32_t n = sizeof u;
        if (os_codepage_convert(&byte, 1, os_encoding_ansi, &u, &n, os_encoding_utf16) != os_convert_ok || n != 2 ||
            u == 0xFFFD || (u == '?' && b != '?'))
            continue;
        for (int upper = 0; upper < 2; ++upper) {
            char16_t f = fold_unit(u, upper);
            int folded = f == u ? -1 : page_byte_of(f);
            if (folded >= 0)
                t->fold[upper][b] = uint8_t(folded);
        }
    }
}

// Built tables are kept for a few pages; a slot is claimed once and never
// changed after it is published.
constexpr int table_slots = 8;
page_tables slots[table_slots];
int slot_state[table_slots];   // 0 free, 1 being built, 2 ready

const page_tables* tables_for(int page, page_tables* scratch)
{
    for (int i = 0; i < table_slots; ++i)
        if (__atomic_load_n(&slot_state[i], __ATOMIC_ACQUIRE) == 2 && slots[i].page == page)
            return &slots[i];
    for (int i = 0; i < table_slots; ++i) {
        int expected = 0;
        if (__atomic_compare_exchange_n(&slot_state[i], &expected, 1, false, __ATOMIC_ACQ_REL, __ATOMIC_RELAXED)) {
            page_tables_build(&slots[i], page);
            __atomic_store_n(&slot_state[i], 2, __ATOMIC_RELEASE);
            return &slots[i];
        }
    }
    page_tables_build(scratch, page);
    return scratch;
}

void fold_ascii(char* text, uint32_t length, int upper)
{
    for (uint32_t i = 0; i < length; ++i) {
        char c = text[i];
        if (upper && c >= 'a' && c <= 'z')
            text[i] = char(c - 0x20);
        else if (!upper && c >= 'A' && c <= 'Z')
            text[i] = char(c + 0x20);
    }
}

// A multi-byte page: the whole text through UTF-16 (a buffer of twice the
// length, on the stack up to 1,024 bytes), each unit folded only into one
// the page holds, written back when the text round-trips and keeps its
// byte length; otherwise only the ASCII letters are folded.
void fold_text(char* text, uint32_t length, int upper)
{
    char16_t local[512];
    uint32_t wide_bytes = 2 * length;
    char16_t* wide = length <= 512 ? local : new (std::nothrow) char16_t[length];
    if (!wide)
        os_raise(rts_error_memory_short);
    char* back = new (std::nothrow) char[length + 1];
    if (!back) {
        if (wide != local)
            delete[] wide;
        os_raise(rts_error_memory_short);
    }
    bool sound = false;
    uint32_t n = wide_bytes;
    if (os_codepage_convert(text, length, os_encoding_ansi, wide, &n, os_encoding_utf16) == os_convert_ok) {
        uint32_t units = n / 2;
        uint32_t m = length;
        // The text must come back as it was before anything is folded.
        if (os_codepage_convert(wide, n, os_encoding_utf16, back, &m, os_encoding_ansi) == os_convert_ok &&
            m == length && memcmp(back, text, length) == 0) {
            for (uint32_t i = 0; i < units; ++i) {
                char16_t f = fold_unit(wide[i], upper);
                if (f == wide[i])
                    continue;
                uint8_t probe[8];
                uint32_t p = sizeof probe;
                char16_t again = 0;
                uint32_t q = sizeof again;
                if (os_codepage_convert(&f, 2, os_encoding_utf16, probe, &p, os_encoding_ansi) == os_convert_ok &&
                    os_codepage_convert(probe, p, os_encoding_ansi, &again, &q, os_encoding_utf16) == os_convert_ok &&
                    q == 2 && again == f)
                    wide[i] = f;
            }
            m = length;
            if (os_codepage_convert(wide, n, os_encoding_utf16, back, &m, os_encoding_ansi) == os_convert_ok &&
                m == length) {
                memcpy(text, back, length);
                sound = true;
            }
        }
    }
    if (!sound)
        fold_ascii(text, length, upper);
    delete[] back;
    if (wide != local)
        delete[] wide;
}

void fold(char* text, uint32_t length, int upper)
{
    if (length == 0)
        return;
    int page = plat_ansi_code_page();
    if (page == windows_1252) {
        const auto& t = tables[upper ? 0 : 1];
        for (uint32_t i = 0; i < length; ++i)
            text[i] = char(t[uint8_t(text[i])]);
        return;
    }
    os_name_fold_converted(text, length, upper);
}

} // namespace

void os_name_fold_converted(char* text, uint32_t length, int upper)
{
    int page = plat_ansi_code_page();
    if (multi_byte_page(page)) {
        fold_text(text, length, upper);
        return;
    }
    page_tables scratch;
    const page_tables* t = tables_for(page, &scratch);
    const uint8_t* f = t->fold[upper ? 1 : 0];
    for (uint32_t i = 0; i < length; ++i)
        text[i] = char(f[uint8_t(text[i])]);
}

void os_name_fold_upper(char* text, uint32_t length) { fold(text, length, 1); }
void os_name_fold_lower(char* text, uint32_t length) { fold(text, length, 0); }

int os_fold_to_upper(char* text, uint32_t length)
{
    os_name_fold_upper(text, length);
    return 0;
}

int os_fold_to_lower(char* text, uint32_t length)
{
    os_name_fold_lower(text, length);
    return 0;
}

bool os_name_equal_folded(const char* a, const char* b, uint32_t length)
{
    for (uint32_t i = 0; i < length; ++i)
        if (tables[0][uint8_t(a[i])] != tables[0][uint8_t(b[i])])
            return false;
    return true;
}
