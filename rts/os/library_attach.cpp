// The library's entry from the process: attach, thread detach and detach,
// and the OS-layer start and stop beneath everything else.
#include "os/library_attach.h"
#include "os/module_loading.h"
#include "os/thread_keys.h"
#include "os/thread_records.h"
#include "platform/console.h"
#include "platform/fork_hooks.h"
#include "platform/module.h"
#include "platform/process.h"
#include "platform/signal_delivery.h"
#include "platform/thread.h"
#include "platform/tls.h"
#include "tarnrun/attach_info.h"
#include <string.h>

os_attach_hooks os_hooks;
void* os_module_handle;
char os_module_directory[260];
char* os_module_directory_ptr;
uint32_t os_closing;
plat_lock os_startup_lock;
plat_lock os_thread_record_lock;

// Both are held across fork(). The thread-record lock is taken under the
// memory manager's and takes the thread keys' lock; the start-up lock
// takes nothing.
__attribute__((constructor)) static void hold_across_fork()
{
    plat_fork_hold(&os_thread_record_lock, plat_fork_rank_inner);
    plat_fork_hold(&os_startup_lock, plat_fork_rank_leaf);
}

namespace {

uint32_t started;             // changed by atomic exchange only
plat_tls_slot detach_slot;    // its destructor is every thread's detach
bool detach_slot_made;
void thread_ending(void*)
{
    if (!os_layer_started())
        return;
    os_thread_detach();
}

// Whether the calling thread is the only one left (the signal thread waiting
// for a signal holds nothing and is left out). Any other thread may be
// inside the run-time, holding its locks, whether or not it ever armed.
bool alone_in_process() { return plat_process_thread_count() - plat_signal_thread_idle() == 1; }

bool init_word_set()
{
    return os_hooks.init_word && __atomic_load_n(os_hooks.init_word, __ATOMIC_ACQUIRE) != 0;
}

void record_module_directory()
{
    char path[sizeof os_module_directory];
    size_t n = plat_module_path_of(reinterpret_cast<const void*>(&os_process_attach), path, sizeof path);
    if (n >= sizeof path) {
        // Never cut a path short: the directory stays unknown.
        plat_console_print(plat_console_error, "rts32: the library's path is longer than %u characters\n",
                           unsigned(sizeof path - 1));
        return;
    }
    if (n == 0)
        return;
    char* slash = strrchr(path, '/');
    if (!slash)
        return;
    slash[1] = '\0';
    memcpy(os_module_directory, path, strlen(path) + 1);
    os_module_directory_ptr = os_module_directory;
}

} // namespace

bool os_layer_started() { return __atomic_load_n(&started, __ATOMIC_ACQUIRE) != 0; }

void os_thread_detach_arm()
{
    if (!detach_slot_made || plat_tls_get(detach_slot))
        return;
    plat_tls_set(detach_slot, reinterpret_cast<void*>(1));
}

void os_layer_start()
{
    if (__atomic_exchange_n(&started, 1, __ATOMIC_ACQ_REL) == 1)
        return;
    plat_lock_init(&os_startup_lock);
    plat_lock_init(&os_thread_record_lock);
    if (!detach_slot_made)
        detach_slot_made = plat_tls_alloc(&detach_slot, thread_ending);
    plat_lock_enter(&os_startup_lock);
    thread_keys_install();
    plat_lock_leave(&os_startup_lock);
    if (kQ_thread_key_ops.create)
        kQ_thread_key_ops.create(&kQ_thread_record_key);
}

void os_layer_stop()
{
    if (__atomic_exchange_n(&started, 0, __ATOMIC_ACQ_REL) == 0)
        return;
    // At exit() other threads may still run in the library: then the slots
    // and locks they use stay as they are for the few moments left.
    bool alone = alone_in_process();
    if (alone) {
        if (kQ_thread_key_ops.remove)
            kQ_thread_key_ops.remove(kQ_thread_record_key);
        thread_keys_shutdown_call();
        plat_lock_destroy(&os_thread_record_lock);
        plat_lock_destroy(&os_startup_lock);
    }
    if (os_hooks.error_lock_delete && alone)
        os_hooks.error_lock_delete();
    if (os_hooks.init_lock_delete && alone)
        os_hooks.init_lock_delete();
    if (os_hooks.console_handler_remove)
        os_hooks.console_handler_remove();
}

void os_process_attach()
{
    os_module_handle = plat_module_pin(reinterpret_cast<const void*>(&os_process_attach));
    record_module_directory();
    os_layer_start();
    if (os_hooks.first_entry_init && !(os_hooks.init_word && (*os_hooks.init_word & 1)))
        os_hooks.first_entry_init(1);
    if (os_hooks.set_host_entry)
        os_hooks.set_host_entry();
}

void os_thread_detach()
{
    if (init_word_set() && kQ_thread_key_ops.get && os_thread_record_current()) {
        cobthreadtidydll();
    } else {
        os_thread_record_drop();
    }
    os_module_loading_tidy();
    thread_keys_thread_gone();
}

void os_process_detach()
{
    if (__atomic_exchange_n(&os_closing, 1, __ATOMIC_ACQ_REL) == 1)
        return;
    if (init_word_set() && os_hooks.clear_current_frame)
        os_hooks.clear_current_frame();
    if (os_hooks.dll_termination)
        os_hooks.dll_termination(0);
    // Other threads may have been stopped holding these; re-create them, but
    // only when no other thread can be using them now.
    if (alone_in_process()) {
        plat_lock_destroy(&os_thread_record_lock);
        plat_lock_init(&os_thread_record_lock);
        plat_lock_destroy(&os_startup_lock);
        plat_lock_init(&os_startup_lock);
    }
    os_thread_record_drop();
    if (alone_in_process())
        thread_keys_thread_gone();
    os_layer_stop();
}

extern "C" int cobthreadtidydll()
{
    if (os_hooks.clear_current_frame)
        os_hooks.clear_current_frame();
    if (os_hooks.thread_tidy)
        return os_hooks.thread_tidy();
    os_thread_record_drop();
    return 0;
}

__attribute__((constructor(os_attach_priority))) static void library_attach() { os_process_attach(); }
__attribute__((destructor(os_attach_priority))) static void library_detach() { os_process_detach(); }

extern "C" int tarnrun_attach_info_get(tarnrun_attach_info* info)
{
    if (!info)
        return 1009;
    info->directory = os_module_directory_ptr;
    info->thread_identity = os_thread_identity();
    info->os_layer_started = os_layer_started() ? 1 : 0;
    info->startup_lock_free = 0;
    if (plat_lock_try_enter(&os_startup_lock)) {
        info->startup_lock_free = 1;
        plat_lock_leave(&os_startup_lock);
    }
    return 0;
}
