// Allocating, freeing and reallocating blocks, and chains of blocks. A data
// address or chain head a caller hands in is found in the live-block index
// before its header is read.
#include "memory/memory_internal.h"
#include "kernel/trace.h"
#include "os/heaps.h"

namespace {

// Allocates, frees, resizes and relinks blocks. The outer routines take the manager's lock, let
// alloc_once, realloc_once, take_out or unlink do the work, and leave the lock before mem_raise
// turns a recorded mem_error into a run-time error. Of the outcomes, exhausted alone gets a second
// attempt. A new block enters the live-block index and its table before it is linked into a chain;
// a freed one leaves its chain first, then table and index, and its memory goes last.
enum class outcome { done, overflow, exhausted, table_full, failed };

// Must stay equal to the array of the same name in memory_checks.cpp, with which mem_guards_sound
// compares these bytes.
const uint8_t pad_bytes[4] = {0xDE, 0xCA, 0xFB, 0xAD};

// Whether a block of `total` bytes can exist: not in 2 GiB or more of a
// 32-bit address space.
bool fits_address_space(uint32_t total) { return total <= mem_block_limit; }

// The live block of a data address a caller handed in; an address that is
// none (a block freed already, or never ours) is reported as damage.
mem_header* handed_back(void* data, mem_error* err)
{
    mem_header* h = mem_live_header(data);
    // Once checking has stopped, mem_report records nothing, so null can come back with err->code
    // still 0; callers have to test the pointer.
    if (!h) {
        mem_check_detail d;
        mem_describe_foreign(&d, data);
        mem_report(d, err);
    }
    return h;
}

// A chain head's newest block: live and chained, else damage (not live) or
// an invalid request (not chained), with null answered.
bool chain_newest(void** chain_head, mem_header** out, mem_error* err)
{
    *out = nullptr;
    if (!*chain_head)
        return true;
    mem_header* h = handed_back(*chain_head, err);
    if (!h)
        return false;
    if (!(h->flags & mem_flag_chained)) {
        mem_fail(err, mem_error_invalid_request, __LINE__);
        return false;
    }
    *out = h;
    return true;
}

void trace_block(uint32_t event, void* data, const mem_header* h, uint32_t length)
{
    if (rt_trace_on(rt_trace_memory, 0))
        rt_trace_event(event, 0, 0, data, uint32_t(h->key), length);
}

void trace_exhausted(uint32_t key, uint32_t size)
{
    if (rt_trace_on(rt_trace_memory, 2))
        rt_trace_event(mem_event_exhausted, 2, 0, key, size);
}

// The heap's memory; the first exhaustion in the process tells the thread's
// run-time area and server support (outside the lock), then tries again.
uint8_t* from_heap(uint32_t total, uint32_t key)
{
    void* p = os_heap_alloc(total, key);
    if (!p && !mm.exhausted) {
        // Set before the lock is let go, so that another thread running out meanwhile does not
        // make these calls too.
        mm.exhausted = 1;
        mem_leave();
        if (mem_thread.set_low_memory)
            mem_thread.set_low_memory();
        if (mem_server_low_memory)
            mem_server_low_memory();
        mem_enter();
        p = os_heap_alloc(total, key);
    }
    return static_cast<uint8_t*>(p);
}

// Guards and trailer of a block whose header holds its flags and total size.
void write_trailer(uint8_t* raw, mem_header* h, uint32_t length)
{
    if (!(h->flags & mem_flag_guarded))
        return;
    // With prefix 24 and length 100 the guard word takes bytes 124 to 127 of a 128-byte block. The
    // end of the data need not be aligned, which is why the word is stored by memcpy.
    uint8_t* end = raw + mem_prefix_of(h) + length;
    if (h->flags & mem_flag_page_guarded) {
        for (uint32_t i = 0; i < (h->tail_pad & 0xFu); ++i)
            end[i] = pad_bytes[i & 3];
    } else {
        mem_store_word(end, mem_guard_word);
    }
}

outcome alloc_once(uint32_t length, void** chain_head, mem_release_callback callback, uint32_t key, void** out,
                   mem_error* err)
{
    bool guarded = mm.strategy & mem_strategy_guards;
    bool chained = chain_head != nullptr;
    // A callback without a chain is dropped, for its field lies behind the chain links. With
    // guards the prefix is 24 bytes plain, 32 chained and 40 with a callback.
    bool with_callback = chained && callback;
    bool paged = mem_key_page_guarded(key);
    uint32_t prefix = mem_prefix_of(guarded, chained, with_callback, false);
    uint32_t total;
    // For a paged block 7 is the most padding possible, so this total is an upper bound, replaced
    // below by the real one. A guarded, unpaged plain request of 100 bytes gives 100 + 24 + 4 =
    // 128.
    if (!mem_add_checked(length, prefix + (guarded && !paged ? 4 : 0), &total) ||
        (paged && !mem_add_checked(total, 7, &total)) || !fits_address_space(total))
        return outcome::overflow;
    mem_check_before_call(err);
    if (err->code)
        return outcome::failed;

    uint8_t* raw = nullptr;
    uint32_t pad = 0;
    if (paged) {
        raw = mem_pages_obtain(prefix, length, &pad, err);
        total = prefix + length + pad;
    } else {
        // A ring block fits when key and total size match. Its prefix may have been of another
        // kind, so the whole header is rebuilt below.
        if (mem_ring_active() && (mm.strategy & mem_strategy_reuse))
            if (mem_header* old = mem_ring_take(key, total, err))
                raw = mem_raw_of(old);
        if (!raw && !err->code)
            raw = from_heap(total, key);
    }
    if (err->code)
        return outcome::failed;
    if (!raw) {
        trace_exhausted(key, total);
        return outcome::exhausted;
    }

    // Heap and ring memory can hold old contents; clearing the prefix leaves the links null. The
    // data is not touched, so mem_alloc_core clears it when asked.
    memset(raw, 0, prefix);
    auto* h = reinterpret_cast<mem_header*>(raw + (guarded ? 4 : 0));
    h->key = uint16_t(key);
    h->total_size = total;
    h->flags = (guarded ? mem_flag_guarded : 0) | (paged ? mem_flag_page_guarded : 0) |
               (chained ? mem_flag_chained : 0) | (with_callback ? mem_flag_callback : 0);
    h->tail_pad = uint16_t(pad);
    if (with_callback)   // the fields past the plain header belong to the prefix only when chained
        h->callback = callback;
    if (guarded) {
        mem_store_word(raw, mem_guard_word);
        mem_store_word(raw + prefix - 4, mem_guard_word);
    }
    write_trailer(raw, h, length);
    // The head is looked at now: getting the memory may have let go of the lock.
    mem_header* older = nullptr;
    // The block is not yet entered or counted, so after a bad chain head giving the memory back
    // undoes everything.
    if (chained && !chain_newest(chain_head, &older, err)) {
        mem_give_back(h, err);
        return outcome::failed;
    }

    uint8_t* data = raw + prefix;
    uint32_t slot = mem_untracked;
    bool tracked = !(mm.strategy & mem_strategy_untracked);
    // Without an error in err, the index or table could not grow. That is traced as exhaustion,
    // but table_full is not tried again by mem_alloc_core.
    if (!mem_live_enter(h, data) || (tracked && !mem_table_enter(h, &slot, err))) {
        mem_live_leave(h, data);
        mem_give_back(h, err);
        if (err->code)
            return outcome::failed;
        trace_exhausted(key, total);
        return outcome::table_full;
    }
    *mem_index_of(data) = mem_index_kind(h) | slot;
    mm.bytes_in_use += total;
    trace_block(mem_event_alloc, data, h, length);
    // Linking comes last, when nothing can fail any more. The head holds a data address, while
    // prev and next hold header addresses.
    if (chained) {
        h->next = older;
        if (older)
            older->prev = h;
        *chain_head = data;
    }
    *out = data;
    return outcome::done;
}

enum class unlinked { yes, ignored, invalid, damaged };

// Takes a chained block out of its chain after checking its links; a link
// that is no live chained block's header is not followed (damaged).
unlinked unlink(mem_header* h, void** chain_head)
{
    // The neighbours and their links back are looked up in the index before the comparisons below
    // read through them; a null link passes.
    if (!mem_live_link(h->prev) || !mem_live_link(h->next) || (h->prev && !mem_live_link(h->prev->next)) ||
        (h->next && !mem_live_link(h->next->prev)))
        return unlinked::damaged;
    void* data = mem_data_of(h);
    // A block with a newer neighbour must be that one's next; without one, the head must name it.
    // When the head names another block, a tracked block is invalid and an untracked one is
    // ignored.
    if (h->prev ? h->prev->next != h : *chain_head != data) {
        bool untracked = (*mem_index_of(data) & mem_index_slot_mask) == mem_untracked;
        return !h->prev && untracked ? unlinked::ignored : unlinked::invalid;
    }
    if (h->next && h->next->prev != h)
        return unlinked::invalid;
    // In a chain A, B, C from newest to oldest, taking B joins A and C, and taking A makes the
    // head name B's data.
    if (h->prev)
        h->prev->next = h->next;
    else
        *chain_head = h->next ? mem_data_of(h->next) : nullptr;
    if (h->next)
        h->next->prev = h->prev;
    h->prev = nullptr;
    h->next = nullptr;
    return unlinked::yes;
}

// The block leaves its table and the live-block index.
void leave_table(mem_header* h, void* data)
{
    uint32_t slot = *mem_index_of(data) & mem_index_slot_mask;
    if (slot != mem_untracked)
        mem_table_leave(h->key, slot);
    mem_live_leave(h, data);
}

void report_bad_link(mem_header* h, mem_error* err)
{
    mem_check_detail d;
    mem_describe(&d, h, mem_damage_bad_link, h);
    mem_report(d, err);
}

// Checks a block handed back and takes it out of its chain and its table.
bool take_out(mem_header* h, void* data, void** chain_head, mem_error* err)
{
    mem_check_detail d;
    // A false answer leaves the block live and counted, even when no error was recorded, so the
    // caller must not release it.
    if (!mem_block_sound(h, data, &d)) {
        mem_report(d, err);
        return false;
    }
    if (h->flags & mem_flag_chained) {
        if (!chain_head) {
            mem_fail(err, mem_error_invalid_request, __LINE__);
            return false;
        }
        switch (unlink(h, chain_head)) {
        case unlinked::ignored:
            // No error is recorded, so mem_free_core returns as usual with the block still
            // allocated.
            return false;
        case unlinked::invalid:
            mem_fail(err, mem_error_invalid_request, __LINE__);
            return false;
        case unlinked::damaged:
            report_bad_link(h, err);
            return false;
        case unlinked::yes:
            break;
        }
    }
    leave_table(h, data);
    return true;
}

void release_counted(mem_header* h, mem_error* err)
{
    // The size is read first, because the header may be gone after mem_release. A block kept in
    // the ring no longer counts as in use, though its memory is still held.
    mm.bytes_in_use -= h->total_size;
    mem_release(h, err);
}

outcome realloc_once(void* data, uint32_t new_length, int zero, void** out, mem_error* err)
{
    mem_check_before_call(err);
    if (err->code)
        return outcome::failed;
    mem_header* h = handed_back(data, err);
    if (!h)
        return outcome::failed;
    mem_check_detail d;
    if (!mem_block_sound(h, data, &d)) {
        mem_report(d, err);
        return outcome::failed;
    }
    // Growing can move a block, and a chain's head and neighbours would keep the old addresses.
    if (h->flags & (mem_flag_chained | mem_flag_code)) {
        mem_fail(err, mem_error_invalid_request, __LINE__);
        return outcome::failed;
    }
    uint32_t old_length = mem_data_length(h);
    // A smaller length changes nothing: a 100-byte block asked down to 40 comes back as it is, and
    // mem_block_size still gives 100.
    if (new_length <= old_length) {
        *out = data;
        return outcome::done;
    }
    // Kept in locals because the old header must not be read once its memory has been moved or
    // given back.
    bool guarded = h->flags & mem_flag_guarded;
    bool paged = h->flags & mem_flag_page_guarded;
    uint32_t prefix = mem_prefix_of(h);
    uint32_t key = h->key;
    uint32_t old_total = h->total_size;
    uint32_t new_total;
    if (!mem_add_checked(new_length, prefix + (guarded && !paged ? 4 : 0), &new_total) ||
        (paged && !mem_add_checked(new_total, 7, &new_total)) || !fits_address_space(new_total))
        return outcome::overflow;

    uint8_t* raw = mem_raw_of(h);
    uint8_t* moved;
    uint32_t pad = 0;
    if (paged) {
        moved = mem_pages_obtain(prefix, new_length, &pad, err);
        if (moved) {
            memcpy(moved, raw, prefix + old_length);
            mem_pages_give_back(h, err);
            new_total = prefix + new_length + pad;
        }
    } else {
        moved = static_cast<uint8_t*>(os_heap_realloc(raw, new_total, key));
    }
    if (!moved) {
        if (err->code)
            return outcome::failed;
        trace_exhausted(key, new_total);
        return outcome::exhausted;
    }
    auto* nh = reinterpret_cast<mem_header*>(moved + (guarded ? 4 : 0));
    mm.bytes_in_use += new_total - old_total;
    nh->total_size = new_total;
    nh->tail_pad = uint16_t(pad);
    write_trailer(moved, nh, new_length);
    uint8_t* new_data = moved + prefix;
    mem_live_leave(h, data);
    mem_live_enter(nh, new_data);   // never grows: an entry has just gone
    uint32_t slot = *mem_index_of(new_data) & mem_index_slot_mask;
    // The table slot still names the old header address. The flag is set even when the block grew
    // in place, and makes mem_release trace its free as mem_event_free_moved.
    if (slot != mem_untracked) {
        mem_slot_set(key, slot, nh);
        nh->flags |= mem_flag_moved;
    }
    if (rt_trace_on(rt_trace_memory, 0))
        rt_trace_event(mem_event_realloc, 0, 0, data, new_data, key, new_length);
    // Clearing from the old length also wipes a heap block's old trailing guard, which now lies
    // inside the data.
    if (zero)
        memset(new_data + old_length, 0, new_length - old_length);
    *out = new_data;
    return outcome::done;
}

} // namespace

void mem_give_back(mem_header* h, mem_error* err)
{
    // Index, table and bytes_in_use are left for the caller to settle. The heap gets the raw
    // address, 4 bytes before the header when the block is guarded.
    if (h->flags & mem_flag_code)
        mem_code_give_back(h, err);
    else if (h->flags & mem_flag_page_guarded)
        mem_pages_give_back(h, err);
    else
        os_heap_free(mem_raw_of(h), h->key);
}

void mem_release(mem_header* h, mem_error* err)
{
    trace_block((h->flags & mem_flag_moved) ? mem_event_free_moved : mem_event_free, mem_data_of(h), h,
                mem_data_length(h));
    if (!mem_ring_active() || (h->flags & (mem_flag_page_guarded | mem_flag_code)) || mm.stop_checking)
        mem_give_back(h, err);
    else
        mem_ring_put(h, err);
}

void* mem_alloc_core(uint32_t length, void** chain_head, mem_release_callback callback, int zero, uint32_t key)
{
    if (length == 0)
        return nullptr;
    // The header keeps 16 bits of the key, so masking first makes heap, ring and header agree:
    // 0x18000 becomes 0x8000.
    key &= 0xFFFF;
    mem_error err{};
    void* data = nullptr;
    mem_enter();
    outcome o = alloc_once(length, chain_head, callback, key, &data, &err);
    if (o == outcome::exhausted)   // the whole allocation, once more
        o = alloc_once(length, chain_head, callback, key, &data, &err);
    mem_leave();
    mem_raise(err);
    // Overflow, exhaustion and table_full come back as null without a raised error, so the caller
    // has to report them.
    if (o != outcome::done)
        return nullptr;
    if (zero)
        memset(data, 0, length);
    return data;
}

int mem_free_core(void* data, void** chain_head, int run_callback)
{
    if (!data)
        return 0;
    mem_error err{};
    mem_enter();
    mem_check_before_call(&err);
    mem_header* h = err.code ? nullptr : handed_back(data, &err);
    if (h && take_out(h, data, chain_head, &err)) {
        if (run_callback && (h->flags & mem_flag_callback) && h->callback) {
            // The callback runs outside the lock. The block is already out of its chain and the
            // index, so a lookup no longer finds it, but its memory stands until release_counted.
            mem_release_callback callback = h->callback;
            mem_leave();
            callback(data);
            mem_enter();
        }
        release_counted(h, &err);
    }
    mem_leave();
    mem_raise(err);
    return 0;
}

void mem_free_chain(void** chain_head, int run_callbacks)
{
    if (!chain_head)
        return;
    mem_error err{};
    mem_header* first = nullptr;
    mem_header* last = nullptr;
    mem_enter();
    mem_check_before_call(&err);
    while (!err.code && *chain_head) {
        void* data = *chain_head;
        mem_header* h = handed_back(data, &err);
        if (!h)
            break;
        mem_check_detail d;
        if (!mem_block_sound(h, data, &d)) {
            mem_report(d, &err);
            break;
        }
        unlinked u = (h->flags & mem_flag_chained) ? unlink(h, chain_head) : unlinked::invalid;
        if (u == unlinked::damaged) {
            report_bad_link(h, &err);
            break;
        }
        // Here ignored is an error too, unlike in mem_free_core: the head would not have moved on,
        // and the loop would meet the same block again.
        if (u != unlinked::yes) {
            mem_fail(&err, mem_error_invalid_request, __LINE__);
            break;
        }
        leave_table(h, data);
        if (run_callbacks && (h->flags & mem_flag_callback) && h->callback) {
            // The head may change while the lock is open. If it does, the loop ends, but the block
            // in hand is already unlinked and is still collected for release.
            void* expected = *chain_head;
            mem_leave();
            h->callback(data);
            mem_enter();
            if (*chain_head != expected)
                mem_fail(&err, mem_error_invalid_request, __LINE__);
        }
        // Collected through the free link until the chain is done.
        if (last)
            last->next = h;
        else
            first = h;
        last = h;
    }
    // Runs after a failure too, since the collected blocks are in no chain any more. The link is
    // read before the release, which may free the header.
    while (first) {
        mem_header* next = first->next;
        first->next = nullptr;
        release_counted(first, &err);
        first = next;
    }
    mem_leave();
    mem_raise(err);
}

void* mem_realloc_core(void* data, uint32_t new_length, int zero)
{
    // Null is answered with null, not with a new block. A length of 0 keeps the block, as it
    // cannot exceed the old length.
    if (!data)
        return nullptr;
    mem_error err{};
    void* out = nullptr;
    mem_enter();
    outcome o = realloc_once(data, new_length, zero, &out, &err);
    if (o == outcome::exhausted)
        o = realloc_once(data, new_length, zero, &out, &err);
    mem_leave();
    mem_raise(err);
    return o == outcome::done ? out : nullptr;
}

void mem_chain_move(void* data, void** from_head, void** to_head)
{
    if (!data)
        return;
    mem_error err{};
    mem_enter();
    mem_header* h = handed_back(data, &err);
    mem_header* older = nullptr;
    mem_check_detail d;
    if (!h) {
        // reported
    } else if (!mem_block_sound(h, data, &d)) {
        mem_report(d, &err);
    } else if (!(h->flags & mem_flag_chained) || !from_head || !to_head) {
        mem_fail(&err, mem_error_invalid_request, __LINE__);
    } else if (chain_newest(to_head, &older, &err)) {
        // The target head was checked first, so a bad one leaves the block in its old chain.
        // Moving A within the chain A, B makes B the head before A goes in front again.
        switch (unlink(h, from_head)) {
        case unlinked::yes:
            older = *to_head ? mem_live_header(*to_head) : nullptr;   // the same chain: unlinking changed it
            h->next = older;
            if (older)
                older->prev = h;
            *to_head = data;
            break;
        case unlinked::damaged:
            report_bad_link(h, &err);
            break;
        // This includes ignored, which a free passes over in silence.
        default:
            mem_fail(&err, mem_error_invalid_request, __LINE__);
            break;
        }
    }
    mem_leave();
    mem_raise(err);
}

uint32_t mem_block_size(void* data)
{
    if (!data)
        return 0;
    mem_enter();
    mem_header* h = mem_live_header(data);
    // An address that is not live gives 0 and no damage report.
    uint32_t n = h ? mem_data_length(h) : 0;
    mem_leave();
    return n;
}

uint32_t mem_block_prefix_size(const void* header)
{
    return mem_prefix_of(static_cast<const mem_header*>(header));
}

uint32_t mem_prefix_size_from_word(uint32_t index_word)
{
    // The slot bits play no part. 0xD0000000 is guarded, chained and with callback: 4 + 24 + 15 =
    // 43, rounded down to a multiple of 8, gives 40.
    return mem_prefix_of(index_word & mem_index_guarded, index_word & mem_index_chained,
                         index_word & mem_index_callback, index_word & mem_index_code);
}
