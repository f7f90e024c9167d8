// A cell is read without a lock; the binder writes it under its lock, and
// two first calls bind the same address.
#include "loader/optional_forwarders.h"
#include "loader/module_bind.h"
#include "loader/support_modules.h"
#include "rts_error_numbers.h"
#include "tarnrun/tarnrun.h"

namespace {

struct forwarder {
    const char* symbol;       // the routine in the module
    const void* own;          // the forwarder itself, never bound to
};

const forwarder forwarders[ld_forward_count] = {
    {"CBL_XMLIO", reinterpret_cast<const void*>(&CBL_XMLIO)},
    {"CBL_XMLIO_INTERFACE", reinterpret_cast<const void*>(&CBL_XMLIO_INTERFACE)},
    {"CBL_XMLPARSE_INTERFACE", reinterpret_cast<const void*>(&CBL_XMLPARSE_INTERFACE)},
    {"CBL_XMLPARSE_EXCEPTION", reinterpret_cast<const void*>(&CBL_XMLPARSE_EXCEPTION)},
    {"CBL_XMLP_INIT", reinterpret_cast<const void*>(&CBL_XMLP_INIT)},
    {"CBL_XMLP_NEXTEVENT", reinterpret_cast<const void*>(&CBL_XMLP_NEXTEVENT)},
    {"CBL_XMLP_CLOSE", reinterpret_cast<const void*>(&CBL_XMLP_CLOSE)},
    {"KQCEIP_USAGE", reinterpret_cast<const void*>(&CBL_CEIP_USAGE)},
    {"KQCEIP_EXTERNAL_USAGE", reinterpret_cast<const void*>(&CBL_CEIP_EXTERNAL_USAGE)},
};

void* cells[ld_forward_count];

constexpr uint32_t xml_flags = 0x1F;     // program library, raise on a missing module or routine
constexpr uint32_t usage_flags = 0x09;   // program library; a missing one answers 173

int not_found() { return rts_error_program_not_found; }

} // namespace

void* ld_optional_forward_target(uint32_t index)
{
    if (index >= ld_forward_count)
        return reinterpret_cast<void*>(&not_found);
    if (void* bound = __atomic_load_n(&cells[index], __ATOMIC_ACQUIRE))
        return bound;
    if (index < ld_forward_xml_count) {
        const char* file = ld_support_module_file(ld_support_xml);
        for (uint32_t i = 0; i < ld_forward_xml_count; ++i)
            ld_support_bind(file, forwarders[i].symbol, forwarders[i].own, &cells[i], xml_flags,
                            rts_error_module_not_loaded);
        return __atomic_load_n(&cells[index], __ATOMIC_ACQUIRE);
    }
    void* bound = ld_support_bind(ld_support_module_file(ld_support_usage_report), forwarders[index].symbol,
                                  forwarders[index].own, &cells[index], usage_flags, rts_error_program_not_found);
    return bound ? bound : reinterpret_cast<void*>(&not_found);
}

void* const* ld_optional_forward_cells() { return cells; }
