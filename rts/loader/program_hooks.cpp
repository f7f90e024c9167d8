// The per-program hook registry. Registrations are nodes of one ordered
// list per hook number; a node, once linked, is never unlinked or freed
// until shut-down, so running hooks walks the lists without a lock, while
// registrations (which may come from a running hook) take the writers' lock.
// A replaced registration is emptied and its successor keeps its word.
// Each program keeps one word per registration, which its hooks fill.
#include "loader/program_hooks.h"
#include <string.h>
#include "kernel/run_time_errors.h"
#include "memory/memory.h"
#include "platform/fork_hooks.h"
#include "platform/lock.h"

ld_program_routines ld_program_needs = {};

namespace {

enum : uint32_t {
    mem_key_program_hook = 521,
    mem_key_program_words = 522,
};

struct hook_node {
    hook_node* next;
    ld_program_hook routine;   // null once replaced
    uint32_t order;
    uint32_t rank;
    uint32_t word;             // the index of this registration's word in each program
    uint32_t ran;              // hook 0: it has run
};

// A leaf lock: no hook runs and no memory is asked for while it is held.
plat_lock writers = PLAT_LOCK_INIT;
hook_node* lists[ld_hook_numbers];
uint32_t words_in_use;         // the word indexes given out
bool started;

__attribute__((constructor)) void hold_across_fork() { plat_fork_hold(&writers, plat_fork_rank_leaf); }

hook_node* first(uint32_t hook) { return __atomic_load_n(&lists[hook], __ATOMIC_ACQUIRE); }
hook_node* after(const hook_node* n) { return __atomic_load_n(&n->next, __ATOMIC_ACQUIRE); }

// Under the lock.
hook_node* registered(uint32_t hook, uint32_t rank)
{
    for (hook_node* n = lists[hook]; n; n = n->next)
        if (n->rank == rank && n->routine)
            return n;
    return nullptr;
}

// Under the lock: behind every node of the same or a lower order.
void link(hook_node* node, uint32_t hook)
{
    hook_node** at = &lists[hook];
    while (*at && (*at)->order <= node->order)
        at = &(*at)->next;
    node->next = *at;
    __atomic_store_n(at, node, __ATOMIC_RELEASE);
}

// The program's words cover every registration made so far; false when
// no memory is left for them. A program's words are its own thread's.
bool words_cover(ld_program* program)
{
    uint32_t wanted = __atomic_load_n(&words_in_use, __ATOMIC_ACQUIRE);
    if (program->word_count >= wanted)
        return true;
    auto* grown = static_cast<void**>(
        mem_alloc_core(wanted * uint32_t(sizeof(void*)), nullptr, nullptr, 1, mem_key_program_words));
    if (!grown)
        return false;
    if (program->words) {
        memcpy(grown, program->words, program->word_count * sizeof(void*));
        mem_free_core(program->words, nullptr, 0);
    }
    program->words = grown;
    program->word_count = wanted;
    return true;
}

// The word a hook sees: a component registers its hooks 1, 2 and 3 with
// ascending ranks, so hooks 2 and 3 share the word of the hook 1 with the
// greatest rank below their own (the area that hook 1 made); a hook
// without such a hook 1 has its own word.
uint32_t word_of(const hook_node* n, uint32_t hook)
{
    if (hook != ld_hook_entered && hook != ld_hook_left)
        return n->word;
    const hook_node* maker = nullptr;
    for (const hook_node* m = first(ld_hook_loaded); m; m = after(m))
        if (__atomic_load_n(&m->routine, __ATOMIC_ACQUIRE) && m->rank < n->rank && (!maker || m->rank > maker->rank))
            maker = m;
    return maker ? maker->word : n->word;
}

void run_one(ld_program* program, const hook_node* n, uint32_t hook, ld_program_hook routine)
{
    ld_program_view view = {program->buffers, nullptr, program->context_flags, program->header};
    uint32_t word = word_of(n, hook);
    if (word < program->word_count)
        view.hook_word = program->words[word];
    routine(&view);
    program->context_flags = view.context_flags;
    if (word < program->word_count)
        program->words[word] = view.hook_word;
}

} // namespace

int loader_hook_register(ld_program_hook routine, uint32_t hook, uint32_t order, uint32_t rank)
{
    if (!routine || hook >= ld_hook_numbers)
        return 0;
    auto* node = static_cast<hook_node*>(mem_alloc_core(sizeof(hook_node), nullptr, nullptr, 1, mem_key_program_hook));
    if (!node)
        return rts_error_memory_short;
    node->routine = routine;
    node->order = order;
    node->rank = rank;
    plat_lock_enter(&writers);
    if (hook_node* old = registered(hook, rank)) {
        node->word = old->word;
        node->ran = old->ran;
        __atomic_store_n(&old->routine, ld_program_hook(nullptr), __ATOMIC_RELEASE);
    } else {
        node->word = __atomic_fetch_add(&words_in_use, 1u, __ATOMIC_ACQ_REL);
    }
    link(node, hook);
    plat_lock_leave(&writers);
    return 0;
}

void ld_program_hooks_start()
{
    if (__atomic_exchange_n(&started, true, __ATOMIC_ACQ_REL))
        return;
    // A hook 0 may link more hooks 0 anywhere in the list: walk again until
    // a walk finds none that has not run.
    for (bool again = true; again;) {
        again = false;
        for (hook_node* n = first(ld_hook_start); n; n = after(n)) {
            ld_program_hook routine = __atomic_load_n(&n->routine, __ATOMIC_ACQUIRE);
            if (!routine || __atomic_exchange_n(&n->ran, 1u, __ATOMIC_ACQ_REL))
                continue;
            routine(nullptr);
            again = true;
        }
    }
}

void ld_program_hooks_run(ld_program* program, uint32_t hook)
{
    if (hook >= ld_hook_numbers || !program)
        return;
    words_cover(program);   // without memory a late registration's hook sees no word of its own
    for (hook_node* n = first(hook); n; n = after(n))
        if (ld_program_hook routine = __atomic_load_n(&n->routine, __ATOMIC_ACQUIRE))
            run_one(program, n, hook, routine);
}

int ld_program_loaded(ld_program* program)
{
    if (!words_cover(program))
        return rts_error_memory_short;
    if (ld_program_needs.register_program)
        if (int error = ld_program_needs.register_program(program))
            return error;
    ld_program_hooks_run(program, ld_hook_loaded);
    return 0;
}

void ld_program_release(ld_program* program)
{
    if (!program)
        return;
    mem_free_core(program->words, nullptr, 0);
    program->words = nullptr;
    program->word_count = 0;
}

void ld_program_hooks_tidy()
{
    hook_node* taken[ld_hook_numbers];
    plat_lock_enter(&writers);
    for (uint32_t i = 0; i < ld_hook_numbers; i++) {
        taken[i] = lists[i];
        lists[i] = nullptr;
    }
    __atomic_store_n(&words_in_use, 0u, __ATOMIC_RELEASE);
    __atomic_store_n(&started, false, __ATOMIC_RELEASE);
    plat_lock_leave(&writers);
    for (hook_node* n : taken)
        while (n) {
            hook_node* next = n->next;
            mem_free_core(n, nullptr, 0);
            n = next;
        }
}
