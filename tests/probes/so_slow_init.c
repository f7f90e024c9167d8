/* A library built for the run-time whose constructor is slow: inside the
   dynamic loader's open it writes a byte to one pipe, waits for a byte on
   another, then calls the run-time's attach routine with its own handle.
   The pipes and the routine's address come from SLOW_INIT
   ("signal-fd:wait-fd:routine-address", the test program's own copy of
   the run-time, which exports nothing). */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <stdint.h>
#include <stdlib.h>
#include <unistd.h>

#define EXPORT __attribute__((visibility("default")))

EXPORT int SLOWPROG(void) { return 21; }

__attribute__((constructor)) static void slow_attach(void)
{
    const char* spec = getenv("SLOW_INIT");
    if (!spec)
        return;
    char* end = 0;
    int signal_fd = (int)strtol(spec, &end, 10);
    int wait_fd = (int)strtol(end + 1, &end, 10);
    void (*attach)(void*, uint32_t) = (void (*)(void*, uint32_t))(uintptr_t)strtoul(end + 1, 0, 16);
    char byte = 1;
    if (write(signal_fd, &byte, 1) != 1 || read(wait_fd, &byte, 1) != 1)
        return;
    Dl_info info;
    void* own = dladdr((void*)SLOWPROG, &info) ? dlopen(info.dli_fname, RTLD_NOW | RTLD_NOLOAD) : 0;
    if (own && attach)
        attach(own, 0);
}
