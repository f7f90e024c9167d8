// IS NUMERIC and IS ALPHABETIC on EBCDIC display items (families 84xx and
// 85xx). Numeric items come as their end address (or start, where noted)
// and a count: bytes for unsigned and embedded-sign items, digits for
// separate-sign items. Alphabetic items come as start address and length.
#include "gencode/class_scan.h"
#include "gencode/item_formats.h"
#include "gencode_routines.h"

namespace {

bool digit(uint8_t b) { return in_range(b, 0xF0, 0xF9); }
bool digit_nibble(uint8_t b) { return (b & 0x0F) <= 9; }
bool zone_cd(uint8_t b) { return digit_nibble(b) && ((b >> 4) == 0xC || (b >> 4) == 0xD); }
bool zone_cf(uint8_t b) { return digit_nibble(b) && ((b >> 4) == 0xC || (b >> 4) == 0xF); }
bool zone_cdf(uint8_t b) { return zone_cd(b) || zone_cf(b); }
bool separate_sign(uint8_t b) { return b == ebcdic_plus || b == ebcdic_minus; }

bool lower(uint8_t b) { return in_range(b, 0x81, 0x89) || in_range(b, 0x91, 0x99) || in_range(b, 0xA2, 0xA9); }
bool upper(uint8_t b) { return in_range(b, 0xC1, 0xC9) || in_range(b, 0xD1, 0xD9) || in_range(b, 0xE2, 0xE9); }

constexpr uint8_t sp = ebcdic_space;

constexpr display_class c8401{sign_at::none, nullptr, digit, 0};
constexpr display_class c8402{sign_at::leading_embedded, zone_cd, digit, 0};
constexpr display_class c8403{sign_at::trailing_embedded, zone_cd, digit, 0};
constexpr display_class c8404{sign_at::leading_separate, separate_sign, digit, 0};
constexpr display_class c8405{sign_at::trailing_separate, separate_sign, digit, 0};
constexpr display_class c8407{sign_at::none, nullptr, digit, sp};
constexpr display_class c8408{sign_at::leading_embedded, zone_cd, digit, sp};
constexpr display_class c8409{sign_at::trailing_embedded, zone_cd, digit, sp};
constexpr display_class c8410{sign_at::leading_separate, separate_sign, digit, sp};
constexpr display_class c8411{sign_at::trailing_separate, separate_sign, digit, sp};
constexpr display_class c8413{sign_at::trailing_embedded, zone_cf, digit, 0};
constexpr display_class c8414{sign_at::leading_embedded, zone_cdf, digit, 0};
constexpr display_class c8415{sign_at::trailing_embedded, zone_cdf, digit, 0};
constexpr display_class c8416{sign_at::leading_embedded, zone_cdf, digit_nibble, 0};
constexpr display_class c8417{sign_at::trailing_embedded, zone_cdf, digit_nibble, 0};

int32_t count(uint32_t ecx) { return static_cast<int32_t>(ecx); }
const uint8_t* end_of(const uint8_t* start, uint32_t ecx) { return start + (count(ecx) > 0 ? count(ecx) : 0); }

} // namespace

uint32_t tmc_8401(uint8_t* esi, uint32_t ecx) { return display_class_test(c8401, esi, count(ecx)); }
uint32_t tmc_8402(uint8_t* esi, uint32_t ecx) { return display_class_test(c8402, esi, count(ecx)); }
uint32_t tmc_8403(uint8_t* esi, uint32_t ecx) { return display_class_test(c8403, esi, count(ecx)); }
uint32_t tmc_8404(uint8_t* esi, uint32_t ecx) { return display_class_test(c8404, esi, count(ecx)); }
uint32_t tmc_8405(uint8_t* esi, uint32_t ecx) { return display_class_test(c8405, esi, count(ecx)); }
uint32_t tmc_8406(uint8_t* esi, uint32_t ecx) { return display_class_test(c8401, end_of(esi, ecx), count(ecx)); }
uint32_t tmc_8407(uint8_t* esi, uint32_t ecx) { return display_class_test(c8407, esi, count(ecx)); }
uint32_t tmc_8408(uint8_t* esi, uint32_t ecx) { return display_class_test(c8408, esi, count(ecx)); }
uint32_t tmc_8409(uint8_t* esi, uint32_t ecx) { return display_class_test(c8409, esi, count(ecx)); }
uint32_t tmc_8410(uint8_t* esi, uint32_t ecx) { return display_class_test(c8410, esi, count(ecx)); }
uint32_t tmc_8411(uint8_t* esi, uint32_t ecx) { return display_class_test(c8411, esi, count(ecx)); }
uint32_t tmc_8412(uint8_t* esi, uint32_t ecx) { return display_class_test(c8407, end_of(esi, ecx), count(ecx)); }
uint32_t tmc_8413(uint8_t* esi, uint32_t ecx) { return display_class_test(c8413, esi, count(ecx)); }
uint32_t tmc_8414(uint8_t* esi, uint32_t ecx) { return display_class_test(c8414, esi, count(ecx)); }
uint32_t tmc_8415(uint8_t* esi, uint32_t ecx) { return display_class_test(c8415, esi, count(ecx)); }
uint32_t tmc_8416(uint8_t* esi, uint32_t ecx) { return display_class_test(c8416, esi, count(ecx)); }
uint32_t tmc_8417(uint8_t* esi, uint32_t ecx) { return display_class_test(c8417, esi, count(ecx)); }

uint32_t tmc_8501(uint8_t* esi, uint32_t ecx)
{
    return forward_class_scan(esi, count(ecx), [](uint8_t b) { return b == sp || lower(b) || upper(b); });
}

uint32_t tmc_8502(uint8_t* esi, uint32_t ecx)
{
    return forward_class_scan(esi, count(ecx), [](uint8_t b) { return b == sp || lower(b); });
}

uint32_t tmc_8503(uint8_t* esi, uint32_t ecx)
{
    return forward_class_scan(esi, count(ecx), [](uint8_t b) { return b == sp || upper(b); });
}

// Exported names of these routines.
GENCODE_EXPORTS_tmc_8401
GENCODE_EXPORTS_tmc_8402
GENCODE_EXPORTS_tmc_8403
GENCODE_EXPORTS_tmc_8404
GENCODE_EXPORTS_tmc_8405
GENCODE_EXPORTS_tmc_8406
GENCODE_EXPORTS_tmc_8414
GENCODE_EXPORTS_tmc_8415
GENCODE_EXPORTS_tmc_8501
GENCODE_EXPORTS_tmc_8502
GENCODE_EXPORTS_tmc_8503
