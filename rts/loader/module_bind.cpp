// Binding runs under one lock; the modules are a list of (name, handle)
// and the cells a list of the words to clear at shut-down. A cell is
// written once with the address bound, so readers need no lock.
#include "loader/module_bind.h"
#include "loader/dynamic_link_loader.h"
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

// Under the binder's lock: the modules it loaded plainly, then the module
// records but the run-time's own and those without a handle.
void* search_loaded(const char* symbol, const void* own, void** record_handle)
{
    for (bound_module* m = modules; m; m = m->next) {
        void* found = os_get_proc_address(m->handle, symbol);
        if (found && found != own)
            return found;
    }
    // The records' symbols are looked up with no module lock held (the
    // dynamic loader's lock may be held by a constructor waiting for it).
    void* found = nullptr;
    ld_module_pins* pins = ld_modules_pin(ld_module_not_bound | ld_module_no_handle);
    for (uint32_t i = 0; pins && i < pins->count && !found; i++) {
        found = os_get_proc_address(pins->at[i].handle, symbol);
        if (found == own)
            found = nullptr;
        if (found)
            *record_handle = pins->at[i].handle;
    }
    ld_modules_unpin(pins);
    return found;
}

// The module flags of a record the binder makes.
uint32_t module_flags(uint32_t flags)
{
    return ld_module_binder_loaded | ((flags & ld_bind_run_unit_pending) ? uint32_t(ld_module_owner_unsettled) : 0u) |
           ((flags & ld_bind_shared) ? uint32_t(ld_module_shared) : 0u);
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
    void* handle_of_cell = nullptr;
    void* found = search_loaded(symbol, own, &handle_of_cell);
    bool recorded = handle_of_cell != nullptr;
    os_load_report report{};
    uint32_t error = 0;
    bool loaded = true;
    if (!found && module && module[0]) {
        void* handle = nullptr;
        if (flags & (ld_bind_program_library | ld_bind_cell_to_module)) {
            // A program library (or one whose cells go with it) gets a module record.
            handle = ld_dll_module_load(module, module_flags(flags), &error);
            recorded = true;
        } else {
            handle = module_of(module, &report);
            error = report.error;
        }
        loaded = handle != nullptr;
        handle_of_cell = handle;
        found = handle ? os_get_proc_address(handle, symbol) : nullptr;
        if (found == own)
            found = nullptr;
    }
    if (found && cell) {
        __atomic_store_n(cell, found, __ATOMIC_RELEASE);
        if (recorded && (flags & ld_bind_cell_to_module)) {
            // Cleared when the module goes.
            kQt_ld_tab_atomic_start();
            ld_modules_lock();
            if (ld_module* m = ld_module_of_handle(handle_of_cell))
                ld_module_bind_cell(m, cell);
            ld_modules_unlock();
            kQt_ld_tab_atomic_end();
        } else {
            // Every other cell is remembered, so that none keeps an address
            // into a module the tidy step frees.
            remember_cell(cell);
        }
    }
    plat_lock_leave(&bind_lock);
    if (!found && module) {
        if (!loaded) {
            if (flags & ld_bind_raise_module)
                kQt_ld_error_name(error ? int(error) : rts_error_module_not_loaded, module);
        } else if (flags & ld_bind_raise_symbol) {
            kQt_ld_error_name(rts_error_module_not_loaded, module);
        }
    }
    return found;
}

constexpr size_t qualified_limit = 4096;   // the longest qualified support-module path

void* ld_support_bind(const char* module_file, const char* symbol, const void* own, void** cell, uint32_t flags,
                      int missing_error)
{
    const char* qualified = module_file ? os_module_qualify(module_file) : nullptr;
    if (!qualified) {
        if (flags & (ld_bind_raise_module | ld_bind_raise_symbol))
            kQt_ld_error_name(missing_error, module_file ? module_file : "");
        return nullptr;
    }
    // The qualified name is the calling thread's only until its next
    // qualify, which a raise's debugger event may make before the raise's
    // message names the module: the bind gets a copy of its own.
    char name[qualified_limit];
    size_t n = strlen(qualified);
    if (n >= sizeof name) {   // no such path is cut: it is not loaded
        if (flags & (ld_bind_raise_module | ld_bind_raise_symbol))
            kQt_ld_error_name(missing_error, module_file);
        return nullptr;
    }
    memcpy(name, qualified, n + 1);
    return ld_module_bind(name, symbol, own, cell, flags);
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
    ld_modules_binder_tidy();
    plat_lock_leave(&bind_lock);
}
