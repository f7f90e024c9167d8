// The terminal module is looked up once per process (its entry is kept);
// each screen context's table is filled once, under the thread's screen
// lock, and a forwarder never enters a null slot.
#include "os/terminal_module.h"
#include "os/module_loading.h"
#include "os/os_error.h"
#include "os/os_startup.h"
#include "platform/fork_hooks.h"
#include "platform/lock.h"

os_terminal_hooks os_terminal_needs;
os_screen_context_ops os_screen_context;
os_screen_layer_hooks os_screen_layer;

namespace {

constexpr const char entry_name[] = "kQ_termi";

constinit plat_lock entry_lock = PLAT_LOCK_INIT;
tarnrun_term_init entry;   // found under entry_lock, then kept
void* entry_module;

__attribute__((constructor)) void renew_after_fork() { plat_fork_renew(&entry_lock); }

int minus_one() { return -1; }

// The module's entry, or null when it lacks one (the module is then let go).
tarnrun_term_init entry_in(const char* module_name)
{
    const char* path = os_module_qualify(module_name);
    void* module = nullptr;
    if (!path || !os_load_module_absolute(path, &module, nullptr))
        return nullptr;
    auto found = reinterpret_cast<tarnrun_term_init>(os_get_proc_address(module, entry_name));
    if (!found) {
        os_free_module(module);
        return nullptr;
    }
    entry_module = module;
    return found;
}

tarnrun_term_init find_entry()
{
    plat_lock_enter(&entry_lock);
    if (!entry && os_application_kind == os_kind_gui)
        entry = entry_in("winscr");
    if (!entry)
        entry = entry_in("ttyscr");
    tarnrun_term_init found = entry;
    plat_lock_leave(&entry_lock);
    return found;
}

bool filled(const tarnrun_term_table* table)
{
    for (void* slot : table->slot)
        if (slot)
            return true;
    return false;
}

void* current_area() { return os_terminal_needs.current_area ? os_terminal_needs.current_area() : nullptr; }

}   // namespace

int os_terminal_load(void* area, tarnrun_term_size* size)
{
    if (!os_screen_context.context_of)
        return -1;   // no screen layer: no context to fill
    void* context = os_screen_context.context_of(area);
    tarnrun_term_table* table = os_screen_context.table(context);
    os_screen_context.lock_enter(area);
    if (filled(table)) {
        os_screen_context.lock_leave(area);
        return 0;
    }
    tarnrun_term_init init = find_entry();
    if (!init) {
        os_screen_context.lock_leave(area);
        if (os_terminal_needs.load_failed)
            os_terminal_needs.load_failed("ttyscr");
        os_raise(rts_error_module_not_loaded);
    }
    init(context, table);
    auto start = reinterpret_cast<tarnrun_term_start>(table->slot[tarnrun_term_slot_start]);
    int result = start ? start(area, size) : -1;
    os_screen_context.lock_leave(area);
    return result;
}

void os_terminal_session(void* area)
{
    if (os_screen_layer.terminal_session_ensure) {
        os_screen_layer.terminal_session_ensure();
        return;
    }
    tarnrun_term_size size{};
    os_terminal_load(area, &size);
}

void os_terminal_forget()
{
    plat_lock_enter(&entry_lock);
    entry = nullptr;
    if (entry_module)
        os_free_module(entry_module);
    entry_module = nullptr;
    plat_lock_leave(&entry_lock);
}

const void* os_terminal_forward_target(uint32_t slot, uint32_t kind, void* first)
{
    void* area = kind == os_term_forward_session ? current_area() : first;
    if (kind != os_term_forward_plain)
        os_terminal_session(area);
    if (!os_screen_context.context_of)
        return reinterpret_cast<const void*>(&minus_one);
    void* routine = os_screen_context.table(os_screen_context.context_of(area))->slot[slot];
    return routine ? routine : reinterpret_cast<const void*>(&minus_one);
}
