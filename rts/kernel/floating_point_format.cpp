// The floating-point format setting, the tunable mainframe_floating_point.
// "MAINFRAME_FLOATING_POINT" is read once at start-up, not at every
// floating-point load or store: those run in compiled code and take no
// lock, so they only read the tunable's byte.
#include "kernel/floating_point_format.h"
#include <string.h>
#include "kernel/environment_reader.h"
#include "kernel/tunables.h"

void rt_float_format_init()
{
    if (!rt_env_read.lookup_copy)
        return;
    // A copy, so that another thread changing the variable cannot change
    // the text while it is compared.
    char* value = rt_env_read.lookup_copy("MAINFRAME_FLOATING_POINT");
    if (!value)
        return;
    bool on = strcmp(value, "true") == 0 || strcmp(value, "TRUE") == 0;
    rt_env_read.release(value);
    __atomic_store_n(&rt_tunables_block[tn_at_mainframe_floating_point], uint8_t(on), __ATOMIC_RELAXED);
}

int kQ_GetFloatingPointFormat(void) { return rt_tunable_byte(tn_at_mainframe_floating_point) ? 1 : 0; }
