// A host process that loads libtarnrun.so the way a host would, and shows
// what the library recorded when it attached.
#include <dlfcn.h>
#include <stdio.h>
#include "tarnrun/attach_info.h"

int main(int argc, char** argv)
{
    const char* path = argc > 1 ? argv[1] : TARNRUN_LIBRARY;
    void* lib = dlopen(path, RTLD_NOW);
    if (!lib) {
        fprintf(stderr, "tarnrun-host: cannot load %s: %s\n", path, dlerror());
        return 1;
    }
    auto get = reinterpret_cast<int (*)(tarnrun_attach_info*)>(dlsym(lib, "tarnrun_attach_info_get"));
    if (!get) {
        fprintf(stderr, "tarnrun-host: %s has no tarnrun_attach_info_get\n", path);
        return 1;
    }
    tarnrun_attach_info info{};
    get(&info);
    printf("library directory : %s\n", info.directory ? info.directory : "(unknown)");
    printf("thread identity   : 0x%08x\n", unsigned(info.thread_identity));
    printf("OS layer          : %s\n", info.os_layer_started ? "started" : "stopped");
    printf("start-up lock     : %s\n", info.startup_lock_free ? "free" : "held");

    // A C host's life cycle: start the run-time, use it, tidy it.
    auto cobinit = reinterpret_cast<int (*)()>(dlsym(lib, "cobinit"));
    auto cobtidy = reinterpret_cast<int (*)()>(dlsym(lib, "cobtidy"));
    auto cobgetenv = reinterpret_cast<char* (*)(const char*)>(dlsym(lib, "cobgetenv"));
    auto init_word = static_cast<const unsigned*>(dlsym(lib, "_kQinit"));
    if (cobinit && cobtidy && cobgetenv && init_word) {
        int rc = cobinit();
        printf("cobinit           : %d (initialised: %u)\n", rc, *init_word);
        const char* home = cobgetenv("home");   // names match without regard to case
        printf("cobgetenv(\"home\") : %s\n", home ? home : "(not set)");
        rc = cobtidy();
        printf("cobtidy           : %d (initialised: %u)\n", rc, *init_word);
    }
    dlclose(lib);
    return 0;
}
