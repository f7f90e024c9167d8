#include "mutex.h"
#include "lock.h"
#include <new>

struct plat_mutex {
    plat_lock lock;
};

plat_mutex* plat_mutex_create()
{
    auto* m = new (std::nothrow) plat_mutex;
    if (m)
        plat_lock_init(&m->lock);
    return m;
}

// A mutex whose holder has gone is closed all the same: its storage goes
// with the handle.
void plat_mutex_close(plat_mutex* m)
{
    if (!m)
        return;
    plat_lock_destroy(&m->lock);
    delete m;
}

void plat_mutex_enter(plat_mutex* m) { plat_lock_enter(&m->lock); }
bool plat_mutex_try_enter(plat_mutex* m) { return plat_lock_try_enter(&m->lock); }
void plat_mutex_leave(plat_mutex* m) { plat_lock_leave(&m->lock); }
