// The file-type registry. Records are linked only under the registry's
// write lock and read under its read lock (a search holds it for its whole
// outermost walk); a record is freed only at shut-down. A late-bound
// loader replaces its record's loader word with one atomic store, so a
// search never converts its hold.
#include "loader/file_types.h"
#include <string.h>
#include "kernel/monitors.h"
#include "kernel/run_time_errors.h"
#include "kernel/rwlock.h"
#include "kernel/tunables.h"
#include "loader/find_programs.h"
#include "memory/memory.h"
#include "platform/fork_hooks.h"
#include "platform/lock.h"

namespace {

const char ident[] = "@(#)$Id: lddisk 1 $";

ld_filetype* types;
uint32_t flags_union;
rwlock* registry_lock;
plat_lock creation_lock = PLAT_LOCK_INIT;
__attribute__((constructor)) void renew_after_fork() { plat_fork_renew(&creation_lock); }

rwlock* lock_of_registry()
{
    if (!__atomic_load_n(&registry_lock, __ATOMIC_ACQUIRE)) {
        plat_lock_enter(&creation_lock);
        if (!registry_lock) {
            rwlock* made = nullptr;
            rt_monitor_create(&made, rwlock_reader_priority);
            __atomic_store_n(&registry_lock, made, __ATOMIC_RELEASE);
        }
        plat_lock_leave(&creation_lock);
    }
    return registry_lock;
}

constexpr uint32_t word(const char (&text)[5])
{
    return uint32_t(uint8_t(text[0])) << 24 | uint32_t(uint8_t(text[1])) << 16 | uint32_t(uint8_t(text[2])) << 8 |
           uint32_t(uint8_t(text[3]));
}

// A tagged file this run-time cannot run: an error for a caller that asks
// for executable files only, else a note that lets the search go on.
int not_executable(rt_thread_area*, ld_search* s)
{
    ld_result* r = s->result;
    if (r->request_flags & ld_request_executable_only) {
        r->status = ld_status_error;
        r->error = rts_error_program_format_unknown;
    } else if (!r->error) {
        r->error = rts_error_program_format_unknown;
    }
    return 0;
}

int tagged_generated_code(rt_thread_area* area, ld_search* s)
{
    if (s->version == 11)
        return not_executable(area, s);
    s->result->status = ld_status_error;
    s->result->error = s->version == 0 ? rts_error_program_other_version : rts_error_program_other_machine;
    return 0;
}

int intermediate_code(rt_thread_area*, ld_search* s)
{
    return memcmp(s->header, "Harnwell", 8) == 0 || memcmp(s->header, "VS COBOL", 8) == 0;
}

int mainframe_dialect(rt_thread_area*, ld_search* s)
{
    return memcmp(s->header, "KQ39", 4) == 0 && s->header[4] == '0' && s->header[5] == 'V';
}

struct row {
    uint32_t flags, tag1, tag2;
    const char* extension;
    ld_filetype_checker checker;   // null: the loader gives it (or the type has none)
    int32_t priority;              // as when program_search_intgnt is off
    uint32_t kind;
};

const row rows[ld_rows] = {
    {ld_type_extension_only, 0, 0, "so", nullptr, 0, ld_kind_dynamic_library},
    {ld_type_extension_only, 0, 0, "dll", nullptr, 0, ld_kind_dynamic_library},
    {ld_type_tagged, 0, word("GNT\0"), nullptr, tagged_generated_code, 16, ld_kind_generated_code},
    {ld_type_checked_header, 0, 28, "gnt", nullptr, 16, ld_kind_generated_code},
    {ld_type_tagged, 0, word("INT\0"), nullptr, not_executable, 32, ld_kind_intermediate_code},
    {ld_type_checked_tags, 0, 0, "int", intermediate_code, 32, ld_kind_intermediate_code},
    {ld_type_checked_tags, word("KQ39"), word("0 70"), "390", mainframe_dialect, 36, ld_kind_mainframe_dialect},
};

} // namespace

ld_filetype* ld_filetype_register(uint32_t flags, uint32_t tag1, uint32_t tag2, const char* extension,
                                  ld_filetype_checker checker, ld_filetype_loader loader, int32_t priority,
                                  uint32_t kind)
{
    if (!loader)
        rt_assert_fail(rts_error_internal_fault, 0, ident, __FILE__, ld_line_no_loader, 0);
    if ((flags & ld_type_checked_header) && tag2 > ld_header_bytes)
        rt_assert_fail(rts_error_internal_fault, 0, ident, __FILE__, ld_line_header_too_long, 0);
    if (extension && strlen(extension) >= sizeof(ld_filetype::extension))
        rt_assert_fail(rts_error_internal_fault, 0, ident, __FILE__, __LINE__, 0);
    auto* t = static_cast<ld_filetype*>(mem_alloc_core(sizeof(ld_filetype), nullptr, nullptr, 1, mem_key_filetype));
    if (!t)
        kQt_execerr(rts_error_memory_short);
    t->flags = flags;
    t->tag1 = tag1;
    t->tag2 = tag2;
    if (extension)
        strcpy(t->extension, extension);
    t->checker = checker;
    t->loader = loader;
    t->priority = priority;
    t->kind = kind;
    rwlock* lock = lock_of_registry();
    rwlock_write(lock);
    ld_filetype** at = &types;
    while (*at && (*at)->priority <= priority)
        at = &(*at)->next;
    t->next = *at;
    *at = t;
    flags_union |= flags;
    rwlock_unwrite(lock);
    return t;
}

ld_filetype* ld_filetype_register_row(ld_filetype_row which, ld_filetype_loader loader, ld_filetype_checker checker)
{
    if (which >= ld_rows)
        rt_assert_fail(rts_error_internal_fault, 0, ident, __FILE__, __LINE__, 0);
    const row& r = rows[which];
    int32_t priority = r.priority;
    if (rt_tunable_byte(tn_at_program_search_intgnt)) {
        if (r.kind == ld_kind_intermediate_code)
            priority = 16;
        else if (r.kind == ld_kind_generated_code)
            priority = 32;
    }
    return ld_filetype_register(r.flags, r.tag1, r.tag2, r.extension, r.checker ? r.checker : checker, loader,
                                priority, r.kind);
}

ld_filetype* ld_filetypes_first() { return types; }
uint32_t ld_filetypes_union() { return flags_union; }

ld_filetype* ld_filetype_of_extension(const char* extension)
{
    for (ld_filetype* t = types; t; t = t->next)
        if (t->extension[0] && strcmp(t->extension, extension) == 0)
            return t;
    return nullptr;
}

void ld_filetypes_read() { rwlock_read(lock_of_registry()); }
void ld_filetypes_unread() { rwlock_unread(registry_lock); }

void ld_filetypes_start() { lock_of_registry(); }

// A step of the tidy list, which runs once no other thread is busy in the
// run-time, maybe after an error raised inside a search: it takes no hold
// of the registry, whose lock it then closes.
void ld_filetypes_tidy()
{
    ld_filetype* all = types;
    types = nullptr;
    flags_union = 0;
    while (ld_filetype* t = all) {
        all = t->next;
        mem_free_core(t, nullptr, 0);
    }
    plat_lock_enter(&creation_lock);
    rt_monitor_destroy(&registry_lock, rt_monitor_allow_existing);
    plat_lock_leave(&creation_lock);
}

void ld_program_search_tidy()
{
    ld_stubs_tidy();
    ld_filetypes_tidy();
}
