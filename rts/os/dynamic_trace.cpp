// The tracer module: loaded by the absolute path os_module_qualify makes in
// the library's directory, asked for its table, started, and unloaded again
// at the stop. Callers read the table without a lock; loading and unloading
// hold the facility's lock.
#include "os/dynamic_trace.h"
#include "os/heaps.h"
#include "os/library_attach.h"
#include "os/module_loading.h"
#include "os/os_error.h"
#include "platform/fork_hooks.h"
#include "platform/lock.h"
#include <string.h>

os_ctf_hooks os_ctf_needs;

namespace {

constexpr const char module_name[] = "tracemod.so";
constexpr const char table_entry[] = "GET_CTF_FUNCS";

int zero_answer() { return 0; }
int op_none(uint32_t, const char*, const char*, const char*) { return 0; }
int property_get_none(uint32_t, uint32_t, const char*, uint32_t*) { return 0; }
int register_none(uint32_t, const char*, uint32_t*) { return 0; }
int level_register_none(uint32_t, uint32_t*) { return 0; }
int notify_none(uint32_t, void*) { return 0; }
int service_none(uint32_t, uint32_t) { return -1; }
int emit_none(uint32_t, uint32_t, const tarnrun_trace_block*) { return 0; }
int callback_register_none(uint32_t, tarnrun_trace_callback, uint32_t*, uint32_t*, const char* const*, uint32_t)
{
    return 0;
}
int start_stop_none(int) { return 0; }
void setting_none(uint32_t) {}

void* const forward_none = reinterpret_cast<void*>(&zero_answer);

const tarnrun_ctf_ops builtin_ops = {
    property_get_none, register_none, level_register_none, op_none, op_none,
    forward_none, forward_none, op_none, op_none, forward_none, forward_none, forward_none,
    notify_none, forward_none, forward_none, service_none, emit_none, callback_register_none,
    {}, start_stop_none, setting_none, setting_none, setting_none,
};

constinit plat_lock facility_lock = PLAT_LOCK_INIT;
const tarnrun_ctf_ops* current = &builtin_ops;   // changed under the lock, read atomically
void* module;
uint32_t started;           // the start has run (and no stop since)
uint32_t load_tried;        // a load was attempted since the start
uint32_t load_done;         // and has finished: callers need not wait for the lock
uint32_t active;
uint32_t saved_flags, saved_level;
uint32_t server_trace;
char path[sizeof os_module_directory + sizeof module_name];

// Held across the tracer module's load and start: a fork does not wait for
// it, and the child makes it new.
__attribute__((constructor)) void renew_after_fork() { plat_fork_renew(&facility_lock); }

uint32_t get(const uint32_t& w) { return __atomic_load_n(&w, __ATOMIC_ACQUIRE); }
void set(uint32_t& w, uint32_t v) { __atomic_store_n(&w, v, __ATOMIC_RELEASE); }

bool compose_path()
{
    path[0] = '\0';
    const char* qualified = os_module_qualify(module_name);
    if (!qualified || strlen(qualified) >= sizeof path)
        return false;
    strcpy(path, qualified);
    return true;
}

const tarnrun_ctf_ops* table_of(void* m)
{
    auto get_funcs = reinterpret_cast<tarnrun_get_ctf_funcs>(os_get_proc_address(m, table_entry));
    return get_funcs ? get_funcs() : nullptr;
}

// Under the lock. The start's answer decides whether the settings go on.
void load_locked()
{
    set(load_tried, 1);
    void* m = nullptr;
    if (compose_path())
        os_load_module_absolute(path, &m, nullptr);
    const tarnrun_ctf_ops* ops = m ? table_of(m) : nullptr;
    if (m && !ops)
        os_free_module(m);
    if (!ops) {
        __atomic_store_n(&current, &builtin_ops, __ATOMIC_RELEASE);
        set(load_done, 1);
        if (os_ctf_needs.tracing_asked && os_ctf_needs.tracing_asked() && os_ctf_needs.load_failed) {
            plat_lock_leave(&facility_lock);
            os_ctf_needs.load_failed(path[0] ? path : module_name);
        }
        return;
    }
    module = m;
    __atomic_store_n(&current, ops, __ATOMIC_RELEASE);
    if (ops->start_stop(0)) {
        set(active, 1);
        ops->saved_flags(saved_flags);
        ops->saved_level(saved_level);
        ops->server_trace(get(server_trace));
    }
    if (os_ctf_needs.module_loaded)
        os_ctf_needs.module_loaded(ops);
    set(load_done, 1);
}

// A caller on another thread while the load runs waits for it here; the
// module calling back from its own start finds the load tried and goes on.
void load_on_first_use()
{
    if (get(load_done))
        return;
    plat_lock_enter(&facility_lock);
    if (get(started) && !get(load_tried))
        load_locked();
    plat_lock_leave(&facility_lock);
}

} // namespace

const tarnrun_ctf_ops* os_ctf_ops() { return __atomic_load_n(&current, __ATOMIC_ACQUIRE); }
bool os_ctf_module_loaded() { return os_ctf_ops() != &builtin_ops; }
bool os_ctf_active() { return get(active) != 0; }
const char* os_ctf_module_path() { return path; }

void os_ctf_start(bool load_now, uint32_t flags_before, uint32_t level_before)
{
    plat_lock_enter(&facility_lock);
    saved_flags = flags_before;
    saved_level = level_before;
    set(load_tried, 0);
    set(load_done, 0);
    set(started, 1);
    if (load_now)
        load_locked();
    plat_lock_leave(&facility_lock);
}

void os_ctf_stop()
{
    plat_lock_enter(&facility_lock);
    set(started, 0);
    if (module) {
        if (os_ctf_needs.module_going)
            os_ctf_needs.module_going();
        const tarnrun_ctf_ops* ops = os_ctf_ops();
        __atomic_store_n(&current, &builtin_ops, __ATOMIC_RELEASE);
        set(active, 0);
        ops->start_stop(1);
        os_free_module(module);
        module = nullptr;
    }
    plat_lock_leave(&facility_lock);
}

int os_ctf_service(uint32_t a, uint32_t b)
{
    if (get(started))
        load_on_first_use();
    return os_ctf_ops()->service(a, b);
}

const void* os_ctf_forward_target(uint32_t slot)
{
    if (!get(started))
        return reinterpret_cast<const void*>(&zero_answer);
    load_on_first_use();
    return reinterpret_cast<void* const*>(os_ctf_ops())[slot];
}

// ---- tracer registrations ----
//
// An attachment of a tracer to a program is a registration record in a
// table that grows by one slot when full. The record is owned by whoever
// takes it out of the table: a detach, or the program's cancel.

namespace {

constexpr uint32_t registration_key = 406;

struct registration {
    uint32_t id;               // the tracer's notification id
    uint32_t slot;             // the record's place in the table
    void* program;             // the program's handle
    uint32_t serial;           // tells a record from a later one at the same address
    uint32_t cancel_proc;      // the cancel procedure's handle
};
static_assert(sizeof(registration) == 20);

// What the cancel procedure carries: the record and its serial.
struct watch_data {
    registration* record;
    uint32_t serial;
};
static_assert(sizeof(watch_data) == 8);

constinit plat_lock registrations_lock = PLAT_LOCK_INIT;
registration** table;
uint32_t table_size, table_used;
uint32_t serials;

__attribute__((constructor)) void renew_registrations_after_fork() { plat_fork_renew(&registrations_lock); }

// Under the lock: a free slot, the table grown by one when full; false without memory.
bool free_slot(uint32_t* slot)
{
    for (uint32_t i = 0; i < table_size; i++)
        if (!table[i]) {
            *slot = i;
            return true;
        }
    auto** grown = static_cast<registration**>(
        os_heap_realloc(table, (table_size + 1) * uint32_t(sizeof *table), registration_key));
    if (!grown)
        return false;
    table = grown;
    table[table_size] = nullptr;
    *slot = table_size++;
    return true;
}

// Under the lock.
void take_out(registration* r)
{
    table[r->slot] = nullptr;
    table_used--;
}

// Action 0 after the tracer accepted: true when the program is held.
bool attach(const tarnrun_tracer_notice* notice)
{
    if (!notice || !os_ctf_needs.program_watch)
        return false;
    auto* r = static_cast<registration*>(os_heap_alloc(sizeof(registration), registration_key));
    if (!r)
        return false;
    plat_lock_enter(&registrations_lock);
    uint32_t slot = 0;
    bool placed = free_slot(&slot);
    if (placed) {
        *r = {notice->id, slot, notice->program, ++serials, 0};
        table[slot] = r;
        table_used++;
    }
    plat_lock_leave(&registrations_lock);
    if (!placed) {
        os_heap_free(r, registration_key);
        return false;
    }
    // The procedure is made outside the lock: a cancel that runs it at once
    // takes the record out under the lock.
    watch_data data{r, r->serial};
    uint32_t handle = os_ctf_needs.program_watch(notice->program, &data, 0);
    plat_lock_enter(&registrations_lock);
    bool still_there = table[slot] == r && r->serial == data.serial;
    if (still_there && handle)
        r->cancel_proc = handle;
    else if (still_there)
        take_out(r);
    plat_lock_leave(&registrations_lock);
    if (still_there && !handle)
        os_heap_free(r, registration_key);
    return handle != 0;
}

// Action 1: the record of the same program and id goes with its procedure.
void detach(const tarnrun_tracer_notice* notice)
{
    if (!notice)
        return;
    registration* found = nullptr;
    plat_lock_enter(&registrations_lock);
    for (uint32_t i = 0; i < table_size && !found; i++) {
        registration* r = table[i];
        if (r && r->program == notice->program && r->id == notice->id) {
            if (r->slot != i) {
                plat_lock_leave(&registrations_lock);
                os_raise(rts_error_internal_fault);
            }
            found = r;
            take_out(r);
        }
    }
    plat_lock_leave(&registrations_lock);
    if (!found)
        return;
    if (found->cancel_proc && os_ctf_needs.program_watch)
        os_ctf_needs.program_watch(nullptr, nullptr, found->cancel_proc);
    os_heap_free(found, registration_key);
}

} // namespace

void os_ctf_program_cancelled(const void* data)
{
    watch_data d;
    memcpy(&d, data, sizeof d);
    plat_lock_enter(&registrations_lock);
    // Only a record still in the table is read: a detach may have freed it.
    bool owned = false;
    for (uint32_t i = 0; i < table_size && !owned; i++)
        owned = table[i] == d.record && d.record->serial == d.serial;
    if (owned)
        take_out(d.record);
    plat_lock_leave(&registrations_lock);
    if (!owned)
        return;
    tarnrun_tracer_notice notice{d.record->id, d.record->program};
    os_heap_free(d.record, registration_key);
    os_ctf_ops()->tracer_notify(1, &notice);
}

uint32_t os_ctf_registration_count()
{
    plat_lock_enter(&registrations_lock);
    uint32_t n = table_used;
    plat_lock_leave(&registrations_lock);
    return n;
}

int CBL_CTF_TRACER_NOTIFY(uint32_t action, void* block)
{
    if (!get(started))
        return 0;
    load_on_first_use();
    const tarnrun_ctf_ops* ops = os_ctf_ops();
    int result = ops->tracer_notify(action, block);
    if (result != 0)
        return result;
    auto* notice = static_cast<const tarnrun_tracer_notice*>(block);
    if (action == 1)
        detach(notice);
    if (action != 0 || attach(notice))
        return 0;
    // No record or cancel procedure could be kept: the attach is undone.
    ops->tracer_notify(1, block);
    return 5;
}

void os_ctf_server_trace_set(uint32_t flag)
{
    plat_lock_enter(&facility_lock);
    set(server_trace, flag);
    if (get(active))
        os_ctf_ops()->server_trace(flag);
    plat_lock_leave(&facility_lock);
}
