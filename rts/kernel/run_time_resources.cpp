// Run-time resources handed to child processes. A block is released or
// named by its data address only after that address is found in the set of
// blocks packed here; a received block is read only within the size of its
// mapping.
#include "kernel/run_time_resources.h"
#include <stdio.h>
#include <string.h>
#include "kernel/monitors.h"
#include "kernel/thread_data.h"
#include "kernel/trace.h"
#include "memory/memory.h"
#include "os/run_unit_area.h"
#include "platform/lock.h"
#include "platform/process.h"
#include "platform/shared_blocks.h"

namespace {

rt_resource_provider* providers;
uint32_t provider_count;
rwlock* providers_lock;   // null before start-up and after the tidy: one thread runs then
bool unpacking;

void lock_write()
{
    if (providers_lock)
        rwlock_write(providers_lock);
}
void unlock_write()
{
    if (providers_lock)
        rwlock_unwrite(providers_lock);
}
void lock_read()
{
    if (providers_lock)
        rwlock_read(providers_lock);
}
void unlock_read()
{
    if (providers_lock)
        rwlock_unread(providers_lock);
}

// The blocks packed here and not yet released.
struct packed_block {
    packed_block* next;
    uint8_t* base;
    uint32_t size;
    int fd;
};
plat_lock blocks_lock = PLAT_LOCK_INIT;
packed_block* blocks;

packed_block* unlink_block(const void* data)
{
    plat_lock_enter(&blocks_lock);
    packed_block* found = nullptr;
    for (packed_block** link = &blocks; *link; link = &(*link)->next)
        if ((*link)->base + sizeof(uint32_t) == data) {
            found = *link;
            *link = found->next;
            break;
        }
    plat_lock_leave(&blocks_lock);
    return found;
}

constexpr uint64_t padded(uint64_t n) { return (n + 7) & ~uint64_t(7); }
constexpr uint64_t block_limit = 0x7FFFFFFF;

// The record event of a received record: its identifier and length.
void trace_record(uint32_t identifier, uint32_t length)
{
    if (rt_trace_on(rt_trace_process, 1))
        rt_trace_event(rt_event_resource_record, 1, 0, identifier, length);
}

void trace_area_step(uint32_t step)
{
    if (*rt_trace_level_ptr <= 3)
        rt_trace_event(rt_event_ru_area_failed, 3, step);
}

void* program_path_alloc(uint32_t size) { return mem_alloc_core(size, nullptr, nullptr, 0, os_ru_mem_key_program_path); }

} // namespace

// The run-unit control area's trace and allocator.
__attribute__((constructor)) static void offer_area_needs()
{
    os_ru_needs.step_failed = trace_area_step;
    os_ru_needs.text_alloc = program_path_alloc;
}

void kQt_rt_resource_register(rt_resource_provider* provider)
{
    if (!provider)
        return;
    lock_write();
    bool listed = false;
    for (rt_resource_provider* p = providers; p && !listed; p = p->next)
        listed = p == provider;
    if (!listed) {
        provider->next = providers;
        providers = provider;
        provider_count++;
    }
    unlock_write();
}

void kQt_rt_resource_lock()
{
    if (!unpacking)
        lock_write();
}

void kQt_rt_resource_unlock()
{
    if (!unpacking)
        unlock_write();
}

uint32_t rt_resource_pack(rt_thread_area* area, uint32_t* length, void** block, uint32_t flags)
{
    *length = 0;
    *block = nullptr;
    lock_read();
    if (provider_count == 0) {
        unlock_read();
        return 1;
    }
    auto* sizes = static_cast<uint32_t*>(
        mem_alloc_core(provider_count * uint32_t(sizeof(uint32_t)), nullptr, nullptr, 0, mem_key_resource_sizes));
    auto* record = static_cast<packed_block*>(
        mem_alloc_core(sizeof(packed_block), nullptr, nullptr, 0, mem_key_resource_block));
    uint32_t ok = 0;
    uint64_t total = sizeof(uint32_t) + 8;
    bool any = false;
    int fd = -1;
    uint8_t* base = nullptr;
    if (!sizes || !record)
        goto done;
    {
        uint32_t i = 0;
        for (rt_resource_provider* p = providers; p && i < provider_count; p = p->next, i++) {
            sizes[i] = p->size ? p->size(flags) : 0;
            if (sizes[i]) {
                any = true;
                total += padded(uint64_t(sizes[i]) + 8);
            }
        }
    }
    if (!any) {
        ok = 1;
        goto done;
    }
    if (total > block_limit)
        goto done;
    {
        char name[40];
        snprintf(name, sizeof name, "tarnrun-ru-%u", unsigned(plat_process_id()));
        fd = plat_block_create(name, uint32_t(total));
        base = static_cast<uint8_t*>(plat_block_map(fd, uint32_t(total)));
        if (!base)
            goto done;
        *reinterpret_cast<uint32_t*>(base) = uint32_t(fd);
        uint8_t* at = base + sizeof(uint32_t);
        uint32_t i = 0;
        for (rt_resource_provider* p = providers; p && i < provider_count; p = p->next, i++) {
            if (!sizes[i])
                continue;
            uint32_t head[2] = {p->identifier, sizes[i] + 8};
            memcpy(at, head, sizeof head);
            if (!p->write || !p->write(area, at + 8, sizes[i]))
                goto done;
            at += padded(uint64_t(sizes[i]) + 8);
        }
        // The closing record {0, 0} is the zeroed tail.
        ok = 1;
    }
done:
    unlock_read();
    mem_free_core(sizes, nullptr, 0);
    if (ok && base) {
        *record = {nullptr, base, uint32_t(total), fd};
        plat_lock_enter(&blocks_lock);
        record->next = blocks;
        blocks = record;
        plat_lock_leave(&blocks_lock);
        *block = base + sizeof(uint32_t);
        *length = uint32_t(total);
        return 1;
    }
    mem_free_core(record, nullptr, 0);
    if (base)
        plat_block_unmap(base, uint32_t(total));
    plat_block_close(fd);
    return ok;
}

void rt_resource_unpack()
{
    lock_write();
    unpacking = true;
    auto* data = static_cast<const uint8_t*>(os_ru_take_param_block());
    if (data) {
        uint32_t size = os_ru_param_block_length(data);
        rt_thread_area* area = rt_thread_area_current();
        // Each record lies within the mapping; a length below 8 (the closing
        // {0, 0} among them) or past the end stops the walk.
        for (uint32_t at = 0; size - at >= 8;) {
            uint32_t head[2];
            memcpy(head, data + at, sizeof head);
            if (head[1] < 8 || head[1] > size - at)
                break;
            trace_record(head[0], head[1]);
            for (rt_resource_provider* p = providers; p; p = p->next)
                if (p->identifier == head[0]) {
                    if (p->read)
                        p->read(area, data + at + 8, head[1] - 8);
                    break;
                }
            uint64_t step = padded(head[1]);
            if (step > size - at)
                break;
            at += uint32_t(step);
        }
        os_ru_param_block_release(const_cast<uint8_t*>(data));
    }
    unpacking = false;
    unlock_write();
}

void rt_resource_block_release(void* block)
{
    packed_block* found = block ? unlink_block(block) : nullptr;
    if (!found)
        return;
    plat_block_unmap(found->base, found->size);
    plat_block_close(found->fd);
    mem_free_core(found, nullptr, 0);
}

int rt_resource_block_fd(const void* block)
{
    int fd = -1;
    plat_lock_enter(&blocks_lock);
    for (packed_block* b = blocks; b && block; b = b->next)
        if (b->base + sizeof(uint32_t) == block) {
            fd = b->fd;
            break;
        }
    plat_lock_leave(&blocks_lock);
    return fd;
}

void rt_resource_start()
{
    if (!providers_lock)
        rt_monitor_create(&providers_lock, 1);
}

// Providers register at start-up; the list ends with the run-time's life.
void rt_resource_stop()
{
    rt_monitor_destroy(&providers_lock, 17);
    providers = nullptr;
    provider_count = 0;
}
