// Read-write locks guarding the run-time's shared tables. Three modes:
// read (shared); browse (shared with readers but held by one thread at a
// time, and convertible to write without letting another writer in first);
// write (exclusive). Every mode nests for the thread that holds it.
//
// A lock is an operations table (an internal mutex and two conditions) and
// a state record. The kernel's monitors (kernel/monitors.h) are the table
// the run-time uses; the routines here only call through the table.
#pragma once
#include <stddef.h>
#include <stdint.h>

struct rwlock;

// Condition 1 serves waiting readers and browsers, condition 2 waiting
// writers and converters.
enum : uint32_t { rwlock_readers = 1, rwlock_writers = 2 };

// The services a lock is built from, in slot order.
struct rwlock_ops {
    void (*initialise)(rwlock* lock, uint32_t flags, uint32_t unused);
    void (*dispose)(rwlock* lock);
    void (*enter)(rwlock* lock);                           // take the internal mutex
    void (*leave)(rwlock* lock);
    void (*wait)(rwlock* lock, uint32_t condition);        // release the mutex, wait, retake it
    void (*wake_all)(rwlock* lock, uint32_t condition);
    void (*wake_one)(rwlock* lock, uint32_t condition);
};
static_assert(sizeof(rwlock_ops) == 28);

struct rwlock_state {
    uint32_t owner_process;        // process of the thread that holds write or browse
    uint32_t owner_thread;         // its thread identity; both 0 when no one does
    int32_t holders;               // read and browse holds; -1 while write is held
    uint32_t waiting_writers;      // threads waiting to write or convert
    uint32_t waiting_readers;      // threads waiting to read or browse
    uint32_t waiting_converters;   // threads waiting in read-to-write
    uint32_t write_count;          // nesting depth of the write hold
    uint32_t browse_count;         // nesting depth of the browse hold
    uint32_t flags;
};
static_assert(sizeof(rwlock_state) == 36);
static_assert(offsetof(rwlock_state, holders) == 8);
static_assert(offsetof(rwlock_state, write_count) == 24);
static_assert(offsetof(rwlock_state, flags) == 32);

struct rwlock {
    const rwlock_ops* ops;
    rwlock_state state;
};
static_assert(sizeof(rwlock) == 40);
static_assert(offsetof(rwlock, state) == 4);

// State flags.
enum : uint32_t {
    rwlock_reader_priority = 0x1,
    rwlock_writer_priority = 0x2,            // a new reader yields once to waiting writers
    rwlock_kind_bits = 0x3,
    rwlock_written_while_converting = 0x20000000,   // a write ended while converters waited
    rwlock_unusable = 0x80000000,            // closed or never initialised: every operation returns at once
};

extern "C" {
// Fills the object (table, cleared state) and initialises it through the table.
void rwlock_construct(rwlock* lock, uint32_t flags, const rwlock_ops* ops);
// Marks the lock unusable and disposes of it through its table.
void rwlock_close(rwlock* lock);

void rwlock_read(rwlock* lock);
void rwlock_unread(rwlock* lock);
void rwlock_write(rwlock* lock);
void rwlock_unwrite(rwlock* lock);
void rwlock_browse(rwlock* lock);
void rwlock_unbrowse(rwlock* lock);
// Releases one hold of whatever kind the caller has.
void rwlock_release(rwlock* lock);
}

// Conversions, for the holder of the first mode.
void rwlock_browse_to_read(rwlock* lock);
void rwlock_browse_to_write(rwlock* lock);
void rwlock_write_to_browse(rwlock* lock);   // only from a write hold not nested
// Answers 1 when another thread held write while the caller waited to
// convert (what it read may have changed), else 0.
int rwlock_read_to_write(rwlock* lock);
