/*
 * Answers whether a variable exists by asking for a copy and releasing it unread.
 */
#include "kernel/environment_reader.h"

rt_env_reader rt_env_read;

bool rt_env_is_set(const char* name)
{
    if (!rt_env_read.lookup_copy)
        return false;
    char* copy = rt_env_read.lookup_copy(name);
    if (!copy)
        return false;
    rt_env_read.release(copy);
    return true;
}
