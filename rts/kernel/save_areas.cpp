// Save areas: the chains of program extensions, their lock and the walks.
// The chains and the walk stack are touched only under the chain lock,
// which a thread takes after the load table's lock; a consistency failure
// found under the locks releases them before it is raised.
#include "kernel/save_areas.h"
#include <string.h>
#include <initializer_list>
#include "kernel/comb_sort.h"
#include "kernel/debugger_notice.h"
#include "kernel/linked_lists.h"
#include "kernel/monitors.h"
#include "kernel/run_time_errors.h"
#include "kernel/run_time_start.h"
#include "kernel/run_unit_stop.h"
#include "kernel/trace.h"
#include "memory/memory.h"
#include "os/library_attach.h"
#include "rts_error_numbers.h"

// Keeps the process's register of programs on two linked chains and moves a program's extension
// between them: an add puts it on chain 1, a cancel moves it to chain 2 and a reinstatement brings
// it back. The off-chain bit in the header's storage flags follows these moves, and the add checks
// it. The walks, the sort, rt_savarea_is_known and the _locked calls take the locks themselves,
// while the plain chain calls rely on the caller holding them. Work of other layers goes through
// these hooks, and each one used here is tested for null first.
rt_savarea_hooks rt_savarea_needs;

namespace {

constexpr const char ident[] = "@(#)$Id: rtsvarea 1 $";
// These numbers go to rt_assert_fail as the place of the failure. They are fixed constants, so
// moving code in this file does not change what is reported.
enum : unsigned {
    line_walk_too_deep = 127,
    line_walk_not_open = 139,
    line_chain_add = 320,
    line_chain2_remove = 392,
    line_sort_in_walk = 424,
    line_no_header = 602,
    line_no_routine = 619,
    line_not_found = 658,
};
enum : uint32_t { trace_program_reinstated = 22, debugger_program_reinstated = 547 };
enum : uint32_t { check_chain_add = 1, check_chain_add_level = 4 };

// A chain add that finds the program neither cancelled nor released.
void trace_chain_add_check()
{
    if (rt_trace_on(rt_trace_pgmload, check_chain_add_level))
        rt_trace_event(rt_event_check_failed, check_chain_add_level, check_chain_add);
}

plat_lock guard = PLAT_LOCK_INIT;   // the chain lock's first making
rt_lock chain_lock;
bool lock_ready;

rt_savarea_ext* chain1;
rt_savarea_ext* chain2;
uint32_t chain1_count;
// One byte for each open walk: the chains it asked for, plus savarea_walk_in_chain2 once it has
// crossed to chain 2.
uint8_t walk_stack[savarea_walk_depth];
uint32_t walk_depth;
uint32_t walk_owner;

// Makes the chain lock on first use. The flag is tested again under the guard because two threads
// can both have found it false; without that the second would initialise a lock already in use.
void lock_make()
{
    plat_lock_enter(&guard);
    if (!__atomic_load_n(&lock_ready, __ATOMIC_ACQUIRE)) {
        rt_lock_init(&chain_lock);
        __atomic_store_n(&lock_ready, true, __ATOMIC_RELEASE);
    }
    plat_lock_leave(&guard);
}

// The table lock comes first and is released last, so threads cannot block each other by taking
// the two in opposite orders. The hooks are read anew on release, so they must not change while
// the locks are held.
void locks_take()
{
    if (rt_savarea_needs.table_lock)
        rt_savarea_needs.table_lock();
    if (!__atomic_load_n(&lock_ready, __ATOMIC_ACQUIRE))
        lock_make();
    plat_lock_enter(&chain_lock.cs);
}

void locks_release()
{
    plat_lock_leave(&chain_lock.cs);
    if (rt_savarea_needs.table_unlock)
        rt_savarea_needs.table_unlock();
}

[[noreturn]] void fail(unsigned line)
{
    rt_assert_fail(rts_error_internal_fault, 0, ident, __FILE__, line, 0);
}

[[noreturn]] void fail_released(unsigned line)
{
    locks_release();
    fail(line);
}

// Compares addresses along the chain and does not read the extension asked about. A null extension
// is on no chain.
bool holds(rt_savarea_ext* head, const rt_savarea_ext* e)
{
    for (; head; head = head->next)
        if (head == e)
            return true;
    return false;
}

// Needs both bits: may-chain permits the program on a chain, and off-chain says it is not on chain
// 1 now. Clearing off-chain makes a second add of the same program fail here instead of linking
// the node twice. A failure leaves the caller's locks held, so the _locked callers test the same
// conditions beforehand.
void chain_add(gen_program_record* header)
{
    rt_savarea_ext* e = header ? rt_savarea_ext_of(header) : nullptr;
    uint32_t wanted = program_storage_off_chain | program_storage_may_chain;
    if (!e || (header->storage_flags & wanted) != wanted) {
        trace_chain_add_check();
        fail(line_chain_add);
    }
    header->storage_flags &= ~uint32_t(program_storage_off_chain);
    list_link_head(&chain1, e);
    ++chain1_count;
}

// Searches the chain before unlinking, since unlinking a node that is not on chain 2 could damage
// other links. The off-chain bit stays set, which is what lets chain_add accept the program next.
void chain2_remove(gen_program_record* header)
{
    rt_savarea_ext* e = header ? rt_savarea_ext_of(header) : nullptr;
    if (!e || !holds(chain2, e))
        fail(line_chain2_remove);
    list_unlink(&chain2, e);
}

// The header's monitor for writing, made when it has none.
rwlock* monitor_write(gen_program_record* header)
{
    rwlock** word = reinterpret_cast<rwlock**>(&header->monitor);
    if (!__atomic_load_n(word, __ATOMIC_ACQUIRE))
        rt_monitor_create(word, rt_monitor_allow_existing);
    // Reads the word again after the create, so the monitor locked is the one the header now
    // holds, even if another thread put it there.
    rwlock* m = __atomic_load_n(word, __ATOMIC_ACQUIRE);
    rwlock_write(m);
    return m;
}

// Rechains first, so a program that fails the chain checks is neither changed further nor
// announced to the debugger and the trace.
void reinstate(gen_program_record* header)
{
    rt_savarea_rechain(header);
    header->subsystem_id = 0;
    rt_thread_area* area = rt_thread_area_peek();
    rt_debugger_tell(area, debugger_program_reinstated, uint32_t(uintptr_t(header)));
    if (rt_trace_on(rt_trace_pgmload, 1)) {
        rt_trace_program_context context{};
        context.name = header->name;
        rt_trace_program_event(trace_program_reinstated, 1, &context, nullptr);
    }
}

// Extension's texts: the name, then "/", then ".extension" when there is one.
uint32_t plain_compose(const char* directory, const char* name, const char* extension, char* out, uint32_t size)
{
    uint32_t n = 0;
    auto put = [&](const char* text) {
        // Stops one short of the size to keep room for the closing zero; longer text is cut off.
        for (; *text && n + 1 < size; ++text)
            out[n++] = *text;
    };
    if (*directory) {
        put(directory);
        // Adds a separator only when the directory does not end in one. The test of n guards the
        // look at out[n - 1] when the buffer had no room for any text.
        if (n && out[n - 1] != '/' && out[n - 1] != '\\')
            put("/");
    }
    put(name);
    if (*extension) {
        put(".");
        put(extension);
    }
    if (size)
        out[n] = '\0';
    return n;
}

} // namespace

// ---- walks ----

gen_program_record* rt_savarea_walk_begin(uint32_t flags)
{
    // Both locks stay held when this returns, even when the answer is null, so each successful
    // begin needs its own rt_savarea_walk_end. A nested walk enters the locks again on the same
    // thread.
    locks_take();
    // Depths 0 to 63 have a byte in the stack; a 65th nested walk fails.
    if (walk_depth >= savarea_walk_depth)
        fail_released(line_walk_too_deep);
    uint8_t& top = walk_stack[walk_depth];
    top = uint8_t(flags & (savarea_walk_chain1 | savarea_walk_chain2));
    // Stored atomically because rt_savarea_walk_active reads the depth without taking the lock.
    __atomic_store_n(&walk_depth, walk_depth + 1, __ATOMIC_RELEASE);
    walk_owner = rt_thread_id_current();
    if ((flags & savarea_walk_chain1) && chain1)
        return chain1->header;
    // Reached when chain 1 is empty or was not asked for. Marking the crossing here keeps the step
    // from starting chain 2 a second time.
    if ((flags & savarea_walk_chain2) && chain2) {
        top |= savarea_walk_in_chain2;
        return chain2->header;
    }
    return nullptr;
}

// Follows the node's own link, then crosses to chain 2 once if the innermost walk asked for it.
// With flags 0x3, chain 1 holding A and B and chain 2 holding C, the answers run A, B, C, null and
// the walk's byte goes from 0x03 to 0x83. The step reads the link at call time, so a caller that
// moves the current program to the other chain must fetch its successor first.
gen_program_record* kQt_rt_savarea_step_p(gen_program_record* header)
{
    rt_savarea_ext* e = header ? rt_savarea_ext_of(header) : nullptr;
    if (e && e->next)
        return e->next->header;
    if (walk_depth == 0)
        return nullptr;
    uint8_t& top = walk_stack[walk_depth - 1];
    if (!(top & savarea_walk_in_chain2) && (top & savarea_walk_chain2) && chain2) {
        top |= savarea_walk_in_chain2;
        return chain2->header;
    }
    return nullptr;
}

void rt_savarea_walk_end()
{
    if (walk_depth == 0)
        fail(line_walk_not_open);
    // The depth drops while the lock is still held, since another thread may open a walk as soon
    // as it is released.
    __atomic_store_n(&walk_depth, walk_depth - 1, __ATOMIC_RELEASE);
    locks_release();
}

// Answers for the calling thread only: a walk open in another thread gives 0.
int rt_savarea_walk_active()
{
    return __atomic_load_n(&walk_depth, __ATOMIC_ACQUIRE) != 0 && walk_owner == rt_thread_id_current();
}

// ---- chains ----

void rt_savarea_chain_add(gen_program_record* header) { chain_add(header); }

void rt_savarea_chain_add_locked(gen_program_record* header)
{
    locks_take();
    rwlock* m = monitor_write(header);
    uint32_t wanted = program_storage_off_chain | program_storage_may_chain;
    // Repeats chain_add's tests because that function would raise the failure with the monitor and
    // both locks still held. Here the monitor is given back first, then the locks.
    if (!rt_savarea_ext_of(header) || (header->storage_flags & wanted) != wanted) {
        rwlock_unwrite(m);
        trace_chain_add_check();
        fail_released(line_chain_add);
    }
    chain_add(header);
    rwlock_unwrite(m);
    locks_release();
}

void rt_savarea_chain2_remove(gen_program_record* header) { chain2_remove(header); }

// Setting the off-chain bit keeps the flag in step with the chains: clear for a program on chain
// 1, set for one on chain 2. A later rechain depends on it.
bool rt_savarea_chain1_to_chain2(rt_savarea_ext* e)
{
    if (!holds(chain1, e))
        return false;
    list_unlink(&chain1, e);
    --chain1_count;
    e->header->storage_flags |= program_storage_off_chain;
    list_link_head(&chain2, e);
    return true;
}

void rt_savarea_rechain(gen_program_record* header)
{
    chain2_remove(header);
    chain_add(header);
}

void rt_program_reinstate(gen_program_record* header) { reinstate(header); }

void rt_program_reinstate_locked(gen_program_record* header)
{
    locks_take();
    rwlock* m = monitor_write(header);
    rt_savarea_ext* e = rt_savarea_ext_of(header);
    uint32_t wanted = program_storage_off_chain | program_storage_may_chain;
    if (!e || !holds(chain2, e) || (header->storage_flags & wanted) != wanted) {
        rwlock_unwrite(m);
        // Reports the step that would have failed: the add when the program is on chain 2 but its
        // flags are wrong, otherwise the removal. The chain is still protected here, as the
        // arguments are evaluated before the release.
        fail_released(e && holds(chain2, e) ? line_chain_add : line_chain2_remove);
    }
    reinstate(header);
    rwlock_unwrite(m);
    locks_release();
}

bool rt_savarea_on_chain1(const rt_savarea_ext* extension) { return holds(chain1, extension); }
bool rt_savarea_on_chain2(const rt_savarea_ext* extension) { return holds(chain2, extension); }

// Compares header addresses only and does not read through the pointer asked about. The answer can
// be out of date once the locks are released, unless the caller holds them too.
bool rt_savarea_is_known(const gen_program_record* header)
{
    locks_take();
    bool known = false;
    for (rt_savarea_ext* c : {chain1, chain2})
        for (; c && !known; c = c->next)
            known = c->header == header;
    locks_release();
    return known;
}

uint32_t rt_savarea_chain1_count() { return chain1_count; }
rt_savarea_ext* rt_savarea_chain2_first() { return chain2; }
rt_savarea_ext** rt_savarea_chain_head() { return &chain1; }

// ---- the sort of chain 1 ----

void rt_savarea_sort_in_place(int (*compare)(const void* a, const void* b))
{
    // Finds the node at a position by counting from the head, so each compare or exchange costs a
    // walk of the chain. That is the price of sorting without an array.
    auto at = [](int32_t i) {
        rt_savarea_ext* e = chain1;
        while (i-- > 0)
            e = e->next;
        return e;
    };
    comb_sort_places(
        int32_t(chain1_count), [&](int32_t i, int32_t j) { return compare(at(i)->header, at(j)->header) < 0; },
        [&](int32_t i, int32_t j) {
            // i < j: b takes a's place, then a takes b's old place.
            rt_savarea_ext* a = at(i);
            rt_savarea_ext* b = at(j);
            // Neighbours need their own case, because the general exchange would make each node
            // point to itself. P, a, b, N becomes P, b, a, N: unlinking b joins a to N, then b
            // goes in before a.
            if (a->next == b) {
                list_unlink(&chain1, b);
                b->next = a;
                b->prev = a->prev;
                if (a->prev)
                    a->prev->next = b;
                else
                    chain1 = b;
                a->prev = b;
                return;
            }
            rt_savarea_ext* before_b = b->prev;
            rt_savarea_ext* after_b = b->next;
            rt_savarea_ext* before_a = a->prev;
            // At least one node lies between a and b here, so after_a and before_b are not null
            // and need no test. With a single node between them both name that node, and its prev
            // and next are set separately.
            rt_savarea_ext* after_a = a->next;
            b->prev = before_a;
            b->next = after_a;
            if (before_a)
                before_a->next = b;
            else
                chain1 = b;
            after_a->prev = b;
            a->prev = before_b;
            a->next = after_b;
            before_b->next = a;
            if (after_b)
                after_b->prev = a;
        });
}

void rt_savarea_sort(int (*compare)(const void* a, const void* b))
{
    locks_take();
    // Sorting relinks the chain, so a walk already open in this thread would lose its place. Walks
    // of other threads are kept out by the lock.
    if (walk_depth != 0)
        fail_released(line_sort_in_walk);
    int32_t n = int32_t(chain1_count);
    if (n >= 2) {
        auto** items = static_cast<void**>(
            mem_alloc_core(uint32_t(n) * sizeof(void*), nullptr, nullptr, 0, rt_memory_key_sort_array));
        if (items) {
            int32_t i = 0;
            // Stores headers rather than extensions, matching what the in-place sort passes to
            // compare.
            for (rt_savarea_ext* e = chain1; e; e = e->next)
                items[i++] = e->header;
            comb_sort(items, n, compare);
            chain1 = nullptr;
            // Links from last to first, because each link goes in at the head: sorted A, B, C is
            // linked as C, B, A and reads A, B, C. The set of programs is unchanged, so
            // chain1_count stays as it is.
            for (i = n; i-- > 0;)
                list_link_head(&chain1, rt_savarea_ext_of(static_cast<gen_program_record*>(items[i])));
            mem_free_core(items, nullptr, 0);
        } else {
            rt_savarea_sort_in_place(compare);
        }
    }
    locks_release();
}

// ---- load headers ----

void* kQt_rt_savarea_ldhdr_find(gen_program_record* header)
{
    if (!header)
        fail(line_no_header);
    void* found = rt_savarea_needs.find_load_header
                      ? rt_savarea_needs.find_load_header(rt_thread_area_peek(), header)
                      : nullptr;
    // The line reported tells the two cases apart: a header with a loader interface that gave
    // nothing, or a program not found without one.
    if (!found)
        fail(header->loader_interface ? line_no_routine : line_not_found);
    // Remembers the answer in the extension, so rt_savarea_ldhdr_call can skip the search next
    // time.
    if (rt_savarea_ext* e = rt_savarea_ext_of(header))
        e->load_header = found;
    return found;
}

// Takes the header from the third word of the argument record. A null header ends in the failure
// raised by kQt_rt_savarea_ldhdr_find; a missing or refused routine raises the not-loaded error.
intptr_t rt_savarea_ldhdr_call(void* argument, intptr_t value)
{
    auto* header = static_cast<gen_program_record*>(static_cast<void**>(argument)[2]);
    rt_savarea_ext* e = header ? rt_savarea_ext_of(header) : nullptr;
    void* load_header = e && e->load_header ? e->load_header : kQt_rt_savarea_ldhdr_find(header);
    intptr_t result = 0;
    if (!rt_savarea_needs.load_header_call ||
        !rt_savarea_needs.load_header_call(load_header, argument, header, value, &result))
        kQt_rt_error(rts_error_program_part_not_loaded, rt_kind_runtime, header ? header->name : nullptr);
    return result;
}

// ---- extensions ----

rt_savarea_ext* rt_extension_create(gen_program_record* header)
{
    auto* e = static_cast<rt_savarea_ext*>(
        mem_alloc_core(sizeof(rt_savarea_ext), nullptr, nullptr, 1, rt_memory_key_savarea_ext));
    if (!e)
        kQt_rt_error(rts_error_memory_short, rt_kind_load, header->name);
    e->header = header;
    // Points at the header's text without copying it, so that text must outlive the extension.
    e->name = header->name ? header->name : "";
    const char* end = e->name + strlen(e->name);
    // The address of the name's closing zero serves as a valid empty text, so these fields can be
    // read as strings before a loader sets them.
    e->directory = e->file_extension = e->further_name = end;
    // The extension is attached to its header but is on no chain yet; a chain add does that
    // separately.
    header->save_area = e;
    // A loader registers a program before its entries are committed: the
    // load header is found on demand when none answers yet.
    if (rt_savarea_needs.find_load_header)
        e->load_header = rt_savarea_needs.find_load_header(rt_thread_area_peek(), header);
    return e;
}

// Does not unlink the extension, so it must be off both chains before this call or a chain would
// keep a pointer to freed memory.
void rt_extension_free(rt_savarea_ext* extension)
{
    if (!extension)
        return;
    // Clears the header's pointer only if it still names this extension, so one attached since
    // then is kept.
    if (extension->header && extension->header->save_area == extension)
        extension->header->save_area = nullptr;
    mem_free_chain(&extension->cancel_memory, 1);
    mem_free_core(extension, nullptr, 0);
}

// A buffer passed in must hold rt_program_file_name_max bytes, and longer names are cut to fit.
// With a null buffer the result is allocated and passes to the caller.
char* rt_program_file_name(gen_program_record* header, char* buffer)
{
    rt_savarea_ext* e = header ? rt_savarea_ext_of(header) : nullptr;
    const char* directory = e ? e->directory : "";
    const char* name = e ? e->name : (header && header->name ? header->name : "");
    const char* extension = e ? e->file_extension : "";
    uint32_t size = rt_program_file_name_max;
    if (!buffer) {
        // The 3 extra bytes are for the separator, the dot and the closing zero: "/lib", "PAY" and
        // "so" need 4 + 3 + 2 + 3 = 12 bytes for "/lib/PAY.so".
        size = uint32_t(strlen(directory) + strlen(name) + strlen(extension) + 3);
        buffer = static_cast<char*>(mem_alloc_core(size, nullptr, nullptr, 0, rt_memory_key_file_name));
        if (!buffer)
            kQt_rt_error(rts_error_memory_short, rt_kind_runtime, name);
    }
    // Composed here, bounded by the buffer, rather than by the path
    // composer above: the error processor names programs with it, and that
    // composer raises for long names.
    plain_compose(directory, name, extension, buffer, size);
    return buffer;
}

gen_program_record* rt_savarea_of_library(void* library_entry)
{
    gen_program_record* header =
        rt_savarea_needs.library_info ? rt_savarea_needs.library_info(library_entry) : nullptr;
    // Creates the extension on the first request only; later calls find it on the header.
    if (header && !header->save_area)
        rt_extension_create(header);
    return header;
}

// ---- the thread's chain, start and tidy ----

void rt_savarea_unwind(rt_thread_area* area, uint32_t mark)
{
    if (rt_savarea_needs.chain_unwind)
        rt_savarea_needs.chain_unwind(area, reinterpret_cast<void*>(uintptr_t(mark)));
}

void rt_savarea_unwind_all(rt_thread_area* area)
{
    if (rt_savarea_needs.chain_unwind)
        rt_savarea_needs.chain_unwind(area, nullptr);
}

void rt_savarea_lock_init()
{
    plat_lock_enter(&guard);
    // Empties the chains only when the lock is not yet made. If an earlier locks_take made it,
    // programs may already be registered, and they are kept.
    if (!__atomic_load_n(&lock_ready, __ATOMIC_ACQUIRE)) {
        chain1 = chain2 = nullptr;
        chain1_count = 0;
        walk_depth = 0;
        rt_lock_init(&chain_lock);
        __atomic_store_n(&lock_ready, true, __ATOMIC_RELEASE);
    }
    plat_lock_leave(&guard);
}

void rt_savarea_lock_tidy()
{
    plat_lock_enter(&guard);
    if (__atomic_load_n(&lock_ready, __ATOMIC_ACQUIRE)) {
        // Withdraws the ready flag before deleting the lock, so a later locks_take makes a new
        // one. No thread may still hold or wait for the chain lock here.
        __atomic_store_n(&lock_ready, false, __ATOMIC_RELEASE);
        rt_lock_delete(&chain_lock);
    }
    plat_lock_leave(&guard);
}

void rt_savarea_thread_tidy()
{
    // Checks that the thread-area key is open before looking up the area through it.
    if (!rt_thread_area_key_open())
        return;
    if (rt_thread_area* area = rt_thread_area_peek())
        rt_savarea_unwind_all(area);
}

// Runs when the module is loaded, so the stop and start code can unwind through their hooks
// without calling this file directly.
__attribute__((constructor(os_hook_priority))) static void offer_save_area_unwind()
{
    rt_stop_needs.save_area_unwind = rt_savarea_unwind;
    rt_start_needs.save_area_unwind_all = rt_savarea_unwind_all;
}
