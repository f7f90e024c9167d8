// The shared-memory link between waiting run units and the interactive
// debugger: one machine-wide block of 64 slots, a lock, and per slot an
// event the debugger sets once it has written the slot's value word and an
// event the run unit sets once it is ready to be debugged.
//
// Everything in the block may have been written by another process: every
// read of a slot text stays within the slot, and the slot count of the
// header is never used as a bound. The lock is held only inside
// trav_link_open and the post or register that follows it.
#pragma once
#include <stddef.h>
#include <stdint.h>
#include "platform/named_mapping.h"
#include "platform/named_objects.h"

enum : uint32_t {
    trav_slot_count = 64,
    trav_text_size = 268,   // a slot's text area
    trav_post_max = 264,    // characters of a posted text
    trav_name_max = 255,    // characters of a registered name
    // slot states
    trav_slot_free = 0,
    trav_slot_posted = 1,
    trav_slot_registered = 4,
};

struct trav_slot {
    uint32_t state;
    uint32_t value;   // written by the debugger before it sets the slot event
    char text[trav_text_size];
};
static_assert(sizeof(trav_slot) == 276);
static_assert(offsetof(trav_slot, value) == 4 && offsetof(trav_slot, text) == 8);

struct trav_block {
    uint32_t zero;
    uint32_t attach_count;   // 1 at creation, +1 for each process that maps it
    uint32_t slot_count;     // 64
    uint32_t unused;
    trav_slot slots[trav_slot_count];
};
static_assert(sizeof(trav_block) == 17680);
static_assert(offsetof(trav_block, attach_count) == 4 && offsetof(trav_block, slot_count) == 8);
static_assert(offsetof(trav_block, slots) == 16);

// One run unit's link. A record without a slot event holds no slot.
struct trav_link {
    plat_named* slot_event;    // manual reset, set by the debugger
    plat_named* lock;          // the machine-wide lock, held only while claiming
    plat_named* spare;         // closed when set
    plat_named* ready_event;   // auto reset, set by the run unit; registered links only
    uint32_t slot;
    uint32_t value;            // the slot's value word once the debugger answered
};
static_assert(sizeof(trav_link) == 24);

extern const char trav_lock_name[];          // "Global\COBTRAV_SHMMUTEX_V00"
extern const char trav_block_name[];         // "Global\COBTRAV_SHMMEM_V00"
extern const char trav_block_local_name[];   // "COBTRAV_SHMMEM_V00"
// The slot's event names ("Global\COBTRAV_SHMEVENT_V00_%X", "Global\COBTRAV_SHMPLI_V00_%X").
void trav_slot_event_name(uint32_t slot, char* out, size_t size);
void trav_ready_event_name(uint32_t slot, char* out, size_t size);

// A zeroed record that holds nothing yet; null when memory fails.
trav_link* trav_link_new();
// Takes the lock, maps the block when this process has none yet and claims
// the first free slot into the record (its state is still free). 0 with
// the lock held; 105 with nothing held when no lock, block, slot or event
// can be had.
int trav_link_open(trav_link* link);
// Posts the text (its first 264 characters) into the claimed slot and
// releases the lock.
void trav_link_post(trav_link* link, const char* text);
// Registers the name (its first 255 characters) in the claimed slot and
// releases the lock: 0, 235 when another slot holds it registered, 105 when
// the ready event cannot be had. On a failure the record gives up the slot.
int trav_link_register(trav_link* link, const char* name);
// Sets the ready event when the record has one.
void trav_link_signal(trav_link* link);
// Waits up to 1,000 ms for the slot event: 1 once set (the record then holds
// the slot's value word), 0 on time-out, failure or without a slot.
int trav_link_wait(trav_link* link);
// Frees the record's slot and its events; the record stays.
void trav_link_end_session(trav_link* link);
// Frees the slot and the record; a claim that was neither posted nor
// registered releases the lock and leaves the slot's state alone.
void trav_link_close(trav_link* link);
// Unmaps this process's view of the block (library detach).
void trav_link_unmap();
// This process's view of the block, null while none is mapped.
trav_block* trav_link_view();
