// The run-time switches: letters with eight levels each, the 64
// programmable switches, the lower-case flags and the numeric settings d,
// s and l, set from "COBSW", from switch strings and from a parent
// process, and the observers that are told whenever they are applied.
//
// There is one store: the switch bytes are the last 116 bytes of the
// tunables' storage block (the programmable switches are the tunable
// `cobol_switch`, the level bytes of "A" to "Z" slot 37, the flags of "a"
// to "z" slot 41), so every view of them (the tunables, x"91", the COBOL
// switch routines, rt_error_setting) sees each change at once.
//
// One lock guards the bytes written here, the queue of strings not yet
// applied, the apply mode and the observer list. Observers run under it;
// an observer may take itself out of the list, but must not register or
// deregister any other.
#pragma once
#include <stddef.h>
#include <stdint.h>
#include "kernel/tunable_ids.h"
#include "tarnrun/export.h"

struct rt_thread_area;

extern "C" {
// Supplied and owned by the registering component. `routine` is called
// with its own node.
struct rt_switch_observer {
    rt_switch_observer* next;
    void (*routine)(rt_switch_observer*);
};
static_assert(sizeof(rt_switch_observer) == 8);

// The switch table: the 64 programmable switches, then the 26 level bytes
// of "A" to "Z", then the 26 flag bytes of "a" to "z".
TARNRUN_EXPORT uint8_t* kQ_rt_switches_addr();
// Puts the node at the head of the list and, once the switches have been
// applied, calls its routine at once. A node already listed stays where
// it is and is not called again.
TARNRUN_EXPORT void kQt_rt_switch_register(rt_switch_observer* node);
// Takes the node out of the list while the switches are active; a node not
// listed is left alone.
TARNRUN_EXPORT void kQt_rt_switch_deregister(rt_switch_observer* node);

// Sets the apply mode to `flags`, parses the queued strings in order and
// calls every observer; refused (nothing done) when `flags` holds
// rt_switch_initial and the switches have been applied already.
void rt_switch_apply(uint32_t flags);
// Queues the text until the switches are first applied; afterwards
// parses it at once and calls every observer.
void rt_switch_string(const char* text);
}

enum : uint32_t {
    rt_switch_programmable = 0x01,      // apply mode: programmable switches may be set
    rt_switch_letters = 0x02,           // letters, flags and numeric settings may be set
    rt_switch_collecting = 0x10,        // the mode before the first application
    rt_switch_initial = 0x20,           // the switch stage's application
    rt_switch_stage_flags = rt_switch_initial | rt_switch_letters | rt_switch_programmable,

    rt_switch_count = 64,
    rt_switch_letter_count = 26,
    rt_switch_provider_id = 2,          // the run-time resource of the switch settings
    rt_switch_no_record = 0x0002,       // spawn flag: the child gets no record
    mem_key_switch_string = 358,
};

// The offsets of the three tables inside the tunables' block.
static_assert(uint32_t(tn_at_switch_bytes) == uint32_t(tn_at_cobol_switch) + rt_switch_count);
static_assert(uint32_t(tn_at_switch_bytes_alt) == uint32_t(tn_at_switch_bytes) + rt_switch_letter_count);

// The record a child process receives (native byte order).
struct rt_switch_record {
    uint32_t d;
    uint32_t s;
    uint32_t l;
    uint8_t programmable[rt_switch_count];
    uint8_t levels[rt_switch_letter_count];   // "A" to "Z"
    uint8_t flags[rt_switch_letter_count];    // "a" to "z"
};
static_assert(sizeof(rt_switch_record) == 128);
static_assert(offsetof(rt_switch_record, programmable) == 12 && offsetof(rt_switch_record, levels) == 76
              && offsetof(rt_switch_record, flags) == 102);

// The numeric setting of 'd', 's' or 'l' (0 for any other letter).
uint32_t rt_switch_numeric(char letter);
// The apply mode now.
uint32_t rt_switch_mode();

// The switch resource provider's three operations.
uint32_t rt_switch_resource_size(uint32_t spawn_flags);
int rt_switch_resource_write(rt_thread_area* area, void* buffer, uint32_t size);
void rt_switch_resource_read(rt_thread_area* area, const void* record, uint32_t size);

// Start-up steps: the lock and "COBSW" (also the configuration engine's
// parser); the resource provider; the two procedures that apply the
// programmable switches again when a run unit starts or ends. Tidy: the
// queue is freed, the observer list emptied (components register again
// when the run-time starts again), the mode set back to collecting and the
// lock deleted.
void rt_switch_init();
void rt_switch_provider_start();
void rt_switch_procs_start();
void rt_switch_tidy();
// The switch stage of start-up: rt_switch_apply(rt_switch_stage_flags).
void rt_switch_stage();
