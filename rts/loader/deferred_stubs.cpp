// Deferred-entry stubs: a load-table entry whose address is a copy of the
// lazy-binding thunk in executable memory, followed by the address of the
// stub's record and its name. Called, the copy reaches ldyn_thunk_resolve
// with its own address; the resolver behind it finds the record after the
// copy and answers the target, to which the copy jumps with the caller's
// arguments and return address as they were. The memory is written first
// and only then made read and execute; it is never writable and
// executable at once.
#include <string.h>
#include "kernel/run_time_errors.h"
#include "loader/dynamic_components.h"
#include "loader/find_programs.h"
#include "loader/load_table_internal.h"
#include "loader/locator_chain.h"
#include "loader/program_hooks.h"
#include "memory/memory.h"
#include "platform/fork_hooks.h"
#include "platform/lock.h"

namespace {

struct stub_record {
    ld_entry entry;
    stub_record* next;        // every stub
    uint8_t* code;
    ld_entry* target;         // null until resolved, and again once the target is cancelled
    char name[ld_name_limit + 1];
};

const ld_kind_ops stub_ops = {};
ld_stub_hooks& needs = ld_stub_needs;
stub_record* stubs;
plat_lock stubs_lock = PLAT_LOCK_INIT;   // a leaf
__attribute__((constructor)) void hold_across_fork() { plat_fork_hold(&stubs_lock, plat_fork_rank_leaf); }

void target_cancelled(void* argument)
{
    __atomic_store_n(&static_cast<stub_record*>(argument)->target, static_cast<ld_entry*>(nullptr), __ATOMIC_RELEASE);
}

void watch_target(stub_record* s)
{
    // The target's program clears the stub when it is cancelled.
    if (ld_program_cancel_callback(ld_entry_owner(s->target), target_cancelled, s, ld_cancel_rank_stub) != 0)
        kQt_ld_error_name(rts_error_memory_short, s->name);
}

} // namespace

ld_stub_hooks ld_stub_needs = {};

// The stub's resolver, behind ldyn_thunk_resolve; the stub's caller goes on at the answer.
void* ld_stub_resolve(const uint8_t* copy)
{
    stub_record* s;
    memcpy(&s, copy + needs.template_size(), sizeof s);
    ld_entry* target = __atomic_load_n(&s->target, __ATOMIC_ACQUIRE);
    if (!target) {
        ld_result r = {};
        target = ld_find_entry(nullptr, s->name, ld_request_by_name, &r);
        if (!target)
            rt_load_error_names(int(r.error ? r.error : uint32_t(rts_error_program_not_found)), s->name,
                                r.second_name[0] ? r.second_name : nullptr);
        __atomic_store_n(&s->target, target, __ATOMIC_RELEASE);
        watch_target(s);
    }
    if (!(target->flags & 0x80000000u))
        return target->address;
    return _kQfindp(s->name, 0, nullptr, ld_find_cache_always);
}

void* ld_stub_make(rt_thread_area* area, const char* name, ld_entry* target)
{
    size_t n = strlen(name);
    if (n > ld_name_limit)
        return nullptr;
    kQt_ld_tab_atomic_start();
    if (ld_entry* present = ld_lookup(area, name, nullptr, 0)) {
        void* address = present->address;
        kQt_ld_tab_atomic_end();
        return address;
    }
    auto* s = static_cast<stub_record*>(mem_alloc_core(sizeof(stub_record), nullptr, nullptr, 1, mem_key_stub));
    if (!needs.template_code || !needs.template_size) {
        kQt_ld_tab_atomic_end();
        mem_free_core(s, nullptr, 0);
        kQt_execerr(rts_error_internal_fault);
    }
    uint32_t size = needs.template_size();
    uint32_t length = size + 4 + uint32_t(n) + 1;
    length = (length + 7) & ~7u;
    auto* code = s ? static_cast<uint8_t*>(mem_code_alloc(&length, 0)) : nullptr;
    if (!code) {
        kQt_ld_tab_atomic_end();
        mem_free_core(s, nullptr, 0);
        kQt_ld_error_name(rts_error_memory_short, name);
    }
    memcpy(code, needs.template_code(), size);
    memcpy(code + size, &s, sizeof s);
    memcpy(code + size + sizeof s, name, n + 1);
    if (!mem_code_protect(code)) {
        kQt_ld_tab_atomic_end();
        mem_code_free(code);
        mem_free_core(s, nullptr, 0);
        kQt_ld_error_name(rts_error_memory_short, name);
    }
    memcpy(s->name, name, n + 1);
    s->code = code;
    s->target = target;
    s->entry.name = s->name;
    s->entry.length = uint32_t(n);
    s->entry.address = code;
    s->entry.flags = ld_stub_flags;
    s->entry.ops = &stub_ops;
    ld_result r = {};
    bool linked = ld_insert(area, &s->entry, ld_bucket_compute, &r);
    if (linked) {
        plat_lock_enter(&stubs_lock);
        s->next = stubs;
        stubs = s;
        plat_lock_leave(&stubs_lock);
    }
    kQt_ld_tab_atomic_end();
    if (!linked) {
        mem_code_free(code);
        mem_free_core(s, nullptr, 0);
        return nullptr;
    }
    if (target)
        watch_target(s);
    return code;
}

void ld_stubs_tidy()
{
    plat_lock_enter(&stubs_lock);
    stub_record* all = stubs;
    stubs = nullptr;
    plat_lock_leave(&stubs_lock);
    while (stub_record* s = all) {
        all = s->next;
        ld_remove(nullptr, &s->entry, ld_bucket_compute);
        mem_code_free(s->code);
        mem_free_core(s, nullptr, 0);
    }
}

__attribute__((constructor)) static void fill_thunk_resolver() { ldyn_thunk_resolver = ld_stub_resolve; }
