// sigaction, the alternate stacks, the self-pipe and the signal thread.
// The handler itself only reads the siginfo and ucontext and writes one
// byte to a pipe: everything else runs in the fault routine or on the
// signal thread.
#include "platform/signal_delivery.h"
#include <errno.h>
#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <string.h>
#include <sys/mman.h>
#include <sys/ucontext.h>
#include <unistd.h>
#include "platform/fork_hooks.h"

namespace {

const plat_signal_row rows[] = {
    {SIGILL, 4, -1},  {SIGFPE, 8, -1},  {SIGSEGV, 11, -1}, {SIGBUS, 11, -1},
    {SIGTERM, 15, -1}, {SIGINT, 0, 0},  {SIGQUIT, 0, 1},   {SIGHUP, 0, 2},
};
constexpr size_t row_count = sizeof rows / sizeof rows[0];

// What each caught signal had before the library replaced it.
struct saved_action {
    bool replaced;
    struct sigaction action;
};
saved_action saved[NSIG];
pthread_mutex_t install_lock = PTHREAD_MUTEX_INITIALIZER;

plat_fault_routine fault_routine;
plat_async_routine async_routine;

// The self-pipe: the handler writes the signal number to wake_pipe[1];
// the signal thread holds the read end.
int wake_pipe[2] = {-1, -1};
pthread_t signal_thread;
bool signal_thread_running;
bool stop_after_routine;
bool routine_running;   // the signal thread is inside a routine (it may hold the run-time's locks)
bool thread_entered;    // the signal thread has begun to run its own code
__thread bool on_signal_thread;

// The calling thread's alternate stack and the bounds of its own stack.
constexpr size_t alt_stack_size = 256 * 1024;
__thread void* alt_stack_base;
__thread uintptr_t stack_low;
__thread uintptr_t stack_high;

plat_fault_kind kind_of(int sig, int code)
{
    switch (sig) {
    case SIGSEGV:
        return plat_fault_access;
    case SIGBUS:
        return code == BUS_ADRALN ? plat_fault_misaligned : plat_fault_bus;
    case SIGILL:
        return code == ILL_PRVOPC ? plat_fault_privileged : plat_fault_illegal;
    case SIGFPE:
        switch (code) {
        case FPE_INTDIV: return plat_fault_int_divide;
        case FPE_INTOVF: return plat_fault_int_overflow;
        case FPE_FLTDIV: return plat_fault_float_divide;
        case FPE_FLTOVF: return plat_fault_float_overflow;
        case FPE_FLTUND: return plat_fault_float_underflow;
        case FPE_FLTRES: return plat_fault_float_inexact;
        case FPE_FLTSUB: return plat_fault_float_subscript;
        default: return plat_fault_float_invalid;
        }
    default:
        return plat_fault_other;
    }
}

bool is_fault_signal(int sig) { return sig == SIGSEGV || sig == SIGBUS || sig == SIGILL || sig == SIGFPE; }

void registers_from(const ucontext_t* uc, plat_registers* r)
{
    const greg_t* g = uc->uc_mcontext.gregs;
    r->eax = uint32_t(g[REG_EAX]);
    r->ebx = uint32_t(g[REG_EBX]);
    r->ecx = uint32_t(g[REG_ECX]);
    r->edx = uint32_t(g[REG_EDX]);
    r->esi = uint32_t(g[REG_ESI]);
    r->edi = uint32_t(g[REG_EDI]);
    r->ebp = uint32_t(g[REG_EBP]);
    r->esp = uint32_t(g[REG_ESP]);
    r->eip = uint32_t(g[REG_EIP]);
    r->eflags = uint32_t(g[REG_EFL]);
    r->cs = uint16_t(g[REG_CS]);
    r->ds = uint16_t(g[REG_DS]);
    r->es = uint16_t(g[REG_ES]);
    r->fs = uint16_t(g[REG_FS]);
    r->gs = uint16_t(g[REG_GS]);
    r->ss = uint16_t(g[REG_SS]);
}

// A fault address just below the thread's stack (its guard area), or just
// below the stack pointer when the bounds are unknown.
bool below_stack(uint32_t address, uint32_t esp)
{
    constexpr uint32_t guard = 64 * 1024;
    if (stack_low)
        return address < stack_low + 4096 && address + guard >= stack_low;
    return address <= esp + 256 && address + guard >= esp;
}

void handler(int sig, siginfo_t* info, void* context)
{
    int saved_errno = errno;
    if (is_fault_signal(sig) && info->si_code > 0 && fault_routine) {
        const plat_signal_row* row = plat_signal_row_of_host(sig);
        plat_fault f;
        memset(&f, 0, sizeof f);
        f.host_signal = sig;
        f.library_signal = row ? row->library : 0;
        f.code = info->si_code;
        f.kind = kind_of(sig, info->si_code);
        f.data_address = uint32_t(uintptr_t(info->si_addr));
        registers_from(static_cast<const ucontext_t*>(context), &f.registers);
        if (sig == SIGSEGV) {
            const greg_t* g = static_cast<const ucontext_t*>(context)->uc_mcontext.gregs;
            f.write = (uint32_t(g[REG_ERR]) & 2) != 0;
            f.stack_overflow = below_stack(f.data_address, f.registers.esp);
        }
        fault_routine(&f);
    } else if (int fd = __atomic_load_n(&wake_pipe[1], __ATOMIC_ACQUIRE);
               fd >= 0 && __atomic_load_n(&signal_thread_running, __ATOMIC_ACQUIRE)) {
        unsigned char byte = static_cast<unsigned char>(sig);
        while (write(fd, &byte, 1) < 0 && errno == EINTR) {
        }
    } else {
        // No signal thread to take it: the signal's default action.
        plat_signal_default_action(sig);
    }
    errno = saved_errno;
}

// The self-pipe lives as long as the process: a handler may still write to
// it while the thread stops.
void* signal_thread_main(void*)
{
    on_signal_thread = true;
    __atomic_store_n(&thread_entered, true, __ATOMIC_RELEASE);
    while (!__atomic_load_n(&stop_after_routine, __ATOMIC_ACQUIRE)) {
        unsigned char byte;
        ssize_t n = read(wake_pipe[0], &byte, 1);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0 || byte == 0)
            break;
        if (async_routine) {
            __atomic_store_n(&routine_running, true, __ATOMIC_RELEASE);
            async_routine(byte);
            __atomic_store_n(&routine_running, false, __ATOMIC_RELEASE);
        }
    }
    __atomic_store_n(&stop_after_routine, false, __ATOMIC_RELEASE);
    return nullptr;
}

bool signal_thread_start();

// A forked child has no signal thread and holds the parent's pipe, so its
// signals would be read, and acted on, by the parent (and its tidy would
// stop the parent's thread). The child gets a pipe of its own, and a signal
// thread of its own when the parent had one.
void renew_in_child()
{
    pthread_mutex_init(&install_lock, nullptr);
    const bool had_thread = signal_thread_running;
    signal_thread_running = false;
    stop_after_routine = false;
    routine_running = false;
    thread_entered = false;
    on_signal_thread = false;
    const int read_end = wake_pipe[0];
    const int write_end = __atomic_exchange_n(&wake_pipe[1], -1, __ATOMIC_ACQ_REL);
    wake_pipe[0] = -1;
    if (read_end >= 0)
        close(read_end);
    if (write_end >= 0)
        close(write_end);
    if (had_thread)
        signal_thread_start();
}

// Under install_lock.
bool signal_thread_start()
{
    if (signal_thread_running)
        return true;
    static bool child_renewal = false;
    if (!child_renewal)
        child_renewal = plat_fork_child(renew_in_child);
    if (wake_pipe[0] < 0) {
        int fds[2];
        if (pipe2(fds, O_CLOEXEC) != 0)
            return false;
        // The handler's write never waits: a full pipe drops the signal.
        fcntl(fds[1], F_SETFL, fcntl(fds[1], F_GETFL) | O_NONBLOCK);
        wake_pipe[0] = fds[0];
        __atomic_store_n(&wake_pipe[1], fds[1], __ATOMIC_RELEASE);
    }
    // The thread takes none of the caught signals itself.
    sigset_t all, old;
    sigfillset(&all);
    pthread_sigmask(SIG_SETMASK, &all, &old);
    __atomic_store_n(&thread_entered, false, __ATOMIC_RELEASE);
    int rc = pthread_create(&signal_thread, nullptr, signal_thread_main, nullptr);
    pthread_sigmask(SIG_SETMASK, &old, nullptr);
    // The start returns once the thread runs its own code: what a new
    // thread's start-up takes (the dynamic loader's lock, under some
    // runtimes) is given back by then, so a fork made at once does not
    // leave its child a lock that nobody will release.
    for (int i = 0; rc == 0 && i < 20000 && !__atomic_load_n(&thread_entered, __ATOMIC_ACQUIRE); ++i)
        usleep(50);
    __atomic_store_n(&signal_thread_running, rc == 0, __ATOMIC_RELEASE);
    return rc == 0;
}

// Under install_lock. Ended from one of its own routines, the thread stops
// once that routine returns.
void signal_thread_end()
{
    if (!signal_thread_running)
        return;
    __atomic_store_n(&signal_thread_running, false, __ATOMIC_RELEASE);
    if (on_signal_thread) {
        __atomic_store_n(&stop_after_routine, true, __ATOMIC_RELEASE);
        pthread_detach(signal_thread);
        return;
    }
    unsigned char zero = 0;
    while (write(wake_pipe[1], &zero, 1) < 0 && errno == EINTR) {
    }
    pthread_join(signal_thread, nullptr);
}

plat_disposition disposition_of(const struct sigaction& a)
{
    if (!(a.sa_flags & SA_SIGINFO) && a.sa_handler == SIG_DFL)
        return plat_disposition_default;
    if (!(a.sa_flags & SA_SIGINFO) && a.sa_handler == SIG_IGN)
        return plat_disposition_ignore;
    if ((a.sa_flags & SA_SIGINFO) && a.sa_sigaction == handler)
        return plat_disposition_ours;
    return plat_disposition_other;
}

void record_stack_bounds()
{
    pthread_attr_t attr;
    if (pthread_getattr_np(pthread_self(), &attr) != 0)
        return;
    void* base = nullptr;
    size_t size = 0;
    if (pthread_attr_getstack(&attr, &base, &size) == 0) {
        stack_low = uintptr_t(base);
        stack_high = uintptr_t(base) + size;
    }
    pthread_attr_destroy(&attr);
}

} // namespace

const plat_signal_row* plat_signal_rows(size_t* count)
{
    *count = row_count;
    return rows;
}

const plat_signal_row* plat_signal_row_of_host(int host_signal)
{
    for (const plat_signal_row& r : rows)
        if (r.host == host_signal)
            return &r;
    return nullptr;
}

int plat_signal_host_of(int library_signal)
{
    for (const plat_signal_row& r : rows)
        if (library_signal != 0 && r.library == library_signal)
            return r.host;
    return 0;
}

int plat_signal_host_of_console(int console_event)
{
    for (const plat_signal_row& r : rows)
        if (r.console_event >= 0 && r.console_event == console_event)
            return r.host;
    return 0;
}

void plat_signal_routines(plat_fault_routine fault, plat_async_routine async)
{
    fault_routine = fault;
    async_routine = async;
}

plat_disposition plat_signal_catch(int host_signal)
{
    if (host_signal <= 0 || host_signal >= NSIG)
        return plat_disposition_default;
    pthread_mutex_lock(&install_lock);
    struct sigaction old;
    sigaction(host_signal, nullptr, &old);
    plat_disposition found = disposition_of(old);
    if (found != plat_disposition_ignore && found != plat_disposition_ours) {
        bool fault = is_fault_signal(host_signal);
        if (fault || signal_thread_start()) {
            struct sigaction ours;
            memset(&ours, 0, sizeof ours);
            ours.sa_sigaction = handler;
            sigemptyset(&ours.sa_mask);
            ours.sa_flags = SA_SIGINFO | (fault ? SA_ONSTACK : SA_RESTART);
            if (host_signal == SIGSEGV || host_signal == SIGBUS)
                ours.sa_flags |= SA_NODEFER;
            if (sigaction(host_signal, &ours, nullptr) == 0 && !saved[host_signal].replaced) {
                saved[host_signal].replaced = true;
                saved[host_signal].action = old;
            }
        }
    }
    pthread_mutex_unlock(&install_lock);
    return found;
}

plat_disposition plat_signal_disposition(int host_signal)
{
    struct sigaction now;
    if (host_signal <= 0 || host_signal >= NSIG || sigaction(host_signal, nullptr, &now) != 0)
        return plat_disposition_default;
    return disposition_of(now);
}

void plat_signal_unblock(int host_signal)
{
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, host_signal);
    pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
}

void plat_signal_default_action(int host_signal)
{
    struct sigaction dfl;
    memset(&dfl, 0, sizeof dfl);
    dfl.sa_handler = SIG_DFL;
    sigemptyset(&dfl.sa_mask);
    sigaction(host_signal, &dfl, nullptr);
    if (is_fault_signal(host_signal)) {
        // Delivered at once when unblocked, else when the fault routine
        // returns; either way the default action ends the process.
        raise(host_signal);
        plat_signal_unblock(host_signal);
        return;
    }
    plat_signal_unblock(host_signal);
    kill(getpid(), host_signal);
}

namespace {

// Under install_lock.
void restore_one(int s)
{
    if (!saved[s].replaced)
        return;
    struct sigaction now;
    sigaction(s, nullptr, &now);
    // A disposition changed since (the default action put back) stays.
    if (disposition_of(now) == plat_disposition_ours)
        sigaction(s, &saved[s].action, nullptr);
    saved[s].replaced = false;
}

} // namespace

void plat_signal_restore(int host_signal)
{
    if (host_signal <= 0 || host_signal >= NSIG)
        return;
    pthread_mutex_lock(&install_lock);
    restore_one(host_signal);
    pthread_mutex_unlock(&install_lock);
}

void plat_signal_restore_all()
{
    pthread_mutex_lock(&install_lock);
    for (int s = 1; s < NSIG; ++s)
        restore_one(s);
    signal_thread_end();
    pthread_mutex_unlock(&install_lock);
}

void plat_signal_thread_stop()
{
    pthread_mutex_lock(&install_lock);
    signal_thread_end();
    pthread_mutex_unlock(&install_lock);
}

bool plat_signal_alt_stack()
{
    if (alt_stack_base)
        return true;
    void* p = mmap(nullptr, alt_stack_size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_STACK, -1, 0);
    if (p == MAP_FAILED)
        return false;
    stack_t st;
    memset(&st, 0, sizeof st);
    st.ss_sp = p;
    st.ss_size = alt_stack_size;
    if (sigaltstack(&st, nullptr) != 0) {
        munmap(p, alt_stack_size);
        return false;
    }
    alt_stack_base = p;
    record_stack_bounds();
    return true;
}

void plat_signal_alt_stack_free()
{
    if (!alt_stack_base)
        return;
    stack_t st;
    memset(&st, 0, sizeof st);
    st.ss_flags = SS_DISABLE;
    stack_t old;
    // A thread still running on the stack (a jump out of a handler has left
    // it, so this holds only inside a handler) keeps it.
    if (sigaltstack(&st, &old) != 0)
        return;
    munmap(alt_stack_base, alt_stack_size);
    alt_stack_base = nullptr;
    stack_low = stack_high = 0;
}

bool plat_signal_on_signal_thread() { return on_signal_thread; }

uint32_t plat_signal_thread_idle()
{
    return __atomic_load_n(&signal_thread_running, __ATOMIC_ACQUIRE) &&
                   !__atomic_load_n(&routine_running, __ATOMIC_ACQUIRE)
               ? 1
               : 0;
}
