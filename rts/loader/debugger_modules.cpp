// Each routine of these modules is bound through ld_support_bind into a
// cell of its own; a routine that is missing is never called.
#include "loader/debugger_modules.h"
#include "kernel/debugger_notice.h"
#include "kernel/environment_reader.h"
#include "kernel/run_time_switches.h"
#include "kernel/tunables.h"
#include "os/debugger_events.h"
#include "os/module_loading.h"
#include "loader/module_bind.h"
#include "loader/support_modules.h"
#include "rts_error_numbers.h"
#include <stdlib.h>

namespace {

constexpr uint32_t late_flags = 0x19;   // program library, shared, ownership settled later
constexpr uint32_t loaded_only = 0x18;  // no module name: only modules already loaded

void* db_install;
void* db_deinit;
void* db_intbreak_locator;
void* db_intbreak;
void* load_390;
void* db_dyninst;
rt_debugger_call hook_kept;   // what the debugger hook held before start-up

void* bind(ld_support_module module, const char* symbol, void** cell)
{
    return ld_support_bind(ld_support_module_file(module), symbol, nullptr, cell, late_flags,
                           rts_error_module_not_loaded);
}

bool cobtrav_set()
{
    if (!rt_env_read.lookup_copy)
        return false;
    char* value = rt_env_read.lookup_copy("COBTRAV");
    bool set = value && value[0];
    if (value)
        rt_env_read.release(value);
    return set;
}

bool debugger_wanted()
{
    return cobtrav_set() || rt_debugger_switch_on() || os_debugger_server_present() != 0;
}

// The debugger hook goes back to what it held, unless someone replaced
// the dynamic-install routine meanwhile.
void hook_restore()
{
    rt_debugger_call ours = ld_debugger_dynamic_install;
    __atomic_compare_exchange_n(&rt_debugger.call_hook, &ours, __atomic_load_n(&hook_kept, __ATOMIC_ACQUIRE), false,
                                __ATOMIC_ACQ_REL, __ATOMIC_ACQUIRE);
}

// Told once, when the switches are first applied; then it leaves the list.
void switches_applied(rt_switch_observer* node)
{
    ld_debugger_switch_handler();
    kQt_rt_switch_deregister(node);
}

rt_switch_observer switch_observer = {nullptr, switches_applied};

} // namespace

bool ld_debugger_switch_handler()
{
    if (!debugger_wanted())
        return false;
    auto install = reinterpret_cast<int (*)()>(bind(ld_support_debugger, "kQt_db_install", &db_install));
    if (!install)
        return false;
    install();
    bind(ld_support_debugger, "kQt_db_deinit_np", &db_deinit);
    return true;
}

void ld_debugger_start()
{
    kQt_rt_switch_register(&switch_observer);
    rt_debugger_call current = __atomic_load_n(&rt_debugger.call_hook, __ATOMIC_ACQUIRE);
    if (current == ld_debugger_dynamic_install)
        return;
    __atomic_store_n(&hook_kept, current, __ATOMIC_RELEASE);
    __atomic_store_n(&rt_debugger.call_hook, &ld_debugger_dynamic_install, __ATOMIC_RELEASE);
}

int ld_debugger_dynamic_install(void* area, uint32_t event, uint32_t value, const char* text, uint32_t a,
                                uint32_t b, uint32_t c)
{
    auto install = reinterpret_cast<int (*)()>(bind(ld_support_debugger, "kQt_db_dyninst_p", &db_dyninst));
    if (install)
        install();
    rt_debugger_call hook = __atomic_load_n(&rt_debugger.call_hook, __ATOMIC_ACQUIRE);
    if (!install || !hook || hook == ld_debugger_dynamic_install) {
        hook_restore();
        return -1;
    }
    return hook(area, event, value, text, a, b, c);
}

void* ld_debugger_interrupt_break()
{
    if (void* routine = __atomic_load_n(&db_intbreak, __ATOMIC_ACQUIRE))
        return routine;
    auto locate = reinterpret_cast<void* (*)()>(bind(ld_support_debugger, "kQt_db_intbreak_loc",
                                                     &db_intbreak_locator));
    void* routine = locate ? locate() : nullptr;
    if (routine)
        __atomic_store_n(&db_intbreak, routine, __ATOMIC_RELEASE);
    return routine;
}

ld_entry* ld_mainframe_loader(rt_thread_area* area, ld_name*, uint32_t, ld_result* result)
{
    void* routine = __atomic_load_n(&load_390, __ATOMIC_ACQUIRE);
    if (!routine)
        routine = bind(ld_support_mainframe, "kQt_ld_390_load", &load_390);
    if (!routine)
        return nullptr;   // without the module the file type loads nothing
    area->loader_late_bound = routine;
    result->status = ld_status_late_bound;
    result->error = 0;
    return nullptr;
}

void ld_support_modules_tidy()
{
    // Only a module already loaded is asked: shut-down loads nothing.
    if (__atomic_load_n(&load_390, __ATOMIC_ACQUIRE))
        if (auto deinit = reinterpret_cast<void (*)()>(
                ld_module_bind(nullptr, "kQt_ld_390_deinit", nullptr, nullptr, loaded_only)))
            deinit();
    if (auto deinit = reinterpret_cast<void (*)()>(__atomic_exchange_n(&db_deinit, nullptr, __ATOMIC_ACQ_REL)))
        deinit();
    hook_restore();
    __atomic_store_n(&db_dyninst, nullptr, __ATOMIC_RELEASE);
    __atomic_store_n(&load_390, nullptr, __ATOMIC_RELEASE);
    __atomic_store_n(&db_install, nullptr, __ATOMIC_RELEASE);
    __atomic_store_n(&db_intbreak_locator, nullptr, __ATOMIC_RELEASE);
    __atomic_store_n(&db_intbreak, nullptr, __ATOMIC_RELEASE);
}
