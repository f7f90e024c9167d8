/*
 * Maps the configured double-byte code page to its row number and encodes U+3000 in that page.
 */
#include "os/dbcs_sample.h"
#include "platform/code_pages.h"
#include "platform/dbcs_lead.h"

namespace {

constexpr uint32_t ideographic_space = 0x3000;

int row_of(int code_page)
{
    switch (code_page) {
    case 932: return 1;
    case 950: return 3;
    case 936: return 5;
    case 949: return 6;
    default: return 0;
    }
}

} // namespace

int os_dbcs_sample_class(uint8_t out[2])
{
    int page = plat_dbcs_code_page();
    int row = row_of(page);
    if (row == 0)
        return 0;
    // Encoded locally first, so a result of another length than two leaves out untouched.
    uint8_t space[4];
    if (plat_code_page_encode_char(page, ideographic_space, space, sizeof space) != 2)
        return -1;
    out[0] = space[0];
    out[1] = space[1];
    return row;
}
