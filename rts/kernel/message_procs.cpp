// Message procedures. Each list has a recursive lock that a send holds
// while it calls the handlers, so a handler may post and remove; a node
// removed during a send is only marked, and freed when no send walks. A
// handle is a node's serial, found in a list before the node is touched.
#include "kernel/message_procs.h"
#include "memory/memory.h"
#include "rts_error_numbers.h"
#include "platform/lock.h"

namespace {

struct message_list {
    plat_lock lock;
    rt_message_node* head;
    uint32_t walking;   // sends inside the list now
    uint32_t marked;    // nodes removed while they walked
};

constinit message_list lists[2] = {{PLAT_LOCK_INIT, nullptr, 0, 0}, {PLAT_LOCK_INIT, nullptr, 0, 0}};

message_list* list_of(uint32_t type)
{
    if (type == rt_message_datetime_set)
        return &lists[0];
    if (type == rt_message_run_time_2)
        return &lists[1];
    return nullptr;
}

void unlink(message_list* l, rt_message_node* node)
{
    for (rt_message_node** p = &l->head; *p; p = &(*p)->next)
        if (*p == node) {
            *p = node->next;
            return;
        }
}

void sweep(message_list* l)
{
    for (rt_message_node** p = &l->head; *p;) {
        rt_message_node* n = *p;
        if (n->removed) {
            *p = n->next;
            mem_free_core(n, nullptr, 0);
        } else {
            p = &n->next;
        }
    }
    l->marked = 0;
}

uint32_t last_serial;   // serials are never reused: a removed node's handle stays dead

// The live node whose serial the handle holds, or null.
rt_message_node* listed(const message_list* l, uint32_t serial)
{
    for (rt_message_node* n = l->head; n; n = n->next)
        if (n->serial == serial && !n->removed)
            return n;
    return nullptr;
}

rt_message_node* handle_of(uint32_t serial) { return reinterpret_cast<rt_message_node*>(uintptr_t(serial)); }

} // namespace

rt_message_node* cobpostmessageproc(uint32_t message_type, int32_t priority, rt_message_handler handler)
{
    message_list* l = list_of(message_type);
    if (!l)
        return nullptr;
    auto* node = static_cast<rt_message_node*>(
        mem_alloc_core(sizeof(rt_message_node), nullptr, nullptr, 1, rt_memory_key_message_node));
    if (!node)
        return nullptr;
    node->priority = priority;
    node->handler = handler;
    node->message_type = uint16_t(message_type);
    plat_lock_enter(&l->lock);
    do
        node->serial = __atomic_add_fetch(&last_serial, 1, __ATOMIC_RELAXED);
    while (node->serial == 0);
    rt_message_node** p = &l->head;
    while (*p && (*p)->priority <= priority)
        p = &(*p)->next;
    node->next = *p;
    *p = node;
    uint32_t serial = node->serial;
    plat_lock_leave(&l->lock);
    return handle_of(serial);
}

// The node is found by its serial in the lists before it is touched.
int cobremovemessageproc(rt_message_node* handle)
{
    uint32_t serial = uint32_t(uintptr_t(handle));
    if (serial == 0)
        return 0;
    for (message_list& l : lists) {
        plat_lock_enter(&l.lock);
        rt_message_node* node = listed(&l, serial);
        if (!node) {
            plat_lock_leave(&l.lock);
            continue;
        }
        if (l.walking) {
            node->removed = 1;
            l.marked++;
        } else {
            unlink(&l, node);
            mem_free_core(node, nullptr, 0);
        }
        plat_lock_leave(&l.lock);
        break;
    }
    return 0;
}

int cobsendmessage(void*, uint32_t message_type, void*)
{
    return (message_type & rt_message_reserved_bit) ? rts_error_bad_argument : 0;
}

int rt_message_send(void* context, uint32_t message_type, void* data)
{
    message_list* l = list_of(message_type);
    if (!l)
        return 0;
    plat_lock_enter(&l->lock);
    l->walking++;
    int answer = 0;
    for (rt_message_node* n = l->head; n && answer == 0; n = n->next)
        if (!n->removed && n->handler)
            answer = n->handler(context, message_type, data);
    if (--l->walking == 0 && l->marked)
        sweep(l);
    plat_lock_leave(&l->lock);
    return answer;
}
