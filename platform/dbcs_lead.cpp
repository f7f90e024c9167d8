#include "dbcs_lead.h"
#include <atomic>

namespace {

// The configured code page's map; null for none. Set at start-up or by a
// configuration change, read by any thread.
std::atomic<const plat_dbcs_lead_map*> current{nullptr};

} // namespace

int plat_dbcs_code_page()
{
    const plat_dbcs_lead_map* m = current.load(std::memory_order_acquire);
    return m ? m->code_page : 0;
}

bool plat_dbcs_set_code_page(int code_page)
{
    if (code_page == 0) {
        current.store(nullptr, std::memory_order_release);
        return true;
    }
    for (unsigned i = 0; i < plat_dbcs_lead_map_count; ++i) {
        if (plat_dbcs_lead_maps[i].code_page == code_page) {
            current.store(&plat_dbcs_lead_maps[i], std::memory_order_release);
            return true;
        }
    }
    return false;
}

bool plat_dbcs_is_lead_byte(uint8_t b)
{
    const plat_dbcs_lead_map* m = current.load(std::memory_order_acquire);
    return m != nullptr && ((m->bits[b / 32] >> (b % 32)) & 1) != 0;
}
