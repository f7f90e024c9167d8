// What the OS layer's files need of the kernel above them: the disk's
// tunables, the trace of an unmapped error code, and the chain's search of
// a name for the directory routines.
#include "kernel/file_system_chain.h"
#include "kernel/trace.h"
#include "kernel/tunables.h"
#include "os/disk_files.h"
#include "os/error_status.h"
#include "os/library_attach.h"
#include "os/search_handles.h"

namespace {

uint32_t disk_setting(os_disk_setting_id id)
{
    static const rt_tunable_slot slots[] = {
        tn_lock_mode,     tn_optimized_seeks,     tn_sync_network_file_time,
        tn_use_lock_wait, tn_remote_64bit_access, tn_strict_file_locking,
    };
    return unsigned(id) < sizeof slots / sizeof slots[0] ? rt_tunable_value(slots[id]) : 0;
}

enum : uint32_t { trace_fsys_or_api = 0x200 | rt_trace_api, unmapped_event = rt_event_os_error_unmapped };

bool unmapped_trace_wanted() { return (*rt_trace_flags_ptr & trace_fsys_or_api) && *rt_trace_level_ptr <= 2; }

void trace_unmapped(uint32_t code, const char* text) { rt_trace_event(unmapped_event, 2, 4, code, text); }

} // namespace

__attribute__((constructor(os_hook_priority))) static void offer_file_needs()
{
    os_disk_setting = disk_setting;
    os_error_needs.trace_wanted = unmapped_trace_wanted;
    os_error_needs.trace_unmapped = trace_unmapped;
    os_search_needs.find_first = fs_find_first_name;
}
