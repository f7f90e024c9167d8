// Libraries are opened outside the table's bracket and the module lock: a
// library built for the run-time calls _kQdllinit from its constructor,
// inside the dynamic loader's own lock, and takes both. Everything that
// reads or changes the module list then runs with the table's bracket
// taken first and the module lock second.
#include "loader/dynamic_link_loader.h"
#include <string.h>
#include <strings.h>
#include "kernel/process_callbacks.h"
#include "kernel/run_unit_record.h"
#include "kernel/run_time_errors.h"
#include "kernel/run_unit_stop.h"
#include "loader/find_programs.h"
#include "loader/library_programs.h"
#include "loader/load_table_internal.h"
#include "loader/program_search.h"
#include "os/library_attach.h"
#include "os/module_loading.h"
#include "platform/module.h"
#include "rts_error_numbers.h"

namespace {

enum : uint32_t {
    request_any_extension = 0x008,
};

using bracket = ld_table_and_modules_hold;

const char* last_part(const char* path)
{
    const char* base = path;
    for (const char* p = path; *p; ++p)
        if (*p == '/' || *p == '\\')
            base = p + 1;
    return base;
}

// The library's valid record, null when it has none; false when its
// record makes it not executable.
bool info_of(void* handle, ld_dllinfo** info)
{
    auto* found = static_cast<ld_dllinfo*>(os_get_module_symbol(handle, "_kQdllinfo"));
    switch (ld_dllinfo_check(found)) {
    case ld_dllinfo_valid: *info = found; return true;
    case ld_dllinfo_absent: *info = nullptr; return true;
    default: *info = nullptr; return false;
    }
}

void not_executable(ld_result* r)
{
    if (r->request_flags & ld_request_executable_only) {
        r->status = ld_status_error;
        r->error = rts_error_program_format_unknown;
    } else if (!r->error) {
        r->error = rts_error_program_format_unknown;
    }
}

bool replaced(const ld_result* r, const void* address)
{
    return (r->request_flags & ld_request_skip_found) && r->found && r->found->address == address;
}

// The program's entry point in a library, looked up with no lock held: the
// export under the name's variants, else the library's main entry, its
// first ordinal or the do-nothing routine.
struct program_point {
    void* address = nullptr;
    bool replaced = false;             // the export found is the entry the request replaces
    char name[ld_name_limit + 1] = {};
};

void look_up_program(void* handle, const ld_dllinfo* info, const char* program, const ld_result* r,
                     program_point* p)
{
    p->address = ld_module_symbol_variants(handle, program, p->name);
    if (p->address) {
        p->replaced = replaced(r, p->address);
        return;
    }
    size_t n = strlen(program);
    if (n > ld_name_limit)
        n = ld_name_limit;
    memcpy(p->name, program, n);
    p->name[n] = 0;
    if (info) {
        if (!info->main_entry)
            return;
        auto name = reinterpret_cast<const char*>(uintptr_t(info->main_entry[2]));
        p->address = name && name[0] ? ld_module_symbol_variants(handle, name, nullptr)
                                     : reinterpret_cast<void*>(ld_do_nothing);
    } else {
        p->address = os_get_proc_by_ordinal(handle, 1);
        if (!p->address)
            p->address = reinterpret_cast<void*>(ld_do_nothing);
    }
}

// Under the bracket: the program's entry in the module.
ld_entry* program_entry(rt_thread_area* area, ld_module* m, const program_point& p, ld_result* r)
{
    if (p.replaced) {
        r->status = ld_status_error;
        r->error = rts_error_thread_storage_unavailable;
        return nullptr;
    }
    return p.address ? ld_module_entry(area, m, p.name, p.address, r) : nullptr;
}

// Under the bracket: the record of a library just opened. A record that
// already exists keeps one reference of the library; the extra one is
// dropped by the caller once the bracket is left (`extra`).
ld_module* record_of(void* handle, ld_dllinfo* info, uint32_t flags, bool* created, const ld_module_facts* facts,
                     bool* extra)
{
    *extra = false;
    ld_module* m = ld_module_make(handle, info, flags, created, facts);
    if (!m)
        return nullptr;
    if (!*created && (m->flags & ld_module_init_pending))
        rt_assert_fail(rts_error_internal_fault, 0, "@(#)$Id: lddynlnk 1 $", __FILE__, ld_line_init_pending, 0);
    if (m->flags & ld_module_holds_reference)
        *extra = true;
    else
        m->flags |= ld_module_holds_reference;
    return m;
}

} // namespace

ld_entry* ld_dll_load(rt_thread_area* area, const char* file, const char* program, ld_result* r)
{
    char path[ld_path_limit];
    size_t n = strlen(file);
    bool extension = strchr(last_part(file), '.') != nullptr;
    if (n + (extension ? 0 : 3) >= sizeof path)
        return nullptr;
    memcpy(path, file, n + 1);
    if (!extension)
        strcat(path, ".so");
    void* handle = nullptr;
    os_load_report report{};
    if (!os_load_module(path, &handle, &report)) {
        if (report.error) {
            r->status = ld_status_error;
            r->error = report.error;
            ld_result_name(r, report.name, uint32_t(strlen(report.name)));
        }
        return nullptr;
    }
    if (r->request_flags & ld_request_probe) {
        r->status = ld_status_probed;
        r->kind = ld_kind_dynamic_library;
        ld_result_name(r, path, uint32_t(strlen(path)));
        os_free_module(handle);
        return nullptr;
    }
    ld_dllinfo* info = nullptr;
    if (!info_of(handle, &info)) {
        not_executable(r);
        ld_trace_library_freed(path, ld_freed_not_executable);
        os_free_module(handle);
        return nullptr;
    }
    // What the dynamic loader answers is had before the bracket is taken.
    ld_module_facts facts;
    ld_module_facts_of(handle, &facts);
    program_point point;
    look_up_program(handle, info, program, r, &point);
    ld_entry* e = nullptr;
    bool extra = false;
    {
        bracket held;
        bool created = false;
        ld_module* m = record_of(handle, info, 0, &created, &facts, &extra);
        if (!m) {
            extra = true;   // no record holds the reference
            r->status = ld_status_error;
            r->error = rts_error_memory_short;
        } else {
            if (ld_module_initialise(area, m, r))
                e = program_entry(area, m, point, r);
            if (e) {
                ld_module_touch(m);
                const char* name = m->path[0] ? m->path : path;
                ld_result_name(r, name, uint32_t(strlen(name)));
                r->status = ld_status_none;
                r->error = 0;
                r->found = e;
            } else {
                if (r->status != ld_status_error) {
                    r->status = ld_status_error;
                    if (!r->error)
                        r->error = rts_error_program_not_found;
                }
                if (created)
                    ld_module_unload(m, ld_unload_free | ld_unload_force);
            }
        }
    }
    // The reference taken here that no record keeps goes, with no lock held.
    if (extra)
        os_free_module(handle);
    // The library's programs are registered and their hooks 1 run.
    if (e)
        if (int error = ld_library_programs_attach(area, handle))
            kQt_rt_error(error, rt_kind_runtime, nullptr);
    return e;
}

ld_entry* ld_dll_filetype_loader(rt_thread_area* area, ld_search* s)
{
    // The program's name is the file's, without its extension.
    char program[ld_name_limit + 1];
    const char* base = last_part(s->result->name);
    size_t n = strlen(base);
    if (const char* dot = strrchr(base, '.'))
        n = size_t(dot - base);
    memcpy(program, base, n);
    program[n] = 0;
    char path[ld_path_limit];
    memcpy(path, s->result->name, strlen(s->result->name) + 1);
    return ld_dll_load(area, path, program, s->result);
}

ld_entry* ld_loaded_library_locate(rt_thread_area* area, ld_name* name, uint32_t, ld_result* r)
{
    if (name->extension[0] || name->directory[0] || !name->base[0])
        return nullptr;
    // The symbols are looked up with no lock held, then the module found is
    // found again under the bracket.
    ld_module_pins* pins = ld_modules_pin(ld_module_no_handle);
    ld_entry* e = nullptr;
    for (uint32_t i = 0; pins && i < pins->count && !e; i++) {
        char found[ld_name_limit + 1];
        void* address = ld_module_symbol_variants(pins->at[i].handle, name->base, found);
        if (!address || replaced(r, address))
            continue;
        bracket held;
        ld_module* m = ld_module_of_handle(pins->at[i].handle);
        if (!m || (m->flags & ld_module_no_handle))
            continue;   // it went meanwhile
        e = ld_module_entry(area, m, found, address, r);
        if (e)
            ld_module_touch(m);
        else
            break;
    }
    ld_modules_unpin(pins);
    return e;
}

ld_entry* ld_os_library_locate(rt_thread_area* area, ld_name* name, uint32_t request, ld_result* r)
{
    if ((request & ld_request_no_disk) || (r->request_flags & ld_request_no_disk) || name->text[0] == '$')
        return nullptr;
    const char* ext = name->extension;
    bool any = (request & request_any_extension) || (r->request_flags & request_any_extension);
    if (!any && ext[0] && strcasecmp(ext, "dll") != 0 && strcasecmp(ext, "so") != 0)
        return nullptr;
    return ld_dll_load(area, name->text, name->base, r);
}

void* ld_dll_module_load(const char* name, uint32_t flags, uint32_t* error)
{
    *error = 0;
    void* handle = nullptr;
    os_load_report report{};
    if (!name || !os_load_module(name, &handle, &report)) {
        *error = report.error ? report.error : uint32_t(rts_error_module_not_loaded);
        return nullptr;
    }
    ld_dllinfo* info = nullptr;
    if (!info_of(handle, &info)) {
        os_free_module(handle);
        *error = rts_error_program_format_unknown;
        return nullptr;
    }
    ld_module_facts facts;
    ld_module_facts_of(handle, &facts);
    bool extra = false, sound = true;
    {
        bracket held;
        bool created = false;
        ld_module* m = record_of(handle, info, flags, &created, &facts, &extra);
        ld_result r{};
        if (!m) {
            extra = true;
            sound = false;
            *error = rts_error_memory_short;
        } else if (!ld_module_initialise(rt_thread_area_peek(), m, &r)) {
            sound = false;
            *error = r.error;
            if (created)
                ld_module_unload(m, ld_unload_free | ld_unload_force);
        }
    }
    // The reference taken here that no record keeps goes, with no lock held.
    if (extra)
        os_free_module(handle);
    return sound ? handle : nullptr;
}

void _kQdllinit(void* module, uint32_t)
{
    if (!module)
        return;
    ld_dllinfo* info = nullptr;
    if (!info_of(module, &info))
        return;
    ld_result r{};
    bool sound = true;
    {
        bracket held;
        bool created = false;
        // The library's own call: the record holds no reference of it.
        ld_module* m = ld_module_make(module, info, 0, &created);
        sound = m && ld_module_initialise(rt_thread_area_peek(), m, &r);
        if (!m)
            r.error = rts_error_memory_short;
    }
    if (!sound)
        kQt_rt_error(int(r.error ? r.error : uint32_t(rts_error_memory_short)), rt_kind_runtime, nullptr);
    // Attached: the library's programs are registered and their hooks 1 run.
    if (int error = ld_library_programs_attach(rt_thread_area_peek(), module))
        kQt_rt_error(error, rt_kind_runtime, nullptr);
}

void _kQdllterm(void* module, uint32_t closing)
{
    // The closing sequence runs once: process detach runs it too, unless
    // the process is closing already.
    if (closing && !__atomic_load_n(&os_closing, __ATOMIC_ACQUIRE))
        rt_library_closing(0);
    if (!module)
        return;
    ld_module* m = nullptr;
    uint32_t count = 0;
    {
        bracket held;
        count = ld_module_count();
        m = ld_module_of_handle(module);
        // The library is being detached: its record goes, the library is not
        // freed again. No program of this thread counts as current meanwhile.
        if (m) {
            rt_thread_area* area = rt_thread_area_peek();
            void* frame = area ? area->current_frame : nullptr;
            if (area)
                area->current_frame = nullptr;
            ld_module_unload(m, ld_unload_force);
            if (area)
                area->current_frame = frame;
        }
    }
    if (!m && count == 0) {
        ld_dllinfo* info = nullptr;
        if (info_of(module, &info) && info)
            ld_dllinfo_terminate(info);
    }
}

int kQ_load_installf(const char* module)
{
    uint32_t error = 0;
    return ld_dll_module_load(module, 0, &error) ? 0 : int(error);
}

void ld_dll_runtime_modules_start()
{
    // The libraries the run-time's own module needs, as the dynamic loader
    // names them; their code ranges are not registered, since no context
    // marker of a program lies in them (a false one must never be taken).
    void* own = os_own_module();
    char name[ld_path_limit];
    for (uint32_t i = 0;; i++) {
        size_t n = plat_module_needed(own, i, name, sizeof name);
        if (n == 0)
            break;
        uint32_t error = 0;
        if (n < sizeof name)
            ld_dll_module_load(name, ld_module_platform_runtime, &error);
    }
}

namespace {

// The end of a run unit (list 3, priority 300): the modules it owns go. A
// module that keeps entries marks the thread area for the run-unit layer.
void dll_run_unit_end(rt_thread_area* area, void* argument)
{
    auto* event = static_cast<const rt_run_unit_event*>(argument);
    if (!event || !event->record)
        return;
    if (ld_modules_run_unit_end(event->record->scope_key) && area)
        area->thread_flags |= rt_thread_flags_proc_mark;
}

} // namespace

void ld_dll_modules_start()
{
    ld_modules_start();
    rt_proc_list_add(dll_run_unit_end, rt_proc_list_run_unit_end, int32_t(ld_run_unit_handler_priority), 0);
    ld_locator_register(ld_loaded_locator_priority, ld_loaded_locator_kind, ld_loaded_locator_mask, ld_name_bare,
                        ld_loaded_library_locate);
}

void ld_dll_filetype_rows()
{
    ld_filetype_register_row(ld_row_so, ld_dll_filetype_loader);
    ld_filetype_register_row(ld_row_dll, ld_dll_filetype_loader);
}

void ld_dll_filetypes_start()
{
    ld_dll_filetype_rows();
    ld_locator_register(ld_os_locator_priority, ld_os_locator_kind, ld_os_locator_mask, ld_name_classes_all,
                        ld_os_library_locate);
}
