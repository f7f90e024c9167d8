// One fork handler for the whole library, over a fixed table: nothing is
// allocated while a fork is under way.
#include "fork_hooks.h"
#include <pthread.h>

namespace {

enum : uint32_t { renew_only = 0, lock_capacity = 64, routine_capacity = 16 };

struct entry {
    plat_lock* lock;
    uint32_t rank;    // renew_only, or a plat_fork_rank
    uint32_t depth;   // the forking thread's own holds, noted before the fork
};

// The table changes under this mutex, and a fork holds it from its prepare
// step to its parent or child step, so that no registration is half made
// in the child and two forks do not interleave.
pthread_mutex_t table_mutex = PTHREAD_MUTEX_INITIALIZER;
pthread_once_t armed = PTHREAD_ONCE_INIT;
entry entries[lock_capacity];   // in rising rank, renew-only first; registration order within a rank
uint32_t entry_count;
void (*routines[routine_capacity])();
uint32_t routine_count;

void prepare()
{
    pthread_mutex_lock(&table_mutex);
    for (uint32_t i = 0; i < entry_count; i++) {
        entry& e = entries[i];
        e.depth = plat_lock_own_depth(e.lock);
        if (e.rank != renew_only)
            plat_lock_enter(e.lock);
    }
}

void parent()
{
    for (uint32_t i = entry_count; i-- > 0;)
        if (entries[i].rank != renew_only)
            plat_lock_leave(entries[i].lock);
    pthread_mutex_unlock(&table_mutex);
}

void child()
{
    pthread_mutex_init(&table_mutex, nullptr);
    for (uint32_t i = 0; i < entry_count; i++)
        plat_lock_renew(entries[i].lock, entries[i].depth);
    for (uint32_t i = 0; i < routine_count; i++)
        routines[i]();
}

void arm() { pthread_atfork(prepare, parent, child); }

bool add_lock(plat_lock* lock, uint32_t rank)
{
    pthread_once(&armed, arm);
    pthread_mutex_lock(&table_mutex);
    bool known = false;
    for (uint32_t i = 0; i < entry_count && !known; i++)
        known = entries[i].lock == lock;
    bool room = known || entry_count < lock_capacity;
    if (!known && room) {
        uint32_t at = entry_count;
        while (at > 0 && entries[at - 1].rank > rank) {
            entries[at] = entries[at - 1];
            at--;
        }
        entries[at] = {lock, rank, 0};
        entry_count++;
    }
    pthread_mutex_unlock(&table_mutex);
    return room;
}

} // namespace

bool plat_fork_hold(plat_lock* lock, plat_fork_rank rank) { return add_lock(lock, rank); }
bool plat_fork_renew(plat_lock* lock) { return add_lock(lock, renew_only); }

bool plat_fork_child(void (*routine)())
{
    pthread_once(&armed, arm);
    pthread_mutex_lock(&table_mutex);
    bool room = routine_count < routine_capacity;
    if (room)
        routines[routine_count++] = routine;
    pthread_mutex_unlock(&table_mutex);
    return room;
}
