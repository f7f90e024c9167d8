#include "exec/dbcs_scans.h"
#include "platform/dbcs_lead.h"

dbcs_settings dbcs_settings_record = {};

namespace {

bool header_own_space(const gen_program_record* program) { return program_has_own_dbcs_space(program); }

dbcs_own_space_query own_space_query = header_own_space;

bool in(uint8_t b, uint8_t lo, uint8_t hi) { return b >= lo && b <= hi; }

bool double_byte_active() { return dbcs_settings_record.code_page_kind == dbcs_kind_double; }

// A pair at text[i] whose first byte leads a character of the configured code page.
bool lead_pair(const uint8_t* text, int32_t i, int32_t length)
{
    return length - i >= 2 && plat_dbcs_is_lead_byte(text[i]);
}

// Bytes of a space at text[i] as the program-aware scans count them: the
// program's double-byte space pair when the setting is on, else one 0x20.
int32_t program_space_at(const uint8_t* text, int32_t i, int32_t length, const uint8_t* space)
{
    if (dbcs_settings_record.double_byte_space)
        return space != nullptr && length - i >= 2 && text[i] == space[0] && text[i + 1] == space[1] ? 2 : 0;
    return text[i] == 0x20 ? 1 : 0;
}

bool sjis_character(uint8_t first, uint8_t second)
{
    if (!in(first, 0x88, 0x9F) && !in(first, 0xE0, 0xFC))
        return false;
    if (first == 0xEE && second > 0xEC)
        return false;
    if (first == 0xFA && second < 0x5C)
        return false;
    return true;
}

int32_t ebcdic_scan(const uint8_t* text, int32_t length, uint8_t first_high)
{
    if (length <= 0 || (length & 1) != 0)
        return 0;
    int32_t i = 0;
    for (; i < length; i += 2) {
        const uint8_t a = text[i], b = text[i + 1];
        const bool space = a == 0x40 && b == 0x40;
        if (!space && !(in(a, 0x41, first_high) && in(b, 0x41, 0xFE)))
            break;
    }
    return i;
}

} // namespace

void dbcs_set_own_space_query(dbcs_own_space_query query)
{
    own_space_query = query != nullptr ? query : header_own_space;
}

bool dbcs_program_has_own_space(const gen_program_record* program)
{
    return program != nullptr && own_space_query(program);
}

int32_t dbcs_char_test(const dbcs_char_query* query)
{
    if (query->remaining < 2)
        return 0;
    const uint8_t a = query->text[0], b = query->text[1];
    if ((a == 0x00 && b == 0x00) || (a == 0xFF && b == 0xFF)) {
        *query->flag = 0;
        return 1;
    }
    const bool own_space = dbcs_program_has_own_space(query->frame->program_ref.program);
    if (own_space) {
        const uint8_t* space = program_dbcs_space(query->frame);
        if (space != nullptr && a == space[0] && b == space[1]) {
            *query->flag = 0;
            return 1;
        }
    }
    if (a == 0x20 && b == 0x20) {
        if (own_space)
            return 0;
        *query->flag = 1;
        return 1;
    }
    if (double_byte_active() && plat_dbcs_is_lead_byte(a)) {
        *query->flag = 0;
        return 1;
    }
    return 0;
}

int32_t dbcs_class_length(const uint8_t* text, int32_t length)
{
    int32_t i = 0;
    while (i < length) {
        const uint8_t b = text[i];
        if (b == 0x20 && !dbcs_settings_record.double_byte_space)
            i += 1;
        else if (lead_pair(text, i, length))
            i += 2;
        else if (dbcs_settings_record.national_printable && b >= 0xA0)
            i += 1;
        else
            break;
    }
    return i;
}

int32_t dbcs_mixed_scan(const uint8_t* text, int32_t length)
{
    int32_t i = 0;
    while (i < length) {
        if (text[i] == 0x20 && !dbcs_settings_record.double_byte_space)
            i += 1;
        else if (double_byte_active() && lead_pair(text, i, length))
            i += 2;
        else
            break;
    }
    return i;
}

namespace {

// Leading bytes that are the program's double-byte space (or a single space)
// or double-byte characters as `pair_at` recognises them.
template <typename PairTest>
int32_t scan_spaces_and_pairs(const uint8_t* text, int32_t length, char* frame_pointer, PairTest pair_at)
{
    const uint8_t* space = program_dbcs_space(gen_frame_of(frame_pointer));
    int32_t i = 0;
    while (i < length) {
        if (const int32_t n = program_space_at(text, i, length, space))
            i += n;
        else if (pair_at(i))
            i += 2;
        else
            break;
    }
    return i;
}

} // namespace

int32_t dbcs_scan_kind2(const uint8_t* text, int32_t length, char* frame_pointer)
{
    return scan_spaces_and_pairs(text, length, frame_pointer, [&](int32_t i) {
        return length - i >= 2 && in(text[i], 0xB0, 0xFE) && in(text[i + 1], 0xA1, 0xFE);
    });
}

int32_t dbcs_scan_mbcs(const uint8_t* text, int32_t length, char* frame_pointer)
{
    return scan_spaces_and_pairs(text, length, frame_pointer, [&](int32_t i) {
        return double_byte_active() && lead_pair(text, i, length) && sjis_character(text[i], text[i + 1]);
    });
}

int32_t ebcdic_dbcs_scan_narrow(const uint8_t* text, int32_t length) { return ebcdic_scan(text, length, 0x7F); }

int32_t ebcdic_dbcs_scan(const uint8_t* text, int32_t length) { return ebcdic_scan(text, length, 0xFE); }
