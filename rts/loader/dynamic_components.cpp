// The component resolver. A slot is read without a lock; it is written
// once, under the resolver's lock, after its cache record is complete, and
// it is only ever read and written through memcpy because it is unaligned.
#include "loader/dynamic_components.h"
#include <string.h>
#include "kernel/run_time_errors.h"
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

} // namespace

void* ldyn_resolve(const ldyn_name_record* record, uint8_t* slot)
{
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
        char name[5];
        memcpy(name, record->name, 4);
        name[4] = '\0';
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
