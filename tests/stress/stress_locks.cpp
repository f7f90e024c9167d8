// Lock roles: threads that mix every mode, nesting and conversion on a few
// shared monitors and check who else is inside at every step, and a thread
// that makes and destroys monitors of its own.
#include <sched.h>
#include <stdio.h>
#include <string.h>
#include "kernel/monitors.h"
#include "stress.h"

namespace stress {

guarded_lock shared_locks[shared_lock_count];

namespace {

// Holding write: no one else holds any mode, and the pair is changed in
// two steps that no reader may see apart.
void in_write(guarded_lock& g, std::mt19937& rng)
{
    if (g.writers != 1 || g.readers != 0 || g.browsers != 0)
        finding("write held beside others: writers %d readers %d browsers %d", g.writers.load(), g.readers.load(),
                g.browsers.load());
    uint32_t v = g.first.load() + 1;
    g.first = v;
    if (rng() % 8 == 0)
        sched_yield();
    g.second = v;
}

// Holding read or browse: no writer, the pair whole, and at most one browser.
void in_shared(guarded_lock& g, std::mt19937& rng)
{
    if (g.writers != 0)
        finding("read or browse held beside a writer");
    if (g.browsers > 1)
        finding("%d browsers at once", g.browsers.load());
    if (rng() % 16 == 0)
        sched_yield();
    uint32_t a = g.second.load(), b = g.first.load();
    if (a != b)
        finding("a half-written pair seen under a shared hold: %u %u", a, b);
}

void take_write(guarded_lock& g)
{
    if (g.writers++ != 0)
        finding("two writers at once");
}

void read_op(guarded_lock& g, std::mt19937& rng)
{
    rwlock_read(g.lock);
    g.readers++;
    in_shared(g, rng);
    // Nested reads, most often while a writer waits on a writer-priority lock.
    int nest = rng() % 3;
    for (int i = 0; i < nest; i++) {
        rwlock_read(g.lock);
        count(nested_reads);
    }
    in_shared(g, rng);
    for (int i = 0; i < nest; i++)
        rwlock_unread(g.lock);
    g.readers--;
    rwlock_unread(g.lock);
    count(reads);
}

void write_op(guarded_lock& g, std::mt19937& rng)
{
    rwlock_write(g.lock);
    take_write(g);
    in_write(g, rng);
    // Every mode nests in write and needs its own unlock.
    void (*nest_lock[])(rwlock*) = {rwlock_read, rwlock_browse, rwlock_write};
    void (*nest_unlock[])(rwlock*) = {rwlock_unread, rwlock_unbrowse, rwlock_unwrite};
    int kind = rng() % 4;
    if (kind < 3) {
        nest_lock[kind](g.lock);
        in_write(g, rng);
        nest_unlock[kind](g.lock);
        count(nested_writes);
    }
    g.writers--;
    if (rng() % 4 == 0) {
        rwlock_release(g.lock);
        count(releases);
    } else {
        rwlock_unwrite(g.lock);
    }
    count(writes);
}

void browse_op(guarded_lock& g, std::mt19937& rng)
{
    rwlock_browse(g.lock);
    g.browsers++;
    in_shared(g, rng);
    switch (rng() % 5) {
    case 0:   // a browse owner's read and browse nest as browse
        rwlock_read(g.lock);
        rwlock_browse(g.lock);
        in_shared(g, rng);
        rwlock_unbrowse(g.lock);
        rwlock_unread(g.lock);
        g.browsers--;
        rwlock_unbrowse(g.lock);
        break;
    case 1:   // to write and back, then release
        rwlock_browse_to_write(g.lock);
        g.browsers--;
        take_write(g);
        in_write(g, rng);
        g.writers--;
        g.browsers++;
        rwlock_write_to_browse(g.lock);
        in_shared(g, rng);
        g.browsers--;
        rwlock_release(g.lock);
        count(browse_to_write);
        count(write_to_browse);
        break;
    case 2:   // to read
        g.browsers--;
        g.readers++;
        rwlock_browse_to_read(g.lock);
        in_shared(g, rng);
        g.readers--;
        rwlock_unread(g.lock);
        count(browse_to_read);
        break;
    case 3:   // a write from browse converts, then nests
        rwlock_write(g.lock);
        g.browsers--;
        take_write(g);
        in_write(g, rng);
        rwlock_unwrite(g.lock);
        in_write(g, rng);
        g.writers--;
        rwlock_unbrowse(g.lock);
        count(browse_then_write);
        break;
    default:
        g.browsers--;
        rwlock_unbrowse(g.lock);
        break;
    }
    count(browses);
}

void read_to_write_op(guarded_lock& g, std::mt19937& rng)
{
    rwlock_read(g.lock);
    g.readers++;
    in_shared(g, rng);
    g.readers--;
    rwlock_read_to_write(g.lock);
    take_write(g);
    in_write(g, rng);
    g.writers--;
    rwlock_unwrite(g.lock);
    count(read_to_write);
}

} // namespace

void lock_operation(guarded_lock& g, std::mt19937& rng)
{
    switch (rng() % 8) {
    case 0:
    case 1:
    case 2:
        read_op(g, rng);
        break;
    case 3:
    case 4:
        write_op(g, rng);
        break;
    case 5:
    case 6:
        browse_op(g, rng);
        break;
    default:
        read_to_write_op(g, rng);
        break;
    }
}

void lock_worker(role& self, int seed)
{
    std::mt19937 rng(seed);
    while (!stopping) {
        self.at("lock operation");
        lock_operation(shared_locks[rng() % shared_lock_count], rng);
        self.done();
    }
}

// Monitors of its own: made, used, made again on a set word (accepted with
// the allow flag), destroyed, and destroyed again on the empty word.
void monitor_churn(role& self, int seed)
{
    std::mt19937 rng(seed);
    const uint32_t kinds[] = {0, rwlock_reader_priority, rwlock_writer_priority, rt_monitor_unlisted};
    while (!stopping) {
        self.at("monitor create");
        rwlock* word = nullptr;
        rt_monitor_create(&word, kinds[rng() % 4]);
        if (!word) {
            finding("a monitor was not made");
            continue;
        }
        self.at("monitor use");
        rwlock_write(word);
        rwlock_read(word);
        rwlock_unread(word);
        rwlock_unwrite(word);
        rwlock* kept = word;
        rt_monitor_create(&word, rt_monitor_allow_existing);
        if (word != kept)
            finding("a set monitor word was made again");
        self.at("monitor destroy");
        rt_monitor_destroy(&word, 0);
        rt_monitor_destroy(&word, rt_monitor_allow_existing);
        if (word)
            finding("a destroyed monitor's word is still set");
        count(monitors_made);
        count(monitor_words_rechecked);
        self.done();
    }
}

void check_locks_free(const char* when)
{
    for (guarded_lock& g : shared_locks) {
        rwlock_state s;
        __atomic_thread_fence(__ATOMIC_SEQ_CST);
        memcpy(&s, &g.lock->state, sizeof s);
        if (s.holders != 0 || s.owner_thread || s.owner_process || s.write_count || s.browse_count ||
            s.waiting_readers || s.waiting_writers || s.waiting_converters)
            finding("%s: lock of flags %u not free: holders %d write %u browse %u waiting r%u w%u c%u", when,
                    g.flags, s.holders, s.write_count, s.browse_count, s.waiting_readers, s.waiting_writers,
                    s.waiting_converters);
        if (g.writers || g.readers || g.browsers)
            finding("%s: lock of flags %u still counted held", when, g.flags);
    }
}

void print_lock_states()
{
    for (guarded_lock& g : shared_locks) {
        const rwlock_state& s = g.lock->state;
        fprintf(stderr, "  lock flags %u: holders %d owner %u write %u browse %u waiting r%u w%u c%u\n", g.flags,
                s.holders, s.owner_thread, s.write_count, s.browse_count, s.waiting_readers, s.waiting_writers,
                s.waiting_converters);
    }
}

} // namespace stress
