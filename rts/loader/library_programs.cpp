// The headers are looked up with no lock held (a library's constructor may
// wait for the run-time's locks inside the dynamic loader's); the
// programs are joined to the module's entries under the table's bracket
// and the module lock, after the module is found again there; they are
// registered, and released, with no lock held.
#include "loader/library_programs.h"
#include <stdlib.h>
#include <string.h>
#include "loader/dynamic_link_modules.h"
#include "memory/memory.h"
#include "rts_error_numbers.h"

namespace {

// One entry that belongs to no program yet, and the header its name finds.
struct candidate {
    char name[ld_name_limit + 1];
    const gen_program_record* header;
    ld_library_program* program;
};

using bracket = ld_table_and_modules_hold;

bool is_program_entry(const ld_dll_entry* d)
{
    return !d->program && (d->entry.flags & ld_kind_bits) == ld_dll_entry_flags;
}

// Under the module lock: the names of the module's entries that belong to
// no program; null when there are none or memory is short.
candidate* candidates_of(void* handle, uint32_t* count)
{
    *count = 0;
    ld_module* m = ld_module_of_handle(handle);
    if (!m)
        return nullptr;
    uint32_t n = 0;
    for (const ld_dll_entry* d = m->entries; d; d = d->next)
        n += is_program_entry(d);
    auto* list = n ? static_cast<candidate*>(calloc(n, sizeof(candidate))) : nullptr;
    if (!list)
        return nullptr;
    for (const ld_dll_entry* d = m->entries; d && *count < n; d = d->next)
        if (is_program_entry(d)) {
            uint32_t length = d->entry.length < ld_name_limit ? d->entry.length : uint32_t(ld_name_limit);
            memcpy(list[*count].name, d->entry.name, length);
            ++*count;
        }
    return list;
}

// Under the bracket: whether the header is a program of the module already.
bool known(const ld_module* m, const gen_program_record* header)
{
    for (const ld_library_program* p = m->own_programs; p; p = p->next)
        if (p->program.header == header)
            return true;
    return false;
}

void free_program(ld_library_program* p)
{
    mem_free_chain(&p->program.memory, 1);
    ld_program_release(&p->program);
    free(p);
}

} // namespace

int ld_library_programs_attach(rt_thread_area*, void* handle)
{
    uint32_t count = 0;
    ld_modules_lock();
    candidate* list = candidates_of(handle, &count);
    ld_modules_unlock();
    if (!list)
        return 0;
    // The headers, with no lock held; one program for each header found
    // that the module has no program of yet.
    int error = 0;
    for (uint32_t i = 0; i < count; i++) {
        list[i].header = static_cast<const gen_program_record*>(
            ld_module_symbol_prefixed(handle, "_kQinfo_", list[i].name));
        for (uint32_t j = 0; j < i && list[i].header && !list[i].program; j++)
            if (list[j].header == list[i].header)
                list[i].program = list[j].program;
        if (!list[i].header || list[i].program)
            continue;
        ld_modules_lock();
        ld_module* m = ld_module_of_handle(handle);
        bool has = !m || known(m, list[i].header);
        ld_modules_unlock();
        if (has)
            continue;
        auto* p = static_cast<ld_library_program*>(calloc(1, sizeof(ld_library_program)));
        if (!p) {
            error = rts_error_memory_short;
            break;
        }
        p->program.header = list[i].header;
        list[i].program = p;
        // Registered and its hooks 1 run before any other thread can see it.
        if (int e = ld_program_loaded(&p->program))
            if (!error)
                error = e;
    }
    // Joined to the module's entries under the bracket. A program whose
    // module went meanwhile, or that another thread's attach made first,
    // goes again.
    ld_library_program* gone = nullptr;
    {
        bracket held;
        ld_module* m = ld_module_of_handle(handle);
        for (uint32_t i = 0; i < count; i++) {
            ld_library_program* p = list[i].program;
            bool first = p != nullptr;
            for (uint32_t j = 0; j < i && first; j++)
                first = list[j].program != p;
            if (!first)
                continue;
            if (!m || known(m, p->program.header)) {
                p->next = gone;
                gone = p;
                continue;
            }
            p->next = m->own_programs;
            m->own_programs = p;
            for (uint32_t j = i; j < count; j++) {
                if (list[j].program != p)
                    continue;
                for (ld_dll_entry* d = m->entries; d; d = d->next)
                    if (is_program_entry(d) && d->entry.length == strlen(list[j].name) &&
                        memcmp(d->entry.name, list[j].name, d->entry.length) == 0)
                        d->program = &p->program;
            }
        }
    }
    free(list);
    ld_library_programs_release(gone);
    return error;
}

void ld_library_programs_release(ld_library_program* programs)
{
    while (ld_library_program* p = programs) {
        programs = p->next;
        ld_program_hooks_run(&p->program, ld_hook_left);
        ld_program_release_save_area(&p->program);
        free_program(p);
    }
}
