// Read-write locks: the modes, their nesting and the conversions between
// them, over the internal mutex and the two conditions of the lock's table.
//
// Every entry returns at once on an unusable lock, then works inside the
// table's mutex; the *_held routines below expect the mutex held once.
// A hold is owned by (process id, thread identity), so a lock in shared
// memory can be owned across processes. Read holds are counted, not owned:
// each thread keeps its own count of them, so that a thread that already
// reads never yields to a writer that waits for that very read to end.
#include "kernel/rwlock.h"
#include "os/thread_records.h"
#include "memory/memory.h"
#include "platform/thread.h"
#include <string.h>

namespace {

// The calling thread's plain read holds (taken while it neither writes nor
// browses), by lock. Holds beyond the table are only counted: while there
// are any, the thread never yields, as it cannot tell which lock they are on.
struct read_hold {
    const rwlock* lock;
    uint32_t count;
};
constexpr int read_holds_kept = 16;
thread_local read_hold read_holds[read_holds_kept];
thread_local uint32_t read_holds_untracked;

read_hold* read_hold_of(const rwlock* lock)
{
    for (read_hold& h : read_holds)
        if (h.lock == lock)
            return &h;
    return nullptr;
}

bool caller_reads(const rwlock* lock) { return read_holds_untracked || read_hold_of(lock); }

void note_read(const rwlock* lock)
{
    read_hold* h = read_hold_of(lock);
    if (!h)
        h = read_hold_of(nullptr);
    if (!h) {
        ++read_holds_untracked;
        return;
    }
    h->lock = lock;
    ++h->count;
}

void note_unread(const rwlock* lock)
{
    if (read_hold* h = read_hold_of(lock)) {
        if (--h->count == 0)
            h->lock = nullptr;
    } else if (read_holds_untracked) {
        --read_holds_untracked;
    }
}

// Closed, or never given a table.
bool unusable(const rwlock* lock)
{
    return !lock || !lock->ops || (__atomic_load_n(&lock->state.flags, __ATOMIC_ACQUIRE) & rwlock_unusable);
}

// The caller's identity is only computed when someone owns the lock.
bool owned_by_caller(const rwlock_state& s)
{
    if (s.owner_thread == 0 && s.owner_process == 0)
        return false;
    return s.owner_thread == os_thread_identity() && s.owner_process == rt_process_id();
}

bool caller_writes(const rwlock_state& s) { return s.holders == -1 && owned_by_caller(s); }
bool caller_browses(const rwlock_state& s) { return s.holders != -1 && s.browse_count > 0 && owned_by_caller(s); }

void take_ownership(rwlock_state& s)
{
    s.owner_process = rt_process_id();
    s.owner_thread = os_thread_identity();
}

void clear_owner(rwlock_state& s)
{
    s.owner_process = 0;
    s.owner_thread = 0;
}

void enter(rwlock* lock) { lock->ops->enter(lock); }
void leave(rwlock* lock) { lock->ops->leave(lock); }

struct counted_wait {
    rwlock* lock;
    uint32_t* waiting;
    bool converting;
};

void uncount(const counted_wait& w)
{
    --*w.waiting;
    if (w.converting)
        --w.lock->state.waiting_converters;
}

// The thread was ended inside the wait (outside the mutex): it is no
// longer counted, the flag that only waiting converters read goes with the
// last of them, and every waiter looks at the state again, since the one
// it stood for may now go.
void forget_ended_waiter(void* argument)
{
    auto* w = static_cast<counted_wait*>(argument);
    rwlock* lock = w->lock;
    enter(lock);
    uncount(*w);
    if (lock->state.waiting_converters == 0)
        __atomic_and_fetch(&lock->state.flags, ~rwlock_written_while_converting, __ATOMIC_RELEASE);
    lock->ops->wake_all(lock, rwlock_readers);
    lock->ops->wake_all(lock, rwlock_writers);
    leave(lock);
}

// Waits once, counted in `waiting` (and as a converter) on every way out
// of the wait, a thread ended inside it included.
void wait_counted(rwlock* lock, uint32_t* waiting, uint32_t condition, bool converting = false)
{
    counted_wait w{lock, waiting, converting};
    plat_thread_cleanup undo{forget_ended_waiter, &w, nullptr};
    ++*waiting;
    if (converting)
        ++lock->state.waiting_converters;
    plat_thread_cleanup_push(&undo);
    lock->ops->wait(lock, condition);
    plat_thread_cleanup_pop(&undo);
    uncount(w);
}

void write_unlock_held(rwlock* lock)
{
    rwlock_state& s = lock->state;
    if (--s.write_count != 0)
        return;
    s.holders = 0;
    clear_owner(s);
    if (s.waiting_converters) {
        __atomic_or_fetch(&s.flags, rwlock_written_while_converting, __ATOMIC_RELEASE);
        lock->ops->wake_all(lock, rwlock_writers);
    } else if (s.waiting_readers) {
        lock->ops->wake_all(lock, rwlock_readers);
    } else if (s.waiting_writers) {
        lock->ops->wake_one(lock, rwlock_writers);
    }
}

// A read hold ends. At no holders a browse converting to write (its own
// holds already left the count) or a read converter must be among those
// woken, so all of condition 2 is woken then.
void drop_read_held(rwlock* lock)
{
    rwlock_state& s = lock->state;
    note_unread(lock);
    if (--s.holders != 0)
        return;
    if (s.waiting_converters || s.browse_count)
        lock->ops->wake_all(lock, rwlock_writers);
    else if (s.waiting_writers)
        lock->ops->wake_one(lock, rwlock_writers);
}

// The caller browses.
void browse_unlock_held(rwlock* lock)
{
    rwlock_state& s = lock->state;
    bool ended = --s.browse_count == 0;
    if (ended)
        clear_owner(s);
    if (--s.holders == 0) {
        if (s.waiting_converters)
            lock->ops->wake_all(lock, rwlock_writers);
        else if (s.waiting_writers)
            lock->ops->wake_one(lock, rwlock_writers);
        else if (s.waiting_readers)
            lock->ops->wake_one(lock, rwlock_readers);
    } else if (ended && s.waiting_readers && !s.waiting_converters) {
        lock->ops->wake_one(lock, rwlock_readers);   // a browser may take its turn
    }
}

// The caller browses: its browse holds leave the holders, it waits for the
// readers to go, and its browse depth becomes its write depth. No other
// writer can come in meanwhile: writers wait while there is a browse owner.
void browse_to_write_held(rwlock* lock)
{
    rwlock_state& s = lock->state;
    s.holders -= int32_t(s.browse_count);
    while (s.holders != 0)
        wait_counted(lock, &s.waiting_writers, rwlock_writers);
    s.holders = -1;
    s.write_count = s.browse_count;
    s.browse_count = 0;
}

// One hold of whatever kind the caller has.
void release_held(rwlock* lock)
{
    rwlock_state& s = lock->state;
    if (s.holders == -1) {
        if (owned_by_caller(s))
            write_unlock_held(lock);
    } else if (caller_browses(s)) {
        browse_unlock_held(lock);
    } else if (s.holders > 0) {
        drop_read_held(lock);
    }
}

} // namespace

extern "C" void rwlock_construct(rwlock* lock, uint32_t flags, const rwlock_ops* ops)
{
    lock->ops = ops;
    memset(&lock->state, 0, sizeof lock->state);
    ops->initialise(lock, flags, 0);
}

// The mark is set before disposing, so that a table that does not free the
// object leaves a lock on which every operation returns at once, and a
// second close does nothing.
extern "C" void rwlock_close(rwlock* lock)
{
    if (unusable(lock))
        return;
    enter(lock);
    __atomic_or_fetch(&lock->state.flags, rwlock_unusable, __ATOMIC_RELEASE);
    leave(lock);
    if (read_hold* h = read_hold_of(lock))
        *h = {};
    lock->ops->dispose(lock);
}

// A writer's or a browse owner's read nests in the mode it holds.
extern "C" void rwlock_read(rwlock* lock)
{
    if (unusable(lock))
        return;
    enter(lock);
    rwlock_state& s = lock->state;
    if (caller_writes(s)) {
        ++s.write_count;
    } else if (caller_browses(s)) {
        ++s.browse_count;
        ++s.holders;
    } else {
        // Writer priority is for threads that hold nothing: a writer that
        // came later waits for this thread's reads to end.
        bool yield = (s.flags & rwlock_writer_priority) && !caller_reads(lock);
        while (s.holders == -1 || (yield && s.waiting_writers)) {
            yield = false;
            wait_counted(lock, &s.waiting_readers, rwlock_readers);
        }
        ++s.holders;
        note_read(lock);
    }
    leave(lock);
}

// A read unlock and a release end the same hold: a writer's read nested as
// write and a browse owner's as browse. Only the holder of a mode releases
// it: a thread holding nothing while another writes has no effect.
extern "C" void rwlock_unread(rwlock* lock)
{
    if (unusable(lock))
        return;
    enter(lock);
    release_held(lock);
    leave(lock);
}

extern "C" void rwlock_write(rwlock* lock)
{
    if (unusable(lock))
        return;
    enter(lock);
    rwlock_state& s = lock->state;
    if (owned_by_caller(s)) {
        if (s.holders != -1)
            browse_to_write_held(lock);
        ++s.write_count;
    } else {
        while (s.holders != 0 || s.browse_count || s.waiting_converters)
            wait_counted(lock, &s.waiting_writers, rwlock_writers);
        take_ownership(s);
        s.holders = -1;
        s.browse_count = 0;
        s.write_count = 1;
    }
    leave(lock);
}

extern "C" void rwlock_unwrite(rwlock* lock)
{
    if (unusable(lock))
        return;
    enter(lock);
    if (caller_writes(lock->state))
        write_unlock_held(lock);
    leave(lock);
}

extern "C" void rwlock_browse(rwlock* lock)
{
    if (unusable(lock))
        return;
    enter(lock);
    rwlock_state& s = lock->state;
    if (caller_writes(s)) {
        ++s.write_count;
    } else {
        while (s.holders == -1 || (s.browse_count && !owned_by_caller(s)))
            wait_counted(lock, &s.waiting_readers, rwlock_readers);
        if (s.browse_count == 0)
            take_ownership(s);
        ++s.browse_count;
        ++s.holders;
    }
    leave(lock);
}

extern "C" void rwlock_unbrowse(rwlock* lock)
{
    if (unusable(lock))
        return;
    enter(lock);
    rwlock_state& s = lock->state;
    if (caller_writes(s))
        write_unlock_held(lock);
    else if (caller_browses(s))
        browse_unlock_held(lock);
    leave(lock);
}

extern "C" void rwlock_release(rwlock* lock) { rwlock_unread(lock); }

void rwlock_browse_to_read(rwlock* lock)
{
    if (unusable(lock))
        return;
    enter(lock);
    rwlock_state& s = lock->state;
    if (caller_browses(s)) {
        note_read(lock);   // the hold ends as a plain read, whenever it is released
        if (--s.browse_count == 0) {
            clear_owner(s);
            if (s.waiting_converters)
                lock->ops->wake_all(lock, rwlock_writers);
            else if (s.waiting_readers)
                lock->ops->wake_one(lock, rwlock_readers);
        }
    }
    leave(lock);
}

void rwlock_browse_to_write(rwlock* lock)
{
    if (unusable(lock))
        return;
    enter(lock);
    if (caller_browses(lock->state))
        browse_to_write_held(lock);
    leave(lock);
}

void rwlock_write_to_browse(rwlock* lock)
{
    if (unusable(lock))
        return;
    enter(lock);
    rwlock_state& s = lock->state;
    if (caller_writes(s) && s.write_count == 1) {
        s.write_count = 0;
        s.holders = 1;
        s.browse_count = 1;
        if (s.waiting_readers)
            lock->ops->wake_all(lock, rwlock_readers);
    }
    leave(lock);
}

// The read hold is dropped as by a read unlock (which may let a browse
// owner converting to write go first), then the caller waits as writer and
// converter; converters go before plain writers.
int rwlock_read_to_write(rwlock* lock)
{
    if (unusable(lock))
        return 0;
    enter(lock);
    rwlock_state& s = lock->state;
    int written = 0;
    if (caller_browses(s)) {
        browse_to_write_held(lock);
    } else if (!caller_writes(s)) {
        if (s.holders > 0)
            drop_read_held(lock);
        while (s.holders != 0 || s.browse_count)
            wait_counted(lock, &s.waiting_writers, rwlock_writers, true);
        take_ownership(s);
        s.holders = -1;
        s.write_count = 1;
        written = (s.flags & rwlock_written_while_converting) ? 1 : 0;
        if (!s.waiting_converters)
            __atomic_and_fetch(&s.flags, ~rwlock_written_while_converting, __ATOMIC_RELEASE);
    }
    leave(lock);
    return written;
}
