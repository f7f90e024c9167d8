// Per-thread program data and the handle table. Lock order: the storage
// lock, then a thread key's own lock; every path that may free an element
// (whose tidy unlinks it under the storage lock) takes the storage lock first.
#include "exec/program_storage.h"
#include <string.h>
#include "kernel/linked_lists.h"
#include "kernel/run_time_errors.h"
#include "kernel/slot_tables.h"
#include "kernel/save_areas.h"
#include "memory/memory.h"

namespace {

// Keeps program data per thread, and a separate table that turns small numbers into pointers. A
// program's key hangs on its save-area extension; element_get uses it to fetch the calling
// thread's element and, on first use, links that element into the thread's list. An element can
// thus be reached in two ways: through its key, as thread_data_release does for one program, and
// through the thread's list, as thread_data_list_free does for one thread. Freeing by either way
// runs element_tidy, which takes the element off the thread's list. The handle table shares none
// of this state and has its own lock.
const char source_name[] = "xethrdat";
rt_lock storage_lock;
bool storage_lock_made;

// Does nothing until prog_storage_lock_init has run. Enter and leave each test the flag, so it
// must not change between the two. The lock must also admit its holder again: thread_data_release
// holds it while element_tidy enters it once more.
void storage_enter()
{
    if (storage_lock_made)
        plat_lock_enter(&storage_lock.cs);
}
void storage_leave()
{
    if (storage_lock_made)
        plat_lock_leave(&storage_lock.cs);
}

rt_savarea_ext* extension_of(const gen_program_record* header)
{
    return header ? rt_savarea_ext_of(header) : nullptr;
}

rt_tls_key* key_of(const gen_program_record* header)
{
    rt_savarea_ext* ext = extension_of(header);
    return ext ? static_cast<rt_tls_key*>(ext->thread_key) : nullptr;
}

void element_unlink(prog_thread_element* e)
{
    // A null list_head marks an element that is on no list, so unlinking twice does no harm.
    if (!e->list_head)
        return;
    list_unlink(e->list_head, e);
    e->list_head = nullptr;
}

// The key's constructor and destructor.
void element_initialise(uint32_t*, void* data, void*)
{
    // Sets both bits, 0x01 and 0x02: the first element_get then links the element, and the first
    // thread_data_get reports it as new.
    static_cast<prog_thread_element*>(data)->flags = prog_element_new;
}

void element_tidy(uint32_t*, void* data, void*)
{
    auto* e = static_cast<prog_thread_element*>(data);
    storage_enter();
    mem_free_chain(&e->pool, 1);
    element_unlink(e);
    storage_leave();
}

// Fetches the element through the key, which must exist already. The area is used just for the
// linking, so it has to be the calling thread's own; null means look it up.
prog_thread_element* element_get(rt_thread_area* area, gen_program_record* header)
{
    rt_tls_key* key = key_of(header);
    if (!key)
        rt_assert_fail(rts_error_internal_fault, 0, nullptr, source_name, __LINE__, 0);
    auto* e = static_cast<prog_thread_element*>(rt_thread_area_get(key, nullptr, header));
    if (!e)
        rt_assert_fail(rts_error_internal_fault, 0, nullptr, source_name, __LINE__, 0);
    if (e->flags & prog_element_unlinked) {
        if (!area)
            area = rt_thread_area_current();
        storage_enter();
        list_link_head(reinterpret_cast<prog_thread_element**>(&area->prog_storage_list), e);
        // Keeping the address of the list head lets element_unlink work later without knowing
        // which thread owns the element.
        e->list_head = &area->prog_storage_list;
        e->flags &= ~prog_element_unlinked;
        storage_leave();
    }
    return e;
}

}  // namespace

void* prog_context_block(const gen_program_record* header, uint32_t context)
{
    rt_savarea_ext* ext = extension_of(header);
    auto* blocks = ext ? static_cast<rt_array*>(ext->per_context_data) : nullptr;
    // The context is an index from 0: with a count of 3, contexts 0 to 2 are looked up and 3 gives
    // null. A null result can also be an empty slot.
    if (!blocks || !blocks->base || context >= blocks->count)
        return nullptr;
    return static_cast<void**>(blocks->base)[context];
}

prog_handle_table prog_handles;
void (*prog_mixed_release)(uint32_t zero, void* handle);

void prog_storage_lock_init()
{
    if (!storage_lock_made) {
        rt_lock_init(&storage_lock);
        storage_lock_made = true;
    }
}

void prog_storage_lock_delete()
{
    if (storage_lock_made) {
        rt_lock_delete(&storage_lock);
        storage_lock_made = false;
    }
}

// An existing key is kept and the new length ignored, so the first caller's length fixes the
// element size.
void thread_key_create(gen_program_record* header, uint32_t length)
{
    rt_savarea_ext* ext = extension_of(header);
    if (!ext)
        rt_assert_fail(rts_error_internal_fault, 0, nullptr, source_name, __LINE__, 0);
    if (ext->thread_key)
        return;
    auto* key = static_cast<rt_tls_key*>(mem_alloc_core(sizeof(rt_tls_key), nullptr, nullptr, 1, mem_key_thread_key));
    if (!key)
        kQt_execerr(rts_error_memory_short);
    // The links and flags come on top of the data: a length of 100 makes elements of 124 bytes.
    rt_tls_key_create(key, length + uint32_t(sizeof(prog_thread_element)), element_initialise, element_tidy, header);
    // Published last, with release order, because _kQgprogthreaddata reads the key without a lock
    // and must not see it half made.
    __atomic_store_n(&ext->thread_key, key, __ATOMIC_RELEASE);
}

void* thread_data_get(rt_thread_area* thread_or_null, gen_program_record* header, int* out_new)
{
    prog_thread_element* e = element_get(thread_or_null, header);
    int fresh = 0;
    if (e->flags & prog_element_reinit) {
        // Cleared as it is reported, so the answer 1 comes once and the caller has to fill the
        // data then.
        e->flags &= ~prog_element_reinit;
        fresh = 1;
    }
    if (out_new)
        *out_new = fresh;
    return prog_element_data(e);
}

void** thread_pool_get(rt_thread_area* thread_or_null, gen_program_record* header)
{
    if (!key_of(header))
        thread_key_create(header, 0);
    // The address lies inside the element, so it must not be used after the element is freed.
    return &element_get(thread_or_null, header)->pool;
}

void thread_data_release(rt_thread_area*, gen_program_record* header, int reset)
{
    rt_savarea_ext* ext = extension_of(header);
    if (!ext)
        return;
    storage_enter();
    auto* key = static_cast<rt_tls_key*>(ext->thread_key);
    if (!key) {
        storage_leave();
        return;
    }
    // Detached before the elements go, so a later lookup through the extension does not find a key
    // that is being destroyed.
    if (!reset)
        ext->thread_key = nullptr;
    if (rt_tls_key_lock(key)) {
        void* data = rt_tls_next(key, nullptr);
        while (data) {
            // Fetched before the current element may be freed, since the walk could not go on from
            // a freed one.
            void* next = rt_tls_next(key, data);
            auto* e = static_cast<prog_thread_element*>(data);
            mem_free_chain(&e->pool, 1);
            if (reset)
                e->flags |= prog_element_reinit;
            else
                rt_tls_block_free_locked(data, header);   // its tidy unlinks it
            data = next;
        }
        rt_tls_key_unlock(key);
        if (!reset)
            rt_tls_key_close(key);
    }
    // Comes after the walk and the close, both of which still use the key's memory.
    if (!reset)
        mem_free_core(key, nullptr, 0);
    storage_leave();
}

void thread_data_list_free(rt_thread_area* thread_or_null)
{
    rt_thread_area* area = thread_or_null ? thread_or_null : rt_thread_area_peek();
    if (!area)
        return;
    storage_enter();
    // The head is read afresh on each pass, so the loop ends only if each pass takes the head
    // element off. The tidy normally does that, and the test below covers an element that was not
    // freed.
    while (auto* e = static_cast<prog_thread_element*>(area->prog_storage_list)) {
        rt_tls_block_free(e, nullptr);
        if (area->prog_storage_list == e)   // its key is closing: only unlink it
            element_unlink(e);
    }
    storage_leave();
}

// ---- the handle table -------------------------------------------------------

void handle_table_init(prog_handle_table* table)
{
    if (table->initialised)
        return;
    rt_lock_init(&table->lock);
    table->items = nullptr;
    table->capacity = 0;
    table->initialised = 1;
}

// Frees the array of pointers but not the items they point to, which stay with their owners.
void handle_table_destroy(prog_handle_table* table)
{
    if (!table->initialised)
        return;
    mem_free_core(table->items, nullptr, 0);
    table->items = nullptr;
    table->capacity = 0;
    rt_lock_delete(&table->lock);
    table->initialised = 0;
}

// Takes the lowest empty slot, so the number of a taken handle is given out again. The item must
// not be null, because a null slot counts as empty.
uint32_t handle_add(prog_handle_table* table, void* item)
{
    plat_lock_enter(&table->lock.cs);
    uint32_t i = 0;
    while (i < table->capacity && table->items[i])
        ++i;
    if (i == table->capacity) {
        // Grows from 0 to 8, then doubles. With 8 slots full, the ninth item stops at index 8,
        // grows the table to 16 and gets handle 9.
        uint32_t grown = table->capacity ? table->capacity * 2 : 8;
        void* block = table->items ? mem_realloc_core(table->items, grown * 4, 1)
                                   : mem_alloc_core(grown * 4, nullptr, nullptr, 1, mem_key_thread_key);
        if (!block) {
            plat_lock_leave(&table->lock.cs);
            return 0;
        }
        table->items = static_cast<void**>(block);
        table->capacity = grown;
    }
    table->items[i] = item;
    plat_lock_leave(&table->lock.cs);
    // One more than the index, which leaves 0 free to mean failure.
    return i + 1;
}

namespace {
// Reads and, for a take, empties the slot under one hold of the lock, so of two threads taking the
// same handle one gets the item and the other gets 0. A null out is allowed.
int handle_find(prog_handle_table* table, void** out, uint32_t handle, bool take)
{
    if (out)
        *out = nullptr;
    if (handle == 0 || !table->initialised)
        return 0;
    plat_lock_enter(&table->lock.cs);
    int found = 0;
    // Handles start at 1, so one equal to the capacity is still in range: handle 8 of 8 reads
    // index 7.
    if (handle <= table->capacity && table->items[handle - 1]) {
        if (out)
            *out = table->items[handle - 1];
        if (take)
            table->items[handle - 1] = nullptr;
        found = 1;
    }
    plat_lock_leave(&table->lock.cs);
    return found;
}
}  // namespace

int handle_take(prog_handle_table* table, void** out, uint32_t handle) { return handle_find(table, out, handle, true); }
int handle_get(prog_handle_table* table, void** out, uint32_t handle) { return handle_find(table, out, handle, false); }
