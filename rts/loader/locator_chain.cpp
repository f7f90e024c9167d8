// The locator chain: registration, the walk of a locate, the default
// locator and shut-down. Records are read only under the chain's read lock
// (held by the thread's outermost locate) and changed only under its write
// lock, except a record's routine word, which a late binding replaces
// with one atomic store.
#include "loader/locator_chain.h"
#include <string.h>
#include "kernel/monitors.h"
#include "kernel/run_time_errors.h"
#include "kernel/rwlock.h"
#include "kernel/trace.h"
#include "loader/load_table_internal.h"
#include "memory/memory.h"
#include "platform/lock.h"
#include "platform/path_kind.h"

ld_locator ld_default_locator = {nullptr, 999, 10, 0x10002, ld_name_classes_all, ld_default_locate};
ld_locator ld_call_by_number_locator = {&ld_default_locator, 0, 11, ld_request_by_name, ld_name_one_char,
                                        ld_call_by_number_locate};

namespace {

const char ident[] = "@(#)$Id: locator_chain.cpp 1 $";

enum : unsigned { line_late_without_routine = 289 };

enum : uint32_t {
    event_locate = 0x8000003A,
    event_located = 0x8000003B,
};

ld_locator* head = &ld_call_by_number_locator;
rwlock* chain_lock;                          // made by the first registration
plat_lock creation_lock = PLAT_LOCK_INIT;

bool tracing() { return rt_trace_on(rt_trace_pgmsearch, 0); }

bool built_in(const ld_locator* l) { return l == &ld_call_by_number_locator || l == &ld_default_locator; }

rt_thread_area* area_of_caller(rt_thread_area* given)
{
    if (given)
        return given;
    if (rt_thread_area* area = rt_thread_area_peek())
        return area;
    return rt_thread_area_key_open() ? rt_thread_area_current() : nullptr;
}

bool offered(const ld_locator* l, uint32_t name_class, uint32_t request)
{
    return (l->class_mask & name_class) && (request & l->request_mask) == (request & ld_request_kind_bits);
}

// A late-bound locator left its real routine in the thread area: it takes
// the record's place from now on. False when it left none.
bool bind_late(rt_thread_area* area, ld_locator* l, ld_result* result)
{
    ld_locate_routine routine = area ? reinterpret_cast<ld_locate_routine>(area->loader_late_bound) : nullptr;
    if (!routine)
        return false;
    area->loader_late_bound = nullptr;
    __atomic_store_n(&l->routine, routine, __ATOMIC_RELEASE);
    result->status = ld_status_none;
    return true;
}

ld_entry* walk(rt_thread_area* area, ld_name* name, uint32_t request, ld_result* result)
{
    rwlock* lock = !area || area->locate_depth == 0 ? __atomic_load_n(&chain_lock, __ATOMIC_ACQUIRE) : nullptr;
    if (area)
        area->locate_depth++;
    rwlock_read(lock);
    uint32_t name_class = ld_name_class(name);
    ld_entry* found = nullptr;
    bool broken = false;   // a late-bound locator that left no routine
    for (ld_locator* l = head; l && !found && !broken; l = l->next) {
        if (!offered(l, name_class, request))
            continue;
        for (;;) {
            if (tracing())
                rt_trace_event(event_locate, 0, l->kind, name->text);
            ld_locate_routine routine = __atomic_load_n(&l->routine, __ATOMIC_ACQUIRE);
            found = routine(area, name, request, result);
            if (tracing())
                rt_trace_event(event_located, 0, l->kind, found, result);
            if (found || result->status != ld_status_late_bound)
                break;
            if (!bind_late(area, l, result)) {
                broken = true;
                break;
            }
        }
        if (result->status != ld_status_none)
            break;
    }
    rwlock_unread(lock);
    if (area)
        area->locate_depth--;
    if (broken)
        rt_assert_fail(rts_error_internal_fault, 0, ident, __FILE__, line_late_without_routine, 0);
    return found;
}

} // namespace

ld_locator* ld_locator_register(int32_t priority, uint32_t kind, uint32_t request_mask, uint32_t class_mask,
                                ld_locate_routine routine)
{
    auto* l = static_cast<ld_locator*>(mem_alloc_core(sizeof(ld_locator), nullptr, nullptr, 1, mem_key_locator));
    if (!l)
        kQt_execerr(rts_error_memory_short);
    *l = {nullptr, priority, kind, request_mask, class_mask, routine};
    if (!__atomic_load_n(&chain_lock, __ATOMIC_ACQUIRE)) {
        plat_lock_enter(&creation_lock);
        if (!chain_lock) {
            rwlock* made = nullptr;
            rt_monitor_create(&made, rwlock_reader_priority);
            __atomic_store_n(&chain_lock, made, __ATOMIC_RELEASE);
        }
        plat_lock_leave(&creation_lock);
    }
    rwlock_write(chain_lock);
    ld_locator** p = &head;
    while (*p && (*p)->priority <= priority)
        p = &(*p)->next;
    l->next = *p;
    *p = l;
    rwlock_unwrite(chain_lock);
    return l;
}

ld_entry* ld_locate(rt_thread_area* area, const char* name, uint32_t request, ld_result* result)
{
    area = area_of_caller(area);
    if (tracing())
        rt_trace_event(event_locate, 0, 0u, name);
    size_t length = strlen(name);
    ld_result_name(result, name, uint32_t(length));
    result->error = 0;
    ld_entry* found = nullptr;
    if (length > ld_name_limit) {
        result->status = ld_status_not_found;   // never copied whole, never offered
        result->error = rts_error_program_not_found;
    } else {
        ld_name parsed;
        if (uint32_t error = ld_name_parse(&parsed, name)) {
            result->status = ld_status_error;
            result->error = error;
        } else {
            found = walk(area, &parsed, request, result);
            if (!found && result->status == ld_status_none) {
                result->status = ld_status_not_found;
                if (!result->error)
                    result->error = rts_error_program_not_found;
                ld_result_name(result, parsed.text, parsed.length);
            }
        }
    }
    if (area)
        area->loader_last_error = result->error;
    if (tracing())
        rt_trace_event(event_located, 0, 0u, found, result);
    return found;
}

// The last resort: a name that names an existing file is left as not
// found; otherwise the error says why, unless a locator set one.
ld_entry* ld_default_locate(rt_thread_area*, ld_name* name, uint32_t, ld_result* result)
{
    plat_path_kind_t kind = plat_path_kind(name->text);
    if (kind == plat_path_file || kind == plat_path_other || result->error)
        return nullptr;
    result->error = kind == plat_path_directory ? rts_error_name_is_directory : rts_error_program_file_not_found;
    return nullptr;
}

// A step of the tidy list, which runs once no other thread is busy in the
// run-time, maybe after an error raised inside a locate: it takes no hold
// of the chain, whose lock it then closes.
void ld_locator_chain_tidy()
{
    ld_locator* registered = nullptr;
    for (ld_locator* l = head; l;) {
        ld_locator* next = l->next;
        if (!built_in(l)) {
            l->next = registered;
            registered = l;
        }
        l = next;
    }
    head = &ld_call_by_number_locator;
    ld_call_by_number_locator.next = &ld_default_locator;
    ld_default_locator.next = nullptr;
    while (ld_locator* l = registered) {
        registered = l->next;
        mem_free_core(l, nullptr, 0);
    }
    plat_lock_enter(&creation_lock);
    rt_monitor_destroy(&chain_lock, rt_monitor_allow_existing);
    plat_lock_leave(&creation_lock);
    ld_call_by_number_tidy();
    ld_load_hook_tidy();
}
