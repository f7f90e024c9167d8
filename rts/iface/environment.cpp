// The run-time environment table, its listeners and the C interface.
#include "iface/environment.h"
#include "kernel/run_time_start.h"
#include "kernel/run_time_state.h"
#include <string.h>
#include "iface/ordered_lists.h"
#include "kernel/registered_locks.h"
#include "kernel/run_time_errors.h"
#include "kernel/trace.h"
#include "memory/memory.h"
#include "os/name_folding.h"
#include "os/registry_environment.h"
#include "platform/environment.h"

// A C caller's first request initialises the run-time.
static void init_run_time(int level)
{
    if (__atomic_load_n(&_kQinit, __ATOMIC_ACQUIRE) != uint32_t(level))
        rt_first_entry_init(level);
}
void (*env_init_on_demand)(int level) = init_run_time;
void (*env_save_hook)(env_entry* present, const char* name, uint32_t name_length) = nullptr;

namespace {

struct env_listener {
    prio_node node;   // first: the list links the listener through it
    env_listener_proc procedure;
    uint32_t context_size;
    // the context follows
};
static_assert(sizeof(env_listener) == 16);

// Entry pointers, `count` of them, then a null; grown one slot at a time
// and made on first use, since the configuration reader looks names up
// before the run-time's initialisation has run. An entry mirrors one
// process variable under that variable's own spelling, so two variables
// whose names differ only in case have an entry each.
struct env_table {
    env_entry** slots;
    uint32_t count;
};

// Entries replaced in the table. Their texts may be held by callers, as
// the C library's own environment texts are, so they are kept, not freed.
struct env_retired {
    env_entry** entries;
    uint32_t count;
    uint32_t capacity;
};

// The critical section works from process start; it joins the lock
// registry on first use, before any thread can hold it.
constinit rt_lock env_lock = {PLAT_LOCK_INIT, nullptr, nullptr};
constinit env_table table = {nullptr, 0};
constinit env_retired retired = {nullptr, 0, 0};
constinit prio_node* listeners = nullptr;

// The registry's environment settings reach the process environment before
// the table first reads it.
void enter()
{
    static const bool registered = (os_registry_env_start(), rt_lock_init(&env_lock), true);
    (void)registered;
    plat_lock_enter(&env_lock.cs);
}

void leave() { plat_lock_leave(&env_lock.cs); }

uint32_t word(const void* p) { return uint32_t(uintptr_t(p)); }

void* context_of(env_listener* l) { return l + 1; }

// --- entries -----------------------------------------------------------

// A zeroed entry with room for a text of `text_length` bytes and its NUL.
env_entry* entry_alloc(uint32_t text_length)
{
    if (text_length > 0xFFFFFFFFu - sizeof(env_entry) - 1)
        return nullptr;
    return static_cast<env_entry*>(
        mem_alloc_core(uint32_t(sizeof(env_entry)) + text_length + 1, nullptr, nullptr, 1, mem_key_env_entry));
}

void entry_split(env_entry* e, uint32_t name_length, uint32_t value_length)
{
    char* text = reinterpret_cast<char*>(e + 1);
    text[name_length] = '\0';
    e->name = text;
    e->value = text + name_length + 1;
    e->name_length = name_length;
    e->value_length = value_length;
}

env_entry* entry_make(const char* name, uint32_t name_length, const char* value, uint32_t value_length)
{
    if (value_length > 0xFFFFFFFFu - name_length - 1)
        return nullptr;
    env_entry* e = entry_alloc(name_length + 1 + value_length);
    if (!e)
        return nullptr;
    char* text = reinterpret_cast<char*>(e + 1);
    memcpy(text, name, name_length);
    memcpy(text + name_length + 1, value, value_length);
    entry_split(e, name_length, value_length);
    return e;
}

void entry_free(env_entry* e)
{
    if (e && !(e->flags & env_entry_saved))
        mem_free_core(e, nullptr, 0);
}

bool same_value(const env_entry* e, const char* value, uint32_t length)
{
    return e->value_length == length && memcmp(e->value, value, length) == 0;
}

// A replaced entry stays allocated: a text handed out from it is never
// freed under its holder. One held by a save list is that list's.
void entry_retire(env_entry* e)
{
    if (!e || (e->flags & env_entry_saved))
        return;
    if (retired.count == retired.capacity) {
        uint32_t capacity = retired.capacity ? retired.capacity * 2 : 16;
        uint32_t size = capacity * uint32_t(sizeof(env_entry*));
        void* grown = retired.entries ? mem_realloc_core(retired.entries, size, 0)
                                      : mem_alloc_core(size, nullptr, nullptr, 0, mem_key_env_table);
        if (!grown)
            return;   // left allocated all the same
        retired.entries = static_cast<env_entry**>(grown);
        retired.capacity = capacity;
    }
    retired.entries[retired.count++] = e;
}

// --- the table ---------------------------------------------------------

// The entry of the name without regard to case: for names of the table
// alone ("=C:"), which have no process variable to take a spelling from.
int32_t find_slot(const char* name, uint32_t length)
{
    for (uint32_t i = 0; i < table.count; ++i) {
        env_entry* e = table.slots[i];
        if (e->name_length == length && os_name_equal_folded(e->name, name, length))
            return int32_t(i);
    }
    return -1;
}

// The entry of a process variable, by its exact spelling.
int32_t find_exact(const char* name, uint32_t length)
{
    for (uint32_t i = 0; i < table.count; ++i) {
        env_entry* e = table.slots[i];
        if (e->name_length == length && memcmp(e->name, name, length) == 0)
            return int32_t(i);
    }
    return -1;
}

// Room for one more entry and the null after it.
bool table_reserve()
{
    uint32_t size = (table.count + 2) * uint32_t(sizeof(env_entry*));
    void* slots = table.slots ? mem_realloc_core(table.slots, size, 1)
                              : mem_alloc_core(size, nullptr, nullptr, 1, mem_key_env_table);
    if (!slots)
        return false;
    table.slots = static_cast<env_entry**>(slots);
    return true;
}

// Slot -1 appends: the caller has reserved room for it.
void table_store(int32_t slot, env_entry* e)
{
    if (slot >= 0) {
        env_entry* old = table.slots[slot];
        table.slots[slot] = e;
        entry_retire(old);
        return;
    }
    table.slots[table.count++] = e;
    table.slots[table.count] = nullptr;
}

// --- the process environment ---------------------------------------------

enum : int32_t { value_unset = -1, value_no_memory = -2 };

// The process value of the name (exact spelling first, else folding equal),
// in `stack` or, when it does not fit, in a block left in *heap; the found
// variable's spelling goes to `spelling` (`length` bytes). Answers the
// value's length, value_unset or value_no_memory.
int32_t process_value(const char* name, uint32_t length, char* spelling, char* stack, uint32_t stack_size,
                      char** heap)
{
    *heap = nullptr;
    uint32_t size = stack_size;
    int32_t n = plat_env_get(name, length, os_name_equal_folded, spelling, stack, size);
    while (n >= 0 && uint32_t(n) >= size) {   // too long, or grown since: try again in a block
        mem_free_core(*heap, nullptr, 0);
        size = uint32_t(n) + 1;
        *heap = static_cast<char*>(mem_alloc_core(size, nullptr, nullptr, 0, mem_key_env_copy));
        if (!*heap)
            return value_no_memory;
        n = plat_env_get(name, length, os_name_equal_folded, spelling, *heap, size);
    }
    return n;
}

// Brings the table's entry of the variable the name finds (under that
// variable's spelling) in line with the process environment and answers it
// in *out (null when the variable is not set); an entry whose value is
// unchanged stays, so a lookup that changes nothing replaces nothing.
// Names beginning with "=" are the table's alone. Answers false when memory
// runs out, with the table as it was.
bool refresh(const char* name, uint32_t length, env_entry** out)
{
    if (name[0] == '=') {
        int32_t slot = find_slot(name, length);
        *out = slot >= 0 ? table.slots[slot] : nullptr;
        return true;
    }
    *out = nullptr;
    char spelling_room[256];
    char* spelling = length <= sizeof spelling_room
                         ? spelling_room
                         : static_cast<char*>(mem_alloc_core(length, nullptr, nullptr, 0, mem_key_env_copy));
    if (!spelling)
        return false;
    char stack[256];
    char* heap;
    int32_t n = process_value(name, length, spelling, stack, sizeof stack, &heap);
    bool ok = n != value_no_memory;
    if (n >= 0) {
        const char* value = heap ? heap : stack;
        int32_t slot = find_exact(spelling, length);
        env_entry* current = slot >= 0 ? table.slots[slot] : nullptr;
        if (current && same_value(current, value, uint32_t(n))) {
            *out = current;
        } else {
            env_entry* e = entry_make(spelling, length, value, uint32_t(n));
            if (!e || (slot < 0 && !table_reserve())) {
                entry_free(e);
                ok = false;
            } else {
                table_store(slot, e);
                *out = e;
            }
        }
    }
    mem_free_core(heap, nullptr, 0);
    if (spelling != spelling_room)
        mem_free_core(spelling, nullptr, 0);
    return ok;
}

// --- listeners -----------------------------------------------------------

// Each listener gets a fresh copy of the record; a lookup ends at the first
// listener that answers a value.
const char* notify(const env_event& record)
{
    for (prio_node* n = listeners; n; n = n->next) {
        auto* l = reinterpret_cast<env_listener*>(n);
        env_event r = record;
        l->procedure(&r, context_of(l));
        if (record.event == env_event_lookup && r.value)
            return r.value;
    }
    return nullptr;
}

char* copy_text(const char* text)
{
    size_t length = strlen(text);
    auto* copy = static_cast<char*>(mem_alloc_core(uint32_t(length) + 1, nullptr, nullptr, 0, mem_key_env_copy));
    if (copy)
        memcpy(copy, text, length + 1);
    return copy;
}

// --- setting -------------------------------------------------------------

int put(const char* text)
{
    if (!text || !text[0])
        return -1;
    const char* separator = strchr(text + 1, '=');
    if (!separator)
        return -1;
    size_t text_length = strlen(text);
    env_entry* e = entry_alloc(uint32_t(text_length));
    if (!e)
        return -1;
    uint32_t name_length = uint32_t(separator - text);
    memcpy(e + 1, text, text_length);
    entry_split(e, name_length, uint32_t(text_length) - name_length - 1);
    bool table_only = e->name[0] == '=';

    enter();
    env_entry* present;
    if (!refresh(e->name, name_length, &present)) {
        leave();
        entry_free(e);
        return -1;
    }
    int result = 0;
    if (!table_only)   // an existing variable keeps its own spelling
        plat_env_get(e->name, name_length, os_name_equal_folded, e->name, nullptr, 0);
    if (present && same_value(present, e->value, e->value_length)) {
        if (!table_only)
            result = plat_env_set(e->name, e->value);
        leave();
        entry_free(e);
        return result;
    }
    int32_t slot = table_only ? find_slot(e->name, name_length) : find_exact(e->name, name_length);
    if (slot < 0 && !table_reserve()) {
        leave();
        entry_free(e);
        return -1;
    }
    if (env_save_hook)
        env_save_hook(present, e->name, name_length);
    if (!table_only && plat_env_set(e->name, e->value) != 0) {
        leave();
        entry_free(e);
        return -1;
    }
    table_store(slot, e);
    notify({env_event_changed, e->name, name_length, e->value});
    leave();
    return 0;
}

} // namespace

char* rts_env_lookup(const char* name, uint32_t flags)
{
    if (!name)
        return nullptr;
    const char* value = nullptr;
    enter();
    bool no_memory = !env_lookup_held(name, &value);
    char* result = const_cast<char*>(value);
    if (value && (flags & env_lookup_copy) && !(result = copy_text(value)))
        no_memory = true;
    leave();
    if (no_memory && (flags & env_lookup_quiet))
        return nullptr;
    if (no_memory)   // raised outside the lock: an error handler may jump past us
        kQt_execerr(rts_error_memory_short);
    return result;
}

void cf_object_release(void* object) { mem_free_core(object, nullptr, 0); }

char* cobgetenv(const char* name)
{
    if (env_init_on_demand)
        env_init_on_demand(3);
    rt_trace_api_event(rt_event_api_entered, rt_api_cobgetenv, word(name));
    char* value = rts_env_lookup(name, 0);
    rt_trace_api_event(rt_event_api_left, rt_api_cobgetenv, word(value));
    return value;
}

int cobputenv(const char* text)
{
    rt_trace_api_event(rt_event_api_entered, rt_api_cobputenv, word(text));
    int result = put(text);
    rt_trace_api_event(rt_event_api_left, rt_api_cobputenv, uint32_t(result));
    return result;
}

int cobrescanenv(void)
{
    enter();
    notify({env_event_rescan, nullptr, 0, nullptr});
    leave();
    return 0;
}

void* env_listener_add(env_listener_proc procedure, uint32_t context_size, int32_t priority)
{
    if (!procedure || context_size > 0xFFFF0000u)
        return nullptr;
    auto* l = static_cast<env_listener*>(mem_alloc_core(uint32_t(sizeof(env_listener)) + context_size, nullptr,
                                                        nullptr, 1, mem_key_env_listener));
    if (!l)
        return nullptr;
    l->procedure = procedure;
    l->context_size = context_size;
    l->node.priority = priority;
    enter();
    chain_insert_ordered(&listeners, &l->node);
    leave();
    return context_of(l);
}

// The handle is matched against the live listeners before anything is
// read through it: a stale or foreign handle is never touched.
int env_listener_remove(void* handle)
{
    env_listener* found = nullptr;
    enter();
    for (prio_node* n = listeners; n; n = n->next) {
        if (context_of(reinterpret_cast<env_listener*>(n)) == handle) {
            found = reinterpret_cast<env_listener*>(n);
            chain_remove(&listeners, n);
            break;
        }
    }
    leave();
    if (!found)
        return -1;
    mem_free_core(found, nullptr, 0);
    return 0;
}

void env_lock_enter() { enter(); }

void env_lock_leave() { leave(); }

bool env_lookup_held(const char* name, const char** value)
{
    uint32_t length = uint32_t(strlen(name));
    bool enough = true;
    enter();
    *value = notify({env_event_lookup, name, length, nullptr});
    if (!*value && length) {
        env_entry* e;
        enough = refresh(name, length, &e);
        if (enough && e)
            *value = e->value;
    }
    leave();
    return enough;
}

env_entry* env_absent_marker(const char* name, uint32_t name_length)
{
    env_entry* e = entry_alloc(name_length + 1);
    if (!e)
        return nullptr;
    memcpy(e + 1, name, name_length);
    entry_split(e, name_length, 0);
    e->flags = env_entry_saved | env_entry_was_absent;
    return e;
}

// The entry goes back into the table in place of the program's own value,
// and into the process environment; a marker of an absent variable unsets
// it. The table owns a restored entry again; a marker is freed.
void env_restore_saved(env_entry* saved)
{
    enter();
    bool table_only = saved->name[0] == '=';
    int32_t slot = table_only ? find_slot(saved->name, saved->name_length)
                              : find_exact(saved->name, saved->name_length);
    if (saved->flags & env_entry_was_absent) {
        if (!table_only)
            plat_env_unset(saved->name);
        if (slot >= 0) {
            entry_retire(table.slots[slot]);
            table.slots[slot] = table.slots[table.count - 1];
            table.slots[--table.count] = nullptr;
        }
        notify({env_event_changed, saved->name, saved->name_length, nullptr});
        leave();
        mem_free_core(saved, nullptr, 0);
        return;
    }
    saved->flags &= ~env_entry_saved;
    if (!table_only)
        plat_env_set(saved->name, saved->value);
    if (slot >= 0 && table.slots[slot] != saved)
        table_store(slot, saved);
    else if (slot < 0 && table_reserve())
        table_store(-1, saved);
    else if (slot < 0)
        entry_retire(saved);   // kept allocated: a text handed out from it stays readable
    notify({env_event_changed, saved->name, saved->name_length, saved->value});
    leave();
}
