// What error processing needs of the run-time environment.
#include "iface/environment.h"
#include "kernel/run_time_errors.h"
#include "os/library_attach.h"

namespace {
bool env_is_set(const char* name) { return rts_env_lookup(name, 0) != nullptr; }
} // namespace

__attribute__((constructor(os_hook_priority))) static void offer_environment()
{
    rt_text_needs.env_is_set = env_is_set;
}
