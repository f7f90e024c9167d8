// Program-level environment isolation: while a program runs with the
// tunable program_environment_mapper on, the first change it makes to a
// variable keeps the variable's entry as it was (or a marker that it was
// not set), and the program's end puts every kept one back. A save list is
// read only once it is found among the lists the hooks made, under the
// environment lock, which guards the lists, the saver count and the save hook.
#include "iface/environment_isolation.h"
#include <string.h>
#include "iface/environment.h"
#include "kernel/run_time_errors.h"
#include "kernel/tunables.h"
#include "loader/program_hooks.h"
#include "memory/memory.h"
#include "os/name_folding.h"

namespace {

enum : uint32_t {
    first_slots = 8,
    mem_key_env_save_list = 523,
};

struct save_list {
    env_entry** entries;
    uint32_t count;
    uint32_t capacity;
    save_list* next;    // every list the hooks made
    save_list* outer;   // the list of the program this one's program runs inside, on its thread
    uint32_t active;    // hook 2 has counted this program as a saver
};

save_list* every_list;
uint32_t savers;
thread_local save_list* current;

save_list* known(void* word)
{
    for (save_list* l = every_list; l; l = l->next)
        if (l == word)
            return l;
    return nullptr;
}

bool isolating() { return rt_tunable_byte(tn_at_program_environment_mapper) != 0; }

bool kept(const save_list* l, const char* name, uint32_t length)
{
    for (uint32_t i = 0; i < l->count; i++)
        if (l->entries[i]->name_length == length && os_name_equal_folded(l->entries[i]->name, name, length))
            return true;
    return false;
}

bool room(save_list* l)
{
    if (l->count < l->capacity)
        return true;
    uint32_t capacity = l->capacity * 2;
    void* grown = mem_realloc_core(l->entries, capacity * uint32_t(sizeof(env_entry*)), 0);
    if (!grown)
        return false;
    l->entries = static_cast<env_entry**>(grown);
    l->capacity = capacity;
    return true;
}

// cobputenv's save hook, under the environment lock.
void save(env_entry* present, const char* name, uint32_t name_length)
{
    save_list* l = current;
    if (!l || !isolating() || kept(l, name, name_length) || !room(l))
        return;
    env_entry* e = present;
    if (e)
        e->flags |= env_entry_saved;
    else if (!(e = env_absent_marker(name, name_length)))
        return;
    l->entries[l->count++] = e;
}

// Hook 1: the program's save list.
void program_loaded(ld_program_view* program)
{
    if (!program || program->hook_word)
        return;
    auto* l = static_cast<save_list*>(mem_alloc_core(sizeof(save_list), nullptr, nullptr, 1, mem_key_env_save_list));
    auto* entries = static_cast<env_entry**>(
        mem_alloc_core(first_slots * uint32_t(sizeof(env_entry*)), nullptr, nullptr, 1, mem_key_env_save_list));
    if (!l || !entries) {
        mem_free_core(l, nullptr, 0);
        mem_free_core(entries, nullptr, 0);
        program->context_flags |= ld_program_setup_failed;
        return;
    }
    l->entries = entries;
    l->capacity = first_slots;
    env_lock_enter();
    l->next = every_list;
    every_list = l;
    env_lock_leave();
    program->hook_word = l;
}

// Hook 2: the program saves from now on, on this thread.
void program_entered(ld_program_view* program)
{
    if (!program || (program->context_flags & ld_program_setup_failed))
        return;
    env_lock_enter();
    save_list* l = known(program->hook_word);
    if (l && !l->active) {
        l->active = 1;
        l->outer = current;
        current = l;
        savers++;
        env_save_hook = save;
    }
    env_lock_leave();
}

// Hook 3: every kept entry goes back; the last saver removes the hook.
void program_left(ld_program_view* program)
{
    if (!program)
        return;
    env_lock_enter();
    save_list* l = known(program->hook_word);
    if (l) {
        for (uint32_t i = 0; i < l->count; i++)
            env_restore_saved(l->entries[i]);
        l->count = 0;
        if (l->active) {
            l->active = 0;
            if (current == l)
                current = l->outer;
            if (--savers == 0)
                env_save_hook = nullptr;
        }
    }
    env_lock_leave();
}

} // namespace

void env_isolation_register()
{
    struct { ld_program_hook routine; uint32_t hook, order, rank; } hooks[] = {
        {program_loaded, ld_hook_loaded, 0, 6},
        {program_entered, ld_hook_entered, 50, 7},
        {program_left, ld_hook_left, 400, 8},
    };
    for (auto& h : hooks)
        if (loader_hook_register(h.routine, h.hook, h.order, h.rank) != 0)
            kQt_execerr(rts_error_memory_short);
}

uint32_t env_isolation_savers()
{
    env_lock_enter();
    uint32_t n = savers;
    env_lock_leave();
    return n;
}

// Lists that still keep entries at shut-down give them back first.
void env_isolation_tidy()
{
    env_lock_enter();
    while (save_list* l = every_list) {
        every_list = l->next;
        for (uint32_t i = 0; i < l->count; i++)
            env_restore_saved(l->entries[i]);
        mem_free_core(l->entries, nullptr, 0);
        mem_free_core(l, nullptr, 0);
    }
    savers = 0;
    current = nullptr;
    env_save_hook = nullptr;
    env_lock_leave();
}
