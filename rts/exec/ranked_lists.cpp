// Ranked procedure lists. Links change only in the holding thread, each by
// a compare-and-swap of the value read; one that fails means the list was
// changed behind the holder's back, a consistency failure. A handle given
// out is an entry's serial, found among the list's entries before anything
// is done through it.
#include "exec/ranked_lists.h"
#include "kernel/run_time_errors.h"
#include "kernel/run_time_state.h"
#include "kernel/run_unit_record.h"
#include "kernel/thread_data.h"
#include "memory/memory.h"
#include "os/thread_records.h"
#include "platform/sleep.h"

namespace {

const char ident[] = "@(#)$Id: ranked_lists.cpp 1 $";

enum hold_answer { taken, held_already };

// Passed to the error report as the line number, so each failing step keeps a number of its own
// wherever its code stands.
enum : unsigned {
    line_owner_swap = 335,
    line_owner_not_caller = 339,
    line_next_link = 372,
    line_previous_link = 396,
    line_no_head = 1015,
};

[[noreturn]] void consistency(unsigned line) { rt_assert_fail(rts_error_internal_fault, 0, ident, __FILE__, line, 0); }

template <typename T> void swap_link(T** word, T* expected, T* value, unsigned line)
{
    // A strong swap does not fail by chance, so a failure proves the word no longer held the value
    // read.
    if (!__atomic_compare_exchange_n(word, &expected, value, false, __ATOMIC_ACQ_REL, __ATOMIC_ACQUIRE))
        consistency(line);
}

// A null before stands for the head of the list, so unlink and link_ranked need no special case
// for the first entry.
void set_next(rt_plist* list, rt_plist_entry* before, rt_plist_entry* value)
{
    if (before)
        swap_link(&before->next, before->next, value, line_next_link);
    else
        swap_link(&list->first, list->first, value, line_next_link);
}

void set_previous(rt_plist_entry* entry, rt_plist_entry* value)
{
    if (entry)
        swap_link(&entry->previous, entry->previous, value, line_previous_link);
}

// Works from the next links alone. link_ranked and unlink swap the forward link first and the back
// link after it, so a holder that ended in between leaves only previous links out of date.
void rebuild_previous(rt_plist* list)
{
    rt_plist_entry* previous = nullptr;
    for (rt_plist_entry* e = list->first; e; e = e->next) {
        e->previous = previous;
        previous = e;
    }
}

// Waits without a time limit until the list is free or its holder has ended. held_already tells a
// nested call, such as one from a routine being walked, that an outer call owns the hold.
hold_answer hold(rt_plist* list)
{
    uint32_t me = rt_thread_id_current();
    for (uint32_t attempt = 0;; ++attempt) {
        // A failed swap overwrites this with the owner it found, so it starts at 0 again on each
        // attempt.
        uint32_t owner = 0;
        if (__atomic_compare_exchange_n(&list->owner, &owner, me, false, __ATOMIC_ACQ_REL, __ATOMIC_ACQUIRE))
            return taken;
        if (owner == me)
            return held_already;
        // True at attempts 0, 100, 200 and so on, about once a second of waiting. The owner word
        // is read as the address of the holder's thread record.
        if (attempt % 100 == 0 && owner != 0 && owner != uint32_t(-1)) {
            os_thread_record* record = reinterpret_cast<os_thread_record*>(uintptr_t(owner));
            // The swap expects the ended holder's identity, so of several waiting threads one
            // takes over and the others keep waiting.
            if (kQt_os_thread_id_valid(&record, 1) != os_thread_ok &&
                __atomic_compare_exchange_n(&list->owner, &owner, me, false, __ATOMIC_ACQ_REL, __ATOMIC_ACQUIRE)) {
                rebuild_previous(list);
                // The interrupted call will not return. Left set, current would make a nested
                // removal of that entry wait for a walk that is gone.
                list->current = nullptr;
                return taken;
            }
        }
        plat_sleep_ms(10);
    }
}

// The load reports a list that the caller does not hold; the swap reports an owner word that
// changed after that check.
void release(rt_plist* list)
{
    uint32_t me = rt_thread_id_current();
    if (__atomic_load_n(&list->owner, __ATOMIC_ACQUIRE) != me)
        consistency(line_owner_not_caller);
    uint32_t expected = me;
    if (!__atomic_compare_exchange_n(&list->owner, &expected, 0, false, __ATOMIC_ACQ_REL, __ATOMIC_ACQUIRE))
        consistency(line_owner_swap);
}

// Only the call that took the list frees it. A nested call that released it would let other
// threads in while the outer walk still uses the links.
void let_go(rt_plist* list, hold_answer how)
{
    if (how == taken)
        release(list);
}

// The first entry also has a null previous, so it is recognised by the head instead.
bool linked(rt_plist* list, rt_plist_entry* e) { return list->first == e || e->previous != nullptr; }

// With A, B, C linked, taking out B sets A's next to C and C's previous to A. An entry already out
// is left alone, so rt_plist_recover may pass one that a take-out walk has unlinked.
void unlink(rt_plist* list, rt_plist_entry* e)
{
    if (!linked(list, e))
        return;
    set_next(list, e->previous, e->next);
    set_previous(e->next, e->previous);
    // linked takes a non-null previous as proof of membership, so both links are cleared.
    e->next = nullptr;
    e->previous = nullptr;
}

// Links the entry in before the first entry of equal or greater rank.
void link_ranked(rt_plist* list, rt_plist_entry* e)
{
    rt_plist_entry* previous = nullptr;
    rt_plist_entry* at = list->first;
    // With ranks 10, 20, 30 linked, a new 20 stops at the old 20 and goes between it and 10.
    while (at && at->rank < e->rank) {
        previous = at;
        at = at->next;
    }
    // The entry's own links are set before the head or its predecessor points to it, so the
    // forward chain is whole at each step.
    e->next = at;
    e->previous = previous;
    set_next(list, previous, e);
    set_previous(at, e);
}

// Marked entries are skipped, so a routine whose entry only awaits removal counts as absent and
// can be added again.
rt_plist_entry* first_of(rt_plist* list, rt_plist_routine routine)
{
    for (rt_plist_entry* e = list->first; e; e = e->next)
        if (e->routine == routine && !(e->flags & rt_plist_removal_pending))
            return e;
    return nullptr;
}

rt_plist_entry* first_at_least(rt_plist* list, uint8_t rank)
{
    rt_plist_entry* e = list->first;
    while (e && e->rank < rank)
        e = e->next;
    return e;
}

// Serials are never reused, so a handle outlives its entry harmlessly.
uint32_t last_serial;

uint32_t next_serial()
{
    uint32_t s;
    // After 0xFFFFFFFF the counter wraps to 0, which is skipped because handle 0 means no entry.
    do
        s = __atomic_add_fetch(&last_serial, 1, __ATOMIC_RELAXED);
    while (s == 0);
    return s;
}

// The entry of the serial without removal pending, the one being called included.
rt_plist_entry* with_serial(rt_plist* list, uint32_t serial)
{
    // A take-out walk has unlinked the entry it is calling, so a search of the chain alone would
    // miss it.
    rt_plist_entry* called = list->current;
    if (called && called->serial == serial)
        return (called->flags & rt_plist_removal_pending) ? nullptr : called;
    for (rt_plist_entry* e = list->first; e; e = e->next)
        if (e->serial == serial)
            return (e->flags & rt_plist_removal_pending) ? nullptr : e;
    return nullptr;
}

// Compares addresses without reading through entry, which may point to freed memory.
bool member(rt_plist* list, rt_plist_entry* entry)
{
    if (entry == list->current)
        return true;
    for (rt_plist_entry* e = list->first; e; e = e->next)
        if (e == entry)
            return true;
    return false;
}

void free_entry(rt_plist_entry* e) { mem_free_core(e, nullptr, 0); }

// The filters set in flags must all pass. For scope 7, scope_only accepts only 7, while
// scope_or_process accepts 7 and 0.
bool passes(const rt_plist_entry* e, uint32_t flags, uint32_t scope, rt_plist_routine routine, uint32_t value)
{
    if ((flags & rt_plist_scope_only) && e->scope != scope)
        return false;
    if ((flags & rt_plist_scope_or_process) && e->scope != scope && e->scope != 0)
        return false;
    if ((flags & rt_plist_routine_only) && e->routine != routine)
        return false;
    if ((flags & rt_plist_value_only) && e->value != value)
        return false;
    return true;
}

} // namespace

rt_plist_entry* rt_plist_add(rt_plist** where, uint32_t flags, uint8_t rank, uint32_t scope,
                             rt_plist_routine routine, uint32_t value, uint32_t* handle)
{
    if (handle)
        *handle = 0;
    if (!where || !routine)
        return nullptr;
    rt_plist* list = __atomic_load_n(where, __ATOMIC_ACQUIRE);
    if (!list) {
        auto* head = static_cast<rt_plist*>(mem_alloc_core(sizeof(rt_plist), nullptr, nullptr, 1,
                                                           rt_memory_key_plist_head));
        if (!head)
            rt_assert_fail(rts_error_memory_short, 0, ident, __FILE__, line_no_head, 0);
        rt_plist* none = nullptr;
        // Threads may race to create the head. The loser frees its own and uses the winner's,
        // which the failed swap left in none.
        if (__atomic_compare_exchange_n(where, &none, head, false, __ATOMIC_ACQ_REL, __ATOMIC_ACQUIRE)) {
            list = head;
        } else {
            mem_free_core(head, nullptr, 0);
            list = none;
        }
    }
    // Allocated before the list is held, so running short returns null with no hold to undo.
    auto* entry = static_cast<rt_plist_entry*>(mem_alloc_core(sizeof(rt_plist_entry), nullptr, nullptr, 1,
                                                              rt_memory_key_plist_entry));
    if (!entry)
        return nullptr;
    entry->list = list;
    entry->routine = routine;
    entry->rank = rank;
    entry->scope = scope;
    entry->value = value;
    entry->serial = next_serial();
    hold_answer how = hold(list);
    rt_plist_entry* existing = first_of(list, routine);
    if (flags & rt_plist_allow_duplicates) {
        if (existing) {
            // Both are marked because rt_plist_remove_routines goes on looking for further entries
            // only after a marked one.
            existing->flags |= rt_plist_duplicate;
            entry->flags |= rt_plist_duplicate;
        }
    } else {
        // An entry taken out for its call is still the routine's: it is
        // not added again, or the walk would call it a second time.
        rt_plist_entry* called = list->current;
        if (!existing && called && called->routine == routine && !(called->flags & rt_plist_removal_pending))
            existing = called;
    }
    if (existing && !(flags & rt_plist_allow_duplicates)) {
        // The routine keeps its first scope, and an entry being called cannot be replaced because
        // the walk still reads it when the routine returns.
        if (existing->scope != scope || existing == list->current) {
            let_go(list, how);
            free_entry(entry);
            return nullptr;
        }
        // The existing entry is answered unchanged; the new argument value is not stored in it.
        if (!(flags & rt_plist_replace_rank) || existing->rank == rank) {
            if (handle)
                *handle = existing->serial;
            let_go(list, how);
            free_entry(entry);
            return existing;
        }
        // The replacement carries a new serial, so handles to the old entry no longer find
        // anything.
        unlink(list, existing);
        free_entry(existing);
    }
    link_ranked(list, entry);
    if (handle)
        *handle = entry->serial;
    let_go(list, how);
    return entry;
}

rt_plist_entry* rt_plist_find(rt_plist* list, rt_plist_routine routine, uint8_t* rank)
{
    if (!list)
        return nullptr;
    hold_answer how = hold(list);
    rt_plist_entry* e = first_of(list, routine);
    if (e && rank)
        *rank = e->rank;
    let_go(list, how);
    return e;
}

rt_plist_entry* rt_plist_remove(rt_plist* list, rt_plist_entry* entry, rt_plist_routine routine, int keep)
{
    // Rejects both given as well as neither given.
    if ((entry == nullptr) == (routine == nullptr))
        return nullptr;
    bool by_address = list != nullptr;
    if (!list)
        list = entry ? entry->list : nullptr;
    if (!list)
        return nullptr;
    hold_answer how = hold(list);
    if (routine)
        entry = first_of(list, routine);
    else if (by_address ? !member(list, entry) : entry->list != list)
        entry = nullptr;
    if (!entry) {
        let_go(list, how);
        return nullptr;
    }
    // The walk still needs this entry, so it is only marked, and the walk unlinks and frees it
    // after the call. keep has no effect here.
    if (how == held_already && entry == list->current) {
        entry->flags |= rt_plist_removal_pending;
        let_go(list, how);
        return entry;
    }
    unlink(list, entry);
    let_go(list, how);
    // With keep the caller owns the entry from here on. Without it the returned address only
    // reports success and must not be read through.
    if (!keep)
        free_entry(entry);
    return entry;
}

int rt_plist_remove_entry(rt_plist* list, rt_plist_entry* entry)
{
    return rt_plist_remove(list, entry, nullptr, 0) != nullptr;
}

int rt_plist_remove_handle(rt_plist* list, uint32_t handle)
{
    if (!list || handle == 0)
        return 0;
    // Held across search and removal, so no other thread can free the entry in between. The nested
    // rt_plist_remove finds the list held already and leaves it so.
    hold_answer how = hold(list);
    rt_plist_entry* entry = with_serial(list, handle);
    int answer = entry && rt_plist_remove(list, entry, nullptr, 0) != nullptr;
    let_go(list, how);
    return answer;
}

int rt_plist_remove_routines(rt_plist* list, int count, const rt_plist_routine* routines)
{
    if (!list || !routines || !routines[0])
        return 0;
    hold_answer how = hold(list);
    int any = 0;
    // The array ends at count or at its first null, whichever comes first.
    for (int i = 0; i < count && routines[i]; ++i) {
        while (rt_plist_entry* e = first_of(list, routines[i])) {
            bool duplicate = e->flags & rt_plist_duplicate;
            if (how == held_already && e == list->current) {
                // Once marked, the entry is skipped by first_of, so the loop moves on to the next
                // duplicate.
                e->flags |= rt_plist_removal_pending;
            } else {
                unlink(list, e);
                free_entry(e);
            }
            any = 1;
            if (!duplicate)
                break;
        }
    }
    let_go(list, how);
    return any;
}

int rt_plist_walk(rt_plist* list, uint32_t flags, uint32_t scope, rt_plist_routine routine, uint32_t value,
                  uint8_t lowest, uint8_t highest, rt_plist_adapter adapter, void* argument)
{
    if (!list)
        return 1;
    hold(list);
    rt_plist_entry* e = first_at_least(list, lowest);
    while (e && e->rank <= highest) {
        if (!passes(e, flags, scope, routine, value)) {
            e = e->next;
            continue;
        }
        if (flags & rt_plist_take_out)
            unlink(list, e);
        // Marks the entry as in use, so that removals made by the routine itself are put off.
        list->current = e;
        int answer = 1;
        if (!(flags & rt_plist_no_call))
            answer = adapter ? adapter(e->routine, argument, e->value) : e->routine(argument, e->value);
        list->current = nullptr;
        rt_plist_entry* next;
        if (flags & rt_plist_take_out) {
            free_entry(e);
            // The routine may have changed the list and e is gone, so the search starts again from
            // the lowest rank.
            next = first_at_least(list, lowest);
        } else {
            // Read after the call, so entries the routine added or removed behind this one are
            // taken into account.
            next = e->next;
            if (e->flags & rt_plist_removal_pending) {
                unlink(list, e);
                free_entry(e);
            }
        }
        // With rt_plist_no_call the answer stays 1, so such a walk does not stop here.
        if ((flags & rt_plist_stop_at_zero) && answer == 0)
            break;
        e = next;
    }
    release(list);
    return 1;
}

int rt_plist_walk_range(rt_plist* list, uint32_t flags, uint32_t scope, uint8_t lowest, uint8_t highest,
                        rt_plist_adapter adapter, void* argument)
{
    return rt_plist_walk(list, flags, scope, nullptr, 0, lowest, highest, adapter, argument);
}

int rt_plist_drop_scope(rt_plist* list, uint32_t scope)
{
    // 0xB0 is take_out, no_call and scope_only: matching entries are freed without being called.
    return rt_plist_walk(list, 0xB0, scope, nullptr, 0, 0, 255, nullptr, nullptr);
}

int rt_plist_drop_entries(rt_plist* list, uint32_t scope, rt_plist_routine routine, uint32_t value)
{
    // Adds routine_only and value_only to those flags, so scope, routine and value must all match.
    return rt_plist_walk(list, 0x0C0000B0, scope, routine, value, 0, 255, nullptr, nullptr);
}

int rt_plist_destroy(rt_plist** where)
{
    if (!where)
        return 1;
    // The exchange gives the list to one caller only; a later rt_plist_add finds null and makes a
    // new head.
    rt_plist* list = __atomic_exchange_n(where, nullptr, __ATOMIC_ACQ_REL);
    if (!list)
        return 1;
    rt_plist_walk(list, 0x30, 0, nullptr, 0, 0, 255, nullptr, nullptr);
    mem_free_core(list, nullptr, 0);
    return 1;
}

void rt_plist_recover(rt_plist* list)
{
    if (!list)
        return;
    // The abandoned walk normally left the list held by this thread; if not, it is taken here, so
    // the release below is valid either way.
    hold(list);
    rt_plist_entry* e = list->current;
    if (e && (e->flags & rt_plist_removal_pending)) {
        unlink(list, e);
        free_entry(e);
    }
    list->current = nullptr;
    release(list);
}

uint32_t rt_plist_scope_key(int kind)
{
    // Without a run unit to name, the answer is 0, the process-wide scope.
    if (kind == 0 || !__atomic_load_n(&_kQinit, __ATOMIC_ACQUIRE))
        return 0;
    rt_thread_area* area = rt_thread_area_key_open() ? rt_thread_area_peek() : nullptr;
    if (!area || !(area->thread_flags & rt_thread_flags_run_unit_scope) || !area->run_unit)
        return 0;
    // Kind 2 would answer 0 for a program whose load-table entry asks for
    // process-wide procedures; the load table keeps no such attribute, so
    // kind 2 answers as kind 1.
    return static_cast<const run_unit_record*>(area->run_unit)->scope_key;
}
