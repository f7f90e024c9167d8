// CALL by name, program files without loading, and entry addresses. A
// call-site cache is written only under the process-wide cache lock, with
// the sequence word odd while the store runs; a reader takes no lock: it
// reads the word, the record, the word again, and resolves afresh when the
// word changed or was odd. A cached entry is reused only for the same name.
// Names are answered from the load table when it holds them, and located
// through the chain only otherwise.
#include "loader/find_programs.h"
#include <string.h>
#include "kernel/run_time_errors.h"
#include "kernel/run_time_start.h"
#include "kernel/run_time_state.h"
#include "kernel/trace.h"
#include "loader/locator_chain.h"
#include "loader/module_bind.h"
#include "loader/program_hooks.h"
#include "loader/program_search.h"
#include "platform/fork_hooks.h"
#include "platform/lock.h"

namespace {

enum : uint32_t {
    entry_kinds = 0x00FF0000,   // of the kind bits, those that say what an entry is
    status_no_memory = 1,
    status_not_found = 2,
    status_other = 128,
};

plat_lock cache_lock = PLAT_LOCK_INIT;   // a leaf lock

} // namespace

uint32_t ld_cache_sequence_word;

namespace {

__attribute__((constructor)) void hold_across_fork() { plat_fork_hold(&cache_lock, plat_fork_rank_leaf); }

rt_thread_area* area_now()
{
    if (rt_thread_area* area = rt_thread_area_peek())
        return area;
    return rt_thread_area_key_open() ? rt_thread_area_current() : nullptr;
}

void initialised()
{
    if (__atomic_load_n(&_kQinit, __ATOMIC_ACQUIRE) != 3)
        rt_first_entry_init(3);
}

// The name as a C string: at most `length` bytes (0: up to its NUL), ended
// at a NUL, without trailing spaces. False when it does not fit.
bool c_name(const char* name, uint32_t length, char* out)
{
    uint32_t n = 0;
    while ((length == 0 || n < length) && name[n]) {
        if (n >= ld_name_limit)
            return false;
        out[n] = name[n];
        n++;
    }
    while (n > 0 && out[n - 1] == ' ')
        n--;
    out[n] = 0;
    return true;
}

// The record as one consistent copy; false when a store ran meanwhile.
bool cache_read(const ld_call_cache* c, ld_entry** program, char* name)
{
    uint32_t before = __atomic_load_n(&ld_cache_sequence_word, __ATOMIC_ACQUIRE);
    if (before & 1)
        return false;
    *program = __atomic_load_n(&c->program, __ATOMIC_RELAXED);
    uint32_t length = __atomic_load_n(&c->length, __ATOMIC_RELAXED);
    const char* text = ld_cache_text(c);
    uint32_t n = 0;
    for (; n < length; n++) {
        char ch = __atomic_load_n(&text[n], __ATOMIC_RELAXED);
        if (!ch)
            break;
        name[n] = ch;
    }
    while (n > 0 && name[n - 1] == ' ')
        n--;
    name[n] = 0;
    __atomic_thread_fence(__ATOMIC_ACQUIRE);
    return __atomic_load_n(&ld_cache_sequence_word, __ATOMIC_RELAXED) == before;
}

// The same names, or an asked name over 30 bytes whose 30-byte cut the
// cached name is.
bool same_name(const char* asked, const char* cached)
{
    if (strcmp(asked, cached) == 0)
        return true;
    size_t a = strlen(asked);
    return a > ld_short_name && strlen(cached) == ld_short_name && memcmp(asked, cached, ld_short_name) == 0;
}

void cache_store(ld_call_cache* c, ld_entry* program, const char* name)
{
    size_t n = strlen(name);
    plat_lock_enter(&cache_lock);
    uint32_t length = c->length;
    char* text = ld_cache_text(c);
    if (n <= length) {   // a name that does not fit its place is never cached
        __atomic_store_n(&ld_cache_sequence_word, ld_cache_sequence_word + 1, __ATOMIC_RELAXED);
        __atomic_thread_fence(__ATOMIC_RELEASE);
        __atomic_store_n(&c->program, program, __ATOMIC_RELAXED);
        for (size_t i = 0; i < n; i++)
            __atomic_store_n(&text[i], name[i], __ATOMIC_RELAXED);
        if (n < length)
            __atomic_store_n(&text[n], char(0), __ATOMIC_RELAXED);
        __atomic_store_n(&ld_cache_sequence_word, ld_cache_sequence_word + 1, __ATOMIC_RELEASE);
    }
    plat_lock_leave(&cache_lock);
}

void status_set(uint8_t value)
{
    ld_calling_context context = {};
    if (ld_program_calling_context(&context) && context.status_byte)
        *context.status_byte = value;
}

[[noreturn]] void raise_failed(const ld_result& r, uint32_t error)
{
    rt_load_error_names(int(error), r.name, r.second_name[0] ? r.second_name : nullptr);
}

// What the caller jumps to for a found entry.
void* call_target(rt_thread_area* area, ld_entry* e, const char* name, uint32_t flags)
{
    if (!(flags & ld_find_call_through) && !(e->flags & 0x80000000u))
        return e->address;
    if (ld_program_needs.call_through)
        if (void* routine = ld_program_needs.call_through(area, e, name, flags & ld_find_call_through))
            return routine;
    return e->address;
}

uint32_t word(const void* p) { return uint32_t(uintptr_t(p)); }

uint32_t probe_kind(uint32_t kind)
{
    switch (kind) {
    case ld_kind_dynamic_library: return 1;
    case ld_kind_generated_code: return 2;
    case ld_kind_intermediate_code: return 3;
    case ld_kind_mainframe_dialect: return 4;
    case ld_kind_program_library: return 5;
    default: return 0;
    }
}

} // namespace

int ld_do_nothing() { return 0; }

ld_entry* ld_find_entry(rt_thread_area* area, const char* name, uint32_t request, ld_result* result,
                        const ld_entry* replaced)
{
    // The lookup asks the request's own kind (a program by name, 0x10000):
    // data items are no answer, and a deferred stub, which carries no kind,
    // never answers for itself. A placeholder is resolved by the lookup; one
    // still unresolved is no answer either.
    uint32_t kind = request & entry_kinds;
    if (kind && name[0] != '$') {
        ld_entry* present = ld_lookup(area, name, nullptr, kind);
        if (present && !(replaced && present->address == replaced->address))
            return present;
    }
    return ld_locate(area, name, request, result);
}

uint32_t ld_cache_sequence() { return __atomic_load_n(&ld_cache_sequence_word, __ATOMIC_ACQUIRE); }

// _kQfindp's warm-cache path (find_programs_i386.S) goes on here with the
// caller's stack as it was: the cache was cold, the name another, a store
// was running, or the entry is not natively callable.
void* ld_findp_resolve(const char* name, uint32_t length, ld_call_cache* cache, uint32_t flags)
{
    initialised();
    rt_thread_area* area = area_now();
    char asked[ld_name_limit + 1];
    bool fits = true;
    if (cache) {
        ld_entry* cached = nullptr;
        char stored[ld_name_limit + 1];
        bool consistent = cache_read(cache, &cached, stored);
        if (name == ld_cache_text(cache)) {
            if (consistent && cached)
                return call_target(area, cached, stored, flags);
            fits = c_name(name, cache->length, asked);
        } else {
            fits = c_name(name, length, asked);
            if (fits && consistent && cached && same_name(asked, stored))
                return call_target(area, cached, asked, flags);
        }
    } else {
        fits = c_name(name, length, asked);
    }
    ld_result r = {};
    ld_entry* e = nullptr;
    if (fits) {
        e = ld_find_entry(area, asked, ld_request_by_name, &r);
    } else {   // a name too long for any record is never found
        r.status = ld_status_not_found;
        r.error = rts_error_program_not_found;
        memcpy(r.name, name, ld_name_limit);
        asked[0] = 0;
    }
    if (!e) {
        if ((flags & ld_find_soft) || ((flags & ld_find_soft_memory) && r.error == rts_error_memory_short)) {
            status_set(r.error == rts_error_memory_short   ? uint8_t(status_no_memory)
                       : r.error == rts_error_program_not_found ? uint8_t(status_not_found)
                                                                : uint8_t(status_other));
            return reinterpret_cast<void*>(ld_do_nothing);
        }
        uint32_t error = r.error ? r.error : uint32_t(rts_error_program_not_found);
        if ((flags & ld_find_call_through) && error == rts_error_program_not_found)
            error = rts_error_called_entry_not_found;
        raise_failed(r, error);
    }
    if (flags & (ld_find_soft | ld_find_soft_memory))
        status_set(0);
    ld_calling_context context = {};
    bool caching = (flags & ld_find_cache_always) || (ld_program_calling_context(&context) && context.caching);
    if (cache && caching && asked[0] != '$')
        cache_store(cache, e, asked);
    return call_target(area, e, asked, flags);
}

void* _kQdynload(const char* module, const char* name, ld_entry* replaced, void** cell, uint32_t flags)
{
    initialised();
    if (module) {
        // A program library whose missing entry raises 164; its cell goes
        // with the module, and a module that does not load raises, as asked.
        uint32_t bind = ld_bind_program_library | ld_bind_raise_symbol |
                        ((flags & ld_dynload_bind_cell) ? uint32_t(ld_bind_cell_to_module) : 0u) |
                        ((flags & ld_dynload_raise) ? uint32_t(ld_bind_raise_module) : 0u);
        return ld_module_bind(module, name, reinterpret_cast<const void*>(_kQdynload), cell, bind);
    }
    rt_thread_area* area = area_now();
    char text[ld_name_limit + 1];
    ld_result r = {};
    if (!name || !c_name(name, 0, text)) {   // too long for any record: never found
        if (name)
            memcpy(text, name, ld_name_limit);
        text[name ? uint32_t(ld_name_limit) : 0u] = 0;
        kQt_ld_error_name(rts_error_program_not_found, text);
    }
    if (replaced) {   // a locator finding that very entry again does not count it
        r.request_flags = ld_request_skip_found;
        r.found = replaced;
    }
    ld_entry* e = ld_find_entry(area, text, ld_request_by_name, &r, replaced);
    if (!e)
        raise_failed(r, r.error ? r.error : uint32_t(rts_error_program_not_found));
    if ((flags & ld_dynload_bind_cell) && cell && e->ops && e->ops->bind_cell)
        reinterpret_cast<ld_bind_cell_routine>(e->ops->bind_cell)(area, e, cell);
    return call_target(area, e, text, 0);
}

int cobfindprog(char* name, int flags, int* kind)
{
    uint32_t f = uint32_t(flags);
    if (kind && (f & ld_findprog_kind))
        *kind = 0;
    char text[ld_name_limit + 1];
    ld_name parsed;
    if (!name || !c_name(name, 0, text) || ld_name_parse(&parsed, text) != 0)
        return 0;
    rt_thread_area* area = area_now();
    ld_result r = {};
    r.request_flags = ld_request_probe | ((f & ld_findprog_not_executable_ok) ? 0u : uint32_t(ld_request_executable_only));
    ld_entry* e;
    if (f & ld_findprog_disk_only) {
        e = kQ_ld_disk_search(area, &parsed, ld_request_by_name, &r);
    } else {
        e = ld_locate(area, text, ld_request_by_name, &r);
    }
    uint32_t found_kind = 0;
    if (e) {
        char file[ld_path_limit] = "";
        if (e->ops && e->ops->file_name)
            e->ops->file_name(e, file);
        if (f & ld_findprog_path)
            memcpy(name, file[0] ? file : text, strlen(file[0] ? file : text) + 1);
        if (e->ops && e->ops->kind)
            found_kind = uint32_t(e->ops->kind(e));
    } else if (r.status == ld_status_probed) {
        if (f & ld_findprog_path)
            memcpy(name, r.name, strlen(r.name) + 1);
        found_kind = r.kind;
    } else {
        return r.error == rts_error_program_format_unknown ? int(ld_findprog_not_executable) : 0;
    }
    if (kind && (f & ld_findprog_kind))
        *kind = int(probe_kind(found_kind));
    return int(ld_findprog_found);
}

void* ld_entry_address(rt_thread_area* area, const char* name, uint32_t flags)
{
    if (!area)
        area = area_now();
    ld_result r = {};
    uint32_t request = ld_request_by_name | ((flags & ld_address_any_extension) ? uint32_t(ld_request_any_extension) : 0u);
    ld_entry* e = ld_find_entry(area, name, request, &r);
    if (e && !(e->flags & 0x80000000u))
        return e->address;
    if (e || (flags & ld_address_stub_missing))
        return ld_stub_make(area, name, e);
    return nullptr;
}

void* cobgetfuncaddr(int flags, const char* name)
{
    if (rt_trace_on(rt_trace_api, 1))
        rt_trace_event(rt_event_api_entered, 1, uint32_t(rt_api_cobgetfuncaddr), uint32_t(flags), word(name));
    void* address = name ? ld_entry_address(nullptr, name, uint32_t(flags) & ld_address_any_extension) : nullptr;
    if (!address && (flags & 0x01))
        address = reinterpret_cast<void*>(kQ_pp_error);
    rt_trace_api_event(rt_event_api_left, rt_api_cobgetfuncaddr, word(address));
    return address;
}

void kQ_setpp(const char* name, void** procedure_pointer)
{
    char text[ld_name_limit + 1];
    uint32_t n = 0;
    while (name && n < ld_name_limit && name[n] && name[n] != ' ')
        n++;
    memcpy(text, name, n);
    text[n] = 0;
    rt_trace_api_event(rt_event_api_entered, rt_api_kq_setpp, word(text));
    *procedure_pointer = n ? ld_entry_address(nullptr, text, 0) : nullptr;
    rt_trace_api_event(rt_event_api_left, rt_api_kq_setpp, word(*procedure_pointer));
}

void* kQ_eloc(const char* name, uint32_t length)
{
    char text[ld_name_limit + 1];
    if (!name || !c_name(name, length, text) || !text[0])
        return nullptr;
    rt_thread_area* area = area_now();
    ld_result r = {};
    ld_entry* e = ld_find_entry(area, text, ld_request_by_name, &r);
    if (!e)
        return nullptr;
    if (!(e->flags & 0x80000000u))
        return e->address;
    return ld_stub_make(area, text, e);
}
