// What the load table's sources share: the table itself, its lock as the
// table counts its holds, and the batch records.
#pragma once
#include "loader/load_table.h"
#include "platform/cond.h"
#include "platform/lock.h"

struct rwlock;

struct ld_table_state {
    ld_entry* buckets[ld_buckets];
    rwlock* lock;              // null until start-up makes it: nothing is locked before
    uint32_t writer;           // the identity of the thread that holds the table for writing, else 0
    uint32_t write_depth;      // that thread's nested write holds
    uint32_t flags;            // ld_remembered, once any entry with it was inserted
};
extern ld_table_state ld_table;

// One entry of a batch: its bucket, the entry that replaces the copy on
// commit, and the copy that stands in the table meanwhile.
struct ld_batch_slot {
    uint32_t bucket;
    ld_entry* final_entry;
    ld_entry copy;
};
static_assert(sizeof(ld_batch_slot) == 56);

// A batch (memory key 161) and its block of slots (key 162, chained to it).
// Threads that meet one of its copies wait on `ended` and count themselves
// in `users`; whoever leaves last, the batch's end or a waiter, frees it.
struct ld_batch {
    plat_lock lock;
    plat_cond ended_cond;
    uint32_t ended;
    uint32_t users;
    uint32_t capacity;
    uint32_t count;
    ld_batch_slot* slots;
    void* blocks;              // the memory chain of the slot block
};

namespace ld_table_lock {
void read();
void unread();
void write();
void unwrite();
}

// A lookup met another thread's uncommitted entry: with one read hold of
// the table held by the caller, releases it and waits until the batch ends.
void ld_batch_wait(ld_batch* batch);

// Unlinks a linked entry from its bucket; the caller holds the table for
// writing, or runs the tidy list.
void ld_unlink(ld_entry* entry, uint32_t bucket);

// The entry's name, cut to fit, into a result record's name.
void ld_result_name(ld_result* result, const char* name, uint32_t length);

// Internal faults of the table: code 200 with the table's source and a line.
[[noreturn]] void ld_table_fault(unsigned line);
