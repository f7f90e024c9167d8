// The default thread-key facility. One thread-local slot holds each thread's
// record of values, indexed by key number; key numbers come from a bitmap in
// which a set bit marks a free key. All records form one list under one
// critical section, so that deleting a key can clear it in every thread.
#include "os/thread_keys.h"
#include "os/library_attach.h"
#include "platform/fork_hooks.h"
#include "platform/lock.h"
#include "platform/tls.h"
#include <stdlib.h>
#include <string.h>

thread_key_ops kQ_thread_key_ops;
uint32_t kQ_thread_record_key;
bool (*thread_keys_fault_hook)(thread_keys_fault_site site);

namespace {

// One thread's values. Only the owning thread grows `values` (under the
// lock); other threads only clear entries, under the lock.
struct key_values {
    key_values* next;
    key_values* prev;
    uint32_t capacity;   // entries in `values`
    void** values;
};

enum : uint32_t { keys_per_word = 32 };

bool installed;
plat_tls_slot values_slot;
plat_lock keys_lock;
uint32_t* bitmap;        // a set bit marks a free key
uint32_t key_count;      // keys the bitmap covers, a multiple of 32
key_values* records;
uint32_t record_count;

// Held across fork(): the child goes on with the copied records. Taken
// under the thread-record lock, and takes nothing itself.
__attribute__((constructor)) void hold_across_fork() { plat_fork_hold(&keys_lock, plat_fork_rank_leaf); }

bool fails(thread_keys_fault_site site) { return thread_keys_fault_hook && thread_keys_fault_hook(site); }

void* resize(void* block, size_t bytes) { return fails(thread_keys_fault_alloc) ? nullptr : realloc(block, bytes); }

bool key_is_free(uint32_t key) { return (bitmap[key / keys_per_word] >> (key % keys_per_word)) & 1; }

key_values* own_record() { return static_cast<key_values*>(plat_tls_get(values_slot)); }

void unlink_and_free(key_values* r)
{
    if (r->prev)
        r->prev->next = r->next;
    else
        records = r->next;
    if (r->next)
        r->next->prev = r->prev;
    record_count--;
    free(r->values);
    free(r);
}

bool all_null(const key_values* r)
{
    for (uint32_t i = 0; i < r->capacity; i++)
        if (__atomic_load_n(&r->values[i], __ATOMIC_RELAXED))
            return false;
    return true;
}

int key_create(uint32_t* key)
{
    plat_lock_enter(&keys_lock);
    uint32_t words = key_count / keys_per_word;
    uint32_t w = 0;
    while (w < words && bitmap[w] == 0)
        w++;
    if (w == words) {
        auto* bigger = static_cast<uint32_t*>(resize(bitmap, (words + 1) * sizeof *bitmap));
        if (!bigger) {
            plat_lock_leave(&keys_lock);
            return thread_key_no_memory;
        }
        bigger[words] = ~0u;
        bitmap = bigger;
        key_count += keys_per_word;
    }
    uint32_t bit = uint32_t(__builtin_ctz(bitmap[w]));
    bitmap[w] &= ~(1u << bit);
    *key = w * keys_per_word + bit;
    plat_lock_leave(&keys_lock);
    return 0;
}

int key_delete(uint32_t key)
{
    plat_lock_enter(&keys_lock);
    if (key >= key_count) {
        plat_lock_leave(&keys_lock);
        return thread_key_not_allocated;
    }
    bitmap[key / keys_per_word] |= 1u << (key % keys_per_word);
    // A record left all null stays until its own thread stores or ends:
    // only the owner can clear its thread-local slot.
    for (key_values* r = records; r; r = r->next)
        if (key < r->capacity)
            __atomic_store_n(&r->values[key], nullptr, __ATOMIC_RELEASE);
    plat_lock_leave(&keys_lock);
    return 0;
}

void facility_shutdown()
{
    plat_lock_enter(&keys_lock);
    while (records)
        unlink_and_free(records);
    free(bitmap);
    bitmap = nullptr;
    key_count = 0;
    plat_tls_free(values_slot);
    installed = false;
    kQ_thread_key_ops = {};
    plat_lock_leave(&keys_lock);
    plat_lock_destroy(&keys_lock);
}

// No lock: only the calling thread changes its own record's array.
int value_get(uint32_t key, void** value)
{
    *value = nullptr;
    if (fails(thread_keys_fault_slot_read))
        return thread_key_slot_failed;
    key_values* r = own_record();
    if (r && key < r->capacity)
        *value = __atomic_load_n(&r->values[key], __ATOMIC_ACQUIRE);
    return 0;
}

key_values* new_record()
{
    auto* r = static_cast<key_values*>(resize(nullptr, sizeof(key_values)));
    void** values = static_cast<void**>(resize(nullptr, key_count * sizeof(void*)));
    if (!r || !values) {
        free(r);
        free(values);
        return nullptr;
    }
    memset(values, 0, key_count * sizeof(void*));
    *r = {nullptr, nullptr, key_count, values};
    return r;
}

int set_locked(uint32_t key, void* value)
{
    if (key >= key_count || key_is_free(key))
        return thread_key_not_allocated;
    if (fails(thread_keys_fault_slot_read))
        return thread_key_slot_failed;
    key_values* r = own_record();
    if (!r) {
        if (!value)
            return 0;   // null is what an absent record already answers
        r = new_record();
        if (!r)
            return thread_key_no_memory;
        if (fails(thread_keys_fault_slot_write) || !plat_tls_set(values_slot, r)) {
            free(r->values);
            free(r);
            return thread_key_slot_failed;
        }
        r->next = records;
        if (records)
            records->prev = r;
        records = r;
        record_count++;
        os_thread_detach_arm();   // the thread's detach frees the record
    } else if (key >= r->capacity && value) {
        auto* bigger = static_cast<void**>(resize(r->values, key_count * sizeof(void*)));
        if (!bigger)
            return thread_key_no_memory;
        memset(bigger + r->capacity, 0, (key_count - r->capacity) * sizeof(void*));
        r->values = bigger;
        r->capacity = key_count;
    }
    if (key < r->capacity)
        __atomic_store_n(&r->values[key], value, __ATOMIC_RELEASE);
    if (!value && all_null(r)) {
        unlink_and_free(r);
        plat_tls_set(values_slot, nullptr);
    }
    return 0;
}

int value_set(uint32_t key, void* value)
{
    plat_lock_enter(&keys_lock);
    int rc = set_locked(key, value);
    plat_lock_leave(&keys_lock);
    return rc;
}

bool table_filled()
{
    const thread_key_ops& t = kQ_thread_key_ops;
    return t.create || t.remove || t.shutdown || t.get || t.set;
}

} // namespace

void thread_keys_install()
{
    if (installed || table_filled())
        return;
    if (!plat_tls_alloc(&values_slot))
        return;
    bitmap = static_cast<uint32_t*>(resize(nullptr, sizeof *bitmap));
    if (!bitmap) {
        plat_tls_free(values_slot);
        return;
    }
    bitmap[0] = ~0u;
    key_count = keys_per_word;
    records = nullptr;
    record_count = 0;
    plat_lock_init(&keys_lock);
    installed = true;
    kQ_thread_key_ops = {key_create, key_delete, facility_shutdown, value_get, value_set};
}

void thread_keys_shutdown_call()
{
    if (kQ_thread_key_ops.shutdown)
        kQ_thread_key_ops.shutdown();
}

void thread_keys_thread_gone()
{
    if (!installed)
        return;
    key_values* r = own_record();
    if (!r)
        return;
    plat_lock_enter(&keys_lock);
    unlink_and_free(r);
    plat_lock_leave(&keys_lock);
    plat_tls_set(values_slot, nullptr);
}

uint32_t thread_keys_live_records()
{
    if (!installed)
        return 0;
    plat_lock_enter(&keys_lock);
    uint32_t n = record_count;
    plat_lock_leave(&keys_lock);
    return n;
}
