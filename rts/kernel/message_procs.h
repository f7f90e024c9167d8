// Message procedures: handlers that components and hosts register for the
// run-time's own messages, called in priority order.
#pragma once
#include <stddef.h>
#include <stdint.h>
#include "tarnrun/tarnrun.h"   // cobpostmessageproc, cobremovemessageproc, cobsendmessage

typedef tarnrun_message_handler rt_message_handler;
typedef tarnrun_message_node rt_message_node;

// A node of a message list (memory key 354): ordered by ascending
// priority, a new node behind those of equal priority. Callers get the
// node's serial as its handle, never its address.
struct tarnrun_message_node {
    rt_message_node* next;
    int32_t priority;
    rt_message_handler handler;
    uint16_t message_type;
    uint16_t removed;   // taken out while a send walked the list; freed after it
    uint32_t serial;    // never that of an earlier node
};
static_assert(sizeof(rt_message_node) == 20);
static_assert(offsetof(rt_message_node, handler) == 8);

enum : uint32_t {
    rt_message_datetime_set = 0x18000,   // data: the new date and time settings
    rt_message_run_time_2 = 0x18001,
    rt_memory_key_message_node = 354,
    rt_message_reserved_bit = 0x8000,    // of the low 16 bits: types of the run-time itself
};

// Calls the type's handlers in order and answers the first non-zero
// result; 0 when none answered.
int rt_message_send(void* context, uint32_t message_type, void* data);
