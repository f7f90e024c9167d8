// A program's own configuration: its buffers are applied before it runs and
// the tunables it found are given back when it ends. A save area is read
// only once it is found among the areas the hooks made, under their lock,
// and a text copy is freed only when neither the tunables nor a save that
// is still to be given back holds it.
#include <string.h>
#include "iface/config_apply.h"
#include "iface/config_forwarders.h"
#include "iface/config_tree.h"
#include "iface/environment_isolation.h"
#include "kernel/run_time_errors.h"
#include "memory/memory.h"
#include "platform/fork_hooks.h"
#include "platform/lock.h"

namespace {

struct program_save {
    uint8_t tunables[rt_tunable_block_size];
    program_save* next;          // every area the hooks made
    program_save* next_active;   // the areas that hold a save
    uint32_t saved;
};

// A leaf lock: nothing else is taken while it is held.
plat_lock saves_lock = PLAT_LOCK_INIT;
program_save* every_save;
program_save* active_saves;

__attribute__((constructor)) void hold_across_fork() { plat_fork_hold(&saves_lock, plat_fork_rank_leaf); }

enum : uint32_t { most_text_slots = 32 };

// The offsets of the tunables' text pointers.
uint32_t text_slots(uint32_t* out)
{
    uint32_t n = 0;
    for (uint32_t i = 0; i < rt_tunable_slots; i++) {
        const rt_tunable* t = rt_tunable_descriptor(i);
        if (!t || cf_engine_type(*t) != tarnrun_cf_text)
            continue;
        uint32_t last = t->flags & rt_tunable_array ? t->count : 0;
        for (uint32_t e = 0; e <= last && n < most_text_slots; e++)
            out[n++] = t->offset + 4 * e;
    }
    return n;
}

uintptr_t pointer_at(const uint8_t* storage, uint32_t at)
{
    uintptr_t p;
    memcpy(&p, storage + at, sizeof p);
    return p;
}

// Under the lock.
bool held_by_a_save(uint32_t at, uintptr_t p)
{
    for (program_save* s = active_saves; s; s = s->next_active)
        if (pointer_at(s->tunables, at) == p)
            return true;
    return false;
}

// Under the lock: the area when the hooks made it.
program_save* known_save(const void* word)
{
    for (program_save* s = every_save; s; s = s->next)
        if (s == word)
            return s;
    return nullptr;
}

void drop_active(program_save* save)
{
    for (program_save** at = &active_saves; *at; at = &(*at)->next_active)
        if (*at == save) {
            *at = save->next_active;
            return;
        }
}

void free_texts(const uintptr_t* texts, uint32_t n)
{
    for (uint32_t i = 0; i < n; i++)
        mem_free_core(reinterpret_cast<void*>(texts[i]), nullptr, 0);
}

int skip_other_keys(void*, int32_t key_id, const char*) { return key_id >= 0 && key_id <= 4 ? 0 : 1; }

// Hook 1: the program's zeroed save area.
void program_loaded(cf_program_view* program)
{
    if (!program || program->hook_word)
        return;
    auto* save = static_cast<program_save*>(cf_memory.alloc(sizeof(program_save), mem_key_cf_save));
    if (!save) {
        program->context_flags |= cf_program_setup_failed;
        return;
    }
    plat_lock_enter(&saves_lock);
    save->next = every_save;
    every_save = save;
    plat_lock_leave(&saves_lock);
    program->hook_word = save;
}

// Hook 2: the tunables are saved once, then the program's buffers are
// applied. A buffer without the magic is an older one, whose environment
// texts are UTF-8.
void program_entered(cf_program_view* program)
{
    if (!program)
        return;
    plat_lock_enter(&saves_lock);
    program_save* save = known_save(program->hook_word);
    if (save && !save->saved) {
        memcpy(save->tunables, rt_tunables_block, rt_tunable_block_size);
        save->saved = 1;
        save->next_active = active_saves;
        active_saves = save;
    }
    plat_lock_leave(&saves_lock);
    if (!save)
        return;   // nothing could be given back
    cf_switch_state_clear();
    cf_apply_state state{};
    state.program = true;
    for (const uint8_t* const* b = program->buffers; b && *b; b++) {
        cf_trace(cf_event_program_buffer);
        bool magic = memcmp(*b, TARNRUN_CF_MAGIC, 8) == 0;
        state.old_buffer = !magic;
        kQ_cf_buffer_walk(*b + (magic ? 8 : 0), nullptr, skip_other_keys, cf_program_value_apply, &state);
    }
    if (state.flags & cf_apply_memory)
        rt_memory_tunables_apply();
}

// Hook 3: the saved tunables come back. The texts set since the save are
// freed, unless another save still holds them.
void program_left(cf_program_view* program)
{
    if (!program)
        return;
    uint32_t slots[most_text_slots];
    uint32_t n = text_slots(slots), dropped = 0;
    uintptr_t drop[most_text_slots];
    bool memory_changed = false;
    plat_lock_enter(&saves_lock);
    program_save* save = known_save(program->hook_word);
    if (save && save->saved) {
        drop_active(save);
        for (uint32_t i = 0; i < n; i++) {
            uintptr_t now = pointer_at(rt_tunables_block, slots[i]);
            if (now && now != pointer_at(save->tunables, slots[i]) && !held_by_a_save(slots[i], now))
                drop[dropped++] = now;
        }
        memory_changed = memcmp(rt_tunables_block + tn_at_memory_strategy, save->tunables + tn_at_memory_strategy, 4) ||
                         memcmp(rt_tunables_block + tn_at_memory_free_check_size,
                                save->tunables + tn_at_memory_free_check_size, 4);
        memcpy(rt_tunables_block, save->tunables, rt_tunable_block_size);
        save->saved = 0;
    }
    plat_lock_leave(&saves_lock);
    free_texts(drop, dropped);
    if (memory_changed)
        rt_memory_tunables_apply();
}

// Hook 0, once at start-up.
void register_program_hooks(cf_program_view*)
{
    struct { cf_program_hook routine; uint32_t hook, order, rank; } hooks[] = {
        {program_loaded, 1, 0, 2},
        {program_entered, 2, 100, 3},
        {program_left, 3, 400, 4},
    };
    for (auto& h : hooks)
        if (cf_loader_hook_register(h.routine, h.hook, h.order, h.rank) != 0)
            kQt_execerr(rts_error_memory_short);
}

} // namespace

void cf_tunable_text_store(const rt_tunable* t, uint32_t index, char* copy)
{
    uint32_t at = t->offset + 4 * index;
    plat_lock_enter(&saves_lock);
    uintptr_t old = pointer_at(rt_tunables_block, at);
    rt_tunable_store_keep(rt_tunables_block, t, index, uintptr_t(copy));
    bool held = held_by_a_save(at, old);
    plat_lock_leave(&saves_lock);
    if (!held)
        mem_free_core(reinterpret_cast<void*>(old), nullptr, 0);
}

void cf_hooks_register()
{
    if (cf_loader_hook_register(register_program_hooks, 0, 0, 1) != 0)
        kQt_execerr(rts_error_memory_short);
}

// Saves that were never given back hold the only pointers to the texts they
// saved: each such text is freed once.
void cf_program_saves_tidy()
{
    uint32_t slots[most_text_slots];
    uint32_t n = text_slots(slots), dropped = 0;
    uintptr_t drop[most_text_slots * 4];
    plat_lock_enter(&saves_lock);
    program_save* all = every_save;
    for (program_save* s = active_saves; s; s = s->next_active)
        for (uint32_t i = 0; i < n; i++) {
            uintptr_t p = pointer_at(s->tunables, slots[i]);
            bool seen = !p || p == pointer_at(rt_tunables_block, slots[i]);
            for (uint32_t d = 0; d < dropped && !seen; d++)
                seen = drop[d] == p;
            if (!seen && dropped < most_text_slots * 4)
                drop[dropped++] = p;
        }
    every_save = active_saves = nullptr;
    plat_lock_leave(&saves_lock);
    free_texts(drop, dropped);
    while (program_save* s = all) {
        all = s->next;
        cf_memory.release(s);
    }
    env_isolation_tidy();   // the environment's program saves end with the configuration's
}
