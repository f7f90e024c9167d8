// A tracer's hold on a program for CBL_CTF_TRACER_NOTIFY: the program is
// found in the load table by the address its entry enters, and a cancel
// procedure registered for it tells the trace facility when it goes.
#include "kernel/program_cancel.h"
#include "kernel/save_areas.h"
#include "loader/load_table.h"
#include "loader/program_hooks.h"
#include "os/dynamic_trace.h"
#include "os/library_attach.h"

namespace {

enum : uint32_t {
    cancel_proc_add = 0,
    cancel_proc_remove = 3,
    watch_data_length = 8,
};

int program_going(uint32_t, uint32_t, gen_program_record*, void* data)
{
    os_ctf_program_cancelled(data);
    return 0;
}

uint32_t program_watch(void* program, const void* data, uint32_t handle)
{
    uint32_t block[6] = {0, 0, 0, 0, 0, 0};
    if (!program) {
        block[3] = handle;
        CBL_CANCEL_PROC(cancel_proc_remove, block, 0);
        return 0;
    }
    ld_entry* entry = ld_lookup_address(program);
    if (!entry)
        return 0;
    // The program's header comes from the entry's owner; without one the
    // procedure is for the calling program.
    ld_program* owner = ld_entry_owner(entry);
    block[2] = uint32_t(uintptr_t(&program_going));
    block[3] = owner ? uint32_t(uintptr_t(owner->header)) : 0;
    block[4] = uint32_t(uintptr_t(data));
    if (CBL_CANCEL_PROC(cancel_proc_add, block, watch_data_length) != rt_cancel_proc_done)
        return 0;
    return block[3];
}

} // namespace

__attribute__((constructor(os_hook_priority))) static void fill_tracer_watch()
{
    os_ctf_needs.program_watch = program_watch;
}
