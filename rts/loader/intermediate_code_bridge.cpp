// A cell is read without a lock; the binder writes it under its own lock,
// and two first calls bind the same address. The binder clears every cell
// at its tidy step.
#include "loader/intermediate_code_bridge.h"
#include <string.h>
#include "loader/load_table_internal.h"
#include "loader/module_bind.h"
#include "loader/support_modules.h"
#include "os/module_loading.h"
#include "rts_error_numbers.h"

namespace {

// Bound as the module's routines are: program library, shared, ownership
// settled later; the raising variant also raises 164 for a missing module
// or routine.
constexpr uint32_t quiet_flags = ld_bind_program_library | ld_bind_run_unit_pending | ld_bind_shared;
constexpr uint32_t raising_flags = quiet_flags | ld_bind_raise_symbol | ld_bind_raise_module;
constexpr uint32_t query_flags = ld_bind_program_library | ld_bind_run_unit_pending;

struct forwarder {
    const char* symbol;
    const void* own;      // the forwarder itself, never bound to
    uint32_t flags;
};

const forwarder forwarders[ld_int_forward_count] = {
    {"_kQiD7B5", reinterpret_cast<const void*>(&_kQiD7B5), raising_flags},
    {"kQ_xe_onecycle", reinterpret_cast<const void*>(&kQ_xe_onecycle), raising_flags},
    {"cob_db_runquery", reinterpret_cast<const void*>(&cob_db_runquery), query_flags},
};

void* cells[ld_int_forward_count];
void* load_cell;
void* resolve_cell;

const char* module_file() { return ld_support_module_file(ld_support_intermediate_code); }

int not_found() { return rts_error_program_not_found; }

} // namespace

void* ld_int_forward_target(uint32_t index)
{
    if (index >= ld_int_forward_count)
        return reinterpret_cast<void*>(&not_found);
    if (void* bound = __atomic_load_n(&cells[index], __ATOMIC_ACQUIRE))
        return bound;
    const forwarder& f = forwarders[index];
    void* bound = ld_support_bind(module_file(), f.symbol, f.own, &cells[index], f.flags,
                                  rts_error_module_not_loaded);
    return bound ? bound : reinterpret_cast<void*>(&not_found);
}

ld_entry* ld_int_loader(rt_thread_area* area, ld_search* search)
{
    ld_result* r = search->result;
    void* routine = __atomic_load_n(&load_cell, __ATOMIC_ACQUIRE);
    if (!routine)
        routine = ld_support_bind(module_file(), "kQt_ld_int_load", nullptr, &load_cell, quiet_flags,
                                  rts_error_module_not_loaded);
    if (!routine) {
        r->status = ld_status_error;
        r->error = rts_error_module_not_loaded;
        const char* qualified = os_module_qualify(module_file());
        const char* named = qualified ? qualified : module_file();
        ld_result_name(r, named, uint32_t(strlen(named)));
        r->second_name[0] = 0;
        return nullptr;
    }
    if (!area)
        return reinterpret_cast<ld_filetype_loader>(routine)(area, search);
    area->loader_late_bound = routine;
    r->status = ld_status_late_bound;
    r->error = 0;
    return nullptr;
}

void* ld_int_reference_resolve(void* program, void* entry, void* argument)
{
    typedef void* (*resolver)(void*, void*, void*, uint32_t, uint32_t, uint32_t, uint32_t);
    void* routine = __atomic_load_n(&resolve_cell, __ATOMIC_ACQUIRE);
    if (!routine)
        routine = ld_support_bind(module_file(), "kQt_xe_int_drt_resolve", nullptr, &resolve_cell, raising_flags,
                                  rts_error_module_not_loaded);
    return reinterpret_cast<resolver>(routine)(program, entry, argument, 0, 4, 0, 0);
}
