// Text conversions over os_codepage_convert: every conversion is made whole
// into a buffer of its measured length before any byte reaches the caller,
// so a short target only ever receives a prefix of a finished conversion.
#include "os/text_conversions.h"
#include <stdlib.h>
#include <string.h>
#include "os/os_startup.h"
#include "os/unicode_case_table.h"

namespace {

bool listed(int code)
{
    return code == os_encoding_utf8 || code == os_encoding_utf16 || code == os_encoding_ansi || code == os_encoding_oem;
}

int page_of(uint32_t ccsid)
{
    if (ccsid == os_ccsid_utf8)
        return os_encoding_utf8;
    return os_charset() == os_charset_oem ? os_encoding_oem : os_encoding_ansi;
}

// The whole conversion in a buffer of its own (null for an empty result),
// which the caller frees; answers os_codepage_convert's code.
int convert_all(const void* source, uint32_t length, int from, int to, uint8_t** out, uint32_t* out_length)
{
    *out = nullptr;
    uint32_t need = 0;
    int answer = os_codepage_convert(source, length, from, nullptr, &need, to);
    if (answer != os_convert_ok || need == 0) {
        *out_length = 0;
        return answer;
    }
    auto* buffer = static_cast<uint8_t*>(malloc(need));
    if (!buffer)
        return os_convert_no_memory;
    uint32_t got = need;
    answer = os_codepage_convert(source, length, from, buffer, &got, to);
    if (answer != os_convert_ok) {
        free(buffer);
        return answer;
    }
    *out = buffer;
    *out_length = got;
    return os_convert_ok;
}

// UTF-16 to a code page one character at a time, a character the page
// lacks (it comes back as a lone '?' though it is not one) becoming `fill`.
int convert_with_default(const uint8_t* source, uint32_t length, int to, char fill, uint8_t** out,
                         uint32_t* out_length)
{
    // No character of a code page takes more than four bytes.
    auto* buffer = static_cast<uint8_t*>(malloc(size_t(length) * 2 + 4));
    if (!buffer)
        return os_convert_no_memory;
    uint32_t used = 0;
    for (uint32_t at = 0; at + 1 < length;) {
        uint16_t unit = uint16_t(source[at] | source[at + 1] << 8);
        uint32_t units = 1;
        if (unit >= 0xD800 && unit <= 0xDBFF && at + 3 < length) {
            uint16_t next = uint16_t(source[at + 2] | source[at + 3] << 8);
            if (next >= 0xDC00 && next <= 0xDFFF)
                units = 2;
        }
        uint8_t one[8];
        uint32_t got = sizeof one;
        int answer = os_codepage_convert(source + at, units * 2, os_encoding_utf16, one, &got, to);
        if (answer != os_convert_ok) {
            free(buffer);
            return answer == os_convert_too_small ? os_convert_unsupported : answer;
        }
        if (got == 1 && one[0] == '?' && unit != '?')
            one[0] = uint8_t(fill);
        memcpy(buffer + used, one, got);
        used += got;
        at += units * 2;
    }
    *out = buffer;
    *out_length = used;
    return os_convert_ok;
}

// Hands the finished conversion to the caller's target.
void deliver(const uint8_t* full, uint32_t need, void* target, uint32_t target_length, uint32_t unit,
             uint32_t* length)
{
    if (target_length == 0) {
        *length = need / unit;
        return;
    }
    uint32_t copied = target_length < need ? target_length : need;
    if (copied)
        memcpy(target, full, copied);
    *length = copied / unit;
}

int text_answer(int convert_answer)
{
    if (convert_answer == os_convert_ok)
        return os_text_ok;
    return convert_answer == os_convert_no_memory ? os_text_no_memory : os_text_failed;
}

} // namespace

int os_codeset_convert(const void* source, uint32_t source_length, int source_code, void* target,
                       uint32_t* target_length, int target_code)
{
    if (!target_length || !listed(source_code) || !listed(target_code) || source_code == target_code)
        return os_convert_unsupported;
    if (source_code == os_encoding_utf16)
        source_length &= ~1u;
    return os_codepage_convert(source, source_length, source_code, target, target_length, target_code);
}

int os_mb_to_utf16(const void* source, uint32_t source_length, uint32_t ccsid, void* target,
                   uint32_t target_length, const void*, uint32_t* length)
{
    *length = 0;
    if (source_length == 0)
        return os_text_ok;
    uint8_t* full;
    uint32_t need;
    int answer = convert_all(source, source_length, page_of(ccsid), os_encoding_utf16, &full, &need);
    if (answer != os_convert_ok)
        return text_answer(answer);
    deliver(full, need, target, target_length, 2, length);
    free(full);
    return os_text_ok;
}

int os_utf16_to_mb(const void* source, uint32_t source_length, uint32_t ccsid, void* target,
                   uint32_t target_length, const char* default_char, uint32_t* length)
{
    *length = 0;
    source_length &= ~1u;
    if (source_length == 0)
        return os_text_ok;
    int page = page_of(ccsid);
    uint8_t* full;
    uint32_t need;
    int answer;
    if (page != os_encoding_utf8 && default_char && *default_char != '?')
        answer = convert_with_default(static_cast<const uint8_t*>(source), source_length, page, *default_char,
                                      &full, &need);
    else
        answer = convert_all(source, source_length, os_encoding_utf16, page, &full, &need);
    if (answer != os_convert_ok)
        return text_answer(answer);
    deliver(full, need, target, target_length, 1, length);
    free(full);
    return os_text_ok;
}

void os_utf16_case(void* text, uint32_t length, int upper)
{
    auto* bytes = static_cast<uint8_t*>(text);
    for (uint32_t at = 0; at + 1 < length; at += 2) {
        char16_t unit = char16_t(bytes[at] | bytes[at + 1] << 8);
        if (unit >= 0xD800 && unit <= 0xDFFF)
            continue;
        char16_t mapped = upper ? unicode_simple_upper(unit) : unicode_simple_lower(unit);
        bytes[at] = uint8_t(mapped);
        bytes[at + 1] = uint8_t(mapped >> 8);
    }
}
