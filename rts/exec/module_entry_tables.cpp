// The entry tables of the optional support modules. A table is built and
// its cell written only under the tables' lock, which no raise leaves held:
// every error is raised after the lock is released. A table goes with the
// module program: it lives in the program's memory (or, for an entry with
// no program, its cancel callback frees it), and either way every cell is
// cleared so that the next call builds it again.
#include "exec/module_entry_tables.h"
#include "exec/call_by_name.h"
#include "kernel/run_time_errors.h"
#include "loader/program_hooks.h"
#include "memory/memory.h"
#include "platform/fork_hooks.h"
#include "platform/lock.h"

namespace {

enum kind : uint32_t { cgi, checker, com, oci, odbc, printing, kinds };

enum : uint32_t { module_program_library = 8 };   // the module entry's low 12 flag bits: no names are bound

plat_lock tables_lock = PLAT_LOCK_INIT;
uint32_t* cells[kinds];

// Held across locates and loads: made new in a child, never waited for by a fork.
__attribute__((constructor)) void renew_after_fork() { plat_fork_renew(&tables_lock); }

// The table's memory went with its program: no cell may keep it.
void program_memory_released(void*)
{
    for (uint32_t*& cell : cells)
        __atomic_store_n(&cell, nullptr, __ATOMIC_RELEASE);
}

void clear_every_cell(void*) { program_memory_released(nullptr); }

// A table of an entry without a program: its cancel frees the table.
void table_cancelled(void* argument)
{
    auto k = kind(uintptr_t(argument));
    plat_lock_enter(&tables_lock);
    uint32_t* table = cells[k];
    cells[k] = nullptr;
    plat_lock_leave(&tables_lock);
    mem_free_core(table, nullptr, 0);
}

struct failure {
    int error;
    const char* name;
};

uint32_t* build(kind k, ld_entry* module, const char* const* names, failure* failed)
{
    uint32_t count = 0;
    while (names && names[count])
        count++;
    ld_program* owner = ld_entry_owner(module);
    uint32_t size = (count + 1) * 4;
    auto* table = static_cast<uint32_t*>(owner ? mem_alloc_core(size, &owner->memory, program_memory_released, 1,
                                                                mem_key_module_entry_table)
                                               : mem_alloc_core(size, nullptr, nullptr, 1, mem_key_module_entry_table));
    int registered = table ? (owner ? ld_program_cancel_callback(owner, clear_every_cell, nullptr, xe_module_table_rank)
                                    : ld_program_cancel_callback(nullptr, table_cancelled,
                                                                 reinterpret_cast<void*>(uintptr_t(k)),
                                                                 xe_module_table_rank))
                           : rts_error_memory_short;
    if (registered != 0) {
        mem_free_core(table, owner ? &owner->memory : nullptr, 0);
        *failed = {rts_error_memory_short, nullptr};
        return nullptr;
    }
    if ((module->flags & 0xFFF) != module_program_library) {
        for (uint32_t i = 0; i < count; i++) {
            ld_entry* e = kQ_call2(names[i]);
            if (!e) {   // a program's memory keeps its table until it goes; its cancel then finds no cell
                if (!owner)
                    mem_free_core(table, nullptr, 0);
                *failed = {rts_error_program_not_found, names[i]};
                return nullptr;
            }
            table[i] = (e->flags & xe_entry_handler) ? 0 : uint32_t(uintptr_t(e->address));
        }
    }
    return table;
}

uint32_t* entry_table(kind k, const char* module, const char* const* names)
{
    if (uint32_t* table = __atomic_load_n(&cells[k], __ATOMIC_ACQUIRE))
        return table;
    plat_lock_enter(&tables_lock);
    uint32_t* table = cells[k];
    failure failed = {0, nullptr};
    if (!table) {
        ld_entry* e = kQ_call2(module);
        if (!e)
            failed = {rts_error_program_not_found, module};
        else if ((table = build(k, e, names, &failed)) != nullptr)
            __atomic_store_n(&cells[k], table, __ATOMIC_RELEASE);
    }
    plat_lock_leave(&tables_lock);
    if (failed.error == rts_error_memory_short)
        kQt_execerr(failed.error);
    if (failed.error)
        kQt_ld_error_name(failed.error, failed.name);
    return table;
}

} // namespace

uint32_t* kQ_xe_cgi_load(const char* module, const char* const* names) { return entry_table(cgi, module, names); }
uint32_t* kQ_xe_chk_load(const char* module, const char* const* names) { return entry_table(checker, module, names); }
uint32_t* kQ_xe_com_load(const char* module, const char* const* names) { return entry_table(com, module, names); }
uint32_t* kQ_xe_oci_load(const char* module, const char* const* names) { return entry_table(oci, module, names); }
uint32_t* kQ_xe_odbc_load(const char* module, const char* const* names) { return entry_table(odbc, module, names); }
uint32_t* kQ_xe_prt_load(const char* module, const char* const* names)
{
    return entry_table(printing, module, names);
}
