// Entries bound to a program's header. CANCEL holds a save-area walk of
// chain 1 (the load table's and the chains' locks) and the header's
// monitor for writing while it releases the program.
#include "loader/save_area_entries.h"
#include <string.h>
#include "kernel/debugger_notice.h"
#include "kernel/monitors.h"
#include "kernel/program_cancel.h"
#include "kernel/run_time_errors.h"
#include "kernel/save_areas.h"
#include "loader/name_lists.h"
#include "loader/program_hooks.h"
#include "memory/memory.h"
#include "platform/lock.h"
#include "rts_error_numbers.h"

namespace {

constexpr const char ident[] = "@(#)$Id: ldtable 1 $";
enum : uint32_t {
    debugger_program_unloaded = 526,
    cancel_force = 0x1,
    // Either of these two bits keeps the program from being deleted after its cancel.
    cancel_keep = 0x6,
    cancel_reset = 0x10,
    cancel_passed = 0xE0,
    cancel_release = 0x2,
};

[[noreturn]] void fail() { rt_assert_fail(rts_error_internal_fault, 0, ident, __FILE__, __LINE__, 0); }

void bind_to(ld_entry* e, gen_program_record* header)
{
    // Pointers are four bytes wide here, as the size assertion on ld_program_view requires, so the
    // address fits the word.
    e->reserved = uint32_t(uintptr_t(header));
    e->flags |= ld_bound_to_program;
}

// The cursor of the iteration over a program's names (one, process-wide).
plat_lock cursor_lock = PLAT_LOCK_INIT;
// It points into a header's name list: names that each end in a null, closed by an empty name.
const char* cursor;

// The monitor is made at first need. The word is read again after the call, so the caller gets
// whichever monitor the header now holds.
rwlock* monitor_of(gen_program_record* header)
{
    auto** word = reinterpret_cast<rwlock**>(&header->monitor);
    if (!__atomic_load_n(word, __ATOMIC_ACQUIRE))
        rt_monitor_create(word, rt_monitor_allow_existing);
    return __atomic_load_n(word, __ATOMIC_ACQUIRE);
}

} // namespace

// An entry without a program answers 0 and nothing happens. Otherwise the program is cancelled if
// it is on chain 1 and then, unless a keep bit is set, deleted if it is on chain 2.
int ld_bound_cancel(rt_thread_area* area, ld_entry* entry, uint32_t cancel_flags)
{
    gen_program_record* header = ld_bound_header(entry);
    if (!(entry->flags & ld_bound_to_program) || !header)
        return 0;
    if (!area)
        area = rt_thread_area_current();
    rwlock* monitor = monitor_of(header);
    // The walk begins before the monitor is taken, and the paths that give up both here do so in
    // reverse. Keep this order, since two threads taking them in opposite orders could block each
    // other.
    rt_savarea_walk_begin(savarea_walk_chain1);
    rwlock_write(monitor);
    // The view is a temporary record with nothing but the header set, so the activity check can
    // rely on no other field.
    ld_program view{};
    view.header = header;
    if (!(header->storage_flags & program_storage_may_chain) && ld_program_is_active(&view)) {
        rwlock_unwrite(monitor);
        rt_savarea_walk_end();
        kQt_ld_error_name(rts_error_cancel_active_program, header->name);
    }
    rt_savarea_ext* e = rt_savarea_ext_of(header);
    if (e && (!(header->compat_flags & program_compat_cancel_protected) || (cancel_flags & cancel_force))) {
        // A program that is not on chain 1 needs no cancel and counts as released, so it can still
        // be deleted below.
        int released = 1;
        if (rt_savarea_on_chain1(e))
            released = rt_program_cancel(area, header, (cancel_flags & cancel_passed) | cancel_release);
        if (released && !(cancel_flags & cancel_keep) && rt_savarea_on_chain2(e)) {
            rt_program_delete(area, header);   // releases and destroys the monitor
            rt_debugger_tell(area, debugger_program_unloaded, uint32_t(uintptr_t(header)));
            rt_savarea_walk_end();
            // The block chain hangs from the extension, so it must be freed before the extension
            // is.
            mem_free_chain(&e->memory, 1);
            rt_extension_free(e);
            header->save_area = nullptr;
            entry->reserved = 0;
            return 0;
        }
        if (released && (cancel_flags & cancel_reset) && rt_savarea_on_chain2(e))
            rt_savarea_rechain(header);
    }
    rwlock_unwrite(monitor);
    rt_savarea_walk_end();
    return 0;
}

// Zero in `next` starts the iteration and nonzero steps it. For the names "A" and "B" the calls
// answer A, then B, then null; the cursor stays on the closing empty name, so further steps also
// answer null. An entry bound to no program answers itself once.
ld_entry* ld_bound_iterate(rt_thread_area* area, ld_entry* entry, uint32_t next)
{
    gen_program_record* header = ld_bound_header(entry);
    if (!(entry->flags & ld_bound_to_program) || !header)
        return next ? nullptr : entry;
    plat_lock_enter(&cursor_lock);
    if (!next)
        cursor = header->name;
    else if (cursor && *cursor)
        cursor += strlen(cursor) + 1;
    const char* name = cursor;
    plat_lock_leave(&cursor_lock);
    if (!name || !*name)
        return nullptr;
    ld_entry* found = ld_lookup(area, name, nullptr, 0x10011);
    if (!found)
        fail();
    return found;
}

// Binds the entry and every name in the header's list, each of which must already be in the load
// table and not be an internal name. Binding an entry to a second header is refused.
void ld_bound_bind(rt_thread_area* area, gen_program_record* header, ld_entry* entry)
{
    if ((entry->flags & ld_bound_to_program) && ld_bound_header(entry) && ld_bound_header(entry) != header)
        fail();
    bind_to(entry, header);
    for (const char* n = header->name; n && *n; n += strlen(n) + 1) {
        ld_entry* found = ld_lookup(area, n, nullptr, ld_bound_lookup);
        if (!found || (found->flags & ld_internal_name))
            fail();
        // A name that already has a header keeps it and gains just the flag.
        if (!ld_bound_header(found))
            bind_to(found, header);
        found->flags |= ld_bound_to_program;
    }
}

ld_entry* ld_bound_find_or_make(rt_thread_area* area, gen_program_record* header)
{
    if (ld_entry* found = ld_lookup(area, header->name, nullptr, ld_bound_lookup)) {
        ld_bound_bind(area, header, found);
        return found;
    }
    auto* e = static_cast<ld_entry*>(mem_alloc_core(sizeof(ld_entry), nullptr, nullptr, 1, mem_key_program_entry));
    if (!e)
        kQt_ld_error_name(rts_error_memory_short, header->name);
    // The name is not copied, so the header must outlive the entry. The new entry is not put into
    // the load table here.
    e->name = header->name;
    e->length = uint32_t(strlen(header->name));
    e->ops = &ld_name_list_ops;
    e->flags = ld_program_entry_flags;
    e->reserved = uint32_t(uintptr_t(header));
    return e;
}

char* ld_bound_file_name(ld_entry* entry, char* buffer)
{
    gen_program_record* header = ld_bound_header(entry);
    return header ? rt_program_file_name(header, buffer) : nullptr;
}
