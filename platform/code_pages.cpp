// Every conversion goes through code points: the source is decoded into a
// temporary array of them and the target is encoded from it, so the size
// pass and the conversion are one walk and a too-small target is never
// written.
#include "platform/code_pages.h"
#include <atomic>
#include <errno.h>
#include <iconv.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

namespace {

std::atomic<int> ansi_page{1252};
std::atomic<int> oem_page{437};

constexpr uint32_t replacement = 0xFFFD;
constexpr uint32_t unmappable = '?';

// The growing output of one walk; `failed` once memory ran out.
struct bytes_out {
    uint8_t* data = nullptr;
    uint32_t used = 0, size = 0;
    bool failed = false;
    ~bytes_out() { free(data); }
    uint8_t* room(uint32_t n)
    {
        if (failed)
            return nullptr;
        if (uint64_t(used) + n > size) {
            uint64_t want = (uint64_t(size) + n) * 2 + 16;
            void* p = want < 0xFFFFFFFFu ? realloc(data, size_t(want)) : nullptr;
            if (!p) {
                failed = true;
                return nullptr;
            }
            data = static_cast<uint8_t*>(p);
            size = uint32_t(want);
        }
        uint8_t* at = data + used;
        used += n;
        return at;
    }
    void put(uint8_t b)
    {
        if (uint8_t* p = room(1))
            *p = b;
    }
};

struct points {
    uint32_t* data = nullptr;
    uint32_t count = 0;
    ~points() { free(data); }
};

bool iconv_name(int code_page, char (&name)[16])
{
    return code_page > 0 && snprintf(name, sizeof name, "CP%d", code_page) < int(sizeof name);
}

bool code_page_usable(int code_page)
{
    char name[16];
    if (!iconv_name(code_page, name))
        return false;
    iconv_t cd = iconv_open(name, "UTF-32LE");
    if (cd == iconv_t(-1))
        return false;
    iconv_close(cd);
    return true;
}

int page_of(int encoding) { return encoding == os_encoding_ansi ? ansi_page.load() : oem_page.load(); }

// UTF-8, with a malformed sequence (a stray continuation, a short or
// overlong form, a surrogate, a value past U+10FFFF) read as U+FFFD and
// passed over as far as it went before it failed.
void decode_utf8(const uint8_t* s, uint32_t n, points& out)
{
    uint32_t i = 0;
    while (i < n) {
        uint8_t b = s[i];
        if (b < 0x80) {
            out.data[out.count++] = b;
            ++i;
            continue;
        }
        uint32_t need, cp, low = 0x80, high = 0xBF;
        if (b >= 0xC2 && b <= 0xDF) {
            need = 1, cp = b & 0x1F;
        } else if (b >= 0xE0 && b <= 0xEF) {
            need = 2, cp = b & 0x0F;
            if (b == 0xE0)
                low = 0xA0;
            if (b == 0xED)
                high = 0x9F;
        } else if (b >= 0xF0 && b <= 0xF4) {
            need = 3, cp = b & 0x07;
            if (b == 0xF0)
                low = 0x90;
            if (b == 0xF4)
                high = 0x8F;
        } else {
            out.data[out.count++] = replacement;
            ++i;
            continue;
        }
        uint32_t j = 1;
        for (; j <= need && i + j < n; ++j) {
            uint8_t c = s[i + j];
            if (c < (j == 1 ? low : 0x80) || c > (j == 1 ? high : 0xBF))
                break;
            cp = cp << 6 | (c & 0x3F);
        }
        if (j <= need) {
            out.data[out.count++] = replacement;
            i += j;
            continue;
        }
        out.data[out.count++] = cp;
        i += need + 1;
    }
}

// UTF-16LE, with a lone surrogate and an odd last byte read as U+FFFD.
void decode_utf16(const uint8_t* s, uint32_t n, points& out)
{
    uint32_t i = 0;
    while (i + 1 < n) {
        uint32_t u = s[i] | uint32_t(s[i + 1]) << 8;
        i += 2;
        if (u >= 0xD800 && u <= 0xDBFF && i + 1 < n) {
            uint32_t v = s[i] | uint32_t(s[i + 1]) << 8;
            if (v >= 0xDC00 && v <= 0xDFFF) {
                out.data[out.count++] = 0x10000 + ((u - 0xD800) << 10) + (v - 0xDC00);
                i += 2;
                continue;
            }
        }
        out.data[out.count++] = (u >= 0xD800 && u <= 0xDFFF) ? replacement : u;
    }
    if (i < n)
        out.data[out.count++] = replacement;
}

// A code page through iconv: a byte it cannot read is '?'.
int decode_page(int code_page, const uint8_t* s, uint32_t n, points& out)
{
    char name[16];
    if (!iconv_name(code_page, name))
        return os_convert_unsupported;
    iconv_t cd = iconv_open("UTF-32LE", name);
    if (cd == iconv_t(-1))
        return os_convert_unsupported;
    char* in = const_cast<char*>(reinterpret_cast<const char*>(s));
    size_t in_left = n;
    while (in_left > 0) {
        char* o = reinterpret_cast<char*>(out.data + out.count);
        size_t o_left = size_t(in_left) * 4;
        size_t r = iconv(cd, &in, &in_left, &o, &o_left);
        out.count = uint32_t(reinterpret_cast<uint32_t*>(o) - out.data);
        if (r != size_t(-1))
            break;
        if (errno != EILSEQ && errno != EINVAL)
            break;
        out.data[out.count++] = unmappable;
        ++in;
        --in_left;
        iconv(cd, nullptr, nullptr, nullptr, nullptr);
    }
    iconv_close(cd);
    return os_convert_ok;
}

void encode_utf8(const points& p, bytes_out& out)
{
    for (uint32_t i = 0; i < p.count; ++i) {
        uint32_t c = p.data[i];
        if (c < 0x80) {
            out.put(uint8_t(c));
        } else if (c < 0x800) {
            out.put(uint8_t(0xC0 | c >> 6));
            out.put(uint8_t(0x80 | (c & 0x3F)));
        } else if (c < 0x10000) {
            out.put(uint8_t(0xE0 | c >> 12));
            out.put(uint8_t(0x80 | (c >> 6 & 0x3F)));
            out.put(uint8_t(0x80 | (c & 0x3F)));
        } else {
            out.put(uint8_t(0xF0 | c >> 18));
            out.put(uint8_t(0x80 | (c >> 12 & 0x3F)));
            out.put(uint8_t(0x80 | (c >> 6 & 0x3F)));
            out.put(uint8_t(0x80 | (c & 0x3F)));
        }
    }
}

void put_unit(bytes_out& out, uint32_t u)
{
    out.put(uint8_t(u));
    out.put(uint8_t(u >> 8));
}

void encode_utf16(const points& p, bytes_out& out)
{
    for (uint32_t i = 0; i < p.count; ++i) {
        uint32_t c = p.data[i];
        if (c < 0x10000) {
            put_unit(out, c);
        } else {
            c -= 0x10000;
            put_unit(out, 0xD800 + (c >> 10));
            put_unit(out, 0xDC00 + (c & 0x3FF));
        }
    }
}

// A character the code page has no form for is '?'.
int encode_page(int code_page, const points& p, bytes_out& out)
{
    char name[16];
    if (!iconv_name(code_page, name))
        return os_convert_unsupported;
    iconv_t cd = iconv_open(name, "UTF-32LE");
    if (cd == iconv_t(-1))
        return os_convert_unsupported;
    char* in = reinterpret_cast<char*>(p.data);
    size_t in_left = size_t(p.count) * 4;
    while (in_left > 0 && !out.failed) {
        size_t chunk = in_left / 4 * 4 + 16;
        uint8_t* o0 = out.room(uint32_t(chunk));
        if (!o0)
            break;
        char* o = reinterpret_cast<char*>(o0);
        size_t o_left = chunk;
        size_t r = iconv(cd, &in, &in_left, &o, &o_left);
        out.used -= uint32_t(o_left);
        if (r != size_t(-1))
            break;
        if (errno == E2BIG)
            continue;
        out.put(uint8_t(unmappable));
        in += 4;
        in_left -= in_left >= 4 ? 4 : in_left;
        iconv(cd, nullptr, nullptr, nullptr, nullptr);
    }
    iconv_close(cd);
    return os_convert_ok;
}

bool listed(int encoding)
{
    return encoding == os_encoding_utf8 || encoding == os_encoding_utf16 || encoding == os_encoding_ansi ||
           encoding == os_encoding_oem;
}

} // namespace

int plat_ansi_code_page() { return ansi_page.load(); }
int plat_oem_code_page() { return oem_page.load(); }

bool plat_ansi_set_code_page(int code_page)
{
    if (!code_page_usable(code_page))
        return false;
    ansi_page.store(code_page);
    return true;
}

bool plat_oem_set_code_page(int code_page)
{
    if (!code_page_usable(code_page))
        return false;
    oem_page.store(code_page);
    return true;
}

int os_codepage_convert(const void* source, uint32_t length, int source_encoding, void* target,
                        uint32_t* target_length, int target_encoding)
{
    if (!listed(source_encoding) || !listed(target_encoding) || !target_length)
        return os_convert_unsupported;
    const auto* s = static_cast<const uint8_t*>(source);
    points p;
    if (length > 0) {
        p.data = static_cast<uint32_t*>(malloc(size_t(length) * 4));
        if (!p.data)
            return os_convert_no_memory;
    }
    int answer = os_convert_ok;
    if (source_encoding == os_encoding_utf8)
        decode_utf8(s, length, p);
    else if (source_encoding == os_encoding_utf16)
        decode_utf16(s, length, p);
    else
        answer = decode_page(page_of(source_encoding), s, length, p);
    if (answer != os_convert_ok)
        return answer;
    bytes_out out;
    if (target_encoding == os_encoding_utf8)
        encode_utf8(p, out);
    else if (target_encoding == os_encoding_utf16)
        encode_utf16(p, out);
    else
        answer = encode_page(page_of(target_encoding), p, out);
    if (answer != os_convert_ok)
        return answer;
    if (out.failed)
        return os_convert_no_memory;
    uint32_t capacity = *target_length;
    *target_length = out.used;
    if (capacity == 0)
        return os_convert_ok;
    if (capacity < out.used)
        return os_convert_too_small;
    if (out.used)
        memcpy(target, out.data, out.used);
    return os_convert_ok;
}

uint32_t plat_code_page_encode_char(int code_page, uint32_t code_point, uint8_t* out, uint32_t capacity)
{
    points p;
    p.data = static_cast<uint32_t*>(malloc(sizeof code_point));
    if (!p.data)
        return 0;
    p.data[0] = code_point;
    p.count = 1;
    bytes_out form;
    if (encode_page(code_page, p, form) != os_convert_ok || form.failed || form.used == 0 ||
        form.used > capacity || (form.used == 1 && form.data[0] == unmappable && code_point != unmappable))
        return 0;
    memcpy(out, form.data, form.used);
    return form.used;
}
