// Lets the kernel read run-time environment variables: the environment
// lives here, above the kernel, so the kernel reaches it through its word.
#include "iface/environment.h"
#include "kernel/environment_reader.h"
#include "os/library_attach.h"

namespace {

char* lookup_copy(const char* name) { return rts_env_lookup(name, env_lookup_copy); }

} // namespace

__attribute__((constructor(os_hook_priority))) static void fill_kernel_env_reader()
{
    rt_env_read = {lookup_copy, cf_object_release};
}
