#include "process.h"
#include <unistd.h>

uint32_t plat_process_id() { return uint32_t(getpid()); }
