// The component resolver. A slot is read without a lock; it is written
// once, under the resolver's lock, after its cache record is complete, and
// it is only ever read and written through memcpy because it is unaligned.
#include "loader/dynamic_components.h"
#include <string.h>
#include "loader/dynamic_cells.h"
#include "kernel/run_time_errors.h"
#include "loader/load_result.h"
#include "memory/memory.h"
#include "os/library_attach.h"
#include "platform/fork_hooks.h"
#include "platform/lock.h"
#include "platform/module.h"

void* (*ldyn_thunk_resolver)(const uint8_t* thunk_copy);

namespace {

constinit plat_lock resolver_lock = PLAT_LOCK_INIT;
__attribute__((constructor)) void renew_after_fork() { plat_fork_renew(&resolver_lock); }

ldyn_cache_record* cached(const uint8_t* slot)
{
    ldyn_cache_record* c;
    memcpy(&c, slot, sizeof c);
    __atomic_thread_fence(__ATOMIC_ACQUIRE);
    return c;
}

// "<library directory><name>.so", the name as given, then lower, then
// upper case; the first that opens.
void* open_component(const char* name)
{
    const char* dir = os_module_directory_ptr;
    if (!dir || !dir[0])
        return nullptr;
    char path[sizeof os_module_directory + 16];
    size_t dl = strlen(dir);
    if (dl + 4 + 4 >= sizeof path)
        return nullptr;
    for (int variant = 0; variant < 3; ++variant) {
        memcpy(path, dir, dl);
        for (int i = 0; i < 4; ++i) {
            char c = name[i];
            if (variant == 1 && c >= 'A' && c <= 'Z')
                c = char(c - 'A' + 'a');
            if (variant == 2 && c >= 'a' && c <= 'z')
                c = char(c - 'a' + 'A');
            path[dl + i] = c;
        }
        memcpy(path + dl + 4, ".so", 4);
        if (void* m = plat_module_open(path))
            return m;
    }
    return nullptr;
}

// The run-time's own components; any other name is a program or entry.
bool is_component(const ldyn_name_record* record)
{
    auto name = reinterpret_cast<const char*>(record);
    return strncmp(name, "kQFH", 5) == 0 || strncmp(name, "VEZE", 5) == 0;
}

} // namespace

void* ldyn_resolve(const ldyn_name_record* record, uint8_t* slot)
{
    // Any other name is resolved as CALL resolves it and kept in the
    // caller's cell while the two programs' memory lasts.
    if (!is_component(record))
        return ld_dyn_cell_bind(reinterpret_cast<const char*>(record), reinterpret_cast<ld_cell_record**>(slot));
    if (ldyn_cache_record* c = cached(slot))
        return c->entry;
    plat_lock_enter(&resolver_lock);
    ldyn_cache_record* c = cached(slot);
    if (c) {
        plat_lock_leave(&resolver_lock);
        return c->entry;
    }
    char name[5];
    memcpy(name, record->name, 4);
    name[4] = '\0';
    void* module = open_component(name);
    void* entry = module ? plat_module_symbol(module, name) : nullptr;
    if (!entry) {
        if (module)
            plat_module_close(module);
        plat_lock_leave(&resolver_lock);
        return nullptr;
    }
    // The record and the module's name in one block.
    c = static_cast<ldyn_cache_record*>(
        mem_alloc_core(sizeof(ldyn_cache_record) + sizeof name, nullptr, nullptr, 1, mem_key_ldyn_cache));
    if (!c) {
        plat_lock_leave(&resolver_lock);
        kQt_execerr(rts_error_memory_short);
    }
    char* kept = reinterpret_cast<char*>(c + 1);
    memcpy(kept, name, sizeof name);
    c->slot = slot;
    c->entry = entry;
    c->link = module;
    c->module_name = kept;
    __atomic_thread_fence(__ATOMIC_RELEASE);
    memcpy(slot, &c, sizeof c);
    plat_lock_leave(&resolver_lock);
    return entry;
}

__attribute__((force_align_arg_pointer)) void* ldyn_entry_for(const ldyn_name_record* record, uint8_t* slot)
{
    void* entry = ldyn_resolve(record, slot);
    if (!entry) {
        char name[ld_name_limit + 1];
        auto text = reinterpret_cast<const char*>(record);   // a component's four, or a whole name
        size_t n = strnlen(text, ld_name_limit);
        memcpy(name, text, n);
        name[n] = '\0';
        rt_load_error_names(rts_error_program_not_found, name, nullptr);
    }
    return entry;
}

__attribute__((force_align_arg_pointer)) void* ldyn_thunk_resolve(uint32_t pushed_address)
{
    auto resolve = __atomic_load_n(&ldyn_thunk_resolver, __ATOMIC_ACQUIRE);
    if (!resolve)
        kQt_execerr(rts_error_internal_fault);
    return resolve(reinterpret_cast<const uint8_t*>(uintptr_t(pushed_address - ldyn_thunk_return_offset)));
}
