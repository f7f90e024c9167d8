// Message procedures: handlers that components and hosts register for the
// run-time's own messages, called in priority order.
#pragma once
#include <stddef.h>
#include <stdint.h>
#include "tarnrun/export.h"

typedef int (*rt_message_handler)(void* context, uint32_t message_type, void* data);

// A node of a message list (memory key 354): ordered by ascending
// priority, a new node behind those of equal priority.
struct rt_message_node {
    rt_message_node* next;
    int32_t priority;
    rt_message_handler handler;
    uint16_t message_type;
    uint16_t removed;   // taken out while a send walked the list; freed after it
};
static_assert(sizeof(rt_message_node) == 16);
static_assert(offsetof(rt_message_node, handler) == 8);

enum : uint32_t {
    rt_message_datetime_set = 0x18000,   // data: the new date and time settings
    rt_message_run_time_2 = 0x18001,
    rt_memory_key_message_node = 354,
    rt_message_reserved_bit = 0x8000,    // of the low 16 bits: types of the run-time itself
};

extern "C" {
// Only the run-time's two types are accepted; null for others or when
// memory fails.
TARNRUN_EXPORT rt_message_node* cobpostmessageproc(uint32_t message_type, int32_t priority, rt_message_handler handler);
// An unknown node is left alone.
TARNRUN_EXPORT int cobremovemessageproc(rt_message_node* node);
// 181 for the run-time's reserved types (no handler is called), else 0.
TARNRUN_EXPORT int cobsendmessage(void* context, uint32_t message_type, void* data);
}

// Calls the type's handlers in order and answers the first non-zero
// result; 0 when none answered.
int rt_message_send(void* context, uint32_t message_type, void* data);
