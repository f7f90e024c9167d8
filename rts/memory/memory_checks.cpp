// Checks of blocks: guards, the fill of freed blocks, slots, headers and
// chain links; the full check; and how damage is reported. A header is
// checked before anything its flags locate, and a chain link or a table's
// slot is followed only once the live-block index knows it.
#include "memory/memory_internal.h"
#include "kernel/run_time_errors.h"
#include "kernel/trace.h"
#include "os/heaps.h"
#include <stdarg.h>

namespace {

// Decides whether blocks, tables and the ring are intact, and carries damage from where it is
// found to where it is raised. The soundness checks stop at the first fault and describe it in a
// mem_check_detail. Under the lock, mem_report copies that into the manager's state and the
// caller's mem_error; after the lock is left, mem_raise turns it into a run-time error. The first
// report sets stop_checking, which ends further reports and the check before each call.
const char* const damage_texts[mem_damage_kinds] = {
    "run-in header", "run-out data", "bad header",  "freed overwrite", "bad user header",
    "failed OS check", "run-in data", "bad track data", "bad link",
};

const uint8_t fill_bytes[4] = {0xAF, 0xCB, 0xBC, 0xFA};   // the guard word as it lies in memory
const uint8_t pad_bytes[4] = {0xDE, 0xCA, 0xFB, 0xAD};

bool kind_valid(const mem_header* h)
{
    // A callback needs the chained bit and code stands alone, so 0x5 is valid while 0x4 and 0x3
    // are not. The mask also catches the unassigned bit 0x8.
    uint16_t kind = h->flags & mem_flag_kind_mask;
    return kind == 0 || kind == mem_flag_chained || kind == (mem_flag_chained | mem_flag_callback) ||
           kind == mem_flag_code;
}

// The flags against the index word in front of the block's real data,
// which the live-block index gives: damaged flags would place it elsewhere.
bool header_sound(mem_header* h, void* data, mem_check_detail* d)
{
    // Flags 0x8001 must match a top byte of 0xC0 in the index word. mem_flag_moved is in neither
    // test, so a reallocation can set it without touching that word.
    if (kind_valid(h) && (*mem_index_of(data) & mem_index_kind_mask) == mem_index_kind(h))
        return true;
    mem_describe(d, h, mem_damage_bad_header, h);
    return false;
}

bool check_table(mem_table& t, mem_check_detail* d)
{
    return mem_table_walk(t, [&](mem_header* h, uint32_t slot) {
        void* data = mem_live_data(h);
        if (!data) {   // a slot that names no live block is not followed
            *d = mem_check_detail{};
            // The slot's value may point anywhere, so no header is read: the key is the 0xFFFF
            // that mem_describe uses without a header, and the address is the slot's own.
            d->key = 0xFFFF;
            d->found = 1u << mem_damage_bad_track;
            d->address = &t.slots[slot];
            d->kind = mem_damage_bad_track;
            return false;
        }
        if (!header_sound(h, data, d))
            return false;
        uint32_t* index = mem_index_of(data);
        // The block must name this slot in return, which also catches two slots holding the same
        // block.
        if ((*index & mem_index_slot_mask) != slot) {
            mem_describe(d, h, mem_damage_bad_track, index);
            return false;
        }
        return mem_guards_sound(h, d) && mem_links_sound(h, d);
    });
}

[[noreturn]] void raise_detail(int error_number, const char* format, ...)
{
    va_list args;
    va_start(args, format);
    rt_error_process(error_number, rt_kind_execution, nullptr, 0, 0, format, -1, &args);
}

} // namespace

// The kind is the position in damage_texts, so the order there must follow the damage numbers.
const char* mem_damage_text(uint32_t kind) { return kind < mem_damage_kinds ? damage_texts[kind] : "?"; }

void mem_describe(mem_check_detail* d, mem_header* h, uint32_t kind, const void* address)
{
    *d = mem_check_detail{};
    d->key = h ? h->key : 0xFFFF;
    d->header = h;
    // The index gives the data address even when damaged flags would shift the computed one. A
    // block that is not live, such as a ring entry, falls back to the computed address.
    void* live = h ? mem_live_data(h) : nullptr;
    d->data = live ? live : h ? mem_data_of(h) : nullptr;
    d->size = h ? mem_data_length(h) : 0;
    d->found = 1u << kind;
    d->address = const_cast<void*>(address);
    d->kind = kind;
}

bool mem_guards_sound(mem_header* h, mem_check_detail* d)
{
    if (!(h->flags & mem_flag_guarded))
        return true;
    uint8_t* raw = mem_raw_of(h);
    // The leading guard comes first because the header right behind it holds the sizes that locate
    // the trailer.
    if (mem_load_word(raw) != mem_guard_word) {
        mem_describe(d, h, mem_damage_run_in_header, raw);
        return false;
    }
    uint8_t* data = mem_data_of(h);
    if ((h->flags & mem_flag_page_guarded) && !(h->flags & mem_flag_code)) {
        uint8_t* tail = data + mem_data_length(h);
        for (uint32_t i = 0; i < (h->tail_pad & 0xFu); ++i)
            if (tail[i] != pad_bytes[i & 3]) {
                mem_describe(d, h, mem_damage_run_out_data, tail + i);
                return false;
            }
    } else if (mem_load_word(raw + h->total_size - 4) != mem_guard_word) {
        mem_describe(d, h, mem_damage_run_out_data, raw + h->total_size - 4);
        return false;
    }
    if (mem_load_word(data - 4) != mem_guard_word) {
        mem_describe(d, h, mem_damage_run_in_data, data - 4);
        return false;
    }
    return true;
}

void mem_fill(mem_header* h)
{
    uint8_t* data = mem_data_of(h);
    uint32_t n = mem_data_length(h);
    uint32_t words = n / 4;
    for (uint32_t i = 0; i < words; ++i)
        mem_store_word(data + 4 * i, mem_guard_word);
    // The tail continues the word pattern: for 10 bytes, two words are stored and bytes 8 and 9
    // get fill_bytes[0] and fill_bytes[1].
    for (uint32_t i = words * 4; i < n; ++i)
        data[i] = fill_bytes[i & 3];
}

bool mem_fill_sound(mem_header* h, mem_check_detail* d)
{
    uint8_t* data = mem_data_of(h);
    uint32_t n = mem_data_length(h);
    for (uint32_t i = 0; i < n; i += 4) {
        bool whole = n - i >= 4;
        bool sound = whole ? mem_load_word(data + i) == mem_guard_word : memcmp(data + i, fill_bytes, n - i) == 0;
        if (!sound) {
            // The address is the start of the 4-byte step that differs, not the exact byte.
            mem_describe(d, h, mem_damage_freed_overwrite, data + i);
            return false;
        }
    }
    return true;
}

void mem_describe_foreign(mem_check_detail* d, const void* data)
{
    *d = mem_check_detail{};
    d->data = const_cast<void*>(data);
    d->found = 1u << mem_damage_bad_user_header;
    d->address = const_cast<void*>(data);
    d->kind = mem_damage_bad_user_header;
}

bool mem_links_sound(mem_header* h, mem_check_detail* d)
{
    if (!(h->flags & mem_flag_chained))
        return true;
    // The order matters: the links are known to be null or live before prev->next and next->prev
    // are read.
    if (!mem_live_link(h->prev) || !mem_live_link(h->next) || (h->prev && h->prev->next != h) ||
        (h->next && h->next->prev != h)) {
        mem_describe(d, h, mem_damage_bad_link, h);
        return false;
    }
    return true;
}

bool mem_block_sound(mem_header* h, void* data, mem_check_detail* d)
{
    if (!header_sound(h, data, d))
        return false;
    uint32_t slot = *mem_index_of(data) & mem_index_slot_mask;
    // Untracked blocks have no slot to compare. Chain links are not tested here; unlink does that
    // when the block is taken out.
    if (slot != mem_untracked && !mem_slot_holds(h->key, slot, h)) {
        mem_describe(d, h, mem_damage_bad_user_header, data);
        return false;
    }
    return mem_guards_sound(h, d);
}

bool mem_report(const mem_check_detail& d, mem_error* err)
{
    // The first error wins, and false here means that nothing was recorded, not that the block is
    // sound.
    if (mm.stop_checking || err->code)
        return false;
    mm.stop_checking = 1;
    mm.damage_reported = 1;
    mm.first_damage = d;
    if (rt_trace_on(rt_trace_memory, 3))
        rt_trace_event(mem_event_damage, 3, 0, d.address, d.key, d.kind, mem_damage_text(d.kind));
    err->code = mem_error_damage;
    err->message = mem_damage_message;
    err->damage = d;
    return true;
}

bool mem_full_check(uint32_t flags, mem_check_detail* d, mem_error* err)
{
    if (flags & mem_check_live) {
        for (mem_table& t : mm.tables)
            if (!check_table(t, d))
                return false;
        if (!os_heaps_validate()) {
            mem_describe(d, nullptr, mem_damage_os_check, nullptr);
            return false;
        }
    }
    if ((flags & mem_check_ring) && mem_ring_active())
        if (!mem_ring_walk([&](mem_header* h) { return mem_guards_sound(h, d) && mem_fill_sound(h, d); }))
            return false;
    // Reached when the checks asked for have passed. A failure to compact the tables goes into
    // err, while the answer stays true.
    if (flags & mem_check_compact) {
        mem_tables_compact(err);
        os_heaps_compact();
    }
    return true;
}

void mem_check_before_call(mem_error* err)
{
    // After the first damage report, calls go on without this check.
    if (!(mm.strategy & mem_strategy_full_check) || mm.stop_checking)
        return;
    mem_check_detail d;
    if (!mem_full_check(mem_check_live | mem_check_ring, &d, err))
        mem_report(d, err);
}

void mem_fail(mem_error* err, int code, unsigned line)
{
    if (err->code)
        return;
    err->code = code;
    err->message = -1;
    err->line = line;
}

void mem_raise(const mem_error& err)
{
    if (!err.code)
        return;
    if (err.code == mem_error_damage) {
        // A run unit that is being stopped only learns that damage was seen.
        uint32_t flags = mem_thread.thread_flags ? mem_thread.thread_flags() : 0;
        // All bits of mem_thread_stopping have to be set, not just one of them.
        if ((flags & mem_thread_stopping) == mem_thread_stopping) {
            if (mem_thread.set_thread_flag)
                mem_thread.set_thread_flag(mem_thread_damage_seen);
            return;
        }
        const mem_check_detail& d = err.damage;
        raise_detail(mem_error_damage, "\n(addr=%p, type=%d, stomp=%d <%s>)", d.address, int(d.key), int(d.kind),
                     mem_damage_text(d.kind));
    }
    rt_assert_fail(err.code, rt_kind_execution, mem_source_ident, mem_source_file, err.line, 0);
}

int mem_validate(uint32_t check_flags, int raise, mem_check_detail* detail)
{
    if (check_flags == 0 || (check_flags & ~(mem_check_live | mem_check_ring | mem_check_compact)))
        return mem_bad_argument;
    mem_error err{};
    mem_check_detail d{};
    mem_enter();
    bool sound = mem_full_check(check_flags, &d, &err);
    // Without raise, damage is answered but not recorded, so stop_checking stays as it was and
    // later checks go on.
    if (!sound && raise)
        mem_report(d, &err);
    mem_leave();
    // Filled before mem_raise, which does not come back when it raises damage.
    if (detail)
        *detail = sound ? mem_check_detail{} : d;
    mem_raise(err);
    return sound ? mem_ok : mem_failure;
}

int mem_check_traced()
{
    if (rt_trace_on(rt_trace_memory, 1))
        rt_trace_event(mem_event_check_begin, 1, 0);
    // When this raises damage, the end event below is not written.
    int rc = mem_validate(mem_check_live | mem_check_ring, 1, nullptr);
    if (rt_trace_on(rt_trace_memory, 1))
        rt_trace_event(mem_event_check_end, 1, 0, rc);
    return rc;
}

void mem_check_if_enabled()
{
    // The lock is not held here, hence the atomic read; mem_validate takes the lock itself.
    if (__atomic_load_n(&mm.strategy, __ATOMIC_RELAXED) & mem_strategy_full_check)
        mem_validate(mem_check_live | mem_check_ring, 1, nullptr);
}
