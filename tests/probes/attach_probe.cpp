// A host that loads and unloads libtarnrun.so from a second thread while a
// third thread keeps calling into it, then exits with that thread alive.
// Exit code 0 and "ok" when everything held.
#include <atomic>
#include <dlfcn.h>
#include <pthread.h>
#include <stdio.h>
#include <stdlib.h>
#include "tarnrun/attach_info.h"

typedef int (*info_fn)(tarnrun_attach_info*);
typedef uint32_t (*valid_fn)(void**, int);

static const char* lib_path;
static std::atomic<info_fn> info{nullptr};
static std::atomic<valid_fn> valid{nullptr};
static std::atomic<int> failures{0};
static std::atomic<long> busy_calls{0};

static void* busy(void*)
{
    for (;;) {
        // Takes the thread-record lock and the calling thread's record.
        if (valid_fn f = valid.load()) {
            void* none = nullptr;
            f(&none, 1);
            busy_calls++;
        }
    }
    return nullptr;
}

static void* load_and_unload(void*)
{
    for (int round = 0; round < 2; round++) {
        void* lib = dlopen(lib_path, RTLD_NOW);
        if (!lib) {
            fprintf(stderr, "dlopen: %s\n", dlerror());
            failures++;
            return nullptr;
        }
        auto f = reinterpret_cast<info_fn>(dlsym(lib, "tarnrun_attach_info_get"));
        tarnrun_attach_info i{};
        if (!f || f(&i) != 0 || !i.os_layer_started || !i.startup_lock_free || !i.directory) {
            fprintf(stderr, "attach info wrong in round %d: f=%d started=%u lockfree=%u dir=%s\n", round, f != nullptr, i.os_layer_started, i.startup_lock_free, i.directory ? i.directory : "-");
            failures++;
        }
        info = f;
        valid = reinterpret_cast<valid_fn>(dlsym(lib, "kQt_os_thread_id_valid"));
        while (busy_calls.load() < 1000 * (round + 1))
            ;
        dlclose(lib);
    }
    return nullptr;
}

int main(int argc, char** argv)
{
    if (argc < 2)
        return 2;
    lib_path = argv[1];
    pthread_t b, l;
    pthread_create(&b, nullptr, busy, nullptr);
    pthread_create(&l, nullptr, load_and_unload, nullptr);
    pthread_join(l, nullptr);
    // The library stays loaded (it pins itself): the busy thread keeps working.
    tarnrun_attach_info i{};
    if (info.load()(&i) != 0 || !i.startup_lock_free) {
        fprintf(stderr, "start-up lock held after unload\n");
        failures++;
    }
    if (failures.load())
        return 1;
    printf("ok\n");
    fflush(stdout);
    exit(0);   // process detach runs with the busy thread still inside the library
}
