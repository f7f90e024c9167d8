// Singly linked lists ordered by priority, with and without a lock. The
// comb sort used on arrays of record pointers is the kernel's
// (kernel/comb_sort.h), included here for the lists' users.
//
// A node is the first two words of the caller's record; the caller owns its
// storage and the list only links it. Priorities ascend from the head, and
// a node goes after every node of equal priority, so equal priorities keep
// the order of insertion.
#pragma once
#include <stdint.h>
#include "kernel/comb_sort.h"

struct rwlock;

struct prio_node {
    prio_node* next;
    int32_t priority;
};
static_assert(sizeof(prio_node) == 8);

// A head followed by a lock slot; the slot stays empty until the first
// guarded operation creates the lock in it.
struct prio_list {
    prio_node* head;
    rwlock* lock;
};
static_assert(sizeof(prio_list) == 8);

void prio_list_insert(prio_list* list, prio_node* node, int32_t priority);
// Unlinks the node when it is in the list. Takes no hold: the caller holds
// the list (prio_list_lock), so a walk under the hold may remove nodes.
void prio_list_remove(prio_list* list, prio_node* node);
void prio_list_lock(prio_list* list);
prio_node* prio_list_first_locked(prio_list* list);   // as prio_list_lock, then the first node
void prio_list_unlock(prio_list* list);

// Plain chains: the caller protects them.
void chain_insert_ordered(prio_node** head, prio_node* node);   // the node's priority is set
void chain_remove(prio_node** head, prio_node* node);
