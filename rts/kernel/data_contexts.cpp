// Data contexts and the program blocks made for them. Every change of the
// table or of a thread's counts is made under the data-context lock; the
// programs that drop their data for a destroyed context are told after the
// lock is left, with the context hidden from every search meanwhile.
#include "kernel/data_contexts.h"
#include "kernel/registered_locks.h"
#include "memory/memory.h"

dc_hooks dc_needs;

namespace {

enum : uint32_t { dc_going = 0x80000000 };   // being destroyed: no search finds it
// An internal answer: the context was hidden; finish its destruction unlocked.
enum : int { dc_finish_destroy = -2 };

plat_lock init_guard = PLAT_LOCK_INIT;
bool ready;
rt_lock dc_lock;
rt_slot_table table;

int store_context(void* entry, uint32_t value, uint32_t)
{
    *static_cast<dc_context*>(entry) = dc_context{value, 0, 0};
    return 1;
}
const rt_slot_ops context_ops = {store_context, nullptr};

dc_context* context_at(uint32_t slot) { return static_cast<dc_context*>(rt_slot_entry(&table, slot)); }

// The thread's counts release their hold on every context they count.
void release_counts(void* base, uint32_t, uint32_t count)
{
    auto* counts = static_cast<uint32_t*>(base);
    for (uint32_t slot = 0; slot < count; slot++) {
        dc_context* c = counts[slot] ? context_at(slot) : nullptr;
        if (c && c->threads)
            c->threads--;
    }
}
const rt_array_ops count_ops = {nullptr, release_counts};

void free_blocks(void* base, uint32_t, uint32_t count)
{
    auto* blocks = static_cast<void**>(base);
    for (uint32_t i = 0; i < count; i++)
        mem_free_core(blocks[i], nullptr, 0);
}
const rt_array_ops block_ops = {nullptr, free_blocks};

struct held {
    held() { plat_lock_enter(&dc_lock.cs); }
    ~held() { plat_lock_leave(&dc_lock.cs); }
    held(const held&) = delete;
    held& operator=(const held&) = delete;
};

bool ensure_ready()
{
    if (__atomic_load_n(&ready, __ATOMIC_ACQUIRE))
        return true;
    return dc_init() != 0;
}

// The slot of a value: 0 for the null value, else slots 1 onwards; -1.
int32_t search(uint32_t value)
{
    if (!value)
        return 0;
    for (uint32_t slot = 1; slot < table.entries.count; slot++) {
        dc_context* c = context_at(slot);
        if (c && c->value == value && !(c->flags & dc_going))
            return int32_t(slot);
    }
    return -1;
}

int32_t create_locked(uint32_t options, uint32_t value)
{
    int32_t slot = rt_slot_alloc(&table, value);
    if (slot >= 0 && (options & dc_single_thread))
        context_at(uint32_t(slot))->flags = dc_single_thread;
    return slot;
}

uint32_t count_of(const rt_thread_area* area, uint32_t slot)
{
    return slot < area->context_count_size ? area->context_counts[slot] : 0;
}

// The thread's count array is grown to hold `slot`.
bool cover(rt_thread_area* area, uint32_t slot)
{
    rt_array counts = {&count_ops, area->context_counts, area->context_count_size, 4};
    if (!rt_array_grow(&counts, slot + 1))
        return false;
    area->context_counts = static_cast<uint32_t*>(counts.base);
    area->context_count_size = counts.count;
    return true;
}

// Under the lock: 6 while threads are attached; else the context is hidden
// and 0 asks the caller to finish the destruction once it holds no lock.
int destroy_begin(uint32_t slot)
{
    dc_context* c = context_at(slot);
    if (c->threads)
        return dc_in_use;
    c->flags |= dc_going;
    return dc_done;
}

void destroy_finish(rt_thread_area* area, uint32_t slot)
{
    if (dc_needs.context_drop)
        dc_needs.context_drop(area, slot);
    held h;
    rt_slot_free(&table, slot);
}

// One count of every thread that holds one goes; the caller holds the
// thread-area list lock and the data-context lock.
int detach_all_locked(uint32_t slot, uint32_t flags)
{
    for (rt_thread_area* a = rt_thread_area_next(nullptr); a; a = rt_thread_area_next(a))
        if (a->data_context == slot)
            return dc_in_use;
    dc_context* c = context_at(slot);
    if (!c->threads)
        return dc_not_attached;
    bool emptied = false;
    for (rt_thread_area* a = rt_thread_area_next(nullptr); a; a = rt_thread_area_next(a)) {
        if (!count_of(a, slot) || --a->context_counts[slot])
            continue;
        emptied = true;
        if (c->threads)
            c->threads--;
    }
    if (!emptied)
        return dc_not_attached;
    if (flags & dc_detach_keep)
        return dc_done;
    return destroy_begin(slot) == dc_done ? int(dc_finish_destroy) : int(dc_done);
}

} // namespace

int dc_init()
{
    plat_lock_enter(&init_guard);
    bool ok = true;
    if (!ready) {
        rt_lock_init(&dc_lock);
        ok = rt_slot_table_init(&table, &context_ops, sizeof(dc_context), 0, 0) && rt_slot_set_at(&table, 0, 0);
        if (ok) {
            context_at(0)->threads = 1;
            __atomic_store_n(&ready, true, __ATOMIC_RELEASE);
        } else {
            rt_slot_table_free(&table);
            rt_lock_delete(&dc_lock);
        }
    }
    plat_lock_leave(&init_guard);
    return ok ? 1 : 0;
}

void dc_term()
{
    plat_lock_enter(&init_guard);
    if (ready) {
        plat_lock_enter(&dc_lock.cs);
        if (context_at(0) && context_at(0)->threads) {
            rt_slot_free(&table, 0);
            rt_slot_table_free(&table);
        }
        __atomic_store_n(&ready, false, __ATOMIC_RELEASE);
        plat_lock_leave(&dc_lock.cs);
        rt_lock_delete(&dc_lock);
    }
    plat_lock_leave(&init_guard);
}

uint32_t dc_slot_count()
{
    if (!ensure_ready())
        return 0;
    held h;
    return table.entries.count;
}

int dc_create(uint32_t options, uint32_t value)
{
    if (options > 1)
        return dc_bad_option;
    if (!ensure_ready())
        return dc_no_room;
    held h;
    if (search(value) >= 0)
        return dc_exists;
    return create_locked(options, value) < 0 ? dc_no_room : dc_done;
}

int dc_attach(rt_thread_area* area, uint32_t options, uint32_t value)
{
    if (options > 1)
        return dc_bad_option;
    if (!ensure_ready())
        return dc_no_room;
    held h;
    int32_t found = search(value);
    bool made = found < 0;
    if (made && (found = create_locked(options, value)) < 0)
        return dc_no_room;
    uint32_t slot = uint32_t(found);
    if (!cover(area, slot)) {
        if (made)
            rt_slot_free(&table, slot);
        return dc_no_room;
    }
    dc_context* c = context_at(slot);
    uint32_t& count = area->context_counts[slot];
    if ((c->flags & dc_single_thread) && c->threads && !count)
        return dc_not_attached;
    if (count++ == 0)
        c->threads++;
    return dc_done;
}

int dc_set(rt_thread_area* area, uint32_t value)
{
    if (!ensure_ready())
        return dc_unknown;
    held h;
    int32_t slot = search(value);
    if (slot < 0)
        return dc_unknown;
    if (slot != 0 && !count_of(area, uint32_t(slot)))
        return dc_not_attached;
    area->data_context = uint32_t(slot);
    return dc_done;
}

int dc_get(rt_thread_area* area, uint32_t* value)
{
    if (!ensure_ready())
        return dc_no_room;
    held h;
    if (!cover(area, area->data_context))
        return dc_no_room;
    dc_context* c = area->data_context < table.entries.count ? context_at(area->data_context) : nullptr;
    if (!c)
        return dc_no_thread_list;
    *value = c->value;
    return dc_done;
}

int dc_detach(rt_thread_area* area, uint32_t flags, uint32_t value)
{
    if (flags > 3)
        return dc_bad_option;
    if (!value || !ensure_ready())
        return dc_unknown;
    int32_t found;
    int rc;
    if (flags & dc_detach_all_threads) {
        if (!rt_thread_area_lock())
            return dc_no_thread_list;
        {
            held h;
            found = search(value);
            rc = found < 0 ? dc_unknown : detach_all_locked(uint32_t(found), flags);
        }
        rt_thread_area_unlock();
    } else {
        held h;
        found = search(value);
        if (found < 0)
            return dc_unknown;
        uint32_t slot = uint32_t(found);
        if (area->data_context == slot)
            return dc_in_use;
        if (!count_of(area, slot))
            return dc_not_attached;
        rc = dc_done;
        if (--area->context_counts[slot] == 0) {
            dc_context* c = context_at(slot);
            if (c->threads)
                c->threads--;
            if (!(flags & dc_detach_keep) && destroy_begin(slot) == dc_done)
                rc = dc_finish_destroy;
        }
    }
    if (rc == dc_finish_destroy) {
        destroy_finish(area, uint32_t(found));
        rc = dc_done;
    }
    return rc;
}

int dc_destroy(rt_thread_area* area, uint32_t flag, uint32_t value)
{
    if (flag)
        return dc_bad_option;
    if (!value)
        return dc_default_context;
    if (!ensure_ready())
        return dc_unknown;
    int32_t slot;
    {
        held h;
        slot = search(value);
        if (slot < 0)
            return dc_unknown;
        if (int rc = destroy_begin(uint32_t(slot)))
            return rc;
    }
    destroy_finish(area, uint32_t(slot));
    return dc_done;
}

void dc_thread_reset(rt_thread_area* area) { area->data_context = 0; }

int dc_program_block(rt_thread_area* area, rt_array* blocks, void** out, uint32_t tag, uint32_t length)
{
    if (!ensure_ready())
        return dc_no_room;
    held h;
    if (!blocks->ops) {
        *blocks = rt_array{&block_ops, nullptr, dc_program_blocks_initial, sizeof(void*)};
        if (!rt_array_init(blocks)) {
            *blocks = rt_array{};
            return dc_no_room;
        }
    }
    uint32_t slot = area->data_context;
    if (!cover(area, slot) || !rt_array_grow(blocks, slot + 1))
        return dc_no_room;
    if (!out)
        return dc_done;
    void** block = static_cast<void**>(rt_array_at(blocks, slot));
    if (*block) {
        *out = *block;
        return dc_exists;
    }
    if (!(*block = mem_alloc_core(length, nullptr, nullptr, 1, tag)))
        return dc_no_room;
    *out = *block;
    return dc_done;
}

void dc_blocks_free(rt_array* blocks)
{
    if (blocks->ops)
        rt_array_free(blocks);
    *blocks = rt_array{};
}

void dc_thread_tidy(rt_thread_area* area)
{
    rt_array counts = {nullptr, area->context_counts, area->context_count_size, 4};
    if (__atomic_load_n(&ready, __ATOMIC_ACQUIRE)) {
        held h;
        counts.ops = &count_ops;
        rt_array_free(&counts);
    } else {
        rt_array_free(&counts);
    }
    area->context_counts = nullptr;
    area->context_count_size = 0;
    area->data_context = 0;
}
