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
    dlclose(lib);
    return 0;
}
