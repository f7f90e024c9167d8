// Base64. Lengths are worked out in 64 bits, so no input length can wrap
// the output size, and the output is written only once it is known to fit.
#include "kernel/base64.h"
#include "kernel/codeset_tables.h"

namespace {

constexpr char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/=";
constexpr uint8_t pad = 64, skipped = 254, foreign = 255;

// The 65 characters in the chosen code.
struct characters {
    uint8_t forward[65];
    uint8_t reverse[256];
};

characters make(bool ebcdic)
{
    characters c{};
    const uint8_t* a2e = rt_ascii_to_ebcdic_037();
    for (int i = 0; i < 256; ++i)
        c.reverse[i] = foreign;
    for (int i = 0; i < 65; ++i) {
        uint8_t ch = uint8_t(alphabet[i]);
        c.forward[i] = ebcdic ? a2e[ch] : ch;
        c.reverse[c.forward[i]] = uint8_t(i);
    }
    c.reverse[ebcdic ? a2e[uint8_t('\r')] : uint8_t('\r')] = skipped;
    c.reverse[ebcdic ? a2e[uint8_t('\n')] : uint8_t('\n')] = skipped;
    if (ebcdic)
        c.reverse[0x15] = skipped;
    return c;
}

const characters& table(int ebcdic)
{
    static const characters ascii = make(false), ebcdic_table = make(true);
    return ebcdic ? ebcdic_table : ascii;
}

// One walk of the input; writes only when `out` is given. Answers 0 or 5
// and the decoded length.
int decode_walk(const uint8_t* in, uint32_t length, const characters& c, uint8_t* out, uint64_t* produced)
{
    uint32_t group = 0, filled = 0, pads = 0;
    uint64_t n = 0;
    for (uint32_t i = 0; i < length; ++i) {
        uint8_t v = c.reverse[in[i]];
        if (v == skipped)
            continue;
        if (v == foreign)
            return rt_base64_invalid;
        if (pads && v != pad)
            return rt_base64_invalid;   // data after the padding
        if (v == pad) {
            if (filled < 2)
                return rt_base64_invalid;
            ++pads;
        }
        group = group << 6 | (v == pad ? 0 : v);
        if (++filled < 4)
            continue;
        uint32_t bytes = 3 - pads;
        if (out)
            for (uint32_t k = 0; k < bytes; ++k)
                out[n + k] = uint8_t(group >> (16 - 8 * k));
        n += bytes;
        group = filled = 0;
        if (pads)
            pads = 4;   // nothing but skipped characters may follow
    }
    if (filled != 0)
        return rt_base64_invalid;   // a group cut short
    *produced = n;
    return rt_base64_ok;
}

} // namespace

int rt_base64_encode(const void* input, uint32_t length, void* output, uint32_t* output_length, int ebcdic)
{
    uint64_t need = (uint64_t(length) + 2) / 3 * 4;
    uint32_t capacity = *output_length;
    if (need > 0xFFFFFFFFull) {
        *output_length = 0xFFFFFFFFu;
        return rt_base64_too_small;
    }
    *output_length = uint32_t(need);
    if (capacity == 0)
        return rt_base64_ok;
    if (capacity < need)
        return rt_base64_too_small;
    const characters& c = table(ebcdic);
    const auto* in = static_cast<const uint8_t*>(input);
    auto* out = static_cast<uint8_t*>(output);
    for (uint32_t i = 0; i < length; i += 3) {
        uint32_t left = length - i;
        uint32_t w = uint32_t(in[i]) << 16 | (left > 1 ? uint32_t(in[i + 1]) << 8 : 0) | (left > 2 ? in[i + 2] : 0);
        *out++ = c.forward[w >> 18 & 63];
        *out++ = c.forward[w >> 12 & 63];
        *out++ = left > 1 ? c.forward[w >> 6 & 63] : c.forward[pad];
        *out++ = left > 2 ? c.forward[w & 63] : c.forward[pad];
    }
    return rt_base64_ok;
}

int rt_base64_decode(const void* input, uint32_t length, void* output, uint32_t* output_length, int ebcdic)
{
    const characters& c = table(ebcdic);
    const auto* in = static_cast<const uint8_t*>(input);
    uint64_t need = 0;
    int answer = decode_walk(in, length, c, nullptr, &need);
    if (answer != rt_base64_ok)
        return answer;
    uint32_t capacity = *output_length;
    *output_length = uint32_t(need);
    if (capacity == 0)
        return rt_base64_ok;
    if (capacity < need)
        return rt_base64_too_small;
    return decode_walk(in, length, c, static_cast<uint8_t*>(output), &need);
}

uint32_t rt_base64_significant(const void* input, uint32_t length, int ebcdic)
{
    const characters& c = table(ebcdic);
    const auto* in = static_cast<const uint8_t*>(input);
    uint32_t n = 0;
    for (uint32_t i = 0; i < length; ++i)
        n += c.reverse[in[i]] != skipped;
    return n;
}
