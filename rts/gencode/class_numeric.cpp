// IS NUMERIC on ASCII display, unpacked and packed items (families 01xx to
// 03xx). Each routine takes the item's end address (or, where noted, its
// start) and its digit count, and answers 0 when the item belongs.
#include "gencode/class_scan.h"
#include "gencode/item_formats.h"
#include "gencode_routines.h"

namespace {

bool digit(uint8_t b) { return in_range(b, 0x30, 0x39); }
bool digit_or_space(uint8_t b) { return digit(b) || b == ascii_space; }
// Only the low nibble counts, so the zone is ignored: 0x39, 0x79 and 0x09 all pass as 9, while
// 0x3A fails.
bool digit_nibble(uint8_t b) { return (b & 0x0F) <= 9; }
bool embedded_sign(uint8_t b) { return embedded_sign_byte_valid(b); }
bool separate_sign(uint8_t b) { return b == ascii_plus || b == ascii_minus; }
bool unpacked_digit(uint8_t b) { return b <= 9; }
bool unpacked_sign(uint8_t b) { return in_range(b, 0x0B, 0x0D); }
// The last byte of a _tMc0118 item: a zone of 3 or at least 7.
bool zone_3_or_high(uint8_t b) { return in_range(b, 0x30, 0x3F) || b >= 0x70; }
// Overpunch: '0'-'9', 'A'-'R', '{', '}'.
bool overpunch_sign(uint8_t b) { return digit(b) || in_range(b, 'A', 'R') || b == '{' || b == '}'; }
bool overpunch_sign_or_space(uint8_t b) { return overpunch_sign(b) || b == ascii_space; }
// A sign byte is a plain digit or a digit with 0x10 added: 5 may arrive as 0x35 or 0x45. The next
// test is its mirror, with 0x10 taken off, so 5 may arrive as 0x35 or 0x25.
bool plus_0x10_sign(uint8_t b) { return digit(b) || in_range(b, 0x40, 0x49); }
bool minus_0x10_sign(uint8_t b) { return digit(b) || in_range(b, 0x20, 0x29); }

constexpr uint8_t sp = ascii_space;

// Each row gives the place of the sign, the test for the sign byte, the test for the digit bytes,
// and the space byte. The null sign test is allowed only with sign_at::none, the one case in which
// the scan never calls it.
constexpr display_class c0101{sign_at::none, nullptr, digit, 0};
constexpr display_class c0102{sign_at::leading_embedded, embedded_sign, digit, 0};
constexpr display_class c0103{sign_at::trailing_embedded, embedded_sign, digit, 0};
constexpr display_class c0104{sign_at::leading_separate, separate_sign, digit, 0};
constexpr display_class c0105{sign_at::trailing_separate, separate_sign, digit, 0};
// A nonzero last field lets an all-space item belong, and it also changes the failure answer to
// the bytes left once trailing spaces are removed. For "12" and two spaces with n = 4 the scan
// fails at byte 4, two spaces come off, and the answer is 2.
constexpr display_class c0107{sign_at::none, nullptr, digit, sp};
constexpr display_class c0108{sign_at::leading_embedded, embedded_sign, digit, sp};
constexpr display_class c0109{sign_at::trailing_embedded, embedded_sign, digit, sp};
constexpr display_class c0110{sign_at::leading_separate, separate_sign, digit, sp};
constexpr display_class c0111{sign_at::trailing_separate, separate_sign, digit, sp};
constexpr display_class c0113{sign_at::none, nullptr, digit_nibble, 0};
constexpr display_class c0114{sign_at::none, nullptr, unpacked_digit, 0};
constexpr display_class c0115{sign_at::trailing_separate, unpacked_sign, unpacked_digit, 0};
// Spaces pass here byte by byte, at any digit place, but the separate sign must still be '+' or
// '-'. With the space field 0, an item of spaces throughout therefore fails on its sign byte and
// answers 1.
constexpr display_class c0116{sign_at::leading_separate, separate_sign, digit_or_space, 0};
constexpr display_class c0117{sign_at::trailing_separate, separate_sign, digit_or_space, 0};

constexpr display_class c0202{sign_at::leading_embedded, overpunch_sign, digit, 0};
constexpr display_class c0203{sign_at::trailing_embedded, overpunch_sign, digit, 0};
constexpr display_class c0208{sign_at::leading_embedded, overpunch_sign, digit, sp};
constexpr display_class c0209{sign_at::trailing_embedded, overpunch_sign, digit, sp};
constexpr display_class c0214{sign_at::leading_embedded, plus_0x10_sign, digit, 0};
constexpr display_class c0215{sign_at::trailing_embedded, plus_0x10_sign, digit, 0};
constexpr display_class c0216{sign_at::leading_embedded, minus_0x10_sign, digit, 0};
constexpr display_class c0217{sign_at::trailing_embedded, minus_0x10_sign, digit, 0};
constexpr display_class c0218{sign_at::leading_embedded, overpunch_sign, digit_or_space, 0};
// Here the sign byte may be a space as well, so an item of spaces throughout belongs although the
// space field is 0. Under c0218 the same item fails on its first byte.
constexpr display_class c0219{sign_at::trailing_embedded, overpunch_sign_or_space, digit_or_space, 0};

// The register value is read as signed, so 0xFFFFFFFF becomes -1, which the class tests then take
// as 0 digits.
int32_t count(uint32_t ecx) { return static_cast<int32_t>(ecx); }
// For routines that receive the item's start. A negative count must leave the address at the
// start, because the class test will treat that count as 0 and expects the matching end.
const uint8_t* end_of(const uint8_t* start, uint32_t ecx) { return start + (count(ecx) > 0 ? count(ecx) : 0); }

// 0 or 1: the 02xx rows without a space form answer only whether the item belongs.
uint32_t yes_no(uint32_t answer) { return answer != 0 ? 1u : 0u; }

// ---- packed decimal ------------------------------------------------------

// Accepted sign nibbles as a bit set (bit k for nibble k); none_ for items
// without a sign nibble.
enum : uint16_t {
    nib_b = 1u << 0xB, nib_c = 1u << 0xC, nib_d = 1u << 0xD, nib_f = 1u << 0xF,
    // nib_any has a bit for every nibble value, so the sign nibble exists but may hold anything.
    // none_ instead changes the layout: the last low nibble is then a digit.
    nib_any = 0xFFFF, none_ = 0,
};

struct packed_class {
    uint16_t signs;
    bool filler_zero;   // the filler nibble must be 0, not merely a digit
};

// Every digit nibble 0-9, the sign nibble one of `signs`, and a filler
// nibble (the first, when the nibbles would otherwise be odd) 0 when asked.
uint32_t packed_class_test(const packed_class& c, const uint8_t* end, int32_t n)
{
    if (n < 0)
        n = 0;
    const bool has_sign = c.signs != none_;
    const int32_t bytes = has_sign ? packed_item_bytes(n) : packed_unsigned_item_bytes(n);
    // An item of no bytes belongs, and leaving here keeps end[-1] below from reading outside it.
    if (bytes == 0)
        return 0;
    const uint8_t* start = end - bytes;
    const uint8_t last = end[-1];
    if ((last >> 4) > 9)
        return 1;
    // The sign nibble picks its own bit out of the set. With nib_c | nib_d, which is 0x3000, a
    // last byte of 0x5D shifts by 13 and finds 1, so it passes; 0x5F shifts by 15, finds 0 and
    // fails.
    if (has_sign ? ((c.signs >> (last & 0x0F)) & 1) == 0 : (last & 0x0F) > 9)
        return 1;
    // The pointer steps down before it reads, so the last byte is not tested again as a digit
    // pair, which would reject its sign nibble. A one-byte item skips the loop.
    for (const uint8_t* p = end - 1; p > start;) {
        --p;
        if ((*p >> 4) > 9 || (*p & 0x0F) > 9)
            return 1;
    }
    // A sign takes one nibble, so an even digit count leaves a spare one in front: n = 4 is stored
    // as 01 23 4C. Without a sign the odd counts have it: n = 3 is 01 23. Its value was already
    // limited to 0-9 above; filler_zero narrows that to 0, so 91 23 4C fails p0301 but passes
    // p0309.
    const bool filler = has_sign ? n % 2 == 0 : n % 2 == 1;
    if (filler && c.filler_zero && (start[0] >> 4) != 0)
        return 1;
    return 0;
}

constexpr packed_class p0301{nib_c | nib_d, true};
constexpr packed_class p0302{nib_f, true};
constexpr packed_class p0303{none_, true};
constexpr packed_class p0304{nib_f | nib_c, true};
constexpr packed_class p0305{nib_c | nib_d | nib_f, true};
constexpr packed_class p0307{nib_any, true};
constexpr packed_class p0308{nib_b | nib_c | nib_d | nib_f, true};
constexpr packed_class p0309{nib_c | nib_d, false};
constexpr packed_class p0310{nib_f, false};
constexpr packed_class p0311{nib_c | nib_d | nib_f, false};
constexpr packed_class p0312{nib_any, false};
constexpr packed_class p0313{nib_f | nib_c, false};

} // namespace

uint32_t tmc_0101(uint8_t* esi, uint32_t ecx) { return display_class_test(c0101, esi, count(ecx)); }
uint32_t tmc_0102(uint8_t* esi, uint32_t ecx) { return display_class_test(c0102, esi, count(ecx)); }
uint32_t tmc_0103(uint8_t* esi, uint32_t ecx) { return display_class_test(c0103, esi, count(ecx)); }
uint32_t tmc_0104(uint8_t* esi, uint32_t ecx) { return display_class_test(c0104, esi, count(ecx)); }
uint32_t tmc_0105(uint8_t* esi, uint32_t ecx) { return display_class_test(c0105, esi, count(ecx)); }
// esi is the item's start here, so the end is worked out first and the row of tmc_0101 can be
// shared.
uint32_t tmc_0106(uint8_t* esi, uint32_t ecx) { return display_class_test(c0101, end_of(esi, ecx), count(ecx)); }
uint32_t tmc_0107(uint8_t* esi, uint32_t ecx) { return display_class_test(c0107, esi, count(ecx)); }
uint32_t tmc_0108(uint8_t* esi, uint32_t ecx) { return display_class_test(c0108, esi, count(ecx)); }
uint32_t tmc_0109(uint8_t* esi, uint32_t ecx) { return display_class_test(c0109, esi, count(ecx)); }
uint32_t tmc_0110(uint8_t* esi, uint32_t ecx) { return display_class_test(c0110, esi, count(ecx)); }
uint32_t tmc_0111(uint8_t* esi, uint32_t ecx) { return display_class_test(c0111, esi, count(ecx)); }
uint32_t tmc_0112(uint8_t* esi, uint32_t ecx) { return display_class_test(c0107, end_of(esi, ecx), count(ecx)); }
uint32_t check_tmc01_operand(uint8_t* esi, uint32_t ecx) { return display_class_test(c0113, esi, count(ecx)); }
uint32_t tmc_0114(uint8_t* esi, uint32_t ecx) { return display_class_test(c0114, esi, count(ecx)); }
uint32_t tmc_0115(uint8_t* esi, uint32_t ecx) { return display_class_test(c0115, esi, count(ecx)); }
uint32_t tmc_0116(uint8_t* esi, uint32_t ecx) { return display_class_test(c0116, esi, count(ecx)); }
uint32_t tmc_0117(uint8_t* esi, uint32_t ecx) { return display_class_test(c0117, esi, count(ecx)); }

// The last byte is the sign byte; then every one of the n bytes, the last
// included, needs a digit nibble.
uint32_t tmc_0118(uint8_t* esi, uint32_t ecx)
{
    // An empty item belongs, and it has no last byte for the zone test to read.
    if (count(ecx) <= 0)
        return 0;
    // esi is the end address, so this is the item's last byte. 0x41 is refused here with 1; 0x7A
    // gets past the zone test but fails the digit nibble test below, which answers n.
    if (!zone_3_or_high(esi[-1]))
        return 1;
    return display_class_test(c0113, esi, count(ecx));
}

uint32_t tmc_0202(uint8_t* esi, uint32_t ecx) { return yes_no(display_class_test(c0202, esi, count(ecx))); }
uint32_t tmc_0203(uint8_t* esi, uint32_t ecx) { return yes_no(display_class_test(c0203, esi, count(ecx))); }
// The space form's count goes to the caller unreduced, unlike in the neighbouring routines: "1"
// and two spaces with n = 3 answers 1, "12" and one space answers 2.
uint32_t tmc_0208(uint8_t* esi, uint32_t ecx) { return display_class_test(c0208, esi, count(ecx)); }
uint32_t tmc_0209(uint8_t* esi, uint32_t ecx) { return display_class_test(c0209, esi, count(ecx)); }
uint32_t tmc_0214(uint8_t* esi, uint32_t ecx) { return yes_no(display_class_test(c0214, esi, count(ecx))); }
uint32_t tmc_0215(uint8_t* esi, uint32_t ecx) { return yes_no(display_class_test(c0215, esi, count(ecx))); }
uint32_t tmc_0216(uint8_t* esi, uint32_t ecx) { return yes_no(display_class_test(c0216, esi, count(ecx))); }
uint32_t tmc_0217(uint8_t* esi, uint32_t ecx) { return yes_no(display_class_test(c0217, esi, count(ecx))); }
uint32_t tmc_0218(uint8_t* esi, uint32_t ecx) { return yes_no(display_class_test(c0218, esi, count(ecx))); }
uint32_t tmc_0219(uint8_t* esi, uint32_t ecx) { return yes_no(display_class_test(c0219, esi, count(ecx))); }
uint32_t tmc_0220(uint8_t* esi, uint32_t ecx)
{
    return yes_no(display_class_test(c0219, end_of(esi, ecx), count(ecx)));
}

// esi is the address after the last packed byte and ecx counts digits, not bytes; the byte length
// is derived from the row's layout.
uint32_t tmc_0301(uint8_t* esi, uint32_t ecx) { return packed_class_test(p0301, esi, count(ecx)); }
uint32_t tmc_0302(uint8_t* esi, uint32_t ecx) { return packed_class_test(p0302, esi, count(ecx)); }
uint32_t tmc_0303(uint8_t* esi, uint32_t ecx) { return packed_class_test(p0303, esi, count(ecx)); }
uint32_t tmc_0304(uint8_t* esi, uint32_t ecx) { return packed_class_test(p0304, esi, count(ecx)); }
uint32_t tmc_0305(uint8_t* esi, uint32_t ecx) { return packed_class_test(p0305, esi, count(ecx)); }
uint32_t tmc_0307(uint8_t* esi, uint32_t ecx) { return packed_class_test(p0307, esi, count(ecx)); }
uint32_t tmc_0308(uint8_t* esi, uint32_t ecx) { return packed_class_test(p0308, esi, count(ecx)); }
uint32_t tmc_0309(uint8_t* esi, uint32_t ecx) { return packed_class_test(p0309, esi, count(ecx)); }
uint32_t tmc_0310(uint8_t* esi, uint32_t ecx) { return packed_class_test(p0310, esi, count(ecx)); }
uint32_t tmc_0311(uint8_t* esi, uint32_t ecx) { return packed_class_test(p0311, esi, count(ecx)); }
uint32_t tmc_0312(uint8_t* esi, uint32_t ecx) { return packed_class_test(p0312, esi, count(ecx)); }
uint32_t tmc_0313(uint8_t* esi, uint32_t ecx) { return packed_class_test(p0313, esi, count(ecx)); }

// Exported names of these routines.
GENCODE_EXPORTS_tmc_0101
GENCODE_EXPORTS_tmc_0102
GENCODE_EXPORTS_tmc_0103
GENCODE_EXPORTS_tmc_0104
GENCODE_EXPORTS_tmc_0105
GENCODE_EXPORTS_tmc_0106
GENCODE_EXPORTS_tmc_0118
GENCODE_EXPORTS_tmc_0301
GENCODE_EXPORTS_tmc_0302
GENCODE_EXPORTS_tmc_0303
GENCODE_EXPORTS_tmc_0309
GENCODE_EXPORTS_tmc_0310
GENCODE_EXPORTS_tmc_0311
