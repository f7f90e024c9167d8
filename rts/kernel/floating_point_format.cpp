// The floating-point format setting. It is read once at start-up, not at
// every floating-point load or store: those run in compiled code and take no
// lock, so they only read the byte kept here.
#include "kernel/floating_point_format.h"
#include "kernel/environment_reader.h"
#include <string.h>
#include <atomic>


namespace {

// Written at start-up, read by any thread afterwards.
std::atomic<uint8_t> mainframe_floating_point{0};

} // namespace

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
    mainframe_floating_point.store(on ? 1 : 0, std::memory_order_relaxed);
}

int kQ_GetFloatingPointFormat(void) { return mainframe_floating_point.load(std::memory_order_relaxed); }
