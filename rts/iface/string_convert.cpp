// The string conversion worker. UTF-16 big-endian and EBCDIC are reached
// through their base forms (UTF-16 little-endian, ANSI) by copies that are
// freed on every path; the rest is the OS layer's code-page conversion.
#include "iface/string_convert.h"
#include "iface/config_forwarders.h"
#include "os/library_attach.h"
#include <string.h>
#include "kernel/base64.h"
#include "kernel/codeset_tables.h"
#include "kernel/dbcs_forms.h"
#include "kernel/trace.h"
#include "memory/memory.h"
#include "platform/byte_order.h"
#include "platform/code_pages.h"

namespace {

// Swaps the two bytes of each 16-bit unit in place, so the same call turns big-endian into
// little-endian and back: bytes 00 41 become 41 00. With an odd length the last byte stays as it
// is: for n = 5, the pairs at 0 and 2 are swapped and byte 4 is left.
void swap_pairs(uint8_t* p, uint32_t n)
{
    for (uint32_t i = 0; i + 1 < n; i += 2) {
        uint8_t t = p[i];
        p[i] = p[i + 1];
        p[i + 1] = t;
    }
}

// Maps each byte through a table in place; the table needs 256 entries, since any byte value can
// be the index.
void translate(uint8_t* p, uint32_t n, const uint8_t* table)
{
    for (uint32_t i = 0; i < n; ++i)
        p[i] = table[p[i]];
}

// Same encoding: a copy.
int copy_same(const void* source, uint32_t length, void* target, uint32_t* target_length)
{
    // The capacity is saved first because the same word then carries the needed length back, on
    // string_too_small as well as on success.
    uint32_t capacity = *target_length;
    *target_length = length;
    if (capacity == 0)
        return string_ok;
    if (capacity < length)
        return string_too_small;
    // memmove allows source and target to overlap; a zero length may come with a null source, so
    // it skips the call.
    if (length)
        memmove(target, source, length);
    return string_ok;
}

// Base64 pairs only with raw bytes. Two different Base64 forms, or Base64 and a text encoding, end
// as string_unsupported, so a caller has to go through string_binary in two steps.
int base64(const void* source, uint32_t length, uint32_t from, void* target, uint32_t* target_length, uint32_t to)
{
    if (from == string_binary && (to == string_base64 || to == string_base64_ebcdic))
        return rt_base64_encode(source, length, target, target_length, to == string_base64_ebcdic);
    if (to == string_binary && (from == string_base64 || from == string_base64_ebcdic)) {
        int ebcdic = from == string_base64_ebcdic;
        // Complete groups have four characters, so a count of 7 is refused here before the decoder
        // is called.
        if (rt_base64_significant(source, length, ebcdic) % 4 != 0)
            return string_too_small;
        return rt_base64_decode(source, length, target, target_length, ebcdic);
    }
    return string_unsupported;
}

bool is_base64_side(uint32_t e) { return e == string_base64 || e == string_base64_ebcdic || e == string_binary; }

int os_encoding(uint32_t base)
{
    switch (base) {
    case string_utf8: return os_encoding_utf8;
    case string_utf16_le: return os_encoding_utf16;
    case string_ansi: return os_encoding_ansi;
    // Only string_oem gets here: the worker has already reduced string_utf16_be and string_ebcdic
    // to their base forms and sent the Base64 side elsewhere.
    default: return os_encoding_oem;
    }
}

} // namespace

int string_convert_worker(const void* source, uint32_t source_length, uint32_t source_encoding, void* target,
                          uint32_t* target_length, uint32_t target_encoding, uint32_t)
{
    // string_binary is the highest code, so one comparison rejects unknown codes and also a
    // negative code from cobstringconvert, which arrives as a large unsigned value. A null source
    // is accepted only with length 0.
    if (!target_length || source_encoding > string_binary || target_encoding > string_binary ||
        (!source && source_length))
        return string_unsupported;
    if (source_encoding == target_encoding)
        return copy_same(source, source_length, target, target_length);
    if (is_base64_side(source_encoding) || is_base64_side(target_encoding))
        return base64(source, source_length, source_encoding, target, target_length, target_encoding);

    // The source in its base form: 2 becomes 1, 4 becomes 3.
    uint32_t from = source_encoding;
    const void* base_source = source;
    uint8_t* copy = nullptr;
    if (from == string_utf16_be || from == string_ebcdic) {
        // With no source bytes no copy is made; copy stays null, and the loops below run zero
        // times.
        if (source_length) {
            copy = static_cast<uint8_t*>(mem_alloc_core(source_length, nullptr, nullptr, 0, mem_key_string_convert));
            if (!copy)
                return string_no_memory;
            memcpy(copy, source, source_length);
        }
        if (from == string_utf16_be) {
            swap_pairs(copy, source_length);
            from = string_utf16_le;
        } else {
            translate(copy, source_length, rt_ebcdic_to_ascii_037());
            from = string_ansi;
        }
        base_source = copy;
    }
    // The target is first produced in its base form in the caller's own buffer; the swap or table
    // at the end then finishes it in place.
    uint32_t to = target_encoding == string_utf16_be ? string_utf16_le
                  : target_encoding == string_ebcdic ? string_ansi
                                                     : target_encoding;
    // Kept because *target_length is overwritten below. A capacity of 0 only asks for the length,
    // so there is no output to swap or translate afterwards.
    uint32_t capacity = *target_length;
    // Base forms that meet (EBCDIC and ANSI, the two UTF-16 orders) need
    // no conversion between them.
    int answer = from == to ? copy_same(base_source, source_length, target, target_length)
                            : os_codepage_convert(base_source, source_length, os_encoding(from), target,
                                                  target_length, os_encoding(to));
    if (copy)
        mem_free_core(copy, nullptr, 0);
    if (answer == os_convert_ok && capacity != 0) {
        if (target_encoding == string_utf16_be)
            swap_pairs(static_cast<uint8_t*>(target), *target_length);
        else if (target_encoding == string_ebcdic)
            translate(static_cast<uint8_t*>(target), *target_length, rt_ascii_to_ebcdic_037());
    }
    return answer;
}

namespace {

bool double_byte_oem_page()
{
    int page = plat_oem_code_page();
    return page == 932 || page == 936 || page == 949 || page == 950;
}


} // namespace

int cobstringconvert(const void* source, unsigned int source_length, int source_encoding, void* target,
                     unsigned int* target_length, int target_encoding, unsigned int flags)
{
    if (rt_trace_on(rt_trace_api, 1))
        rt_trace_event(rt_event_api_entered, 1, uint32_t(rt_api_cobstringconvert), uint32_t(source_encoding),
                       uint32_t(target_encoding));
    int answer = string_convert_worker(source, source_length, uint32_t(source_encoding), target, target_length,
                                       uint32_t(target_encoding), flags);
    if (rt_trace_on(rt_trace_api, 1))
        rt_trace_event(rt_event_api_left, 1, uint32_t(rt_api_cobstringconvert), uint32_t(answer),
                       target_length ? uint32_t(*target_length) : 0u);
    return answer;
}

int CBL_STRING_CONVERT(const void* source, const uint32_t* source_length, const uint32_t* source_encoding,
                       void* target, uint8_t* target_length, const uint32_t* target_encoding, const uint32_t* flags)
{
    if (!source_length || !source_encoding || !target_length || !target_encoding)
        return string_unsupported;
    // The target length is held as four big-endian bytes. It becomes a native word for the worker
    // and, on string_ok only, is written back highest byte first: 300 is stored as 00 00 01 2C.
    // After any other result the caller's bytes are unchanged.
    uint32_t length = be32(target_length);
    int answer = string_convert_worker(source, *source_length, *source_encoding, target, &length, *target_encoding,
                                       flags ? *flags : 0);
    if (answer == string_ok) {
        target_length[0] = uint8_t(length >> 24);
        target_length[1] = uint8_t(length >> 16);
        target_length[2] = uint8_t(length >> 8);
        target_length[3] = uint8_t(length);
    }
    return answer;
}

int cobconvertsbtodb(unsigned char character, unsigned short* double_byte)
{
    if (!double_byte_oem_page() || !double_byte)
        return -1;
    // The table in use: the kernel's form table, filled at start-up for the
    // double-byte locale, or its copy with the double-byte space.
    memcpy(double_byte, rt_dbcs_form_table_in_use->e[character], 2);
    return 0;
}

// The configuration engine converts its environment texts through this converter.
__attribute__((constructor(os_hook_priority))) static void offer_converter()
{
    cf_later.string_convert = string_convert_worker;
}
