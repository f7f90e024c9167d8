// Module records. A record is reached only through the list, under the
// module lock; an entry's record is found from the entry only after its
// kind operations say it is one of ours. A module is taken out of the list
// before anything of it is freed, so no walk meets a half-unloaded record.
#include "loader/dynamic_link_modules.h"
#include <stdlib.h>
#include <string.h>
#include "kernel/debugger_notice.h"
#include "kernel/run_time_errors.h"
#include "kernel/trace.h"
#include "loader/code_ranges.h"
#include "loader/dll_info.h"
#include "loader/library_programs.h"
#include "loader/load_table_internal.h"
#include "loader/module_bind.h"
#include "loader/program_hooks.h"
#include "os/library_attach.h"
#include "os/module_loading.h"
#include "os/name_folding.h"
#include "platform/fork_hooks.h"
#include "platform/lock.h"
#include "platform/module.h"
#include "rts_error_numbers.h"

// A program attached to a module (kind operation 5).
struct ld_module_attached {
    ld_module_attached* next;
    ld_program* program;
};

namespace {

const char ident[] = "@(#)$Id: lddynlnk 1 $";

constinit plat_lock modules_lock = PLAT_LOCK_INIT;
ld_module* modules;   // most recently used first
uint32_t module_count;

__attribute__((constructor)) void renew_after_fork() { plat_fork_renew(&modules_lock); }

[[noreturn]] void fault(unsigned line) { rt_assert_fail(rts_error_internal_fault, 0, ident, __FILE__, line, 0); }

bool closing() { return __atomic_load_n(&os_closing, __ATOMIC_ACQUIRE) != 0; }

// The table's bracket, then the module lock.
struct bracket_guard {
    bracket_guard()
    {
        kQt_ld_tab_atomic_start();
        plat_lock_enter(&modules_lock);
    }
    ~bracket_guard()
    {
        plat_lock_leave(&modules_lock);
        kQt_ld_tab_atomic_end();
    }
};

bool begins_with(const char* name, const char* prefix) { return strncmp(name, prefix, strlen(prefix)) == 0; }

void unlink_module(ld_module* m)
{
    if (m->prev)
        m->prev->next = m->next;
    else if (modules == m)
        modules = m->next;
    if (m->next)
        m->next->prev = m->prev;
    m->next = m->prev = nullptr;
}

void push_front(ld_module* m)
{
    m->prev = nullptr;
    m->next = modules;
    if (modules)
        modules->prev = m;
    modules = m;
}

// A new entry of the module (not yet in the table or its list): the name
// mapped and folded as lookups map and fold theirs.
ld_dll_entry* new_entry(ld_module* m, const char* name, void* address, uint32_t flags)
{
    size_t n = strlen(name);
    if (n == 0 || n > ld_name_limit)
        return nullptr;
    auto* d = static_cast<ld_dll_entry*>(calloc(1, sizeof(ld_dll_entry) + n));
    if (!d)
        return nullptr;
    memcpy(d->name, name, n + 1);
    ld_map_entry_name_n(d->name, uint32_t(n));
    ld_fold_name(d->name, uint32_t(n));
    d->module = m;
    d->entry.name = d->name;
    d->entry.length = uint32_t(n);
    d->entry.address = address;
    d->entry.flags = flags;
    d->entry.ops = &ld_dll_entry_ops;
    d->entry.extra = uint32_t(uintptr_t(d));
    return d;
}

// Enters the entries (already linked to each other by `next`) in one batch
// and joins them to the module's list. False with the result's status 2.
bool enter(rt_thread_area* area, ld_module* m, ld_dll_entry* list, uint32_t count, ld_result* r)
{
    if (!count)
        return true;
    ld_batch* batch = ld_batch_begin(count, r);
    if (!batch)
        return false;
    bool sound = true;
    for (ld_dll_entry* d = list; d && sound; d = d->next)
        sound = ld_batch_add(area, batch, &d->entry, r);
    if (!ld_batch_end(area, batch, sound, sound ? r : nullptr) || !sound) {
        r->status = ld_status_error;
        if (!r->error)
            r->error = rts_error_symbol_duplicate;
        while (ld_dll_entry* d = list) {
            list = d->next;
            free(d);
        }
        return false;
    }
    ld_dll_entry* last = list;
    while (last->next)
        last = last->next;
    last->next = m->entries;
    m->entries = list;
    return true;
}

// The debugger hears of a program's entry that goes.
void tell_gone(const ld_dll_entry* d)
{
    if (d->program && d->program->header)
        rt_debugger_tell(nullptr, ld_debugger_program_gone, uint32_t(uintptr_t(d->program->header)));
}

// Under the locks: the entry leaves the table. One that opened a module
// for its binding is kept on `later`, whose modules are freed (and the
// entries with them) once the locks are left.
void drop_entry(ld_dll_entry* d, ld_dll_entry** later)
{
    tell_gone(d);
    if (d->entry.flags & ld_linked)
        ld_remove(nullptr, &d->entry, ld_bucket_compute);
    if (d->bound_handle) {
        d->next = *later;
        *later = d;
    } else {
        free(d);
    }
}

// With no lock held.
void free_later(ld_dll_entry* later)
{
    while (ld_dll_entry* d = later) {
        later = d->next;
        os_free_module(d->bound_handle);
        free(d);
    }
}

void drop_entries(ld_module* m, ld_dll_entry** later)
{
    while (ld_dll_entry* d = m->entries) {
        m->entries = d->next;
        drop_entry(d, later);
    }
}

void clear_cells(ld_module* m)
{
    while (ld_module_cell* c = m->cells) {
        m->cells = c->next;
        c->next = nullptr;
        if (c->cell)
            __atomic_store_n(c->cell, nullptr, __ATOMIC_RELEASE);
        if (c->callback && c->callback(c) == -1)
            fault(ld_line_cell_callback);
        if (!c->managed)
            free(c);
    }
}

// --- kind operations ----------------------------------------------------------

// A module-bound entry's binding made outside the lookup's hold: the
// module and symbol copied while the entry was held, what the dynamic
// loader answered, and the entry it is for (compared, never followed,
// until the entry is found again under the hold).
struct bound_binding {
    const ld_dll_entry* key;
    bool done;
    void* handle;
    void* address;
    char module[ld_name_limit + 1];
    char symbol[ld_name_limit + 1];
};
thread_local constinit bound_binding pending{};

void bind_outside(void* data)
{
    auto* b = static_cast<bound_binding*>(data);
    b->handle = nullptr;
    if (!os_load_module(b->module, &b->handle, nullptr))
        b->handle = nullptr;
    b->address = b->handle ? os_get_proc_address(b->handle, b->symbol) : nullptr;
    b->done = true;
}

// A binding the entry did not take (it went meanwhile, or was bound by
// another thread) gives its reference back, with no hold.
void bind_finish(void* data)
{
    auto* b = static_cast<bound_binding*>(data);
    if (b->done && b->handle)
        os_free_module(b->handle);
    *b = bound_binding{};
}

bool copy_text(char* to, const char* from)
{
    size_t n = from ? strlen(from) : 0;
    if (!from || n > ld_name_limit)
        return false;
    memcpy(to, from, n + 1);
    return true;
}

// A module-bound entry: its name in the module it names, the module opened
// plainly (no record, no entries), once per entry. The resolver runs under
// the lookup's read hold, so an outermost lookup has the module opened with
// no hold and finds the entry again; a nested one opens it in place.
ld_entry* resolve_bound(rt_thread_area*, ld_entry* e, ld_result* result)
{
    ld_dll_entry* d = ld_dll_entry_of(e);
    if (!d)
        return nullptr;
    if (__atomic_load_n(&d->bound.address, __ATOMIC_ACQUIRE))
        return &d->bound;
    void* handle = __atomic_load_n(&d->bound_handle, __ATOMIC_ACQUIRE);
    void* address = nullptr;
    bool have_address = false;
    if (!handle && d->bound_module) {
        bool ours = pending.done && pending.key == d && strcmp(pending.module, d->bound_module) == 0 &&
                    d->bound_symbol && strcmp(pending.symbol, d->bound_symbol) == 0;
        if (ours) {
            handle = pending.handle;
            address = pending.address;
            have_address = true;
            pending.done = false;   // taken: the finish step leaves the handle alone
        } else if (!pending.key && copy_text(pending.module, d->bound_module) &&
                   copy_text(pending.symbol, d->bound_symbol ? d->bound_symbol : "") &&
                   ld_resolve_outside(bind_outside, bind_finish, &pending)) {
            pending.key = d;
            return nullptr;
        } else if (!os_load_module(d->bound_module, &handle, nullptr)) {
            handle = nullptr;
        }
        if (handle) {
            void* expected = nullptr;
            if (!__atomic_compare_exchange_n(&d->bound_handle, &expected, handle, false, __ATOMIC_ACQ_REL,
                                             __ATOMIC_ACQUIRE)) {
                // Another thread bound it first: ours goes (a module opened
                // outside goes with the lookup's finish step).
                if (ours)
                    pending.done = true;
                else
                    os_free_module(handle);
                handle = expected;
                have_address = false;
            }
        }
    }
    if (!have_address)
        address = handle && d->bound_symbol ? os_get_proc_address(handle, d->bound_symbol) : nullptr;
    if (!address) {
        if (result) {
            const char* module = d->bound_module ? d->bound_module : "";
            result->status = ld_status_not_found;
            result->error = rts_error_module_not_loaded;
            ld_result_name(result, module, uint32_t(strlen(module)));
        }
        return nullptr;
    }
    d->bound.name = d->name;
    d->bound.length = d->entry.length;
    d->bound.flags = ld_dll_entry_flags;
    d->bound.ops = &ld_dll_entry_ops;
    d->bound.extra = d->entry.extra;
    __atomic_store_n(&d->bound.address, address, __ATOMIC_RELEASE);
    return &d->bound;
}

int cancel_entry(rt_thread_area*, ld_entry* e, uint32_t flags)
{
    ld_dll_entry* d = ld_dll_entry_of(e);
    if (!d)
        return 0;
    // A program still running on a thread cannot go; raised before any
    // lock is taken, so the table stays free for others.
    if (d->program && ld_program_is_active(d->program)) {
        char name[ld_name_limit + 1];
        uint32_t n = e->length < ld_name_limit ? e->length : uint32_t(ld_name_limit);
        memcpy(name, e->name, n);
        name[n] = 0;
        kQt_ld_error_name(rts_error_cancel_active_program, name);
    }
    kQt_ld_tab_atomic_start();
    ld_modules_lock();
    ld_module* m = d->module;
    ld_dll_entry* later = nullptr;
    for (ld_dll_entry** p = &m->entries; *p; p = &(*p)->next)
        if (*p == d) {
            *p = d->next;
            drop_entry(d, &later);
            break;
        }
    if (!(flags & ld_cancel_keep_module) && !m->entries && !(m->flags & ld_module_not_bound))
        ld_module_unload(m, ld_unload_free);
    ld_modules_unlock();
    kQt_ld_tab_atomic_end();
    free_later(later);
    return 0;
}

ld_entry* iterate_entries(rt_thread_area*, ld_entry* e, uint32_t next)
{
    ld_dll_entry* d = ld_dll_entry_of(e);
    if (!d)
        return nullptr;
    ld_modules_lock();
    ld_dll_entry* at = d->module->entries;
    for (uint32_t i = 0; at && i < next; i++)
        at = at->next;
    ld_modules_unlock();
    return at ? &at->entry : nullptr;
}

char* file_name(ld_entry* e, char* buffer)
{
    ld_dll_entry* d = ld_dll_entry_of(e);
    const char* name = d && d->module->path[0] ? d->module->path : e->name;
    size_t n = strlen(name);
    if (n > ld_name_limit)
        n = ld_name_limit;
    memcpy(buffer, name, n);
    buffer[n] = 0;
    return buffer;
}

void bind_cell(rt_thread_area*, ld_entry* e, void** cell)
{
    if (ld_dll_entry* d = ld_dll_entry_of(e)) {
        ld_modules_lock();
        ld_module_bind_cell(d->module, cell);
        ld_modules_unlock();
    }
}

ld_program* entry_owner(ld_entry* e)
{
    ld_dll_entry* d = ld_dll_entry_of(e);
    return d ? d->program : nullptr;
}

int entry_kind(ld_entry* e)
{
    if ((e->flags & ld_kind_bits) != ld_dll_entry_flags)
        return 0;
    ld_dll_entry* d = ld_dll_entry_of(e);
    return d && (d->module->flags & ld_module_not_bound) ? int(ld_dll_kind_own) : int(ld_dll_kind_library);
}

} // namespace

const ld_kind_ops ld_dll_entry_ops = [] {
    ld_kind_ops ops{};
    ops.resolve = resolve_bound;
    ops.cancel = cancel_entry;
    ops.iterate = iterate_entries;
    ops.file_name = file_name;
    ops.attach_symbols = reinterpret_cast<ld_kind_routine>(ld_dll_attach_symbols);
    ops.owner = reinterpret_cast<ld_kind_routine>(entry_owner);
    ops.find_or_make = reinterpret_cast<ld_kind_routine>(ld_dll_bind_symbols);
    ops.bind_cell = reinterpret_cast<ld_kind_routine>(bind_cell);
    ops.register_cell = reinterpret_cast<ld_kind_routine>(ld_dll_register_cell);
    ops.kind = entry_kind;
    return ops;
}();

ld_dll_entry* ld_dll_entry_of(const ld_entry* entry)
{
    return entry && entry->ops == &ld_dll_entry_ops ? reinterpret_cast<ld_dll_entry*>(uintptr_t(entry->extra))
                                                    : nullptr;
}

void ld_modules_lock() { plat_lock_enter(&modules_lock); }
void ld_modules_unlock() { plat_lock_leave(&modules_lock); }

ld_table_and_modules_hold::ld_table_and_modules_hold()
{
    kQt_ld_tab_atomic_start();
    ld_modules_lock();
}

ld_table_and_modules_hold::~ld_table_and_modules_hold()
{
    ld_modules_unlock();
    kQt_ld_tab_atomic_end();
}

ld_module* ld_modules_first() { return modules; }

bool ld_modules_has(const ld_module* module)
{
    for (ld_module* m = modules; m; m = m->next)
        if (m == module)
            return true;
    return false;
}

ld_module* ld_module_of_handle(void* handle)
{
    for (ld_module* m = modules; m; m = m->next)
        if (m->handle == handle)
            return m;
    return nullptr;
}

void ld_module_facts_of(void* handle, ld_module_facts* facts)
{
    facts->path[0] = 0;
    facts->code_start = facts->code_end = 0;
    if (!handle)
        return;
    if (!os_module_file_name(handle, facts->path, sizeof facts->path))
        facts->path[0] = 0;
    if (!plat_module_code_range(handle, &facts->code_start, &facts->code_end))
        facts->code_start = facts->code_end = 0;
}

ld_module* ld_module_make(void* handle, ld_dllinfo* info, uint32_t flags, bool* created,
                          const ld_module_facts* facts)
{
    *created = false;
    if (ld_module* m = ld_module_of_handle(handle))
        return m;
    auto* m = static_cast<ld_module*>(calloc(1, sizeof(ld_module)));
    if (!m)
        return nullptr;
    m->handle = handle;
    m->info = info;
    m->flags = flags | ld_module_init_pending;
    if (info && (info->version & ld_dllinfo_shared))
        m->flags |= ld_module_shared;
    // No thread runs inside a run unit yet: no module has an owner.
    m->flags &= ~ld_module_owner_unsettled;
    ld_module_facts asked;
    if (!facts) {
        ld_module_facts_of(handle, &asked);
        facts = &asked;
    }
    memcpy(m->path, facts->path, strlen(facts->path) + 1);
    if (handle && !(flags & (ld_module_not_bound | ld_module_platform_runtime)) && facts->code_end) {
        m->code_start = facts->code_start;
        m->code_end = facts->code_end;
        if (!rt_code_range_register(uint32_t(m->code_start), uint32_t(m->code_end)))
            m->code_start = m->code_end = 0;
    }
    push_front(m);
    ++module_count;
    *created = true;
    return m;
}

bool ld_module_initialise(rt_thread_area* area, ld_module* m, ld_result* r)
{
    if (!(m->flags & ld_module_init_pending))
        return true;
    ld_dllinfo* info = m->info;
    if (info) {
        if (!(__atomic_fetch_or(&info->version, ld_dllinfo_init_ran, __ATOMIC_ACQ_REL) & ld_dllinfo_init_ran))
            for (void (**routine)() = info->init_list; routine && *routine; ++routine)
                (*routine)();
        if (!(info->version & ld_dllinfo_entries_registered)) {
            ld_dll_entry* list = nullptr;
            ld_dll_entry** tail = &list;
            uint32_t count = 0;
            const bool own = m->flags & ld_module_not_bound;
            for (const void* const* p = info->entries; p && *p; ++p) {
                auto* desc = static_cast<const ld_dll_entry_descriptor*>(*p);
                if (!desc->name || !desc->name[0])
                    continue;
                // The run-time's internal names are not programs to CALL.
                if (own && (desc->flags & ld_internal_name) && !begins_with(desc->name, "CBL_") &&
                    !begins_with(desc->name, "kQ_"))
                    continue;
                bool bound = (desc->flags & 0x44) == 0x44;
                uint32_t flags = bound ? uint32_t(ld_dll_bound_flags) : uint32_t(ld_dll_entry_flags);
                ld_dll_entry* d = new_entry(m, desc->name, const_cast<void*>(desc->address), flags);
                if (!d) {
                    while (ld_dll_entry* x = list) {
                        list = x->next;
                        free(x);
                    }
                    r->status = ld_status_error;
                    r->error = rts_error_memory_short;
                    return false;
                }
                if (bound) {
                    d->bound_module = static_cast<const char*>(desc->data);
                    d->bound_symbol = desc->name;
                }
                // The run-time's names that another part entered already stay as they are.
                if (own && ld_lookup(area, d->name, nullptr, 0)) {
                    free(d);
                    continue;
                }
                *tail = d;
                tail = &d->next;
                ++count;
            }
            if (!enter(area, m, list, count, r))
                return false;
            __atomic_fetch_or(&info->version, ld_dllinfo_entries_registered, __ATOMIC_ACQ_REL);
        }
        if (!info->module_cell)
            fault(ld_line_no_cell);
        __atomic_store_n(info->module_cell, static_cast<void*>(m), __ATOMIC_RELEASE);
    }
    m->flags &= ~ld_module_init_pending;
    return true;
}

ld_module_pins* ld_modules_pin(uint32_t skip_flags)
{
    struct taken {
        void* handle;
        bool own;
        char path[ld_name_limit + 1];
    };
    ld_modules_lock();
    uint32_t count = 0;
    for (ld_module* m = modules; m; m = m->next)
        if (!(m->flags & skip_flags) && m->handle)
            ++count;
    auto* list = count ? static_cast<taken*>(malloc(count * sizeof(taken))) : nullptr;
    uint32_t n = 0;
    for (ld_module* m = modules; m && list; m = m->next)
        if (!(m->flags & skip_flags) && m->handle) {
            list[n].handle = m->handle;
            list[n].own = m->flags & ld_module_not_bound;
            memcpy(list[n].path, m->path, sizeof m->path);
            ++n;
        }
    ld_modules_unlock();
    if (!list)
        return nullptr;
    auto* pins = static_cast<ld_module_pins*>(malloc(sizeof(ld_module_pins) + n * sizeof(ld_module_pins::at)));
    if (pins) {
        pins->count = 0;
        for (uint32_t i = 0; i < n; i++) {
            void* reference = nullptr;
            if (!list[i].own) {
                // A library unloaded meanwhile is not loaded again; one loaded
                // again under the same path may have another handle.
                reference = plat_module_open_loaded(list[i].path);
                if (!reference)
                    continue;
                if (reference != list[i].handle) {
                    plat_module_close(reference);
                    continue;
                }
            }
            pins->at[pins->count].handle = list[i].handle;
            pins->at[pins->count].reference = reference;
            ++pins->count;
        }
    }
    free(list);
    return pins;
}

void ld_modules_unpin(ld_module_pins* pins)
{
    if (!pins)
        return;
    for (uint32_t i = 0; i < pins->count; i++)
        if (pins->at[i].reference)
            plat_module_close(pins->at[i].reference);
    free(pins);
}

void ld_module_touch(ld_module* m)
{
    if (modules == m)
        return;
    unlink_module(m);
    push_front(m);
}

ld_entry* ld_module_entry(rt_thread_area* area, ld_module* m, const char* name, void* address, ld_result* r)
{
    char folded[ld_name_limit + 1];
    size_t n = strlen(name);
    if (n == 0 || n > ld_name_limit) {
        r->status = ld_status_error;
        r->error = rts_error_program_not_found;
        return nullptr;
    }
    memcpy(folded, name, n + 1);
    ld_map_entry_name_n(folded, uint32_t(n));
    ld_fold_name(folded, uint32_t(n));
    for (ld_dll_entry* d = m->entries; d; d = d->next)
        if (d->entry.address == address && d->entry.length == n && memcmp(d->name, folded, n) == 0)
            return &d->entry;
    ld_dll_entry* d = new_entry(m, name, address, ld_dll_entry_flags);
    if (!d) {
        r->status = ld_status_error;
        r->error = rts_error_memory_short;
        return nullptr;
    }
    return enter(area, m, d, 1, r) ? &d->entry : nullptr;
}

// --- a program's listed symbols (kind operations 5 and 7) ---------------------

namespace {

// One listed symbol: its name, the address the program expects (null when
// it gives none), and what the chosen module answers.
struct listed {
    const char* name;
    void* expected;
    void* address;
    char found[ld_name_limit + 1];
};

struct listing {
    listed* at = nullptr;
    uint32_t count = 0;
    ~listing() { release(); }
    // Before a raise, which does not come back through the destructor.
    void release()
    {
        free(at);
        at = nullptr;
    }
};

bool list_symbols(const ld_program* program, listing* l)
{
    const gen_program_record* h = program ? program->header : nullptr;
    if (!h || !h->name)
        return true;
    for (const char* n = h->name; *n; n += strlen(n) + 1)
        ++l->count;
    if (!l->count)
        return true;
    l->at = static_cast<listed*>(calloc(l->count, sizeof(listed)));
    if (!l->at)
        return false;
    auto* expected = static_cast<void* const*>(h->entry_table);
    uint32_t i = 0;
    for (const char* n = h->name; *n; n += strlen(n) + 1, ++i) {
        l->at[i].name = n;
        l->at[i].expected = expected ? expected[i] : nullptr;
    }
    return true;
}

// The symbols in a module, looked up with no lock held; answers how many it exports.
uint32_t look_up(void* handle, listing& l)
{
    uint32_t hits = 0;
    for (uint32_t i = 0; i < l.count; i++) {
        l.at[i].address = ld_module_symbol_variants(handle, l.at[i].name, l.at[i].found);
        hits += l.at[i].address != nullptr;
    }
    return hits;
}

bool has_entry_at(const ld_module* m, const void* address)
{
    for (const ld_dll_entry* d = m->entries; d; d = d->next)
        if (d->entry.address == address)
            return true;
    return false;
}

// Under the bracket: the symbol as the program's entry of the module (an
// entry at the same address moves to the program).
ld_entry* owned_entry(rt_thread_area* area, ld_module* m, ld_program* program, const listed& s, ld_result* r)
{
    for (ld_dll_entry* d = m->entries; d; d = d->next)
        if (d->entry.address == s.address) {
            d->program = program;
            return &d->entry;
        }
    ld_dll_entry* d = new_entry(m, s.found, s.address, ld_dll_entry_flags);
    if (!d) {
        r->status = ld_status_error;
        r->error = rts_error_memory_short;
        return nullptr;
    }
    d->program = program;
    return enter(area, m, d, 1, r) ? &d->entry : nullptr;
}

// Under the bracket: the entries of every listed symbol, and the program
// attached to the module. Answers the first entry, or null with the
// symbol that failed and the result.
ld_entry* make_owned(rt_thread_area* area, ld_module* m, ld_program* program, listing& l, const char** failed,
                     ld_result* r)
{
    ld_entry* first = nullptr;
    for (uint32_t i = 0; i < l.count; i++) {
        ld_entry* e = l.at[i].address ? owned_entry(area, m, program, l.at[i], r) : nullptr;
        if (!e) {
            *failed = l.at[i].name;
            return nullptr;
        }
        if (!first)
            first = e;
    }
    bool known = false;
    for (ld_module_attached* a = m->programs; a && !known; a = a->next)
        known = a->program == program;
    if (!known) {
        auto* a = static_cast<ld_module_attached*>(malloc(sizeof(ld_module_attached)));
        if (!a) {
            r->status = ld_status_error;
            r->error = rts_error_memory_short;
            *failed = l.at[0].name;
            return nullptr;
        }
        a->program = program;
        a->next = m->programs;
        m->programs = a;
    }
    return first;
}

// Raised with no lock held: the result's error when it has status 2, else 200.
[[noreturn]] void symbol_failed(const ld_program* program, const char* format, const char* symbol,
                                const ld_result& r)
{
    int error = r.status == ld_status_error && r.error ? int(r.error) : int(rts_error_internal_fault);
    const char* name = program && program->header && program->header->name ? program->header->name : "";
    kQt_rt_error_msgtxt(error, ld_attach_severity, name, format, symbol ? symbol : "");
}

const char attaching[] = "(attaching symbol '%s')";
const char binding[] = "(binding symbol '%s')";

} // namespace

ld_entry* ld_dll_attach_symbols(rt_thread_area* area, ld_program* program, ld_entry*)
{
    listing l;
    ld_result r{};
    if (!list_symbols(program, &l)) {
        r.status = ld_status_error;
        r.error = rts_error_memory_short;
        symbol_failed(program, attaching, program->header->name, r);
    }
    if (!l.count)
        return nullptr;
    // The module: in list order among those exporting the first symbol, one
    // that matches an expected address, already has the first symbol as an
    // entry, or exports them all; else the one exporting most (the first).
    ld_module_pins* pins = ld_modules_pin(ld_module_no_handle);
    void* chosen = nullptr;
    void* best = nullptr;
    uint32_t best_hits = 0;
    for (uint32_t p = 0; pins && p < pins->count && !chosen; p++) {
        void* handle = pins->at[p].handle;
        uint32_t hits = look_up(handle, l);
        if (!l.at[0].address)
            continue;
        bool expected = false;
        for (uint32_t i = 0; i < l.count && !expected; i++)
            expected = l.at[i].address && l.at[i].address == l.at[i].expected;
        bool entered = false;
        if (!expected && hits < l.count) {
            ld_modules_lock();
            ld_module* m = ld_module_of_handle(handle);
            entered = m && has_entry_at(m, l.at[0].address);
            ld_modules_unlock();
        }
        if (expected || entered || hits == l.count)
            chosen = handle;
        else if (hits > best_hits) {
            best = handle;
            best_hits = hits;
        }
    }
    if (!chosen && best)
        look_up(chosen = best, l);
    ld_entry* first = nullptr;
    const char* failed = l.at[0].name;
    if (chosen) {
        bracket_guard held;
        if (ld_module* m = ld_module_of_handle(chosen))
            first = make_owned(area, m, program, l, &failed, &r);
    }
    ld_modules_unpin(pins);
    if (!first) {
        l.release();   // the symbol's name lives in the program's header
        symbol_failed(program, attaching, failed, r);
    }
    return first;
}

ld_entry* ld_dll_bind_symbols(rt_thread_area* area, ld_program* program, ld_entry*)
{
    listing l;
    ld_result r{};
    if (!list_symbols(program, &l)) {
        r.status = ld_status_error;
        r.error = rts_error_memory_short;
        symbol_failed(program, binding, program->header->name, r);
    }
    if (!l.count)
        return nullptr;
    // The program's own module holds its header, so it stays while the
    // program is there: its symbols are looked up with no lock held.
    void* handle = plat_module_handle_of(program->header);
    if (handle)
        look_up(handle, l);
    ld_entry* first = nullptr;
    const char* failed = l.at[0].name;
    if (handle) {
        bracket_guard held;
        if (ld_module* m = ld_module_of_handle(handle))
            first = make_owned(area, m, program, l, &failed, &r);
    }
    if (!first) {
        l.release();
        symbol_failed(program, binding, failed, r);
    }
    return first;
}

void ld_module_bind_cell(ld_module* m, void** cell)
{
    for (ld_module_cell* c = m->cells; c; c = c->next)
        if (c->cell == cell)
            return;
    auto* c = static_cast<ld_module_cell*>(calloc(1, sizeof(ld_module_cell)));
    if (!c)
        kQt_rt_error(rts_error_memory_short, rt_kind_runtime, nullptr);
    c->cell = cell;
    c->next = m->cells;
    m->cells = c;
}

void ld_module_register_cell(ld_module* m, ld_module_cell* record)
{
    for (ld_module_cell* c = m->cells; c; c = c->next)
        if (c == record)
            return;
    record->managed = 1;
    record->next = m->cells;
    m->cells = record;
}

void ld_dll_register_cell(rt_thread_area*, ld_entry* e, ld_module_cell* record)
{
    ld_dll_entry* d = ld_dll_entry_of(e);
    if (!d || !record)
        return;
    ld_modules_lock();
    ld_module_register_cell(d->module, record);
    ld_modules_unlock();
}

void ld_module_forget_programs(ld_module* m)
{
    while (ld_module_attached* a = m->programs) {
        m->programs = a->next;
        free(a);
    }
}

bool ld_module_unload(ld_module* m, uint32_t mode)
{
    kQt_ld_tab_atomic_start();
    ld_modules_lock();
    if (m->flags & ld_module_unloading) {
        ld_modules_unlock();
        kQt_ld_tab_atomic_end();
        return true;
    }
    m->flags |= ld_module_unloading;
    unlink_module(m);
    --module_count;
    ld_dll_entry* later = nullptr;
    drop_entries(m, &later);
    clear_cells(m);
    ld_module_forget_programs(m);
    ld_library_program* programs = m->own_programs;   // they go once the module is out of the list
    m->own_programs = nullptr;
    if (m->info && ld_dllinfo_check(m->info) == ld_dllinfo_valid)
        ld_dllinfo_terminate(m->info);
    if (m->code_end)
        rt_code_range_withdraw(uint32_t(m->code_start), uint32_t(m->code_end));
    void* handle = m->handle;
    bool free_library = (mode & ld_unload_free) && handle && (m->flags & ld_module_holds_reference) && !closing();
    if (free_library)
        ld_trace_library_freed(m->path[0] ? m->path : nullptr, ld_freed_module_gone);
    free(m);
    ld_modules_unlock();
    kQt_ld_tab_atomic_end();
    // Freed last, outside the locks: a library's destructor may call back.
    free_later(later);
    ld_library_programs_release(programs);
    if (free_library)
        os_free_module(handle);
    return true;
}

bool ld_modules_run_unit_end(uint32_t run_unit)
{
    if (!run_unit)
        return false;
    bool kept = false;
    for (;;) {
        ld_modules_lock();
        ld_module* owned = nullptr;
        for (ld_module* m = modules; m && !owned; m = m->next)
            if (m->owner == run_unit && !(m->flags & ld_module_shared))
                owned = m;
        if (!owned) {
            ld_modules_unlock();
            return kept;
        }
        // Only the run unit that owns a module has programs in it: none of
        // another module still needs it, so its entries go and it is freed.
        owned->owner = 0;
        ld_modules_unlock();
        ld_module_unload(owned, ld_unload_free);
    }
}

void* ld_entry_module_symbol(ld_entry* entry, const char* prefix, const char* name)
{
    ld_dll_entry* d = ld_dll_entry_of(entry);
    if (!d || !name)
        return nullptr;
    if (!d->module->handle)
        fault(3523);
    return ld_module_symbol_prefixed(d->module->handle, prefix, name);
}

void* ld_module_symbol_prefixed(void* handle, const char* prefix, const char* name)
{
    if (!handle || !name)
        return nullptr;
    char symbol[ld_name_limit + 1];
    size_t p = prefix ? strlen(prefix) : 0, n = strlen(name);
    if (p + n > ld_name_limit)
        return nullptr;
    if (p)
        memcpy(symbol, prefix, p);
    const struct { bool lower, upper; } forms[] = {{false, false}, {true, false}, {false, true}};
    for (const auto& f : forms) {
        memcpy(symbol + p, name, n + 1);
        if (f.lower)
            os_name_fold_lower(symbol + p, uint32_t(n));
        if (f.upper)
            os_name_fold_upper(symbol + p, uint32_t(n));
        if (void* address = os_get_module_symbol(handle, symbol))
            return address;
    }
    return nullptr;
}

void ld_modules_start()
{
    kQt_ld_tab_atomic_start();
    ld_modules_lock();
    void* own = os_own_module();
    bool created = false;
    ld_module* m = own ? ld_module_make(own, &_kQdllinfo, ld_module_own_flags, &created) : nullptr;
    if (m && created) {
        ld_result r{};
        if (!ld_module_initialise(nullptr, m, &r)) {
            ld_modules_unlock();
            kQt_ld_tab_atomic_end();
            kQt_rt_error(int(r.error), rt_kind_runtime, nullptr);
        }
    }
    ld_modules_unlock();
    kQt_ld_tab_atomic_end();
}

void ld_modules_tidy()
{
    for (;;) {
        ld_modules_lock();
        ld_module* m = modules;
        ld_modules_unlock();
        if (!m)
            break;
        ld_module_unload(m, ld_unload_free | ld_unload_force);
    }
    // The run-time's own record may be made again by a new start.
    __atomic_fetch_and(&_kQdllinfo.version, ~uint32_t(ld_dllinfo_init_ran | ld_dllinfo_term_ran |
                                                       ld_dllinfo_entries_registered), __ATOMIC_ACQ_REL);
}

void ld_modules_binder_tidy()
{
    for (;;) {
        ld_modules_lock();
        ld_module* m = modules;
        while (m && !(m->flags & ld_module_binder_loaded))
            m = m->next;
        ld_modules_unlock();
        if (!m)
            break;
        ld_module_unload(m, ld_unload_free | ld_unload_force);
    }
}

void ld_trace_library_freed(const char* path, uint32_t reason)
{
    if (rt_trace_on(ld_trace_program_load, 1))
        rt_trace_event(rt_event_library_freed, 1, reason, path);
}

uint32_t ld_module_count()
{
    ld_modules_lock();
    uint32_t n = module_count;
    ld_modules_unlock();
    return n;
}
