// A host process that loads libtarnrun.so the way a host would, shows what
// the library recorded when it attached, and between cobinit and cobtidy
// CALLs the program "EXAMPLE" (found along COBPATH) with two arguments.
#include <dlfcn.h>
#include <stdio.h>
#include "tarnrun/attach_info.h"
#include "tarnrun/tarnrun.h"

// The library's routine of that name, typed as the library's headers declare it.
#define LIBRARY_ROUTINE(lib, name) reinterpret_cast<decltype(&name)>(dlsym(lib, #name))

int main(int argc, char** argv)
{
    const char* path = argc > 1 ? argv[1] : TARNRUN_LIBRARY;
    void* lib = dlopen(path, RTLD_NOW);
    if (!lib) {
        fprintf(stderr, "tarnrun-host: cannot load %s: %s\n", path, dlerror());
        return 1;
    }
    auto get = LIBRARY_ROUTINE(lib, tarnrun_attach_info_get);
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
    auto init = LIBRARY_ROUTINE(lib, cobinit);
    auto tidy = LIBRARY_ROUTINE(lib, cobtidy);
    auto lookup = LIBRARY_ROUTINE(lib, cobgetenv);
    auto call = LIBRARY_ROUTINE(lib, cobcall);
    auto init_word = static_cast<const unsigned*>(dlsym(lib, "_kQinit"));
    if (init && tidy && lookup && call && init_word) {
        int rc = init();
        printf("cobinit           : %d (initialised: %u)\n", rc, *init_word);
        const char* home = lookup("home");   // names match without regard to case
        printf("cobgetenv(\"home\") : %s\n", home ? home : "(not set)");
        // EXAMPLE capitalises the text and answers the number plus 22.
        char text[] = "hello from the host";
        int number = 20;
        void* arguments[] = {text, &number};
        rc = call("EXAMPLE", 2, arguments);
        printf("cobcall(\"EXAMPLE\"): %d\n", rc);
        printf("argument text     : %s\n", text);
        rc = tidy();
        printf("cobtidy           : %d (initialised: %u)\n", rc, *init_word);
    }
    dlclose(lib);
    return 0;
}
