/*
 * Ends the process through _exit, or through exit with its handlers.
 */
#include "platform/process_end.h"
#include <stdlib.h>
#include <unistd.h>

void plat_process_end_now(int exit_code) { _exit(exit_code); }

void plat_process_exit(int exit_code) { exit(exit_code); }
