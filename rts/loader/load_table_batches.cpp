// Batches: a loader enters a program's entries as copies marked as being
// loaded, which only the loading thread sees through; the batch's end
// commits or drops them at once. A thread that meets a copy waits for the
// end with no hold of the table, counted as a user of the batch, so the
// batch is freed by whoever leaves it last.
#include "loader/load_table_internal.h"
#include <string.h>
#include "kernel/run_time_errors.h"
#include "memory/memory.h"
#include "os/thread_records.h"

namespace {

enum : unsigned { line_batch_full = 310 };

void batch_free(ld_batch* batch)
{
    plat_lock_destroy(&batch->lock);
    mem_free_core(batch, nullptr, 0);
}

// Leaves the batch's lock; frees the batch when it has ended and no one uses it.
void leave(ld_batch* batch)
{
    bool last = batch->ended && batch->users == 0;
    plat_lock_leave(&batch->lock);
    if (last)
        batch_free(batch);
}

ld_entry** position_of(const ld_batch_slot& slot)
{
    for (ld_entry** p = &ld_table.buckets[slot.bucket]; *p; p = &(*p)->next)
        if (*p == &slot.copy)
            return p;
    return nullptr;
}

} // namespace

ld_batch* ld_batch_begin(uint32_t size, ld_result* result)
{
    auto fail = [&](uint32_t error) -> ld_batch* {
        if (result) {
            result->status = ld_status_error;
            result->error = error;
        }
        return nullptr;
    };
    uint32_t bytes;
    if (size == 0 || size > UINT32_MAX / sizeof(ld_batch_slot))
        return fail(rts_error_internal_fault);
    bytes = size * uint32_t(sizeof(ld_batch_slot));
    ld_batch* batch = static_cast<ld_batch*>(mem_alloc_core(sizeof(ld_batch), nullptr, nullptr, 1, mem_key_batch));
    if (!batch)
        return fail(rts_error_memory_short);
    batch->slots = static_cast<ld_batch_slot*>(mem_alloc_core(bytes, &batch->blocks, nullptr, 1, mem_key_batch_block));
    if (!batch->slots) {
        mem_free_core(batch, nullptr, 0);
        return fail(rts_error_memory_short);
    }
    plat_lock_init(&batch->lock);
    plat_cond_init(&batch->ended_cond);
    batch->capacity = size;
    return batch;
}

bool ld_batch_add(rt_thread_area* area, ld_batch* batch, ld_entry* entry, ld_result* result)
{
    return ld_batch_add_with(area, batch, entry, 0, result);
}

bool ld_batch_add_with(rt_thread_area* area, ld_batch* batch, ld_entry* entry, uint32_t options, ld_result* result)
{
    if (batch->count >= batch->capacity)
        ld_table_fault(line_batch_full);
    ld_batch_slot& slot = batch->slots[batch->count];
    slot.bucket = ld_bucket_of(entry->name, entry->length);
    slot.final_entry = entry;
    slot.copy = *entry;
    slot.copy.flags |= ld_being_loaded;
    slot.copy.batch = batch;
    slot.copy.loading_thread = os_thread_identity();
    slot.copy.final_entry = entry;
    if (!ld_insert_with(area, &slot.copy, slot.bucket, options, result))
        return false;
    batch->count++;
    return true;
}

bool ld_batch_end(rt_thread_area*, ld_batch* batch, int commit, ld_result* result)
{
    bool sound = true;
    ld_table_lock::write();
    for (uint32_t i = 0; i < batch->count; i++) {
        ld_batch_slot& slot = batch->slots[i];
        ld_entry** at = position_of(slot);
        if (!at) {
            if (commit) {
                sound = false;
                if (result) {
                    result->status = ld_status_error;
                    result->error = rts_error_internal_fault;
                }
            }
            continue;
        }
        if (commit) {
            ld_entry* final_entry = slot.final_entry;
            final_entry->next = slot.copy.next;
            final_entry->flags = (final_entry->flags & ~ld_being_loaded) | ld_linked;
            final_entry->reserved = 0;
            *at = final_entry;
            ld_table.flags |= final_entry->flags & ld_remembered;
        } else {
            *at = slot.copy.next;
        }
        slot.copy.flags &= ~ld_linked;
    }
    ld_table_lock::unwrite();
    mem_free_chain(&batch->blocks, 0);
    batch->slots = nullptr;
    batch->count = 0;
    plat_lock_enter(&batch->lock);
    batch->ended = 1;
    plat_cond_wake_all(&batch->ended_cond);
    leave(batch);
    return sound;
}

// The caller found one of the batch's copies under its read hold, so the
// batch cannot end before it counts itself a user here.
void ld_batch_wait(ld_batch* batch)
{
    plat_lock_enter(&batch->lock);
    batch->users++;
    ld_table_lock::unread();
    while (!batch->ended)
        plat_cond_wait(&batch->ended_cond, &batch->lock, -1);
    batch->users--;
    leave(batch);
}
