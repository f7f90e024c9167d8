#include "os/os_error.h"
#include <stdio.h>
#include <stdlib.h>

void (*os_raise_hook)(int error_number);

void os_raise(int error_number)
{
    if (os_raise_hook)
        os_raise_hook(error_number);   // does not return
    fprintf(stderr, "rts32 : Error %d encountered during initialization\n", error_number);
    exit(32);
}
