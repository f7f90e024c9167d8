// The cells of `_kQldyn` callers: a caller's cell points, once bound, to a
// cell record in the called program's memory, and a link record in the
// calling program's memory points back to it. Releasing either program's
// memory clears the caller's cell, so the next call resolves afresh. Cells
// are read without a lock; they are written, and the two records unhooked
// from each other, only under the cell lock, and a resolution never runs
// under it.
#include "loader/dynamic_cells.h"
#include <string.h>
#include "kernel/run_time_errors.h"
#include "loader/find_programs.h"
#include "loader/program_hooks.h"
#include "memory/memory.h"
#include "platform/fork_hooks.h"
#include "platform/lock.h"

namespace {

plat_lock cells_lock = PLAT_LOCK_INIT;   // the memory manager's lock is taken under it
__attribute__((constructor)) void renew_after_fork() { plat_fork_renew(&cells_lock); }

// The called program's memory goes: the cell clears, the link goes with it.
void cell_released(void* data)
{
    auto* record = static_cast<ld_cell_record*>(data);
    plat_lock_enter(&cells_lock);
    __atomic_store_n(record->cell, static_cast<ld_cell_record*>(nullptr), __ATOMIC_RELEASE);
    ld_cell_link* link = record->link;
    record->link = nullptr;
    if (link) {
        link->record = nullptr;
        mem_free_core(link, record->link_owner, 0);
    }
    plat_lock_leave(&cells_lock);
}

// The calling program's memory goes: its cell clears, the cell record goes.
void link_released(void* data)
{
    auto* link = static_cast<ld_cell_link*>(data);
    plat_lock_enter(&cells_lock);
    if (ld_cell_record* record = link->record) {
        __atomic_store_n(record->cell, static_cast<ld_cell_record*>(nullptr), __ATOMIC_RELEASE);
        record->link = nullptr;
        link->record = nullptr;
        mem_free_core(record, link->owner, 0);
    }
    plat_lock_leave(&cells_lock);
}

} // namespace

void* ld_dyn_cell_bind(const char* name, ld_cell_record** cell)
{
    // A cell that is not a whole aligned word cannot be read and written
    // atomically: its name is resolved at every call and nothing is kept.
    bool keeps = (uintptr_t(cell) % alignof(ld_cell_record*)) == 0;
    if (keeps)
        if (ld_cell_record* c = __atomic_load_n(cell, __ATOMIC_ACQUIRE))
            return c->entry;
    size_t n = strnlen(name, ld_name_limit);
    // A call-site record of the name, which _kQfindp fills with the entry it found.
    struct {
        ld_call_cache head;
        char more[ld_name_limit + 1];
    } site = {};
    site.head.length = uint8_t(n > 255 ? 255 : n);
    char* text = ld_cache_text(&site.head);
    memcpy(text, name, n);
    text[n] = 0;
    void* answer = _kQfindp(text, uint32_t(n), &site.head, ld_find_cache_always);
    ld_entry* e = site.head.program;
    ld_program* callee = keeps && e && !(e->flags & 0x80000000u) ? ld_entry_owner(e) : nullptr;
    if (!callee)
        return answer;
    ld_calling_context context = {};
    ld_program* caller = ld_program_calling_context(&context) ? context.program : nullptr;
    auto* record = static_cast<ld_cell_record*>(
        mem_alloc_core(sizeof(ld_cell_record), &callee->memory, cell_released, 1, mem_key_dyn_cell));
    ld_cell_link* link = nullptr;
    if (record && caller && caller != callee)
        link = static_cast<ld_cell_link*>(
            mem_alloc_core(sizeof(ld_cell_link), &caller->memory, link_released, 1, mem_key_dyn_cell_link));
    if (!record || (caller && caller != callee && !link)) {
        mem_free_core(record, &callee->memory, 0);
        kQt_execerr(rts_error_memory_short);
    }
    record->cell = cell;
    record->entry = answer;
    record->link = link;
    record->link_owner = link ? &caller->memory : nullptr;
    if (link) {
        link->record = record;
        link->owner = &callee->memory;
    }
    plat_lock_enter(&cells_lock);
    ld_cell_record* present = *cell;
    if (!present)
        __atomic_store_n(cell, record, __ATOMIC_RELEASE);
    plat_lock_leave(&cells_lock);
    if (present) {   // another thread bound it first
        mem_free_core(link, link ? &caller->memory : nullptr, 0);
        mem_free_core(record, &callee->memory, 0);
        return present->entry;
    }
    return answer;
}
