// The live set is a list of (handle, load count, name) under one lock; a
// handle that is not in it is never passed to the system, so a stale or
// made-up handle cannot reach dlclose.
#include "loader/dynamic_link_handles.h"
#include "kernel/trace.h"
#include "loader/code_ranges.h"
#include "loader/load_request_error.h"
#include "os/library_attach.h"
#include "os/module_loading.h"
#include "platform/fork_hooks.h"
#include "platform/lock.h"
#include "platform/module.h"
#include "rts_error_numbers.h"
#include <stdlib.h>
#include <string.h>

namespace {

// One entry per distinct module, however often it was loaded. Entries move when the array grows or
// an unload fills a gap, so a pointer to one holds only while the lock is held.
struct live_handle {
    void* module;
    // Goes up with each successful cobdlload and down with each cobdlunload; the entry is dropped
    // at 0.
    uint32_t loads;
    uintptr_t code_start, code_end;   // registered with the code ranges while loaded
    char name[ld_name_limit + 1];
};

constinit plat_lock handles_lock = PLAT_LOCK_INIT;
live_handle* handles;
uint32_t handle_count, handle_capacity;

__attribute__((constructor)) void renew_after_fork() { plat_fork_renew(&handles_lock); }

// Cuts the text at ld_name_limit and always terminates it, so `to` needs ld_name_limit + 1 bytes;
// a null `from` gives an empty name.
void copy_name(char* to, const char* from)
{
    size_t n = from ? strlen(from) : 0;
    if (n > ld_name_limit)
        n = ld_name_limit;
    if (n)
        memcpy(to, from, n);
    to[n] = '\0';
}

// Under the lock.
live_handle* find(void* module)
{
    for (uint32_t i = 0; i < handle_count; ++i)
        if (handles[i].module == module)
            return &handles[i];
    return nullptr;
}

// Under the lock; false when the set cannot grow.
bool remember(void* module, const char* name)
{
    // A module loaded again keeps its first name and code range; only the count changes.
    if (live_handle* h = find(module)) {
        ++h->loads;
        return true;
    }
    if (handle_count == handle_capacity) {
        // Capacity runs 16, 32, 64 and so on. When realloc fails, the old array and its capacity
        // stay in force, so the handles already given out remain valid.
        uint32_t capacity = handle_capacity ? handle_capacity * 2 : 16;
        auto* grown = static_cast<live_handle*>(realloc(handles, capacity * sizeof(live_handle)));
        if (!grown)
            return false;
        handles = grown;
        handle_capacity = capacity;
    }
    live_handle* h = &handles[handle_count++];
    h->module = module;
    h->loads = 1;
    copy_name(h->name, name);
    h->code_start = h->code_end = 0;
    // A range that is unknown or cannot be registered does not fail the load; the entry then holds
    // 0 for both ends.
    if (plat_module_code_range(module, &h->code_start, &h->code_end) &&
        !rt_code_range_register(uint32_t(h->code_start), uint32_t(h->code_end)))
        h->code_start = h->code_end = 0;
    return true;
}

// Does not return, so callers must have left the lock first; the trace event that `answer` writes
// is skipped on this path.
[[noreturn]] void raise_request(uint32_t error, const char* name, const char* second)
{
    ld_result result{};
    result.status = ld_status_error;
    result.error = error;
    copy_name(result.name, name);
    copy_name(result.second_name, second);
    rt_load_request_error(&result);
}

bool closing() { return __atomic_load_n(&os_closing, __ATOMIC_ACQUIRE) != 0; }

int answer(rt_api_routine routine, int result)
{
    rt_trace_api_event(rt_event_api_left, routine);
    return result;
}

} // namespace

bool ld_dl_handle_live(void* handle)
{
    plat_lock_enter(&handles_lock);
    // The answer holds for the moment of the lookup only; another thread may unload the module
    // once the lock is left.
    bool live = handle && find(handle);
    plat_lock_leave(&handles_lock);
    return live;
}

int cobdlload(int flags, const char* name, void** handle)
{
    rt_trace_api_event(rt_event_api_entered, rt_api_cobdlload, uint32_t(uintptr_t(name)));
    if (!handle)
        return answer(rt_api_cobdlload, rts_error_bad_argument);
    *handle = nullptr;
    os_load_report report{};
    void* module = nullptr;
    uint32_t error = rts_error_program_not_found;
    // The library is opened before the lock is taken, so its constructors do not run under it.
    if (name && name[0] && os_load_module(name, &module, &report)) {
        plat_lock_enter(&handles_lock);
        bool kept = remember(module, name);
        plat_lock_leave(&handles_lock);
        if (kept) {
            *handle = module;
            return answer(rt_api_cobdlload, 0);
        }
        // Without an entry, cobdlunload would ignore this handle, so the reference just taken is
        // given back here.
        os_free_module(module);
        error = rts_error_memory_short;
    } else if (report.error) {
        error = report.error;
    }
    // Bit 0x01 selects raising the error over returning its number.
    if (flags & 0x01)
        raise_request(error, name, name);
    return answer(rt_api_cobdlload, int(error));
}

int cobdlgetsym(int flags, void* handle, const char* symbol, void** address)
{
    rt_trace_api_event(rt_event_api_entered, rt_api_cobdlgetsym, uint32_t(uintptr_t(symbol)));
    if (!address)
        return answer(rt_api_cobdlgetsym, rts_error_bad_argument);
    *address = nullptr;
    char module_name[ld_name_limit + 1] = "";
    plat_lock_enter(&handles_lock);
    live_handle* h = handle ? find(handle) : nullptr;
    // The name is copied out because the entry may move or go once the lock is left, and the error
    // below still needs it.
    if (h)
        memcpy(module_name, h->name, sizeof module_name);
    // Looked up under the lock, so that no unload closes the module meanwhile.
    void* found = h && symbol ? os_get_proc_address(handle, symbol) : nullptr;
    plat_lock_leave(&handles_lock);
    if (found) {
        *address = found;
        return answer(rt_api_cobdlgetsym, 0);
    }
    if (flags & 0x01)
        raise_request(rts_error_symbol_not_found, module_name, symbol);
    return answer(rt_api_cobdlgetsym, rts_error_symbol_not_found);
}

int cobdlunload(void* handle)
{
    rt_trace_api_event(rt_event_api_entered, rt_api_cobdlunload, uint32_t(uintptr_t(handle)));
    // Once the process is closing, libraries stay loaded to its end.
    if (!handle || closing())
        return answer(rt_api_cobdlunload, 0);
    plat_lock_enter(&handles_lock);
    // A handle not in the set is ignored and still answers 0. After two loads of one module, the
    // first unload takes the count from 2 to 1 and keeps the entry, the second removes it; each
    // gives one reference back to the system.
    if (live_handle* h = find(handle)) {
        if (--h->loads == 0) {
            // The range is withdrawn before the module is freed, while its addresses still belong
            // to it.
            rt_code_range_withdraw(uint32_t(h->code_start), uint32_t(h->code_end));
            *h = handles[--handle_count];
        }
        os_free_module(handle);
    }
    plat_lock_leave(&handles_lock);
    return answer(rt_api_cobdlunload, 0);
}

void ld_dl_handles_tidy()
{
    plat_lock_enter(&handles_lock);
    // Handles given out earlier are no longer found after this, so cobdlunload leaves them alone;
    // with both counters at 0, a later load would start a new array.
    free(handles);
    handles = nullptr;
    handle_count = handle_capacity = 0;
    plat_lock_leave(&handles_lock);
}
