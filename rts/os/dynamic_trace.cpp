// The tracer module: loaded by the absolute path os_module_qualify makes in
// the library's directory, asked for its table, started, and unloaded again
// at the stop. Callers read the table without a lock; loading and unloading
// hold the facility's lock.
#include "os/dynamic_trace.h"
#include "os/library_attach.h"
#include "os/module_loading.h"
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

int CBL_CTF_TRACER_NOTIFY(uint32_t action, void* block)
{
    if (!get(started))
        return 0;
    load_on_first_use();
    const tarnrun_ctf_ops* ops = os_ctf_ops();
    int result = ops->tracer_notify(action, block);
    if (result != 0 || action != 0)
        return result;
    // No registration record or cancel procedure can be kept for the
    // program yet: the attach is undone at once.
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
