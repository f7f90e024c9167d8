// CALL redirection. The three programs are resolved, and a name is offered
// to "_KQREDIR", under the load table's write bracket, which also keeps a
// second redirection out: a locate the redirection programs make is never
// redirected itself. Nothing that can raise runs while the bracket is held
// except the redirection programs, whose own errors end the run unit.
#include "exec/call_redirection.h"
#include <string.h>
#include "exec/call_by_name.h"
#include "kernel/run_time_errors.h"
#include "kernel/tunables.h"
#include "loader/locator_chain.h"
#include "memory/memory.h"

namespace {

enum : uint32_t { unresolved = 0, ready = 1, off = 2 };

uint32_t state;
uint32_t busy;                 // a thread holding the write bracket is redirecting
ld_entry* decider;             // "_KQREDIR"
ld_entry* caller;              // "_KQREDIR_CALL"
ld_entry* canceller;           // "_KQREDIR_CANCEL"

uint32_t word(const void* p) { return uint32_t(uintptr_t(p)); }

int redirect_cancel(rt_thread_area* area, ld_entry* e, uint32_t);

const ld_kind_ops redirect_ops = [] {
    ld_kind_ops ops{};
    ops.cancel = redirect_cancel;
    return ops;
}();

xe_redirect_entry* record_of(ld_entry* e) { return reinterpret_cast<xe_redirect_entry*>(e); }

bool resolve_programs(rt_thread_area* area)
{
    ld_result r = {};
    decider = xe_locate_name(area, "_KQREDIR", &r);
    r = {};
    caller = decider ? xe_locate_name(area, "_KQREDIR_CALL", &r) : nullptr;
    r = {};
    canceller = caller ? xe_locate_name(area, "_KQREDIR_CANCEL", &r) : nullptr;
    return canceller != nullptr;
}

// The decision of "_KQREDIR", with the thread's program context suspended.
bool redirected(rt_thread_area* area, const char* name, uint32_t* token)
{
    void* frame = area->current_frame;
    area->current_frame = nullptr;
    uint32_t arguments[2] = {word(name), word(token)};
    uint32_t answer = uint32_t(xe_call_entry(area, decider, 2, arguments));
    area->current_frame = frame;
    return answer == 1;
}

uint32_t redirect_call(rt_thread_area* area, ld_entry* e, uint32_t count, const uint32_t* arguments)
{
    xe_redirect_entry* r = record_of(e);
    uint32_t words[5] = {word(r->name), word(&r->token), count, word(arguments), word(area->current_frame)};
    area->dyn_call_descriptor = nullptr;
    return uint32_t(xe_call_entry(area, caller, 5, words));
}

int redirect_cancel(rt_thread_area* area, ld_entry* e, uint32_t)
{
    xe_redirect_entry* r = record_of(e);
    int answer = 0;
    if (area && !area->redirect_cancel_off && canceller) {
        uint32_t saved = area->host_entry;
        area->host_entry = 1;
        uint32_t words[2] = {word(r->name), word(&r->token)};
        answer = int(xe_call_entry(area, canceller, 2, words));
        area->host_entry = saved;
    }
    ld_remove(area, e, ld_bucket_compute);
    mem_free_core(r, nullptr, 0);
    return answer;
}

ld_entry* make_entry(rt_thread_area* area, const ld_name* name, uint32_t token, ld_result* result)
{
    if (ld_lookup(area, name->text, nullptr, 0)) {
        result->status = ld_status_error;
        result->error = rts_error_symbol_duplicate;
        return nullptr;
    }
    auto* r = static_cast<xe_redirect_entry*>(
        mem_alloc_core(sizeof(xe_redirect_entry), nullptr, nullptr, 1, mem_key_redirect_entry));
    if (!r) {
        result->status = ld_status_error;
        result->error = rts_error_memory_short;
        return nullptr;
    }
    strcpy(r->name, name->text);
    const char* extension = name->extension ? name->extension : "";
    strncpy(r->qualifier, extension, ld_name_limit);
    r->token = token;
    r->entry.name = r->name;
    r->entry.length = uint32_t(strlen(r->name));
    r->entry.qualifier = r->qualifier[0] ? r->qualifier : nullptr;
    r->entry.flags = xe_redirect_entry_flags;
    r->entry.address = reinterpret_cast<void*>(redirect_call);
    r->entry.ops = &redirect_ops;
    if (!ld_insert(area, &r->entry, ld_bucket_compute, result)) {
        mem_free_core(r, nullptr, 0);
        return nullptr;
    }
    return &r->entry;
}

} // namespace

ld_entry* xe_redirect_locate(rt_thread_area* area, ld_name* name, uint32_t, ld_result* result)
{
    if (__atomic_load_n(&state, __ATOMIC_ACQUIRE) == off || !area)
        return nullptr;
    kQt_ld_tab_atomic_start();
    if (busy) {   // the redirection programs' own locates
        kQt_ld_tab_atomic_end();
        return nullptr;
    }
    busy = 1;
    ld_entry* found = nullptr;
    if (state == unresolved)
        __atomic_store_n(&state, resolve_programs(area) ? ready : off, __ATOMIC_RELEASE);
    uint32_t token = 0;
    if (state == ready) {
        // Locators do not consult the table: a name redirected before is
        // found again here, and answered without asking again.
        ld_entry* present = ld_lookup(area, name->text, nullptr, 0);
        if (present && present->ops == &redirect_ops)
            found = present;
        else if (redirected(area, name->text, &token))
            found = make_entry(area, name, token, result);
    }
    busy = 0;
    kQt_ld_tab_atomic_end();
    return found;
}

void xe_redirect_start()
{
    state = unresolved;
    busy = 0;
    decider = caller = canceller = nullptr;
    if (!rt_tunable_byte(tn_at_no_kqredir))
        ld_locator_register(xe_redirect_priority, xe_redirect_kind, ld_request_by_name, ld_name_classes_all,
                            xe_redirect_locate);
}

int xe_redirect_available() { return __atomic_load_n(&state, __ATOMIC_ACQUIRE) != off; }
