// Thread records: start, end, detach, join, kill and validity, as a small
// state machine under the thread-record lock.
//
// Callers hold record pointers that may have been released. A pointer is
// never read before it is found in the set of live records, under the lock.
// A live record owns a reference to its thread's handle, so no two live
// records, and no live record and a running thread's own handle, can share
// a handle address: that is how a thread tells its own record from another
// record that took the address of one freed under it by a kill.
//
// The addresses of recently released records are remembered, so that an
// operation on one answers "released" (0x1002) rather than "no record",
// still without reading the freed memory.
#include "os/thread_records.h"
#include "os/library_attach.h"
#include "os/os_error.h"
#include "os/thread_keys.h"
#include "platform/lock.h"
#include "platform/system_errors.h"
#include "platform/thread.h"
#include <stdlib.h>

uint32_t (*os_thread_identity_hook)();

namespace {

os_thread_record** live;   // the live records, in no order
uint32_t live_count;
uint32_t live_capacity;

// The most recently released record addresses, oldest overwritten first.
// An address leaves the ring when a new record is made at it.
enum : uint32_t { released_remembered = 64 };
const os_thread_record* released_ring[released_remembered];
uint32_t released_next;

void lock() { plat_lock_enter(&os_thread_record_lock); }
void unlock() { plat_lock_leave(&os_thread_record_lock); }

bool is_live(const os_thread_record* r)
{
    if (!r)
        return false;
    for (uint32_t i = 0; i < live_count; i++)
        if (live[i] == r)
            return true;
    return false;
}

bool was_released(const os_thread_record* r)
{
    if (!r)
        return false;
    for (const os_thread_record* seen : released_ring)
        if (seen == r)
            return true;
    return false;
}

void released_forget(const os_thread_record* r)
{
    for (const os_thread_record*& seen : released_ring)
        if (seen == r)
            seen = nullptr;
}

void released_note(const os_thread_record* r)
{
    released_ring[released_next] = r;
    released_next = (released_next + 1) % released_remembered;
}

// Under the lock, for a pointer that is not live: 0x1002 for a record
// released lately, else 0x1001.
uint32_t not_live_answer(const os_thread_record* r)
{
    return was_released(r) ? os_thread_gone : os_thread_not_a_record;
}

bool live_add(os_thread_record* r)
{
    released_forget(r);
    if (live_count == live_capacity) {
        uint32_t capacity = live_capacity ? live_capacity * 2 : 16;
        auto* bigger = static_cast<os_thread_record**>(realloc(live, capacity * sizeof *live));
        if (!bigger)
            return false;
        live = bigger;
        live_capacity = capacity;
    }
    live[live_count++] = r;
    return true;
}

void live_remove(const os_thread_record* r)
{
    for (uint32_t i = 0; i < live_count; i++)
        if (live[i] == r) {
            live[i] = live[--live_count];
            return;
        }
}

// Closes the handle, marks the record released and frees it.
void release(os_thread_record* r)
{
    plat_thread_close(r->handle);
    r->handle = nullptr;
    r->state = os_thread_released;
    live_remove(r);
    released_note(r);
    free(r);
}

os_thread_record* slot_value()
{
    void* value = nullptr;
    if (!kQ_thread_key_ops.get || kQ_thread_key_ops.get(kQ_thread_record_key, &value) != 0)
        return nullptr;
    return static_cast<os_thread_record*>(value);
}

bool slot_store(os_thread_record* r)
{
    return kQ_thread_key_ops.set && kQ_thread_key_ops.set(kQ_thread_record_key, r) == 0;
}

// Takes the lock and finds the record the word `*record` names (read under
// the lock) among the live ones. When it is not live, the lock is let go
// and `*answer` gets 0x1002 for a record released lately, else 0x1001.
os_thread_record* lock_live(os_thread_record* const* record, uint32_t* answer)
{
    lock();
    os_thread_record* r = *record;
    if (is_live(r))
        return r;
    *answer = not_live_answer(r);
    unlock();
    return nullptr;
}

// Answers `act(r)`, under the lock, for the live record `r` that the word
// `*record` names; else as lock_live says.
template <typename Act> uint32_t on_live(os_thread_record* const* record, Act act)
{
    if (!record)
        return os_thread_not_a_record;
    uint32_t rc;
    os_thread_record* r = lock_live(record, &rc);
    if (!r)
        return rc;
    rc = act(r);
    unlock();
    return rc;
}

// Under the lock: whether `r` is the calling thread's own live record.
bool is_own(const os_thread_record* r)
{
    if (!is_live(r))
        return false;
    if (plat_thread* self = plat_thread_current())
        return r->handle == self;
    // The thread's handle is already let go as it ends: its id is unique
    // among running threads.
    return r->thread_id == plat_thread_current_id();
}

// Under the lock: the calling thread's record, or null. A slot that names a
// record released under the thread (a kill) is cleared.
os_thread_record* own_current_locked()
{
    os_thread_record* r = slot_value();
    if (r && !is_own(r)) {
        slot_store(nullptr);
        r = nullptr;
    }
    return r;
}

uint32_t start_failure(int error)
{
    switch (plat_failure_of(error)) {
    case plat_failure_resources_short:
        return os_thread_no_resources;
    case plat_failure_bad_argument:
        return os_thread_bad_argument;
    default:
        return os_thread_create_failed;
    }
}

// A reference to a handle held across a wait; let go also when the thread
// is ended inside the wait by a kill (the end unwinds the stack).
struct handle_ref {
    plat_thread* handle;
    ~handle_ref() { plat_thread_close(handle); }
};

} // namespace

uint32_t os_thread_start(os_thread_record** out, os_thread_routine start, void* argument, uint32_t stack_size)
{
    if (!out)
        return os_thread_bad_argument;
    *out = nullptr;
    if (!start)
        return os_thread_bad_argument;
    auto* r = static_cast<os_thread_record*>(malloc(sizeof(os_thread_record)));
    if (!r)
        return os_thread_no_memory;
    *r = {};
    r->start = start;
    r->argument = argument;
    // Held across the creation: the new thread's entry waits on it until
    // the record is complete.
    lock();
    if (!live_add(r)) {
        unlock();
        free(r);
        return os_thread_no_memory;
    }
    int rc = plat_thread_create(stack_size, os_thread_entry, r, &r->handle, &r->thread_id);
    if (rc != 0) {
        r->state = os_thread_released;
        live_remove(r);
        unlock();
        free(r);
        return start_failure(rc);
    }
    r->state = os_thread_running;
    *out = r;
    unlock();
    return os_thread_ok;
}

int os_thread_entry(void* p)
{
    auto* r = static_cast<os_thread_record*>(p);
    slot_store(r);
    os_thread_detach_arm();
    lock();   // waits until os_thread_start has finished the record
    if (!is_own(r)) {
        // Killed before it began: the record is gone.
        slot_store(nullptr);
        unlock();
        plat_thread_kill_check();
        plat_thread_exit(0);
    }
    os_thread_routine routine = r->start;
    void* argument = r->argument;
    unlock();
    int result = routine(argument);
    os_thread_exit(uint32_t(result));
    return result;   // the thread disowned its record: it ends as any other thread
}

void os_thread_exit(uint32_t exit_code)
{
    plat_thread_kill_check();   // a killed thread ends here, with exit code 0
    lock();
    os_thread_record* r = own_current_locked();
    if (!r) {
        unlock();
        os_thread_handle_current();
        return;                 // not a thread the run-time started
    }
    if (!r->start) {
        unlock();
        return;
    }
    if (r->state == os_thread_detached)
        release(r);
    else
        r->state = os_thread_ended;
    slot_store(nullptr);
    unlock();
    plat_thread_exit(exit_code);
}

uint32_t os_thread_tidy(os_thread_record** record)
{
    return on_live(record, [](os_thread_record* r) -> uint32_t {
        switch (r->state) {
        case os_thread_running:
            r->state = os_thread_detached;
            return os_thread_ok;
        case os_thread_ended:
            release(r);
            return os_thread_ok;
        case os_thread_released:
            return os_thread_gone;
        case os_thread_detached:
            return os_thread_is_detached;
        }
        return os_thread_not_a_record;
    });
}

uint32_t os_thread_join(os_thread_record* r, uint32_t* exit_code)
{
    uint32_t rc;
    if (!lock_live(&r, &rc))
        return rc;
    switch (r->state) {
    case os_thread_running:
    case os_thread_ended:
        break;
    case os_thread_detached:
        unlock();
        return os_thread_is_detached;
    case os_thread_released:
        unlock();
        return os_thread_gone;
    default:
        unlock();
        return os_thread_not_a_record;
    }
    // Our own reference: a detach or another join may close the record's
    // handle while we wait.
    plat_thread* noted = r->handle;
    handle_ref ref{plat_thread_dup(noted)};
    unlock();
    int waited = plat_thread_wait(ref.handle, -1);
    lock();
    rc = os_thread_gone;
    if (waited == 0 && is_live(r) && r->state == os_thread_ended && r->handle == noted) {
        if (exit_code)
            *exit_code = plat_thread_exit_code(noted);
        release(r);
        rc = os_thread_ok;
    }
    unlock();
    return rc;
}

uint32_t os_thread_kill(os_thread_record* r)
{
    return on_live(&r, [](os_thread_record* live) -> uint32_t {
        switch (live->state) {
        case os_thread_running:
        case os_thread_detached:
            // The thread ends at its next wait in the platform layer; when
            // it reaches the run-time first, it finds its record gone.
            plat_thread_kill(live->handle);
            release(live);
            return os_thread_ok;
        case os_thread_released:
            return os_thread_gone;
        }
        return os_thread_not_a_record;
    });
}

uint32_t kQt_os_thread_id_valid(os_thread_record** record, int check_alive)
{
    return on_live(record, [check_alive](os_thread_record* r) -> uint32_t {
        switch (r->state) {
        case os_thread_running:
        case os_thread_detached:
            return check_alive && plat_thread_has_ended(r->handle) ? os_thread_gone : os_thread_ok;
        case os_thread_ended:
            return check_alive ? os_thread_gone : os_thread_ok;
        case os_thread_released:
            return os_thread_gone;
        }
        return os_thread_not_a_record;
    });
}

os_thread_record* os_thread_handle_current()
{
    auto* r = static_cast<os_thread_record*>(malloc(sizeof(os_thread_record)));
    if (!r)
        return nullptr;
    *r = {};
    r->handle = plat_thread_self();
    if (!r->handle) {
        free(r);
        return nullptr;
    }
    r->thread_id = plat_thread_current_id();
    r->state = os_thread_running;
    lock();
    bool added = live_add(r);
    if (added && !slot_store(r)) {
        live_remove(r);
        added = false;
    }
    unlock();
    if (!added) {
        plat_thread_close(r->handle);
        free(r);
        return nullptr;
    }
    os_thread_detach_arm();   // the thread's detach frees the record
    return r;
}

os_thread_record* os_thread_disown()
{
    lock();
    os_thread_record* r = own_current_locked();
    if (r)
        r->start = nullptr;
    unlock();
    return r;
}

void os_thread_record_drop()
{
    if (!kQ_thread_key_ops.get)
        return;
    lock();
    os_thread_record* r = own_current_locked();
    if (!r) {
        unlock();
        return;
    }
    if (r->start) {
        // Disowned first, so that the shut-down the error starts can drop
        // the record without raising again.
        r->start = nullptr;
        unlock();
        os_raise(rts_error_module_not_loaded);
    }
    if (r->state == os_thread_running || r->state == os_thread_detached)
        release(r);
    slot_store(nullptr);
    unlock();
}

os_thread_record* os_thread_record_current()
{
    os_thread_record* r = slot_value();
    if (!r)
        return nullptr;
    // Only a kill releases the record of a thread that still runs.
    plat_thread* self = plat_thread_current();
    if (self && !plat_thread_kill_pending(self))
        return r;
    lock();
    r = own_current_locked();
    unlock();
    return r;
}

uint32_t os_thread_identity()
{
    if (os_thread_identity_hook)
        if (uint32_t id = os_thread_identity_hook())
            return id;
    if (!kQ_thread_key_ops.get)
        return 0xFFFFFFFFu;
    os_thread_record* r = os_thread_record_current();
    if (!r)
        r = os_thread_handle_current();
    return r ? uint32_t(uintptr_t(r)) : 0xFFFFFFFFu;
}
