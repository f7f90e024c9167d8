// Binding runs under one lock; the modules are a list of (name, handle)
// and the cells a list of the words to clear at shut-down. A cell is
// written once with the address bound, so readers need no lock.
#include "loader/module_bind.h"
#include "kernel/run_time_errors.h"
#include "os/module_loading.h"
#include "platform/fork_hooks.h"
#include "platform/lock.h"
#include "rts_error_numbers.h"
#include <stdlib.h>
#include <string.h>

namespace {

struct bound_module {
    bound_module* next;
    void* handle;
    char name[1];
};

struct bound_cell {
    bound_cell* next;
    void** cell;
};

constinit plat_lock bind_lock = PLAT_LOCK_INIT;
bound_module* modules;
bound_cell* cells;

__attribute__((constructor)) void renew_after_fork() { plat_fork_renew(&bind_lock); }

// Under the lock.
void* search_loaded(const char* symbol, const void* own)
{
    for (bound_module* m = modules; m; m = m->next) {
        void* found = os_get_proc_address(m->handle, symbol);
        if (found && found != own)
            return found;
    }
    return nullptr;
}

// Under the lock. The module's handle, loaded now when it was not.
void* module_of(const char* name, os_load_report* report)
{
    for (bound_module* m = modules; m; m = m->next)
        if (strcmp(m->name, name) == 0)
            return m->handle;
    void* handle = nullptr;
    if (!os_load_module(name, &handle, report))
        return nullptr;
    size_t n = strlen(name);
    auto* m = static_cast<bound_module*>(malloc(sizeof(bound_module) + n));
    if (!m) {
        os_free_module(handle);
        plat_lock_leave(&bind_lock);
        kQt_rt_error(rts_error_memory_short, rt_kind_runtime, nullptr);
    }
    memcpy(m->name, name, n + 1);
    m->handle = handle;
    m->next = modules;
    modules = m;
    return handle;
}

// Under the lock.
void remember_cell(void** cell)
{
    for (bound_cell* c = cells; c; c = c->next)
        if (c->cell == cell)
            return;
    auto* c = static_cast<bound_cell*>(malloc(sizeof(bound_cell)));
    if (!c)
        return;   // the cell keeps its address; it is only not cleared at shut-down
    c->cell = cell;
    c->next = cells;
    cells = c;
}

} // namespace

void* ld_module_bind(const char* module, const char* symbol, const void* own, void** cell, uint32_t flags)
{
    if (!symbol)
        return nullptr;
    plat_lock_enter(&bind_lock);
    void* found = search_loaded(symbol, own);
    os_load_report report{};
    bool loaded = true;
    if (!found && module && module[0]) {
        void* handle = module_of(module, &report);
        loaded = handle != nullptr;
        found = handle ? os_get_proc_address(handle, symbol) : nullptr;
        if (found == own)
            found = nullptr;
    }
    if (found && cell) {
        // Every cell is remembered, so that none keeps an address into a
        // module the tidy step frees.
        __atomic_store_n(cell, found, __ATOMIC_RELEASE);
        remember_cell(cell);
    }
    plat_lock_leave(&bind_lock);
    if (!found && module) {
        if (!loaded && (flags & ld_bind_raise_module))
            kQt_ld_error_name(report.error ? int(report.error) : rts_error_module_not_loaded, module);
        if (flags & ld_bind_raise_symbol)
            kQt_ld_error_name(rts_error_module_not_loaded, module);
    }
    return found;
}

void* ld_support_bind(const char* module_file, const char* symbol, const void* own, void** cell, uint32_t flags,
                      int missing_error)
{
    const char* qualified = module_file ? os_module_qualify(module_file) : nullptr;
    if (!qualified) {
        if (flags & (ld_bind_raise_module | ld_bind_raise_symbol))
            kQt_ld_error_name(missing_error, module_file ? module_file : "");
        return nullptr;
    }
    // The qualified name is the calling thread's until its next qualify.
    return ld_module_bind(qualified, symbol, own, cell, flags);
}

void ld_module_bind_tidy()
{
    plat_lock_enter(&bind_lock);
    while (bound_cell* c = cells) {
        cells = c->next;
        __atomic_store_n(c->cell, nullptr, __ATOMIC_RELEASE);
        free(c);
    }
    while (bound_module* m = modules) {
        modules = m->next;
        os_free_module(m->handle);
        free(m);
    }
    plat_lock_leave(&bind_lock);
}
