// The run-unit control area over the platform's named mutex and named
// mapping, both this user's own (owner-only, checked by the opener).
// Every offset read from the area is checked before it is followed: it is
// 0, or an entry's place (20 + 24k) below the next free offset, and no walk
// visits more than 1364 entries; anything else is a damaged area.
#include "os/run_unit_area.h"
#include <stdio.h>
#include <string.h>
#include "os/family_segment.h"
#include "os/name_folding.h"
#include "os/os_error.h"
#include "os/process_creation.h"
#include "platform/environment.h"
#include "platform/fork_hooks.h"
#include "platform/lock.h"
#include "platform/named_mapping.h"
#include "platform/named_objects.h"
#include "platform/process.h"
#include "platform/process_info.h"
#include "platform/shared_blocks.h"

os_ru_area_needs os_ru_needs;

namespace {

const char mutex_name[] = "Local\\SEM32\\KQ_RU\\V2";
const char area_name[] = "Local\\SHAREMEM\\KQ_RU_MEM32\\V2";
constexpr uint32_t entries_end = os_ru_first_entry + os_ru_capacity * sizeof(os_ru_entry);
static_assert(entries_end <= os_ru_area_size);

// The steps of trace event 246.
enum : uint32_t {
    step_no_mutex = 0,
    step_create_after_new_mutex = 1,
    step_commit_after_new_mutex = 2,
    step_wait_at_open = 3,
    step_create_after_old_mutex = 4,
    step_commit_after_old_mutex = 5,
    step_full = 6,
    step_entry_commit = 7,
    step_none = 0xFFFFFFFF,
};

// This process's handles. `owner_pid` is the process that opened them: a
// fork child finds another id and starts afresh.
struct area_state {
    plat_named* mutex;
    plat_mapping* mapping;
    uint8_t* view;
    uint32_t owner_pid;
    uint32_t family;          // 0 until the process registered
    int block_fd;             // the taken resource block, -1 when none
    uint8_t* block_base;
    uint32_t block_size;
};

plat_lock state_lock = PLAT_LOCK_INIT;
area_state st = {nullptr, nullptr, nullptr, 0, 0, -1, nullptr, 0};
// The calling thread's holds of the recursive mutex, which a raise gives back.
thread_local uint32_t hold_depth;

// Held while the area is opened, which waits on the named mutex that
// another process may hold: a fork does not wait for it, and the child
// makes it new.
__attribute__((constructor)) void renew_after_fork() { plat_fork_renew(&state_lock); }

struct held {
    held() { plat_lock_enter(&state_lock); }
    ~held() { plat_lock_leave(&state_lock); }
};

bool mine() { return st.mutex && st.owner_pid == plat_process_id(); }

void release_block()
{
    plat_block_unmap(st.block_base, st.block_size);
    plat_block_close(st.block_fd);
    st.block_fd = -1;
    st.block_base = nullptr;
    st.block_size = 0;
}

// Under state_lock. A fork child only drops what it inherited.
void forget()
{
    if (st.owner_pid == plat_process_id())
        release_block();
    plat_named_mapping_close(st.mapping);
    plat_named_close(st.mutex);
    uint32_t family = st.owner_pid == plat_process_id() ? st.family : 0;
    st = {nullptr, nullptr, nullptr, 0, family, -1, nullptr, 0};
    hold_depth = 0;
}

void report_step(uint32_t step)
{
    if (step != step_none && os_ru_needs.step_failed)
        os_ru_needs.step_failed(step);
}

// Gives back every hold of the mutex the calling thread has, then raises:
// a raise never returns to the code that would release them.
[[noreturn]] void give_up(uint32_t step, int error)
{
    plat_named* m = nullptr;
    {
        held lock;
        if (mine())
            m = st.mutex;
    }
    for (; m && hold_depth; hold_depth--)
        plat_mutex_release(plat_named_mutex_of(m));
    report_step(step);
    os_raise(error);
}

// Under state_lock, for a process without its own handles. Answers 0 with
// the handles kept, or the error with the step of trace event 246.
int open_locked(uint32_t* step)
{
    if (st.mutex)
        forget();
    plat_named* m = nullptr;
    bool created = false;
    plat_named_result r = plat_named_mutex_create(mutex_name, plat_named_create_or_open, &m, &created);
    if (r != plat_named_ok) {
        *step = step_no_mutex;
        return rts_error_internal_fault;
    }
    plat_sync_result w = plat_mutex_wait(plat_named_mutex_of(m), -1);
    if (w != plat_sync_ok && w != plat_sync_abandoned) {
        plat_named_close(m);
        *step = step_wait_at_open;
        return rts_error_internal_fault;
    }
    // Under the mutex: the area that exists is used as it is; only its
    // creator writes the header.
    plat_mapping* mapping = nullptr;
    bool made = false;
    r = plat_named_mapping_open(area_name, &mapping);
    if (r == plat_named_not_found) {
        r = plat_named_mapping_create(area_name, os_ru_area_size, &mapping);
        made = r == plat_named_ok;
    }
    int error = 0;
    if (r == plat_named_refused) {
        *step = step_none;
        error = rts_error_internal_fault;
    } else if (r != plat_named_ok) {
        *step = created ? step_create_after_new_mutex : step_create_after_old_mutex;
        error = rts_error_memory_short;
    } else if (plat_named_mapping_size(mapping) < os_ru_area_size) {
        *step = step_none;
        error = rts_error_internal_fault;   // not an area this library made
    }
    if (error) {
        plat_named_mapping_close(mapping);
        plat_mutex_release(plat_named_mutex_of(m));
        plat_named_close(m);
        return error;
    }
    st.mutex = m;
    st.mapping = mapping;
    st.view = static_cast<uint8_t*>(plat_named_mapping_address(mapping));
    st.owner_pid = plat_process_id();
    hold_depth = 0;
    if (made) {
        auto* h = static_cast<os_ru_header*>(os_commit_range(st.view, sizeof(os_ru_header)));
        if (!h) {
            plat_mutex_release(plat_named_mutex_of(m));
            forget();
            *step = created ? step_commit_after_new_mutex : step_commit_after_old_mutex;
            return rts_error_memory_short;
        }
        *h = {0, 0, os_ru_first_entry, 0, os_ru_capacity};
    }
    plat_mutex_release(plat_named_mutex_of(m));
    return 0;
}

plat_named* open_area()
{
    uint32_t step = step_none;
    int error = 0;
    plat_named* m;
    {
        held lock;
        if (!mine())
            error = open_locked(&step);
        m = st.mutex;
    }
    if (error) {
        report_step(step);
        os_raise(error);
    }
    return m;
}

// --- the area's lists, for the holder of the mutex --------------------------

struct area {
    uint8_t* base;
    os_ru_header* h;

    bool header_sound() const
    {
        return h->next_free >= os_ru_first_entry && h->next_free <= entries_end &&
               (h->next_free - os_ru_first_entry) % sizeof(os_ru_entry) == 0 && h->capacity == os_ru_capacity &&
               h->count <= os_ru_capacity && valid(h->first) && valid(h->free);
    }
    bool valid(uint32_t offset) const
    {
        return offset == 0 || (offset >= os_ru_first_entry && offset < h->next_free &&
                               (offset - os_ru_first_entry) % sizeof(os_ru_entry) == 0);
    }
    os_ru_entry* at(uint32_t offset) const { return reinterpret_cast<os_ru_entry*>(base + offset); }
};

// Set when a walk met a damaged link.
struct walk_result {
    uint32_t offset;
    bool damaged;
};

area current_area() { return {st.view, reinterpret_cast<os_ru_header*>(st.view)}; }

walk_result find(const area& a, uint32_t pid)
{
    uint32_t off = a.h->first;
    for (uint32_t visited = 0; off; visited++) {
        if (visited >= os_ru_capacity || !a.valid(off))
            return {0, true};
        if (a.at(off)->pid == pid)
            return {off, false};
        off = a.at(off)->next;
    }
    return {0, false};
}

// Takes the entry out of the list in use and puts it on the free list;
// false when its links do not agree with its neighbours'.
bool unlink(const area& a, uint32_t off)
{
    os_ru_entry* e = a.at(off);
    if (!a.valid(e->previous) || !a.valid(e->next) || a.h->count == 0)
        return false;
    if (e->previous ? a.at(e->previous)->next != off : a.h->first != off)
        return false;
    if (e->next && a.at(e->next)->previous != off)
        return false;
    if (e->previous)
        a.at(e->previous)->next = e->next;
    else
        a.h->first = e->next;
    if (e->next)
        a.at(e->next)->previous = e->previous;
    *e = {a.h->free, 0, 0, 0, 0, 0};
    a.h->free = off;
    a.h->count--;
    return true;
}

// Drops the entries of processes that are gone; false on a damaged link.
bool sweep(const area& a)
{
    uint32_t me = plat_process_id();
    uint32_t off = a.h->first;
    for (uint32_t visited = 0; off; visited++) {
        if (visited >= os_ru_capacity || !a.valid(off))
            return false;
        uint32_t next = a.at(off)->next;
        uint32_t pid = a.at(off)->pid;
        if (pid != me && plat_process_gone(pid) && !unlink(a, off))
            return false;
        off = next;
    }
    return true;
}

// A whole check, for an area whose last holder died holding the mutex: both
// lists well linked, and every entry carved in exactly one of them.
bool area_sound(const area& a)
{
    if (!a.header_sound())
        return false;
    uint32_t used = 0, previous = 0;
    for (uint32_t off = a.h->first; off; off = a.at(off)->next) {
        if (used >= os_ru_capacity || !a.valid(off) || a.at(off)->previous != previous)
            return false;
        previous = off;
        used++;
    }
    uint32_t free = 0;
    for (uint32_t off = a.h->free; off; off = a.at(off)->next) {
        if (free >= os_ru_capacity || !a.valid(off))
            return false;
        free++;
    }
    return used == a.h->count && used + free == (a.h->next_free - os_ru_first_entry) / sizeof(os_ru_entry);
}

// The area of the caller, who holds the mutex; run-time error 200 when its
// header is damaged.
area held_area()
{
    area a = current_area();
    if (!a.base || !a.header_sound())
        give_up(step_none, rts_error_internal_fault);
    return a;
}

// Adds or refreshes the entry of `pid`; raises 105 when the area is full
// and 200 when it is damaged.
void add_entry(uint32_t pid, uint32_t family, uint32_t block)
{
    area a = held_area();
    walk_result found = find(a, pid);
    if (found.damaged)
        give_up(step_none, rts_error_internal_fault);
    uint32_t off = found.offset;
    if (!off) {
        bool full = a.h->free == 0 && (a.h->count >= os_ru_capacity || a.h->next_free >= entries_end);
        if (full && !sweep(a))
            give_up(step_none, rts_error_internal_fault);
        if (a.h->free) {
            off = a.h->free;
            if (!a.valid(a.at(off)->next))
                give_up(step_none, rts_error_internal_fault);
            a.h->free = a.at(off)->next;
        } else {
            if (a.h->count >= os_ru_capacity || a.h->next_free >= entries_end)
                give_up(step_full, rts_error_memory_short);
            if (!os_commit_range(a.base + a.h->next_free, sizeof(os_ru_entry)))
                give_up(step_entry_commit, rts_error_memory_short);
            off = a.h->next_free;
            a.h->next_free += sizeof(os_ru_entry);
        }
        os_ru_entry* e = a.at(off);
        e->next = a.h->first;
        e->previous = 0;
        if (a.h->first)
            a.at(a.h->first)->previous = off;
        a.h->first = off;
        a.h->count++;
    }
    *a.at(off) = {a.at(off)->next, a.at(off)->previous, family, pid, 1, block};
}

bool kept_out(uint32_t pid)
{
    char name[40];
    snprintf(name, sizeof name, "KQRU_NOINHERIT%08X", unsigned(pid));
    plat_named* event = nullptr;
    if (plat_named_open(name, plat_named_event_kind, &event) == plat_named_ok) {
        plat_named_close(event);
        return true;
    }
    return plat_env_get("KQRU_NOINHERIT", 14, os_name_equal_folded, nullptr, nullptr, 0) >= 0;
}

uint32_t own_family()
{
    held lock;
    return st.owner_pid == plat_process_id() && st.family ? st.family : plat_process_id();
}

} // namespace

uint32_t kQt_init_ru_ctl_area()
{
    open_area();
    return 1;
}

uint32_t kQt_os_resource_lock_ru_ctl_area()
{
    plat_named* m = open_area();
    plat_sync_result w = plat_mutex_wait(plat_named_mutex_of(m), -1);
    if (w != plat_sync_ok && w != plat_sync_abandoned)
        give_up(step_none, rts_error_internal_fault);
    hold_depth++;
    // Its last holder died inside: the area is used only when it is whole.
    if (w == plat_sync_abandoned && !area_sound(current_area()))
        give_up(step_none, rts_error_internal_fault);
    return 0;
}

uint32_t kQt_os_resource_unlock_ru_ctl_area()
{
    plat_named* m;
    {
        held lock;
        m = mine() ? st.mutex : nullptr;
    }
    if (!m || hold_depth == 0 || !plat_mutex_release(plat_named_mutex_of(m)))
        return 0;
    hold_depth--;
    return 1;
}

void* kQt_ru_ctl_get_ru_addr()
{
    held lock;
    return mine() ? st.view : nullptr;
}

uint32_t kQt_os_resource_delete_ru_entry(uint32_t pid)
{
    {
        held lock;
        if (!mine())
            return 0;
    }
    kQt_os_resource_lock_ru_ctl_area();
    area a = held_area();
    walk_result found = find(a, pid);
    if (found.damaged || (found.offset && !unlink(a, found.offset)))
        give_up(step_none, rts_error_internal_fault);
    kQt_os_resource_unlock_ru_ctl_area();
    return 0;
}

void os_ru_register_self()
{
    uint32_t me = plat_process_id();
    kQt_os_resource_lock_ru_ctl_area();
    area a = held_area();
    if (!sweep(a))
        give_up(step_none, rts_error_internal_fault);
    walk_result found = find(a, me);
    if (found.damaged)
        give_up(step_none, rts_error_internal_fault);
    uint32_t family = me;
    if (found.offset) {
        os_ru_entry* e = a.at(found.offset);
        if (e->family)
            family = e->family;
        e->active = 1;
    } else if (!kept_out(me)) {
        add_entry(me, me, 0);
    }
    kQt_os_resource_unlock_ru_ctl_area();
    held lock;
    st.family = family;
}

void os_ru_area_close()
{
    // Children that ended unwaited leave no zombie behind the run-time;
    // their entries go with the sweep of processes that are gone.
    os_children_reap(false);
    {
        held lock;
        if (!mine()) {
            if (st.mutex)
                forget();
            return;
        }
    }
    // A tidy step: a damaged area or a failed wait leaves the entry, never raises.
    plat_named* m = st.mutex;
    plat_sync_result w = plat_mutex_wait(plat_named_mutex_of(m), -1);
    if (w == plat_sync_ok || w == plat_sync_abandoned) {
        area a = current_area();
        if (w == plat_sync_ok ? a.header_sound() : area_sound(a)) {
            walk_result found = find(a, plat_process_id());
            if (!found.damaged && found.offset)
                unlink(a, found.offset);
        }
        plat_mutex_release(plat_named_mutex_of(m));
    }
    // Holds a raise left behind would keep every other process waiting.
    for (; hold_depth && plat_mutex_release(plat_named_mutex_of(m)); hold_depth--) {
    }
    held lock;
    forget();
}

uint32_t os_ru_register_child(uint32_t child_pid, void* block_data)
{
    uint32_t block = block_data ? static_cast<const uint32_t*>(block_data)[-1] : 0;
    add_entry(child_pid, own_family(), block);
    return 0;
}

void* os_ru_take_param_block()
{
    uint32_t me = plat_process_id();
    kQt_os_resource_lock_ru_ctl_area();
    area a = held_area();
    walk_result found = find(a, me);
    if (found.damaged)
        give_up(step_none, rts_error_internal_fault);
    uint32_t fd = 0;
    if (found.offset) {
        fd = a.at(found.offset)->block;
        a.at(found.offset)->block = 0;
    }
    kQt_os_resource_unlock_ru_ctl_area();
    if (fd == 0 || fd > uint32_t(INT32_MAX))
        return nullptr;
    // Only a block the parent made for its children: any other descriptor
    // of that number is left alone.
    char name[40];
    snprintf(name, sizeof name, "tarnrun-ru-%u", unsigned(plat_process_parent_id()));
    int descriptor = int(fd);
    if (!plat_block_named(descriptor, name))
        return nullptr;
    uint32_t size = 0;
    uint8_t* base = nullptr;
    if (plat_block_size(descriptor, &size) && size >= sizeof(uint32_t))
        base = static_cast<uint8_t*>(plat_block_map(descriptor, size));
    if (!base || *reinterpret_cast<const uint32_t*>(base) != fd) {
        plat_block_unmap(base, size);
        plat_block_close(descriptor);
        return nullptr;
    }
    held lock;
    if (st.block_fd >= 0)
        release_block();
    st.block_fd = descriptor;
    st.block_base = base;
    st.block_size = size;
    return base + sizeof(uint32_t);
}

uint32_t os_ru_param_block_length(const void* block)
{
    held lock;
    if (!block || st.block_fd < 0 || block != st.block_base + sizeof(uint32_t))
        return 0;
    return st.block_size - uint32_t(sizeof(uint32_t));
}

void os_ru_param_block_release(void* block)
{
    held lock;
    if (block && st.block_fd >= 0 && block == st.block_base + sizeof(uint32_t))
        release_block();
}

uint32_t os_ru_family_id() { return own_family(); }

uint32_t os_ru_area_descriptor()
{
    held h;
    if (!st.mapping || st.owner_pid != plat_process_id())
        return 0;
    int fd = plat_named_mapping_descriptor(st.mapping);
    return fd > 0 ? uint32_t(fd) : 0;
}

// The family segment is the one its family's top made.
__attribute__((constructor)) static void offer_family() { os_family_owner_hook = os_ru_family_id; }

char* os_process_program_path(uint32_t pid)
{
    // One byte more than a line of 260 with its last NUL tells "too long".
    char line[262];
    int32_t n = plat_process_command_line(pid, line, 261);
    if (n <= 0)
        return nullptr;
    uint32_t length = uint32_t(n);
    if (line[length - 1] == 0)
        length--;
    if (length < 1 || length > 259)
        return nullptr;
    line[length] = 0;
    size_t first = strlen(line);
    if (first == 0 || !os_ru_needs.text_alloc)
        return nullptr;
    auto* text = static_cast<char*>(os_ru_needs.text_alloc(uint32_t(first) + 1));
    if (text)
        memcpy(text, line, first + 1);
    return text;
}

void* os_commit_range(void* address, uint32_t size)
{
    held lock;
    if (!mine() || !address)
        return nullptr;
    uintptr_t start = reinterpret_cast<uintptr_t>(st.view), at = reinterpret_cast<uintptr_t>(address);
    uint64_t end = uint64_t(at) + size;
    return at >= start && end <= uint64_t(start) + plat_named_mapping_size(st.mapping) ? address : nullptr;
}
