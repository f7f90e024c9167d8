// Gives the kernel's mapping file system the walk of search lists, the
// join of paths, the run-time environment's values and its change
// listener: all of them live here, above the kernel.
#include "iface/cobol_text.h"
#include "iface/environment.h"
#include "iface/path_utils.h"
#include "kernel/mapping_file_system.h"
#include "os/library_attach.h"

namespace {

static_assert(uint32_t(rt_mapfs_list_exhausted) == uint32_t(path_list_exhausted) &&
              uint32_t(rt_mapfs_list_did_not_fit) == uint32_t(path_list_did_not_fit));
static_assert(int32_t(rt_mapfs_env_rescan) == int32_t(env_event_rescan) &&
              int32_t(rt_mapfs_env_changed) == int32_t(env_event_changed));

char* value_copy(const char* name) { return rts_env_lookup(name, env_lookup_copy | env_lookup_quiet); }

// Runs under the environment's lock; the kernel's procedure takes only a leaf lock.
int environment_changed(env_event* record, void*)
{
    return rt_mapfs_env_change(record->event, record->name, record->length);
}

void* watch() { return env_listener_add(environment_changed, 256, 1); }

} // namespace

__attribute__((constructor(os_hook_priority))) static void fill_kernel_mapping_hooks()
{
    rt_mapfs_needs = {path_list_next, path_join, value_copy, cf_object_release, watch, env_listener_remove};
}
