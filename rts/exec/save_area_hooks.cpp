// What the kernel's save areas and program cancellation need from above
// (the load table's lock, load headers, the active chain, per-thread
// program data, the memory map, error and exit procedures), and what the
// loaders need of them (ld_program_needs: registration, release, the
// active test and cancel callbacks). A program's load header is its
// ld_program.
#include <string.h>
#include "exec/error_procs.h"
#include "exec/exit_procs.h"
#include "exec/memory_map.h"
#include "exec/program_storage.h"
#include "kernel/monitors.h"
#include "kernel/program_cancel.h"
#include "kernel/run_time_errors.h"
#include "kernel/save_areas.h"
#include "loader/dynamic_link_modules.h"
#include "loader/load_table.h"
#include "loader/program_hooks.h"
#include "memory/memory.h"
#include "os/library_attach.h"
#include "rts_error_numbers.h"

namespace {

enum : uint32_t {
    lookup_programs = 0x10000,        // the entries of programs, for the procedures at their addresses
    lookup_plain = 0x8,
    entry_has_plain_name = 0x80000000,
    message_cancel_sorted = 32,
    message_cancel_last = 1,
    cancel_force = 0x1,
};

// The loader's record of a program: given at registration, else the owner
// of the entry of its first name.
void* find_load_header(rt_thread_area* area, gen_program_record* header)
{
    if (rt_savarea_ext* e = rt_savarea_ext_of(header))
        if (e->load_header)
            return e->load_header;
    if (!header->name || !*header->name)
        return nullptr;
    ld_entry* entry = ld_lookup(area, header->name, nullptr, 0);
    return entry ? ld_entry_owner(entry) : nullptr;
}

// The loaders' records carry no interface record of their own.
bool load_header_call(void*, void*, gen_program_record*, intptr_t, intptr_t*) { return false; }

// The end of the run cancels what is still loaded, through the cancel of
// the kind that owns the program's entry.
void load_header_notify(rt_thread_area* area, void*, gen_program_record* header, uint32_t message)
{
    if (message != message_cancel_sorted && message != message_cancel_last)
        return;
    if (!header->name)
        return;
    ld_entry* entry = ld_lookup(area, header->name, nullptr, 0);
    if (entry && entry->ops && entry->ops->cancel)
        entry->ops->cancel(area, entry, cancel_force);
}

int name_addresses(rt_thread_area* area, const char* name, void** out)
{
    ld_entry* entry = ld_lookup(area, name, nullptr, lookup_programs);
    if (!entry)
        return 0;
    int n = 0;
    out[n++] = entry->address;
    if (entry->flags & entry_has_plain_name) {
        char copy[ld_name_limit + 1];
        uint32_t length = entry->length < ld_name_limit ? entry->length : ld_name_limit;
        memcpy(copy, entry->name, length);
        copy[length] = '\0';
        if (ld_entry* plain = ld_lookup(area, copy, "", lookup_plain))
            out[n++] = plain->address;
    }
    return n;
}

void procs_remove(void* const* addresses, int count)
{
    auto* routines = reinterpret_cast<const rt_plist_routine*>(addresses);
    rt_error_procs_remove(routines, count);
    rt_exit_procs_remove(routines, count);
}

int map_deregister(void* address, uint32_t length) { return xm_map.deregister_area(address, length); }
int map_holds(const void* address) { return xm_map.holds(address); }

// ---- the loaders' words ----

gen_program_record* header_of(const ld_program* p) { return p ? const_cast<gen_program_record*>(p->header) : nullptr; }

int register_program(ld_program* p)
{
    gen_program_record* header = header_of(p);
    if (!header)
        return 0;
    rt_savarea_ext* e = rt_savarea_ext_of(header);
    if (!e)
        e = rt_extension_create(header);
    e->load_header = p;
    uint32_t wanted = program_storage_off_chain | program_storage_may_chain;
    if ((header->storage_flags & wanted) == wanted)
        rt_savarea_chain_add_locked(header);
    return 0;
}

// The program's run-time state goes with it: released from chain 1,
// deleted and its extension freed. A program that never reached chain 1
// has nothing to release.
int release_save_area(ld_program* p)
{
    gen_program_record* header = header_of(p);
    rt_savarea_ext* e = header ? rt_savarea_ext_of(header) : nullptr;
    if (!e)
        return 1;
    rt_thread_area* area = rt_thread_area_current();
    rt_savarea_walk_begin(savarea_walk_chain1);
    int released = rt_savarea_on_chain1(e) ? rt_program_cancel(area, header, 0) : 1;
    if (released) {
        if (rt_savarea_on_chain2(e)) {
            rt_program_delete_keep_monitor(area, header);
        } else {
            // Never chained: what was registered for it still runs, once.
            rt_callback_list_run(area, header, &e->cancel_list, rt_reason_cancel);
            rt_callback_list_run(area, header, &e->release_list, rt_reason_delete);
            rt_callback_list_monitor_destroy(&e->cancel_list, 0);
            rt_callback_list_monitor_destroy(&e->release_list, 0);
        }
    }
    rt_savarea_walk_end();
    if (released) {
        rt_extension_free(e);
        // The header goes with the program's image: nothing else frees its monitor.
        rt_monitor_destroy(reinterpret_cast<rwlock**>(&header->monitor), rt_monitor_allow_existing);
    }
    return released;
}

// The directory the thread's current program was loaded from, which the
// program search tries after the path list; false without one.
bool current_program_directory(rt_thread_area* area, char* directory)
{
    auto* frame = area ? static_cast<gen_frame*>(area->current_frame) : nullptr;
    gen_program_record* header = frame ? frame->program_ref.program : nullptr;
    const rt_savarea_ext* e = header ? rt_savarea_ext_of(header) : nullptr;
    if (!e || !e->directory || !e->directory[0])
        return false;
    size_t length = strlen(e->directory);
    if (length >= rt_program_file_name_max)
        return false;
    memcpy(directory, e->directory, length + 1);
    return true;
}

int is_active(const ld_program* p) { return p && p->header && program_is_active(nullptr, p->header); }

struct loader_callback {
    ld_cancel_callback routine;
    void* argument;
};

int run_loader_callback(rt_thread_area*, void*, uint32_t, void* argument)
{
    auto* c = static_cast<loader_callback*>(argument);
    c->routine(c->argument);
    return 0;
}

int cancel_callback_register(ld_program* p, ld_cancel_callback routine, void* argument, uint32_t rank)
{
    gen_program_record* header = header_of(p);
    if (!header)
        return 0;   // a target that is no COBOL program is never cancelled as one
    if (!rt_savarea_ext_of(header))
        rt_extension_create(header);
    loader_callback c{routine, argument};
    return rt_cancel_callback_add(header, rank, run_loader_callback, &c, sizeof c) ? 0 : int(rts_error_memory_short);
}

// The "_kQinfo_<name>" program header that a COBOL program library exports
// for the program an entry names.
gen_program_record* library_info(void* library_entry)
{
    auto* entry = static_cast<ld_entry*>(library_entry);
    if (!entry || !entry->name || entry->length > ld_name_limit)
        return nullptr;
    char name[ld_name_limit + 1];
    memcpy(name, entry->name, entry->length);
    name[entry->length] = 0;
    return static_cast<gen_program_record*>(ld_entry_module_symbol(entry, "_kQinfo_", name));
}

} // namespace

__attribute__((constructor(os_hook_priority))) static void offer_save_area_needs()
{
    rt_savarea_needs.table_lock = kQt_ld_tab_atomic_start;
    rt_savarea_needs.table_unlock = kQt_ld_tab_atomic_end;
    rt_savarea_needs.find_load_header = find_load_header;
    rt_savarea_needs.load_header_call = load_header_call;
    rt_savarea_needs.load_header_notify = load_header_notify;
    rt_savarea_needs.chain_unwind = chain_unwind;
    rt_savarea_needs.library_info = library_info;

    rt_cancel_needs.thread_data_release = thread_data_release;
    rt_cancel_needs.map_deregister = map_deregister;
    rt_cancel_needs.map_holds = map_holds;
    rt_cancel_needs.procs_remove = procs_remove;
    rt_cancel_needs.name_addresses = name_addresses;

    ld_program_needs.register_program = register_program;
    ld_program_needs.release_save_area = release_save_area;
    ld_program_needs.program_is_active = is_active;
    ld_program_needs.cancel_callback_register = cancel_callback_register;
    ld_program_needs.current_program_directory = current_program_directory;
}
