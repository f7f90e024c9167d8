// Handle registries. An address is only ever compared with the entries of
// the set, under the registry lock; the object behind it is never read
// here, and the destroy routine runs after the entry has left the set.
#include "kernel/handle_registry.h"
#include "memory/memory.h"
#include "platform/sleep.h"
#include <string.h>

namespace {

enum : uint32_t { mem_key_handle_registry = 610 };

struct held {
    explicit held(rt_lock* l) : lock(l) { plat_lock_enter(&lock->cs); }
    ~held() { plat_lock_leave(&lock->cs); }
    held(const held&) = delete;
    held& operator=(const held&) = delete;
    rt_lock* lock;
};

handle_entry* find(handle_registry* reg, const void* handle)
{
    if (!handle)
        return nullptr;
    for (uint32_t i = 0; i < reg->count; i++)
        if (reg->entries[i].object == handle)
            return &reg->entries[i];
    return nullptr;
}

// Under the lock: takes the entry out, the last entry filling its place.
void remove(handle_registry* reg, handle_entry* e)
{
    *e = reg->entries[reg->count - 1];
    reg->count--;
}

bool grow(handle_registry* reg)
{
    uint32_t want = reg->capacity ? reg->capacity * 2 : 16;
    if (want > UINT32_MAX / sizeof(handle_entry))
        return false;
    void* grown = reg->entries ? mem_realloc_core(reg->entries, want * uint32_t(sizeof(handle_entry)), 0)
                               : mem_alloc_core(want * uint32_t(sizeof(handle_entry)), nullptr, nullptr, 0,
                                                mem_key_handle_registry);
    if (!grown)
        return false;
    reg->entries = static_cast<handle_entry*>(grown);
    reg->capacity = want;
    return true;
}

// Pins the entry of a handle that is not retired yet, retiring it as well
// when asked.
handle_state pin_open(handle_registry* reg, const void* handle, bool retire)
{
    held h(&reg->lock);
    handle_entry* e = find(reg, handle);
    if (!e)
        return handle_state::unknown;
    if (e->retired)
        return handle_state::closed;
    if (retire)
        e->retired = 1;
    e->pins++;
    return handle_state::pinned;
}

} // namespace

void handle_registry_init(handle_registry* reg, void (*destroy)(void* object))
{
    memset(reg, 0, sizeof *reg);
    rt_lock_init(&reg->lock);
    rt_lock_init(&reg->walk_lock);
    reg->destroy = destroy;
}

void handle_registry_tidy(handle_registry* reg)
{
    mem_free_core(reg->entries, nullptr, 0);
    reg->entries = nullptr;
    reg->count = reg->capacity = 0;
    rt_lock_delete(&reg->walk_lock);
    rt_lock_delete(&reg->lock);
}

bool handle_registry_add(handle_registry* reg, void* object)
{
    if (!object)
        return false;
    held h(&reg->lock);
    if (find(reg, object))
        return false;
    if (reg->count == reg->capacity && !grow(reg))
        return false;
    reg->entries[reg->count++] = handle_entry{object, 0, 0, 0, {0, 0}};
    return true;
}

handle_state handle_registry_acquire(handle_registry* reg, const void* handle)
{
    return pin_open(reg, handle, false);
}

void handle_registry_release(handle_registry* reg, const void* handle)
{
    void* gone = nullptr;
    {
        held h(&reg->lock);
        handle_entry* e = find(reg, handle);
        if (!e || e->pins == 0)
            return;
        if (--e->pins == 0 && e->retired) {
            gone = e->object;
            remove(reg, e);
        }
    }
    if (gone && reg->destroy)
        reg->destroy(gone);
}

handle_state handle_registry_retire(handle_registry* reg, const void* handle)
{
    return pin_open(reg, handle, true);
}

void handle_registry_withdraw(handle_registry* reg, const void* handle)
{
    for (;;) {
        {
            held h(&reg->lock);
            handle_entry* e = find(reg, handle);
            if (!e)
                return;
            if (e->pins <= 1) {
                remove(reg, e);
                return;
            }
        }
        plat_sleep_ms(1);
    }
}

uint32_t handle_registry_walk(handle_registry* reg, bool (*visit)(void* object, void* context), void* context)
{
    plat_lock_enter(&reg->walk_lock.cs);
    {
        held h(&reg->lock);
        for (uint32_t i = 0; i < reg->count; i++)
            reg->entries[i].walk_due = !reg->entries[i].retired;
    }
    uint32_t visited = 0;
    for (;;) {
        void* object = nullptr;
        {
            held h(&reg->lock);
            for (uint32_t i = 0; i < reg->count && !object; i++) {
                handle_entry& e = reg->entries[i];
                if (!e.walk_due)
                    continue;
                e.walk_due = 0;
                if (e.retired)
                    continue;
                e.pins++;
                object = e.object;
            }
        }
        if (!object)
            break;
        visited++;
        bool more = visit(object, context);
        handle_registry_release(reg, object);
        if (!more) {
            held h(&reg->lock);
            for (uint32_t i = 0; i < reg->count; i++)
                reg->entries[i].walk_due = 0;
            break;
        }
    }
    plat_lock_leave(&reg->walk_lock.cs);
    return visited;
}

uint32_t handle_registry_count(handle_registry* reg)
{
    held h(&reg->lock);
    return reg->count;
}
