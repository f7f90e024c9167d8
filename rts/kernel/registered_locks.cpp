// The registry of locks and mutexes, and its reset after a forced stop.
#include "kernel/registered_locks.h"
#include "platform/fork_hooks.h"
#include "platform/sync_objects.h"

namespace {

// The registry lock is itself a registered lock record and heads the list:
// its next is the newest lock, and the list ends at the sentinel.
struct lock_registry {
    rt_lock head;
    rt_lock sentinel;
    rt_mutex_node* mutexes;
};

constinit lock_registry registry = {
    {PLAT_LOCK_INIT, &registry.sentinel, nullptr},
    {PLAT_LOCK_INIT, nullptr, &registry.head},
    nullptr,
};

void enter() { plat_lock_enter(&registry.head.cs); }
void leave() { plat_lock_leave(&registry.head.cs); }

// The registry lock is held across fork(), so that the child's list is
// whole; it takes no other lock while held. In the child every registered
// lock is made new, since a thread of the parent may have held one.
void after_fork_in_child() { rt_lock_registry_renew(); }

__attribute__((constructor)) void arm_fork_hooks()
{
    plat_fork_hold(&registry.head.cs, plat_fork_rank_leaf);
    plat_fork_child(after_fork_in_child);
}

// Membership by walking the list, never by trusting the record's own
// links: a record that was never initialised may hold anything there.
bool registered(const rt_lock* lock)
{
    for (const rt_lock* n = registry.head.next; n && n != &registry.sentinel; n = n->next)
        if (n == lock)
            return true;
    return false;
}

void link_newest(rt_lock* lock)
{
    rt_lock* first = registry.head.next;
    lock->next = first;
    lock->back = &registry.head;
    first->back = lock;
    registry.head.next = lock;
}

void unlink(rt_lock* lock)
{
    lock->back->next = lock->next;
    lock->next->back = lock->back;
    lock->next = nullptr;
    lock->back = nullptr;
}

bool mutex_listed(const rt_mutex_node* node)
{
    for (const rt_mutex_node* n = registry.mutexes; n; n = n->next)
        if (n == node)
            return true;
    return false;
}

// Records that stay behind forget their links, so that deleting them later
// does nothing rather than write into the new list.
void empty_lists()
{
    rt_lock* n = registry.head.next;
    while (n && n != &registry.sentinel) {
        rt_lock* next = n->next;
        n->next = nullptr;
        n->back = nullptr;
        n = next;
    }
    registry.head.next = &registry.sentinel;
    registry.head.back = nullptr;
    registry.sentinel.next = nullptr;
    registry.sentinel.back = &registry.head;
    for (rt_mutex_node* m = registry.mutexes; m;) {
        rt_mutex_node* next = m->next;
        m->next = nullptr;
        m = next;
    }
    registry.mutexes = nullptr;
}

} // namespace

// A lock initialised twice is linked once.
extern "C" int rt_lock_init(rt_lock* lock)
{
    enter();
    plat_lock_init(&lock->cs);
    if (!registered(lock))
        link_newest(lock);
    leave();
    return 0;
}

extern "C" void rt_lock_delete(rt_lock* lock)
{
    enter();
    if (registered(lock)) {
        unlink(lock);
        plat_lock_destroy(&lock->cs);
    }
    leave();
}

void rt_lock_register(rt_lock* lock)
{
    if (!registered(lock))
        link_newest(lock);
}

void rt_lock_unregister(rt_lock* lock)
{
    if (registered(lock))
        unlink(lock);
}

bool rt_lock_is_registered(const rt_lock* lock) { return registered(lock); }

void rt_mutex_register(rt_mutex_node* node)
{
    enter();
    if (!mutex_listed(node)) {
        node->next = registry.mutexes;
        registry.mutexes = node;
    }
    leave();
}

void rt_mutex_unregister(rt_mutex_node* node)
{
    enter();
    for (rt_mutex_node** p = &registry.mutexes; *p; p = &(*p)->next) {
        if (*p == node) {
            *p = node->next;
            node->next = nullptr;
            break;
        }
    }
    leave();
}

// A lock whose holder was stopped cannot be released; deleting it and
// initialising it again leaves it free.
void rt_lock_registry_reset()
{
    for (rt_lock* n = &registry.head; n && n != &registry.sentinel; n = n->next) {
        plat_lock_destroy(&n->cs);
        plat_lock_init(&n->cs);
    }
    for (rt_mutex_node* m = registry.mutexes; m; m = m->next) {
        plat_mutex_close(m->mutex);
        m->mutex = plat_mutex_create();
    }
}

// The registry lock itself was held across the fork and is new already. A
// named mutex is shared with other processes, whose threads still use it:
// it is not replaced.
void rt_lock_registry_renew()
{
    for (rt_lock* n = registry.head.next; n && n != &registry.sentinel; n = n->next)
        plat_lock_renew(&n->cs, 0);
}

// The start and the tidy empty the lists under the registry lock and keep
// the lock: other threads may be initialising or deleting their locks
// meanwhile (a thread's tidy may complete a key's close), also after the
// tidy list has run. Only the reset, when no other thread is left, makes
// it afresh.
void rt_lock_registry_init()
{
    enter();
    empty_lists();
    leave();
}

void rt_lock_registry_tidy()
{
    enter();
    empty_lists();
    leave();
}
