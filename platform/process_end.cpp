#include "platform/process_end.h"
#include <unistd.h>

void plat_process_end_now(int exit_code) { _exit(exit_code); }
