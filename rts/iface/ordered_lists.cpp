// Ordered lists.
#include "iface/ordered_lists.h"
#include "kernel/monitors.h"
#include "kernel/rwlock.h"

namespace {

// Two threads may find the slot empty together; creating with "allow
// existing" lets the second one keep the first one's lock.
rwlock* lock_of(prio_list* list)
{
    if (!__atomic_load_n(&list->lock, __ATOMIC_ACQUIRE))
        rt_monitor_create(&list->lock, rt_monitor_allow_existing);
    return __atomic_load_n(&list->lock, __ATOMIC_ACQUIRE);
}

} // namespace

void chain_insert_ordered(prio_node** head, prio_node* node)
{
    prio_node** link = head;
    // Passing equal priorities as well as lower ones keeps insertion order: a 5 put into 3, 5, 8
    // lands after the existing 5.
    while (*link && (*link)->priority <= node->priority)
        link = &(*link)->next;
    node->next = *link;
    *link = node;
}

void chain_remove(prio_node** head, prio_node* node)
{
    // The walk holds the address of the pointer that leads to the node, so removing the head needs
    // no special case. An absent node changes nothing, and a removed node keeps its next pointer.
    for (prio_node** link = head; *link; link = &(*link)->next) {
        if (*link == node) {
            *link = node->next;
            return;
        }
    }
}

void prio_list_insert(prio_list* list, prio_node* node, int32_t priority)
{
    rwlock* lock = lock_of(list);
    rwlock_write(lock);
    // Set under the lock, because other inserters compare it while they walk.
    node->priority = priority;
    chain_insert_ordered(&list->head, node);
    rwlock_unwrite(lock);
}

void prio_list_remove(prio_list* list, prio_node* node) { chain_remove(&list->head, node); }

void prio_list_lock(prio_list* list) { rwlock_write(lock_of(list)); }

// The lock stays held on return, even when the answer is null, so prio_list_unlock must follow.
prio_node* prio_list_first_locked(prio_list* list)
{
    prio_list_lock(list);
    return list->head;
}

void prio_list_unlock(prio_list* list)
{
    if (rwlock* lock = __atomic_load_n(&list->lock, __ATOMIC_ACQUIRE))
        rwlock_unwrite(lock);
}
