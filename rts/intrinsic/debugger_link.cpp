// The debugger's shared-memory link. Slot texts in the block come from
// other processes, so no read of one goes past its slot; and the lock,
// taken in trav_link_open, is released on every way out of the post or
// register that follows, so a link that was only opened holds nothing.
#include "intrinsic/debugger_link.h"
#include "kernel/trace.h"
#include "memory/memory.h"
#include "rts_error_numbers.h"
#include <stdio.h>
#include <string.h>

const char trav_lock_name[] = "Global\\COBTRAV_SHMMUTEX_V00";
const char trav_block_name[] = "Global\\COBTRAV_SHMMEM_V00";
const char trav_block_local_name[] = "COBTRAV_SHMMEM_V00";

namespace {

constexpr uint32_t trace_link_flag = 0x80000;   // "KQ.RTS" flag of the debugger link
constexpr int64_t wait_ms = 1000;

// The steps the trace names.
enum : uint32_t {
    step_open = 0,
    step_post = 1,
    step_register = 3,
    step_signal = 4,
    step_wait = 5,
    step_close = 7,
    step_slot_search = 8,
    step_create_block = 9,
    step_open_block = 10,
    step_close_event = 11,
};

plat_mapping* block_mapping;   // this process's one view, set under the lock
trav_block* block_view;

void trace(rt_trace_event_number event, uint32_t step, uint32_t a, uint32_t b)
{
    if ((*rt_trace_flags_ptr & trace_link_flag) && *rt_trace_level_ptr < 2)
        rt_trace_event(event, 1, step, a, b);
}
void enter(uint32_t step, const void* what, uint32_t b = 0)
{
    trace(rt_event_debugger_link_step, step, uint32_t(uintptr_t(what)), b);
}
void leave(uint32_t step, const void* what, uint32_t result)
{
    trace(rt_event_debugger_link_done, step, uint32_t(uintptr_t(what)), result);
}

uint32_t load(const uint32_t* word) { return __atomic_load_n(word, __ATOMIC_ACQUIRE); }
// The release store pairs with the acquire in load: a text copied into a slot before its state is
// stored is visible to a process that reads the new state.
void store(uint32_t* word, uint32_t value) { __atomic_store_n(word, value, __ATOMIC_RELEASE); }

void release_lock(trav_link* link)
{
    if (link->lock)
        plat_mutex_release(plat_named_mutex_of(link->lock));
}

void close_lock(trav_link* link)
{
    plat_named_close(link->lock);
    link->lock = nullptr;
}

// An existing block of exactly the block's size, mapped.
bool open_block(const char* name)
{
    enter(step_open_block, name);
    plat_mapping* m = nullptr;
    bool ok = plat_named_mapping_open(name, &m, plat_named_debug_group) == plat_named_ok;
    if (ok && plat_named_mapping_size(m) != sizeof(trav_block)) {
        plat_named_mapping_close(m);   // another size: not the block
        ok = false;
    }
    if (ok) {
        block_mapping = m;
        block_view = static_cast<trav_block*>(plat_named_mapping_address(m));
        __atomic_add_fetch(&block_view->attach_count, 1, __ATOMIC_ACQ_REL);
    }
    leave(step_open_block, name, ok);
    return ok;
}

bool create_block(const char* name)
{
    enter(step_create_block, name);
    plat_mapping* m = nullptr;
    bool ok = plat_named_mapping_create(name, sizeof(trav_block), &m, plat_named_debug_group) == plat_named_ok;
    if (ok) {
        // Zeroed when made: every slot is free.
        auto* b = static_cast<trav_block*>(plat_named_mapping_address(m));
        b->zero = 0;
        b->attach_count = 1;
        b->slot_count = trav_slot_count;
        block_mapping = m;
        block_view = b;
    }
    leave(step_create_block, name, ok);
    return ok;
}

// Called with the lock held.
bool map_block()
{
    if (block_view)
        return true;
    // Both names are tried for an existing block before one is created, so a process joins a block
    // that is already there. The lock keeps two processes from creating at the same time.
    return open_block(trav_block_name) || open_block(trav_block_local_name) || create_block(trav_block_name) ||
           create_block(trav_block_local_name);
}

// Gives up a claim that was never posted or registered: the slot's state
// was not changed, so another open may already have claimed it again.
void drop_claim(trav_link* link)
{
    plat_named_close(link->slot_event);
    link->slot_event = nullptr;
    link->slot = 0;
}

// The length of a slot text, never past its slot.
size_t text_length(const trav_slot& s) { return strnlen(s.text, trav_text_size); }

} // namespace

void trav_slot_event_name(uint32_t slot, char* out, size_t size)
{
    // The number is upper-case hexadecimal without padding: slot 26 gives the ending _1A.
    snprintf(out, size, "Global\\COBTRAV_SHMEVENT_V00_%X", unsigned(slot));
}

void trav_ready_event_name(uint32_t slot, char* out, size_t size)
{
    snprintf(out, size, "Global\\COBTRAV_SHMPLI_V00_%X", unsigned(slot));
}

trav_link* trav_link_new()
{
    // Later code depends on the zeroed fields: a null lock makes trav_link_open create the mutex,
    // and a null slot_event means that no slot is held.
    return static_cast<trav_link*>(mem_alloc_core(sizeof(trav_link), nullptr, nullptr, 1, 0));
}

// Claims by holding the lock, not by marking the slot: the state stays free until a post or
// register stores it. On success the caller must therefore go on to trav_link_post,
// trav_link_register or trav_link_close, or other processes stay blocked. The record must hold no
// slot on entry, since slot_event is overwritten.
int trav_link_open(trav_link* link)
{
    enter(step_open, link);
    // Post and register release the mutex but keep its handle, so a second session on the same
    // record reuses it.
    if (!link->lock &&
        plat_named_mutex_create(trav_lock_name, plat_named_create_or_open, &link->lock, nullptr,
                                plat_named_debug_group) != plat_named_ok) {
        link->lock = nullptr;
        leave(step_open, link, rts_error_memory_short);
        return rts_error_memory_short;
    }
    // Without a time limit: a holder that died leaves it abandoned, which owns it.
    plat_sync_result w = plat_mutex_wait(plat_named_mutex_of(link->lock), -1);
    // The lock is not owned here, so it is closed without a release; the failures further down
    // release it first.
    if (w != plat_sync_ok && w != plat_sync_abandoned) {
        close_lock(link);
        leave(step_open, link, rts_error_memory_short);
        return rts_error_memory_short;
    }
    if (!map_block()) {
        release_lock(link);
        close_lock(link);
        leave(step_open, link, rts_error_memory_short);
        return rts_error_memory_short;
    }
    enter(step_slot_search, block_view);
    uint32_t slot = 0;
    // When all 64 slots are taken, slot ends at 64, no event is made and the open fails below.
    while (slot < trav_slot_count && load(&block_view->slots[slot].state) != trav_slot_free)
        ++slot;
    leave(step_slot_search, block_view, slot);
    char name[48];
    plat_named* event = nullptr;
    if (slot < trav_slot_count) {
        trav_slot_event_name(slot, name, sizeof name);
        if (plat_named_event_create(name, true, false, plat_named_create_or_open, &event, nullptr,
                                    plat_named_debug_group) != plat_named_ok)
            event = nullptr;
    }
    if (!event) {
        release_lock(link);
        close_lock(link);
        leave(step_open, link, rts_error_memory_short);
        return rts_error_memory_short;
    }
    link->slot_event = event;
    link->slot = slot;
    link->value = 0;
    leave(step_open, link, 0);
    return 0;
}

// Needs a claim from trav_link_open with the lock still held, since it uses block_view and the
// slot number unchecked.
void trav_link_post(trav_link* link, const char* text)
{
    enter(step_post, link, link->slot);
    if (!text)
        text = "";
    trav_slot& s = block_view->slots[link->slot];
    // At most 264 characters leave room for the NUL in the 268-byte area; a text of 300 is cut and
    // its NUL lands at index 264.
    size_t n = strnlen(text, trav_post_max);
    memcpy(s.text, text, n);
    s.text[n] = '\0';
    // Stored after the text, so a reader that sees the posted state finds the whole text. The lock
    // is given up only then, when the slot no longer looks free.
    store(&s.state, trav_slot_posted);
    release_lock(link);
    leave(step_post, link, 0);
}

// Refuses a duplicate name under the same lock that guards the claim, so two processes cannot both
// pass the search with one name.
int trav_link_register(trav_link* link, const char* name)
{
    enter(step_register, link, link->slot);
    if (!name)
        name = "";
    // Names are compared after the cut, so two that differ only beyond 255 characters count as the
    // same.
    size_t n = strnlen(name, trav_name_max);
    for (uint32_t i = 0; i < trav_slot_count; ++i) {
        const trav_slot& other = block_view->slots[i];
        if (i == link->slot || load(&other.state) != trav_slot_registered)
            continue;
        // Equal lengths are required first, so AB does not match a registered ABC.
        if (text_length(other) == n && memcmp(other.text, name, n) == 0) {
            release_lock(link);
            drop_claim(link);
            leave(step_register, link, rts_error_event_not_created);
            return rts_error_event_not_created;
        }
    }
    char event_name[48];
    trav_ready_event_name(link->slot, event_name, sizeof event_name);
    plat_named* ready = nullptr;
    // The event is made before the slot is published as registered, so a process that sees the
    // state can already open it by name.
    if (plat_named_event_create(event_name, false, false, plat_named_create_or_open, &ready, nullptr,
                                plat_named_debug_group) != plat_named_ok) {
        release_lock(link);
        drop_claim(link);
        leave(step_register, link, rts_error_memory_short);
        return rts_error_memory_short;
    }
    trav_slot& s = block_view->slots[link->slot];
    memcpy(s.text, name, n);
    s.text[n] = '\0';
    store(&s.state, trav_slot_registered);
    link->ready_event = ready;
    release_lock(link);
    leave(step_register, link, 0);
    return 0;
}

void trav_link_signal(trav_link* link)
{
    enter(step_signal, link->ready_event);
    if (link->ready_event)
        plat_named_event_set(link->ready_event);
    leave(step_signal, link->ready_event, 0);
}

int trav_link_wait(trav_link* link)
{
    enter(step_wait, link->slot_event);
    int answer = 0;
    if (link->slot_event && block_view &&
        plat_event_wait(plat_named_event_of(link->slot_event), wait_ms) == plat_sync_ok) {
        // The slot event is manual reset, so once it is set, further waits also answer 1 at once
        // until trav_link_end_session resets it.
        link->value = load(&block_view->slots[link->slot].value);
        answer = 1;
    }
    leave(step_wait, link->slot_event, uint32_t(answer));
    return answer;
}

void trav_link_end_session(trav_link* link)
{
    if (!link->slot_event)
        return;
    enter(step_close_event, link->slot_event, link->slot);
    if (block_view)
        store(&block_view->slots[link->slot].state, trav_slot_free);
    plat_named_close(link->spare);
    link->spare = nullptr;
    // A process that still has this manual-reset event open keeps it alive; without the reset, the
    // slot's next user could get it already set.
    plat_event_reset(plat_named_event_of(link->slot_event));
    plat_named_close(link->slot_event);
    link->slot_event = nullptr;
    plat_named_close(link->ready_event);
    link->ready_event = nullptr;
    leave(step_close_event, link, 0);
}

void trav_link_close(trav_link* link)
{
    if (!link)
        return;
    enter(step_close, link);
    // A claim never posted or registered still holds the lock, and its
    // slot's state is not its own to change.
    if (link->slot_event && block_view && load(&block_view->slots[link->slot].state) == trav_slot_free) {
        release_lock(link);
        drop_claim(link);
    }
    // After drop_claim the null slot_event makes this return at once; for a posted or registered
    // link it frees the slot and closes the events.
    trav_link_end_session(link);
    plat_named_close(link->spare);
    close_lock(link);
    mem_free_core(link, nullptr, 0);
    leave(step_close, link, 0);
}

void trav_link_unmap()
{
    plat_mapping* m = block_mapping;
    // The view is cleared before the mapping goes, so trav_link_wait, trav_link_end_session and
    // trav_link_close, which test it, leave the block alone afterwards.
    block_view = nullptr;
    block_mapping = nullptr;
    plat_named_mapping_close(m);
}

trav_block* trav_link_view() { return block_view; }
