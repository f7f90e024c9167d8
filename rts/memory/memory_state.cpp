// The manager's state and lock, its start-up and shut-down entries, the
// memory strategy, and the process id that lock owners record.
#include "memory/memory_internal.h"
#include "memory/virtual_file_cache.h"
#include "os/heaps.h"
#include "platform/fork_hooks.h"
#include "platform/memory.h"
#include "platform/process.h"

mem_state mm = {0, mem_strategy_default, mem_free_check_default, 0, 0, 0, 0, {}, {}, 0, {}};
// Statically made, so that it works whatever order constructors run in;
// it lives for the whole process, since blocks are freed after shut-down.
plat_lock mem_lock = PLAT_LOCK_INIT;
mem_thread_hooks mem_thread;
void (*mem_server_low_memory)();

namespace {

uint32_t process_id;
bool cushion_made;   // the early start-up entry has run

// Held across fork(), so that the child's copy of the tables is whole, and
// made new in the child, where the thread that took it does not exist.
__attribute__((constructor)) void arm_fork_hooks()
{
    plat_fork_hold(&mem_lock, plat_fork_rank_outer);
    plat_fork_child(rt_process_id_cache);
}

void start_up()
{
    mm.page_mask = plat_page_size() - 1;
    rt_process_id_cache();
    if (!cushion_made) {
        os_cushion_init();
        cushion_made = true;
    }
    __atomic_store_n(&mm.ready, 1, __ATOMIC_RELEASE);
}

} // namespace

void mem_enter()
{
    plat_lock_enter(&mem_lock);
    if (!mm.ready)
        start_up();
}

void mem_leave() { plat_lock_leave(&mem_lock); }

void rt_process_id_cache() { __atomic_store_n(&process_id, plat_process_id(), __ATOMIC_RELEASE); }

uint32_t rt_process_id()
{
    uint32_t id = __atomic_load_n(&process_id, __ATOMIC_ACQUIRE);
    if (!id) {
        rt_process_id_cache();
        id = __atomic_load_n(&process_id, __ATOMIC_ACQUIRE);
    }
    return id;
}

bool mem_key_page_guarded(uint32_t key)
{
    uint32_t s = mm.strategy;
    if (s & mem_strategy_pages_all)
        return true;
    if ((s & mem_strategy_pages_50_65) && key >= 50 && key <= 65)
        return true;
    if (s & mem_strategy_pages_code)
        return key == 1 || key == 164 || key == 322 || key == 410 || key == 411;
    return false;
}

void mem_strategy_fall_back()
{
    if (mm.strategy != 0)
        mm.strategy = mem_strategy_untracked | (mm.strategy & mem_strategy_full_check);
}

namespace {

// Switching the ring off checks and releases its entries; switching it on
// makes one of the current size.
int set_strategy(uint32_t strategy, mem_error* err)
{
    if (strategy & ~mem_strategy_valid)
        return mem_bad_argument;
    if (strategy & mem_strategy_untracked)
        strategy &= mem_strategy_untracked | mem_strategy_full_check;
    bool want_ring = strategy & mem_strategy_ring;
    if (want_ring && !mem_ring_active() && !mem_ring_resize(mm.free_check_size, err))
        return mem_failure;
    if (!want_ring && mem_ring_active())
        mem_ring_drop(true, err);
    mm.strategy = strategy;
    return mem_ok;
}

int set_free_check_size(uint32_t size, mem_error* err)
{
    if (size == 0 || size > 0x7FFFFFFFu)
        return mem_bad_argument;
    if (mem_ring_active() && !mem_ring_resize(size, err))
        return mem_failure;
    mm.free_check_size = size;
    return mem_ok;
}

} // namespace

int mem_control(uint32_t operation, uint32_t* value)
{
    if (!value || operation > mem_set_free_check_size)
        return mem_bad_argument;
    mem_error err{};
    int rc = mem_ok;
    mem_enter();
    switch (operation) {
    case mem_get_strategy:
        *value = mm.strategy;
        break;
    case mem_set_strategy:
        rc = set_strategy(*value, &err);
        break;
    case mem_get_free_check_size:
        *value = mm.free_check_size;
        break;
    default:
        rc = set_free_check_size(*value, &err);
        break;
    }
    mem_leave();
    mem_raise(err);
    return rc;
}

void mem_os_reserve_init()
{
    plat_lock_enter(&mem_lock);
    os_cushion_init();
    cushion_made = true;
    plat_lock_leave(&mem_lock);
}

void mem_init()
{
    mem_error err{};
    mem_enter();
    mm.page_mask = plat_page_size() - 1;
    set_strategy(mem_strategy_default, &err);
    mem_leave();
    mem_raise(err);
}

void mem_apply_tunables(uint32_t strategy, uint32_t free_check_size)
{
    mem_error err{};
    mem_enter();
    if (free_check_size >= 1 && free_check_size <= 0x7FFFFFFFu)
        set_free_check_size(free_check_size, &err);
    if (!err.code)
        set_strategy(strategy & mem_strategy_valid, &err);
    mem_leave();
    mem_raise(err);
}

void mem_term()
{
    // The virtual-file pages are the manager's blocks: they go before its
    // tables, so that a later start finds no page it no longer knows.
    vfile_cache_term();
    mem_error ignored{};
    mem_enter();
    mem_ring_drop(false, &ignored);
    uint32_t left = mem_tables_term();
    mem_live_term();
    mm.free_check_size = mem_free_check_default;
    mm.strategy = mem_strategy_default;
    if (left == 0) {
        os_heaps_destroy();
        cushion_made = false;
    }
    // The next use starts the manager again.
    __atomic_store_n(&mm.ready, 0, __ATOMIC_RELEASE);
    mem_leave();
}

int mem_run_locked(int (*routine)(void* argument), void* argument)
{
    mem_enter();
    int rc = routine(argument);
    mem_leave();
    return rc;
}

bool mem_add_checked(uint32_t a, uint32_t b, uint32_t* sum)
{
    uint32_t s;
    if (__builtin_add_overflow(a, b, &s))
        return false;
    *sum = s;
    return true;
}

bool mem_damage_reported(mem_check_detail* out)
{
    mem_enter();
    bool reported = mm.damage_reported;
    if (reported && out)
        *out = mm.first_damage;
    mem_leave();
    return reported;
}

uint32_t mem_bytes_in_use()
{
    mem_enter();
    uint32_t n = mm.bytes_in_use;
    mem_leave();
    return n;
}

uint32_t mem_live_blocks()
{
    mem_enter();
    uint32_t n = mm.tables[0].live + mm.tables[1].live;
    mem_leave();
    return n;
}
