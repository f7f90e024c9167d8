// Thread-local data keys: creation, the lock-free fast path, block free and
// key close.
//
// Each block's header names the key record (the key's generation) it was
// made for. A key closed while other threads hold blocks keeps its record
// on the list of closing records until its last block goes; the key object
// may meanwhile be made again with a new record, which never sees the old
// generation's blocks.
#include "kernel/thread_data.h"
#include "kernel/run_time_errors.h"
#include "memory/memory.h"
#include "os/thread_keys.h"
#include "os/thread_records.h"
#include "platform/fork_hooks.h"
#include <string.h>

namespace {

constexpr const char* key_source = "rtthrlc";
constexpr unsigned no_record_line = 175;

// Records whose close waits for their blocks. Taken after a record's lock,
// never before one.
constinit plat_lock closing_lock = PLAT_LOCK_INIT;
rt_tls_key_record* closing_records;

__attribute__((constructor)) void hold_across_fork() { plat_fork_hold(&closing_lock, plat_fork_rank_leaf); }

rt_tls_block* header_of(void* data) { return static_cast<rt_tls_block*>(data) - 1; }
void* data_of(rt_tls_block* block) { return block + 1; }

rt_tls_key_record* record_of(rt_tls_key* key) { return __atomic_load_n(&key->record, __ATOMIC_ACQUIRE); }
uint32_t state_of(rt_tls_key* key) { return __atomic_load_n(&key->state, __ATOMIC_ACQUIRE); }

void lock(rt_tls_key_record* r) { plat_lock_enter(&r->lock.cs); }
void unlock(rt_tls_key_record* r) { plat_lock_leave(&r->lock.cs); }

// The calling thread's block of the record; null when it has none or the
// get fails.
rt_tls_block* own_block(rt_tls_key_record* r)
{
    void* value = nullptr;
    if (!kQ_thread_key_ops.get || kQ_thread_key_ops.get(r->slot, &value) != 0)
        return nullptr;
    return static_cast<rt_tls_block*>(value);
}

void clear_slot(rt_tls_key_record* r)
{
    if (kQ_thread_key_ops.set)
        kQ_thread_key_ops.set(r->slot, nullptr);
}

void unlink(rt_tls_key_record* r, rt_tls_block* b)
{
    if (b->back)
        *b->back = b->next;
    else
        r->head = b->next;
    if (b->next)
        b->next->back = b->back;
    b->next = nullptr;
    b->back = nullptr;
}

void run_tidy(rt_tls_key_record* r, rt_tls_block* b, void* parameter)
{
    if (r->tidy)
        r->tidy(&b->identity, data_of(b), parameter ? parameter : r->default_parameter);
}

// Under the record's lock: tidy, unlink, clear the slot when the block is
// the caller's, free.
void free_block_locked(rt_tls_key_record* r, rt_tls_block* b, void* parameter)
{
    run_tidy(r, b, parameter);
    unlink(r, b);
    if (own_block(r) == b)
        clear_slot(r);
    mem_free_core(b, nullptr, 0);
}

void closing_add(rt_tls_key_record* r)
{
    plat_lock_enter(&closing_lock);
    r->next_closing = closing_records;
    closing_records = r;
    plat_lock_leave(&closing_lock);
}

void closing_remove(rt_tls_key_record* r)
{
    plat_lock_enter(&closing_lock);
    for (rt_tls_key_record** p = &closing_records; *p; p = &(*p)->next_closing)
        if (*p == r) {
            *p = r->next_closing;
            break;
        }
    plat_lock_leave(&closing_lock);
}

// The record has no blocks left and is no longer reachable for new ones:
// the key object forgets it (unless it was made again since), then the
// lock, the slot and the record go.
void record_finish(rt_tls_key_record* r)
{
    rt_tls_key* key = r->key;
    rt_tls_key_record* expected = r;
    // Under the closing lock, so that a key made again meanwhile keeps both
    // its new record and its open state.
    plat_lock_enter(&closing_lock);
    if (__atomic_compare_exchange_n(&key->record, &expected, nullptr, false, __ATOMIC_ACQ_REL, __ATOMIC_ACQUIRE))
        __atomic_store_n(&key->state, rt_tls_closed, __ATOMIC_RELEASE);
    plat_lock_leave(&closing_lock);
    rt_lock_delete(&r->lock);
    if (kQ_thread_key_ops.remove)
        kQ_thread_key_ops.remove(r->slot);
    mem_free_core(r, nullptr, 0);
}

// Under the record's lock: whether this free ended a waiting close. The
// caller then leaves the lock and finishes the record.
bool close_completes(rt_tls_key_record* r)
{
    if (r->closing != 1 || r->head)
        return false;
    r->closing = 2;
    return true;
}

[[noreturn]] void raise(int error) { kQt_execerr(error); }

} // namespace

rt_tls_key* rt_tls_key_create(rt_tls_key* key, uint32_t block_size, rt_tls_routine initialise, rt_tls_routine tidy,
                              void* default_parameter)
{
    if (record_of(key) && state_of(key) == rt_tls_open)
        return key;
    auto* r = static_cast<rt_tls_key_record*>(
        mem_alloc_core(sizeof(rt_tls_key_record), nullptr, nullptr, 1, rt_memory_key_tls_record));
    if (!r)
        raise(rts_error_memory_short);
    rt_lock_init(&r->lock);
    uint32_t slot = 0;
    if (!kQ_thread_key_ops.create || kQ_thread_key_ops.create(&slot) != 0) {
        rt_lock_delete(&r->lock);
        mem_free_core(r, nullptr, 0);
        raise(rts_error_thread_storage_full);
    }
    r->slot = slot;
    r->initialise = initialise;
    r->tidy = tidy;
    r->block_size = block_size;
    r->default_parameter = default_parameter;
    r->key = key;
    plat_lock_enter(&closing_lock);
    __atomic_store_n(&key->state, rt_tls_open, __ATOMIC_RELEASE);
    __atomic_store_n(&key->record, r, __ATOMIC_RELEASE);
    plat_lock_leave(&closing_lock);
    return key;
}

void* rt_thread_area_get(rt_tls_key* key, uint32_t* identity, void* parameter)
{
    rt_tls_key_record* r = record_of(key);
    if (!r || state_of(key) != rt_tls_open)
        raise(rts_error_thread_storage_unavailable);
    void* value = nullptr;
    if (!kQ_thread_key_ops.get || kQ_thread_key_ops.get(r->slot, &value) != 0)
        raise(rts_error_thread_storage_unavailable);
    if (value)
        return data_of(static_cast<rt_tls_block*>(value));

    uint32_t own_identity = 0;
    if (!identity) {
        own_identity = rt_thread_id_current();
        identity = &own_identity;
    }
    lock(r);
    if (state_of(key) != rt_tls_open || record_of(key) != r)
        raise(rts_error_thread_storage_unavailable);   // the lock stays held: the error ends the run unit
    uint32_t size = uint32_t(sizeof(rt_tls_block)) + r->block_size;
    auto* b = static_cast<rt_tls_block*>(mem_alloc_core(size, nullptr, nullptr, 1, rt_memory_key_tls_block));
    if (!b) {
        unlock(r);
        raise(rts_error_memory_short);
    }
    memset(b, 0, size);
    b->identity = *identity;
    b->record = r;
    b->next = r->head;
    b->back = nullptr;
    if (r->initialise)
        r->initialise(&b->identity, data_of(b), parameter ? parameter : r->default_parameter);
    int rc = kQ_thread_key_ops.set ? kQ_thread_key_ops.set(r->slot, b) : thread_key_slot_failed;
    if (rc != 0) {
        // Not yet linked: the list still starts at the old head.
        run_tidy(r, b, parameter);
        mem_free_core(b, nullptr, 0);
        unlock(r);
        raise(rc == thread_key_no_memory ? rts_error_memory_short : rts_error_thread_storage_unavailable);
    }
    b->next = r->head;
    if (r->head)
        r->head->back = &b->next;
    r->head = b;
    unlock(r);
    return data_of(b);
}

void* rt_tls_peek(rt_tls_key* key)
{
    rt_tls_key_record* r = record_of(key);
    if (!r || state_of(key) != rt_tls_open)
        return nullptr;
    rt_tls_block* b = own_block(r);
    return b ? data_of(b) : nullptr;
}

void rt_tls_block_free(void* data, void* parameter)
{
    if (!data)
        return;
    rt_tls_block* b = header_of(data);
    rt_tls_key_record* r = b->record;
    lock(r);
    free_block_locked(r, b, parameter);
    bool finish = close_completes(r);
    unlock(r);
    if (finish) {
        closing_remove(r);
        record_finish(r);
    }
}

void rt_tls_block_free_locked(void* data, void* parameter)
{
    if (!data)
        return;
    rt_tls_block* b = header_of(data);
    free_block_locked(b->record, b, parameter);
}

int rt_tls_key_close(rt_tls_key* key)
{
    rt_tls_key_record* r = record_of(key);
    if (!r)
        rt_assert_fail(rts_error_internal_fault, 0, nullptr, key_source, no_record_line, 0);
    lock(r);
    if (rt_tls_block* b = own_block(r)) {
        run_tidy(r, b, nullptr);
        clear_slot(r);
        unlink(r, b);
        mem_free_core(b, nullptr, 0);
    }
    if (r->head) {
        if (r->closing == 0) {
            r->closing = 1;
            closing_add(r);
        }
        __atomic_store_n(&key->state, rt_tls_closing, __ATOMIC_RELEASE);
        unlock(r);
        return 1;
    }
    bool was_waiting = r->closing != 0;
    r->closing = 2;
    unlock(r);
    if (was_waiting)
        closing_remove(r);
    record_finish(r);
    return 0;
}

int rt_tls_key_lock(rt_tls_key* key)
{
    rt_tls_key_record* r = record_of(key);
    if (!r || state_of(key) != rt_tls_open)
        return 0;
    lock(r);
    if (state_of(key) != rt_tls_open || record_of(key) != r) {
        unlock(r);
        return 0;
    }
    return 1;
}

void rt_tls_key_unlock(rt_tls_key* key)
{
    if (rt_tls_key_record* r = record_of(key))
        unlock(r);
}

void* rt_tls_next(rt_tls_key* key, void* data)
{
    rt_tls_key_record* r = record_of(key);
    if (!r)
        return nullptr;
    rt_tls_block* b = data ? header_of(data)->next : r->head;
    return b ? data_of(b) : nullptr;
}

void rt_tls_key_lock_unregister(rt_tls_key* key)
{
    if (rt_tls_key_record* r = record_of(key))
        rt_lock_unregister(&r->lock);
}

void rt_tls_key_lock_register(rt_tls_key* key)
{
    if (rt_tls_key_record* r = record_of(key))
        rt_lock_register(&r->lock);
}

uint32_t rt_thread_id_current() { return os_thread_identity(); }

// A record lives while it has blocks, so it outlasts the look-up of one of them.
void* rt_tls_own_closing(rt_tls_key* key)
{
    rt_tls_block* mine = nullptr;
    plat_lock_enter(&closing_lock);
    for (rt_tls_key_record* r = closing_records; r && !mine; r = r->next_closing)
        if (r->key == key)
            mine = own_block(r);
    plat_lock_leave(&closing_lock);
    return mine ? data_of(mine) : nullptr;
}
