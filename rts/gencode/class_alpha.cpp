// IS ALPHABETIC, IS ALPHABETIC-LOWER and IS ALPHABETIC-UPPER on ASCII items
// (family 04xx) and in the platform locale (76xx), and the double-byte class
// tests (05xx). Items come as start address and length; the alphabetic
// answers are the bytes not yet examined, the double-byte ones 0 or 1.
#include "exec/dbcs_scans.h"
#include "gencode/class_scan.h"
#include "gencode/item_formats.h"
#include "gencode_routines.h"
#include "platform/locale_ctype.h"

namespace {

int32_t count(uint32_t ecx) { return static_cast<int32_t>(ecx); }
bool lower(uint8_t b) { return in_range(b, 'a', 'z'); }
bool upper(uint8_t b) { return in_range(b, 'A', 'Z'); }

// The whole item passes when the scan accepted every byte.
uint32_t whole(int32_t accepted, int32_t length) { return accepted == (length > 0 ? length : 0) ? 0u : 1u; }

} // namespace

uint32_t tmc_0401(uint8_t* esi, uint32_t ecx)
{
    return forward_class_scan(esi, count(ecx), [](uint8_t b) { return b == ascii_space || lower(b) || upper(b); });
}

uint32_t tmc_0402(uint8_t* esi, uint32_t ecx)
{
    return forward_class_scan(esi, count(ecx), [](uint8_t b) { return b == ascii_space || lower(b); });
}

uint32_t tmc_0403(uint8_t* esi, uint32_t ecx)
{
    return forward_class_scan(esi, count(ecx), [](uint8_t b) { return b == ascii_space || upper(b); });
}

uint32_t tmc_7601(uint8_t* esi, uint32_t ecx, char*)
{
    return forward_class_scan(esi, count(ecx), [](uint8_t b) { return b == ascii_space || plat_locale_is_alpha(b); });
}

uint32_t tmc_7602(uint8_t* esi, uint32_t ecx, char*)
{
    return forward_class_scan(esi, count(ecx), [](uint8_t b) { return b == ascii_space || plat_locale_is_lower(b); });
}

uint32_t tmc_7603(uint8_t* esi, uint32_t ecx, char*)
{
    return forward_class_scan(esi, count(ecx), [](uint8_t b) { return b == ascii_space || plat_locale_is_upper(b); });
}

uint32_t tmc_0501(uint8_t* esi, uint32_t ecx, char*)
{
    const int32_t n = count(ecx) > 0 ? count(ecx) : 0;
    return whole(dbcs_class_length(esi, n), n);
}

uint32_t tmc_0502(uint8_t* esi, uint32_t ecx, char* ebp)
{
    const int32_t n = count(ecx) > 0 ? count(ecx) : 0;
    if (program_is_ebcdic(program_record_of(ebp)))
        return whole(ebcdic_dbcs_scan_narrow(esi, n), n);
    if (dbcs_settings_record.code_page_kind == dbcs_kind_double)
        return whole(dbcs_scan_kind2(esi, n, ebp), n);
    return whole(dbcs_scan_mbcs(esi, n, ebp), n);
}

uint32_t tmc_0503(uint8_t* esi, uint32_t ecx, char* ebp)
{
    const int32_t n = count(ecx) > 0 ? count(ecx) : 0;
    if (program_is_ebcdic(program_record_of(ebp)))
        return whole(ebcdic_dbcs_scan(esi, n), n);
    return whole(dbcs_mixed_scan(esi, n), n);
}

// Exported names of these routines.
GENCODE_EXPORTS_tmc_0401
GENCODE_EXPORTS_tmc_0402
GENCODE_EXPORTS_tmc_0403
GENCODE_EXPORTS_tmc_7601
GENCODE_EXPORTS_tmc_7602
GENCODE_EXPORTS_tmc_7603
GENCODE_EXPORTS_tmc_0501
GENCODE_EXPORTS_tmc_0502
GENCODE_EXPORTS_tmc_0503
