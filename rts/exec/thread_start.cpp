// Thread start: the start-up and tidy steps of the prologue's component
// (the storage lock, the handle table), the numeric-control start of each
// thread area, and the routine words of other layers that the prologue fills.
#include "exec/dynamic_forwarding.h"
#include "exec/program_prologue.h"
#include "exec/program_storage.h"
#include "os/library_attach.h"

namespace {

uint64_t gate_entry_call(const uint32_t* arguments, uint32_t context)
{
    return dyn_entry_call(arguments, reinterpret_cast<const void*>(uintptr_t(context)));
}

uint32_t gate_argument_words(uint32_t) { return dyn_entry_argc_get(nullptr); }

}  // namespace

void prog_numeric_thread_start(rt_thread_area* area) { area->host_entry = 1; }

void prog_thread_start_init()
{
    prog_storage_lock_init();
    handle_table_init(&prog_handles);
}

void prog_thread_storage_tidy() { thread_data_list_free(nullptr); }

void prog_thread_start_tidy()
{
    handle_table_destroy(&prog_handles);
    prog_storage_lock_delete();
}

__attribute__((constructor(os_hook_priority))) static void fill_prologue_words()
{
    rt_area_hooks.numeric_thread_start = prog_numeric_thread_start;
    rt_area_hooks.program_storage_tidy = thread_data_list_free;
    call_gate_needs.entry_call = gate_entry_call;
    call_gate_needs.argument_words = gate_argument_words;
}
