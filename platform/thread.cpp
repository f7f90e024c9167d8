/*
 * Runs detached pthreads behind counted records, and builds waiting and killing on futex words. A
 * pthread key holds each thread's own reference; its destructor marks the record ended, wakes the
 * waiters and drops that reference. A kill only sets a flag and wakes the target, which then ends
 * itself at its next check inside a wait. Exits through exit_now run the pushed cleanups first.
 */
#include "thread.h"
#include "clock.h"
#include "cond.h"
#include <climits>
#include <errno.h>
#include <new>
#include <pthread.h>
#include <sys/syscall.h>
#include <unistd.h>

struct plat_thread {
    // Counts the handles given out plus the reference held through self_key; whoever brings it to
    // 0 deletes the record.
    uint32_t refs;
    uint32_t thread_id;
    uint32_t ended;            // futex word: 0 running, 1 ended
    uint32_t exit_code;
    uint32_t kill_requested;
    uint32_t* waiting_on;      // the futex word of the wait the thread is in, or null
    plat_thread_routine routine;
    void* argument;
};

namespace {

pthread_key_t self_key;
pthread_once_t self_once = PTHREAD_ONCE_INIT;
thread_local plat_thread_cleanup* cleanups;   // the innermost first

void mark_ended(plat_thread* h)
{
    __atomic_store_n(&h->ended, 1, __ATOMIC_RELEASE);
    plat_futex_wake(&h->ended, INT_MAX);
}

// Runs when a thread ends: its handle becomes signalled.
void thread_gone(void* value)
{
    auto* h = static_cast<plat_thread*>(value);
    mark_ended(h);
    // Dropped last, since marking the end still uses the record and a waiter may close its own
    // handle as soon as it sees the end.
    plat_thread_close(h);
}

void make_self_key() { pthread_key_create(&self_key, thread_gone); }

plat_thread* new_handle(uint32_t refs)
{
    auto* h = new (std::nothrow) plat_thread{};
    if (h)
        h->refs = refs;
    return h;
}

void* trampoline(void* p)
{
    auto* h = static_cast<plat_thread*>(p);
    h->thread_id = plat_thread_current_id();
    pthread_setspecific(self_key, h);   // the thread's own reference
    h->exit_code = uint32_t(h->routine(h->argument));
    return nullptr;
}

void run_cleanups()
{
    while (plat_thread_cleanup* c = cleanups) {
        // Unlinked before its routine runs, so a routine that itself ends the thread goes on with
        // the outer entry instead of running again.
        cleanups = c->outer;
        c->routine(c->argument);
    }
}

[[noreturn]] void exit_now(plat_thread* h, uint32_t code)
{
    // The cleanups run while the thread still counts as running, so a waiter sees the end only
    // after their work is done.
    run_cleanups();
    h->exit_code = code;
    pthread_exit(nullptr);
}

} // namespace

uint32_t plat_thread_current_id() { return uint32_t(syscall(SYS_gettid)); }

int plat_thread_create(uint32_t stack_size, plat_thread_routine routine, void* argument,
                       plat_thread** handle, uint32_t* thread_id)
{
    pthread_once(&self_once, make_self_key);
    plat_thread* h = new_handle(2);     // the caller's reference and the thread's own
    if (!h)
        return ENOMEM;
    h->routine = routine;
    h->argument = argument;
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED);
    int rc = 0;
    // 0 keeps the default stack size; a smaller request than PTHREAD_STACK_MIN is raised to it, as
    // pthreads would refuse it.
    if (stack_size)
        rc = pthread_attr_setstacksize(&attr, stack_size < size_t(PTHREAD_STACK_MIN) ? size_t(PTHREAD_STACK_MIN) : size_t(stack_size));
    pthread_t pt;
    if (rc == 0)
        rc = pthread_create(&pt, &attr, trampoline, h);
    pthread_attr_destroy(&attr);
    if (rc != 0) {
        // No thread was started, so nobody else holds the second reference and the record is
        // deleted directly.
        delete h;
        return rc;
    }
    // The id is known to the new thread first; wait the few cycles until it is.
    while (__atomic_load_n(&h->thread_id, __ATOMIC_ACQUIRE) == 0 && !__atomic_load_n(&h->ended, __ATOMIC_ACQUIRE))
        sched_yield();
    *handle = h;
    if (thread_id)
        *thread_id = h->thread_id;
    return 0;
}

plat_thread* plat_thread_self()
{
    pthread_once(&self_once, make_self_key);
    auto* h = static_cast<plat_thread*>(pthread_getspecific(self_key));
    if (!h) {
        // A thread not started by plat_thread_create gets its record on first use. The key keeps
        // this one reference and the dup below adds the caller's, so the count is then 2.
        h = new_handle(1);
        if (!h)
            return nullptr;
        h->thread_id = plat_thread_current_id();
        pthread_setspecific(self_key, h);
    }
    return plat_thread_dup(h);
}

plat_thread* plat_thread_dup(plat_thread* h)
{
    __atomic_add_fetch(&h->refs, 1, __ATOMIC_ACQ_REL);
    return h;
}

void plat_thread_close(plat_thread* h)
{
    if (h && __atomic_sub_fetch(&h->refs, 1, __ATOMIC_ACQ_REL) == 0)
        delete h;
}

int plat_thread_wait(plat_thread* h, int64_t timeout_ms)
{
    uint64_t deadline = timeout_ms < 0 ? 0 : plat_tick_ms() + uint64_t(timeout_ms);
    // The key exists by now, because a handle can only come from routines that create the key
    // first.
    plat_thread* self = static_cast<plat_thread*>(pthread_getspecific(self_key));
    while (!__atomic_load_n(&h->ended, __ATOMIC_ACQUIRE)) {
        if (self && __atomic_load_n(&self->kill_requested, __ATOMIC_ACQUIRE))
            exit_now(self, 0);
        // Slices of 50 ms let a kill of the waiting thread take effect.
        int64_t slice = 50;
        if (timeout_ms >= 0) {
            uint64_t now = plat_tick_ms();
            if (now >= deadline)
                return 1;
            if (int64_t(deadline - now) < slice)
                slice = int64_t(deadline - now);
        }
        // This wait is not announced in waiting_on: a kill adds 1 to the announced word, which
        // here would make h look ended. With a timeout of 120 ms the slices are about 50, 50 and
        // 20.
        plat_futex_wait(&h->ended, 0, slice);
    }
    return 0;
}

plat_thread* plat_thread_current()
{
    pthread_once(&self_once, make_self_key);
    return static_cast<plat_thread*>(pthread_getspecific(self_key));
}

bool plat_thread_has_ended(plat_thread* h) { return __atomic_load_n(&h->ended, __ATOMIC_ACQUIRE) != 0; }

uint32_t plat_thread_exit_code(plat_thread* h) { return __atomic_load_n(&h->exit_code, __ATOMIC_ACQUIRE); }
uint32_t plat_thread_id_of(plat_thread* h) { return h->thread_id; }

void plat_thread_exit(uint32_t exit_code)
{
    plat_thread* h = plat_thread_self();
    plat_thread_close(h);   // the key still holds the thread's own reference
    exit_now(h, exit_code);
}

int plat_thread_kill(plat_thread* h)
{
    if (__atomic_load_n(&h->ended, __ATOMIC_ACQUIRE))
        return 1;
    __atomic_store_n(&h->kill_requested, 1, __ATOMIC_SEQ_CST);
    // The request is stored before waiting_on is read, while a waiter announces its word before
    // plat_thread_kill_check reads the request. With sequentially consistent order at least one
    // side sees the other, so the kill is not lost.
    if (uint32_t* word = __atomic_load_n(&h->waiting_on, __ATOMIC_SEQ_CST)) {
        __atomic_add_fetch(word, 1, __ATOMIC_ACQ_REL);   // a spurious wake-up for other waiters
        plat_futex_wake(word, INT_MAX);
    }
    return 0;
}

void plat_thread_cleanup_push(plat_thread_cleanup* cleanup)
{
    cleanup->outer = cleanups;
    cleanups = cleanup;
}

void plat_thread_cleanup_pop(plat_thread_cleanup* cleanup)
{
    // An entry that is not the innermost is left in place, so pops must come in the reverse order
    // of the pushes.
    if (cleanups == cleanup)
        cleanups = cleanup->outer;
}

bool plat_thread_kill_pending(plat_thread* h) { return __atomic_load_n(&h->kill_requested, __ATOMIC_ACQUIRE); }

void plat_thread_wait_begin(uint32_t* word)
{
    pthread_once(&self_once, make_self_key);
    if (auto* self = static_cast<plat_thread*>(pthread_getspecific(self_key)))
        __atomic_store_n(&self->waiting_on, word, __ATOMIC_SEQ_CST);
}

void plat_thread_kill_check()
{
    pthread_once(&self_once, make_self_key);   // may be the process's first platform wait
    auto* self = static_cast<plat_thread*>(pthread_getspecific(self_key));
    if (self && __atomic_load_n(&self->kill_requested, __ATOMIC_SEQ_CST)) {
        // Cleared before the cleanups run, so a later kill finds no word to change.
        __atomic_store_n(&self->waiting_on, nullptr, __ATOMIC_RELEASE);
        exit_now(self, 0);
    }
}

void plat_thread_wait_end()
{
    auto* self = static_cast<plat_thread*>(pthread_getspecific(self_key));
    if (!self)
        return;
    __atomic_store_n(&self->waiting_on, nullptr, __ATOMIC_RELEASE);
    if (__atomic_load_n(&self->kill_requested, __ATOMIC_ACQUIRE))
        exit_now(self, 0);
}
