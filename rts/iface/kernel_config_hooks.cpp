// What the kernel's configuration reader needs from this layer: the
// environment setter for its "setenv" lines and the configuration engine's
// apply of the binary block that start-up names; the engine parses "COBSW"
// values through the kernel's switches. The file-name routines read
// their quoting and escape characters and the device switch from the
// kernel's tunables, which hold them side by side as one record.
#include "iface/config_apply.h"
#include "iface/config_forwarders.h"
#include "iface/environment.h"
#include "iface/filename_settings.h"
#include "kernel/config_file.h"
#include "kernel/run_time_switches.h"
#include "kernel/tunables.h"
#include "os/library_attach.h"

static_assert(tn_at_filename_quote_char == rt_tunable_filename_group + offsetof(filename_tunables, quote_char));
static_assert(tn_at_filename_escape_char == rt_tunable_filename_group + offsetof(filename_tunables, escape_char));
static_assert(tn_at_device_name_detection ==
              rt_tunable_filename_group + offsetof(filename_tunables, device_detection));
static_assert(rt_tunable_filename_group % alignof(filename_tunables) == 0);

__attribute__((constructor(os_hook_priority))) static void fill_kernel_config_hooks()
{
    rt_config_needs.putenv = cobputenv;
    rt_config_needs.block_apply = cf_block_apply;
    cf_later.switches_parse = rt_switch_string;
    filename_tunables_now = reinterpret_cast<const filename_tunables*>(rt_tunables_block + rt_tunable_filename_group);
}
