// Page-granular blocks: page-guarded blocks, which end just before a
// no-access page so that a run past their end faults at once, and code
// blocks, whose pages are made executable.
#include "memory/memory_internal.h"
#include "kernel/trace.h"
#include "platform/memory.h"

namespace {

uint32_t page_size() { return mm.page_mask + 1; }

// Rounds up to whole pages; false when that does not fit 32 bits.
bool round_to_pages(uint32_t bytes, uint32_t* out)
{
    uint32_t n;
    if (!mem_add_checked(bytes, mm.page_mask, &n))
        return false;
    *out = n & ~mm.page_mask;
    return true;
}

} // namespace

// The block takes whole pages for its prefix, its data and up to 7 bytes
// of alignment, then one no-access page; it starts on an 8-byte boundary
// and ends 0-7 bytes before the no-access page.
uint8_t* mem_pages_obtain(uint32_t prefix, uint32_t length, uint32_t* pad, mem_error* err)
{
    uint32_t need, commit, mapping;
    if (!mem_add_checked(prefix, length, &need) || !mem_add_checked(need, 7, &need) ||
        !round_to_pages(need, &commit) || !mem_add_checked(commit, page_size(), &mapping))
        return nullptr;
    auto* base = static_cast<uint8_t*>(plat_vm_commit(mapping));
    if (!base)
        return nullptr;
    uint8_t* guard = base + commit;
    if (!plat_vm_protect(guard, page_size(), plat_vm_none)) {
        plat_vm_release(base, mapping);
        mem_fail(err, mem_error_no_memory, __LINE__);
        return nullptr;
    }
    auto* raw = reinterpret_cast<uint8_t*>(reinterpret_cast<uintptr_t>(guard - prefix - length) & ~uintptr_t(7));
    *pad = uint32_t(guard - (raw + prefix + length));
    return raw;
}

void mem_pages_give_back(mem_header* h, mem_error* err)
{
    uint8_t* raw = mem_raw_of(h);
    uint8_t* guard = raw + h->total_size;
    uint32_t commit = 0;
    round_to_pages(h->total_size - (h->tail_pad & 0xFu) + 7, &commit);
    if (!plat_vm_protect(guard, page_size(), plat_vm_read | plat_vm_write))
        mem_fail(err, mem_error_no_memory, __LINE__);
    plat_vm_release(guard - commit, commit + page_size());
}

void mem_code_give_back(mem_header* h, mem_error* err)
{
    uint8_t* raw = mem_raw_of(h);
    uint32_t pages = h->total_size - h->code_tail;
    uint32_t mapping = 0;
    round_to_pages(h->total_size, &mapping);
    bool guarded_page = h->flags & mem_flag_page_guarded;
    if (!plat_vm_protect(raw, pages, plat_vm_read | plat_vm_write) ||
        (guarded_page && !plat_vm_protect(raw + mapping, page_size(), plat_vm_read | plat_vm_write)))
        mem_fail(err, mem_error_no_memory, __LINE__);
    plat_vm_release(raw, mapping + (guarded_page ? page_size() : 0));
}

void* mem_code_alloc(uint32_t* length, uint32_t extra)
{
    if (!length)
        return nullptr;
    mem_error err{};
    uint8_t* data = nullptr;
    mem_enter();
    mem_check_before_call(&err);
    bool guarded = mm.strategy & mem_strategy_guards;
    bool paged = mem_key_page_guarded(mem_key_code);
    uint32_t tail, pages, total, mapping, need;
    bool fits = mem_add_checked(extra, guarded ? 4 : 0, &tail) && mem_add_checked(*length, mem_code_prefix, &need) &&
                round_to_pages(need, &pages) && mem_add_checked(pages, tail, &total) &&
                round_to_pages(total, &mapping) && mem_add_checked(mapping, paged ? page_size() : 0, &need) &&
                need <= mem_block_limit;
    auto* raw = fits && !err.code ? static_cast<uint8_t*>(plat_vm_commit(need)) : nullptr;
    if (raw && paged && !plat_vm_protect(raw + mapping, page_size(), plat_vm_none)) {
        plat_vm_release(raw, need);
        raw = nullptr;
        mem_fail(&err, mem_error_no_memory, __LINE__);
    }
    if (raw) {
        auto* h = reinterpret_cast<mem_header*>(raw + (guarded ? 4 : 0));
        h->flags = mem_flag_code | (guarded ? mem_flag_guarded : 0) | (paged ? mem_flag_page_guarded : 0);
        h->key = mem_key_code;
        h->total_size = total;
        h->code_tail = tail;
        if (guarded) {
            mem_store_word(raw, mem_guard_word);
            mem_store_word(raw + mem_code_prefix - 4, mem_guard_word);
            mem_store_word(raw + total - 4, mem_guard_word);
        }
        uint32_t slot = mem_untracked;
        uint8_t* at = raw + mem_code_prefix;
        if (!mem_live_enter(h, at) || (!(mm.strategy & mem_strategy_untracked) && !mem_table_enter(h, &slot, &err))) {
            mem_live_leave(h, at);
            plat_vm_release(raw, need);
            raw = nullptr;
        } else {
            data = at;
            *mem_index_of(data) = mem_index_kind(h) | slot;
            mm.bytes_in_use += total;
            *length = pages - mem_code_prefix;
            if (rt_trace_on(rt_trace_memory, 0))
                rt_trace_event(mem_event_alloc, 0, 0, data, uint32_t(mem_key_code), *length);
        }
    }
    if (!raw && fits && !err.code && rt_trace_on(rt_trace_memory, 2))
        rt_trace_event(mem_event_exhausted, 2, 0, uint32_t(mem_key_code), need);
    mem_leave();
    mem_raise(err);
    return data;
}

uint32_t mem_code_protect(void* data)
{
    if (!data)
        return 0;
    mem_enter();
    mem_header* h = mem_live_header(data);
    uint32_t total = 0;
    if (h && (h->flags & mem_flag_code) &&
        plat_vm_protect(mem_raw_of(h), h->total_size - h->code_tail, plat_vm_read | plat_vm_execute))
        total = h->total_size;
    mem_leave();
    return total;
}

void mem_code_free(void* data) { mem_free_core(data, nullptr, 0); }
