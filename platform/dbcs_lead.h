// The one answer to "does this byte lead a double-byte character": from the
// configured double-byte code page (932, 936, 949 or 950), none by default.
// The C library's locale is not consulted.
#pragma once
#include <stdint.h>

// The code page now configured, or 0 for none.
int plat_dbcs_code_page();
// Configures a double-byte code page, or none with 0. A code page without a
// lead-byte table is refused (false) and the setting stays as it was.
bool plat_dbcs_set_code_page(int code_page);
// True when b starts a two-byte character of the configured code page;
// always false when none is configured.
bool plat_dbcs_is_lead_byte(uint8_t b);

// The generated tables (tools/gen_dbcs_lead.py).
struct plat_dbcs_lead_map {
    int code_page;
    uint32_t bits[8];   // bit b % 32 of word b / 32 set for a lead byte b
};
extern const plat_dbcs_lead_map plat_dbcs_lead_maps[];
extern const unsigned plat_dbcs_lead_map_count;
