// The error processor in its start-up form: the number is reported on the
// error stream and the process ends with code 32. Full processing (message
// assembly, error procedures, the run-unit stop) builds on this entry.
#include "kernel/run_time_errors.h"
#include "os/library_attach.h"
#include "os/os_error.h"
#include <stdio.h>
#include <stdlib.h>

rt_text_hooks rt_text_needs;

void rt_error_process(int error_number, int, const char*, uint32_t, uint32_t, const char*, int, va_list*)
{
    fprintf(stderr, "%s : Error %d encountered during %s\n", "rts32", error_number, "initialization");
    exit(32);
}

void kQt_execerr(int error_number)
{
    rt_error_process(error_number, rt_kind_execution, nullptr, 0, 0, nullptr, -1, nullptr);
}

void kQt_rt_error(int error_number, int kind, const char* name)
{
    rt_error_process(error_number, kind, name, 0, 0, nullptr, -1, nullptr);
}

void rt_assert_fail(int error_number, int kind, const char*, const char*, unsigned, unsigned)
{
    rt_error_process(error_number, kind ? kind : rt_kind_execution, nullptr, 0, 0, nullptr, -1, nullptr);
}

// The OS layer raises through the kernel once the kernel is loaded.
__attribute__((constructor(os_hook_priority))) static void route_os_raises()
{
    os_raise_hook = [](int n) { kQt_execerr(n); };
}
