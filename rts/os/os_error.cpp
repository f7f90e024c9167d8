/*
 * Hands a run-time error to the registered hook, or without one prints it and ends the process.
 */
#include "os/os_error.h"
#include "platform/console.h"
#include "platform/process_end.h"

void (*os_raise_hook)(int error_number);

void os_raise(int error_number)
{
    if (os_raise_hook)
        os_raise_hook(error_number);   // does not return
    plat_console_print(plat_console_error, "rts32 : Error %d encountered during initialization\n", error_number);
    plat_process_exit(32);
}
