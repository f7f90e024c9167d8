// The load and store bodies behind the binary to decimal conversions.
// Arithmetic is on unsigned values, so long items wrap without overflow.
#include "gencode/bin_dec_formats.h"

namespace {

// A negative count is treated as an empty item, so the pointer offsets and loops built on it never
// run the wrong way.
int count_of(int32_t n) { return n < 0 ? 0 : n; }

// The sign byte of an embedded or separate sign, and whether it is negative;
// for an embedded sign also the digit it carries.
struct sign_byte_read {
    bool negative;
    // Stays 0 for separate and unpacked signs, whose byte holds no digit.
    unsigned digit;
};

// The overpunch and offset tables first translate the byte to the embedded form, so one sign test
// and one digit mask serve all three embedded readings.
sign_byte_read read_sign_byte(uint8_t b, sign_read read)
{
    switch (read) {
    case sign_read::zone: return {embedded_sign_negative(b), b & 0x0Fu};
    case sign_read::separate: return {separate_sign_negative(b), 0};
    case sign_read::overpunch: {
        const uint8_t t = overpunch_decode[b];
        return {embedded_sign_negative(t), t & 0x0Fu};
    }
    case sign_read::offset: {
        const uint8_t t = offset_sign_decode[b];
        return {embedded_sign_negative(t), t & 0x0Fu};
    }
    case sign_read::unpacked: return {unpacked_sign_byte_negative(b), 0};
    }
    return {false, 0};
}

} // namespace

// Yields an unsigned magnitude and a separate sign flag. A zero with a minus sign comes back as 0
// with negative set; nothing here clears it.
decimal_read display_read(const uint8_t* end, int32_t count, display_load_kind kind, int max_digits)
{
    const int n = count_of(count);
    const uint8_t* digits_end = end;
    const uint8_t* sign = nullptr;
    switch (kind.place) {
    case sign_place::none: break;
    // An empty item has no digit byte to carry an embedded sign, so none is read and the value
    // counts as positive.
    case sign_place::trailing_embedded: sign = n > 0 ? end - 1 : nullptr; break;
    case sign_place::leading_embedded: sign = n > 0 ? end - n : nullptr; break;
    case sign_place::trailing_separate: sign = end - 1; digits_end = end - 1; break;
    case sign_place::leading_separate: sign = end - n - 1; break;
    }
    sign_byte_read s{false, 0};
    const bool embedded = kind.place == sign_place::trailing_embedded || kind.place == sign_place::leading_embedded;
    if (sign != nullptr)
        s = read_sign_byte(*sign, kind.read);

    // Only the lowest max_digits digits count, but the sign is located from the full width. With
    // 20 digits and a maximum of 18, a leading embedded sign still sets negative although its
    // digit is left out.
    const int read = n < max_digits ? n : max_digits;
    uint64_t v = 0;
    for (const uint8_t* p = digits_end - read; p < digits_end; ++p) {
        // The low nibble serves ASCII and EBCDIC digits alike, and a space in either set reads as
        // 0. The sign position uses the decoded digit, because an overpunched byte need not hold
        // its digit in the low nibble.
        const unsigned d = embedded && p == sign ? s.digit : (*p & 0x0Fu);
        v = v * 10 + d;
    }
    return {v, s.negative};
}

// Here count is in bytes, not digits, and bytes beyond the lowest max_bytes are ignored.
decimal_read packed_read(const uint8_t* end, int32_t count, packed_sign_read sign, int max_bytes)
{
    const int bytes = count_of(count);
    // Returns before end[-1] is read, since an empty item has no sign nibble.
    if (bytes == 0)
        return {0, false};
    const int read = bytes < max_bytes ? bytes : max_bytes;
    uint64_t v = 0;
    if (sign == packed_sign_read::no_nibble) {
        for (const uint8_t* p = end - read; p < end; ++p)
            v = v * 100 + packed_value(*p);
        return {v, false};
    }
    // The last byte is left out because it holds one digit and the sign. Bytes 12 34 5D build 12,
    // then 1234, then 12345, with D left as the sign nibble.
    for (const uint8_t* p = end - read; p < end - 1; ++p)
        v = v * 100 + packed_value(*p);
    const uint8_t last = end[-1];
    v = v * 10 + (last >> 4);
    const unsigned nibble = last & 0x0Fu;
    bool negative = false;
    switch (sign) {
    case packed_sign_read::signed_bd: negative = packed_sign_nibble_negative(nibble); break;
    case packed_sign_read::d_only: negative = nibble == packed_sign_negative; break;
    case packed_sign_read::ignored:
    case packed_sign_read::no_nibble: break;
    }
    return {v, negative};
}

namespace {

uint32_t status_of(bool nonzero, bool negative)
{
    if (!nonzero)
        return store_status_zero;
    return negative ? store_status_negative : store_status_positive;
}

uint8_t sign_character(display_store_kind kind, bool negative)
{
    switch (kind.write) {
    case sign_write::ascii_separate: return negative ? ascii_minus : ascii_plus;
    case sign_write::ebcdic_separate: return negative ? ebcdic_minus : ebcdic_plus;
    case sign_write::unpacked_b: return negative ? unpacked_sign_negative : unpacked_sign_positive_b;
    case sign_write::unpacked_c: return negative ? unpacked_sign_negative : unpacked_sign_positive_c;
    default: return 0;
    }
}

// Rewrites a finished digit byte so that it also carries the sign. Kinds without an embedded sign
// return it unchanged.
uint8_t signed_digit(uint8_t digit_byte, bool negative, uint32_t status, sign_write write)
{
    const uint8_t negative_bit = negative ? 0x40 : 0x00;
    switch (write) {
    // The low byte of the status is itself the sign pattern merged into the digit, so changing a
    // store_status constant also changes the stored data.
    case sign_write::ascii_embedded: return static_cast<uint8_t>(digit_byte | (status & 0xFF));
    case sign_write::ebcdic_embedded: return static_cast<uint8_t>(digit_byte & (negative ? 0xDF : 0xCF));
    // Bit 0x40 selects the entries for negative digits, so -3 reads entry 0x43 of either table.
    case sign_write::overpunch: return overpunch_encode[(digit_byte & 0x0F) | negative_bit];
    case sign_write::overpunch_negative: return overpunch_negative_only_encode[(digit_byte & 0x0F) | negative_bit];
    case sign_write::plus_0x10: return static_cast<uint8_t>(negative ? digit_byte + 0x10 : digit_byte);
    case sign_write::minus_0x10: return static_cast<uint8_t>(negative ? digit_byte - 0x10 : digit_byte);
    default: return digit_byte;
    }
}

} // namespace

// Fills n digits from the right and drops higher ones without notice: 1000 in three places is
// stored as 000 with the zero status.
uint32_t display_write(uint8_t* end, int32_t count, uint64_t magnitude, bool negative, display_store_kind kind)
{
    const int n = count_of(count);
    uint8_t* digits_end = end;
    uint8_t* sign = nullptr;
    switch (kind.place) {
    case sign_place::none: break;
    case sign_place::trailing_embedded: sign = n > 0 ? end - 1 : nullptr; break;
    case sign_place::leading_embedded: sign = n > 0 ? end - n : nullptr; break;
    case sign_place::trailing_separate: sign = end - 1; digits_end = end - 1; break;
    case sign_place::leading_separate: sign = end - n - 1; break;
    }
    bool nonzero = false;
    for (int i = 1; i <= n; ++i) {
        const unsigned d = static_cast<unsigned>(magnitude % 10);
        magnitude /= 10;
        nonzero |= d != 0;
        // The fill byte is the character set's zero, or 0 for unpacked digits, so adding the digit
        // completes the byte.
        digits_end[-i] = static_cast<uint8_t>(kind.fill + d);
    }
    // A minus needs a non-zero stored digit and a signed kind. Negative zero is therefore stored
    // as positive, and an unsigned item keeps the magnitude with a positive status.
    const bool shown_negative = nonzero && negative && store_kind_signed(kind);
    const uint32_t status = status_of(nonzero, shown_negative);
    if (sign == nullptr || !store_kind_signed(kind))
        return status;
    if (kind.place == sign_place::trailing_separate || kind.place == sign_place::leading_separate) {
        const uint8_t c = sign_character(kind, shown_negative);
        *sign = c;
        // For a character sign the result carries the status in the higher bits and the sign byte
        // in the low eight. Unpacked signs return the plain status.
        if (kind.write == sign_write::ascii_separate || kind.write == sign_write::ebcdic_separate)
            return status << 8 | c;
        return status;
    }
    *sign = signed_digit(*sign, shown_negative, status, kind.write);
    return status;
}

// In contrast to packed_read, count is the number of digits; the byte length is worked out from
// it.
uint32_t packed_write(uint8_t* end, int32_t count, uint64_t magnitude, bool negative, packed_sign_write sign)
{
    const int n = count_of(count);
    const bool has_nibble = sign != packed_sign_write::no_nibble;
    const int bytes = has_nibble ? packed_item_bytes(n) : packed_unsigned_item_bytes(n);
    // The digits are merged in with OR, so old contents must be cleared first. This also zeroes
    // the spare leading nibble.
    for (int i = 1; i <= bytes; ++i)
        end[-i] = 0;
    // Digit i (0 the lowest) is nibble i + 1 from the right with a sign
    // nibble, nibble i without; an even count leaves the first nibble zero.
    bool nonzero = false;
    for (int i = 0; i < n; ++i) {
        const unsigned d = static_cast<unsigned>(magnitude % 10);
        magnitude /= 10;
        nonzero |= d != 0;
        // For 123 with a sign nibble, k runs 1, 2, 3: the 3 goes to the high half of the last
        // byte, then 2 and 1 fill the byte before, giving 12 3s with s the sign.
        const int k = has_nibble ? i + 1 : i;
        end[-1 - k / 2] = static_cast<uint8_t>(end[-1 - k / 2] | (k % 2 ? d << 4 : d));
    }
    const bool shown_negative = nonzero && negative && store_kind_signed(sign);
    const uint32_t status = status_of(nonzero, shown_negative);
    if (!has_nibble)
        return status;
    uint8_t nibble = packed_sign_unsigned;
    // Kinds f and c write the same nibble whatever the sign, so a negative value loses its minus
    // there.
    switch (sign) {
    case packed_sign_write::f: nibble = packed_sign_unsigned; break;
    case packed_sign_write::c: nibble = packed_sign_positive; break;
    case packed_sign_write::cd: nibble = shown_negative ? packed_sign_negative : packed_sign_positive; break;
    case packed_sign_write::fd: nibble = shown_negative ? packed_sign_negative : packed_sign_unsigned; break;
    case packed_sign_write::bd: nibble = shown_negative ? packed_sign_negative : unpacked_sign_positive_b; break;
    case packed_sign_write::no_nibble: break;
    }
    // The digit loop started at nibble 1, so the low half is still clear. The sign constant must
    // have a zero high half, or it would alter the units digit.
    end[-1] = static_cast<uint8_t>(end[-1] | nibble);
    return status;
}
