// The trace facility's steps in the start-up and tidy lists, and what the
// OS layer's facility needs of the kernel: the "KQTRACE_CONFIG" test, the
// registration of "KQ.RTS" and the load error 164.
#include "kernel/environment_reader.h"
#include "kernel/run_time_errors.h"
#include "kernel/trace.h"
#include "os/dynamic_trace.h"
#include "os/library_attach.h"
#include "os/trace_control_channel.h"
#include <string.h>

namespace {

constexpr const char config_variable[] = "KQTRACE_CONFIG";
constexpr const char facility_version[] = "9.0.0.147";

bool tracing_asked()
{
    if (!rt_env_read.lookup_copy)
        return false;
    char* value = rt_env_read.lookup_copy(config_variable);
    if (!value)
        return false;
    bool asked = value[0] != '\0';
    rt_env_read.release(value);
    return asked;
}

[[noreturn]] void load_failed(const char* module_path) { kQt_rt_error(rts_error_module_not_loaded, rt_kind_load, module_path); }

bool facility_traced() { return *rt_trace_level_ptr <= 1; }

} // namespace

// Early start-up: the component starts unregistered, the module is loaded at
// once when tracing is asked for, and the facility says it has started.
void rt_trace_facility_start()
{
    uint32_t flags = *rt_trace_flags_ptr, level = *rt_trace_level_ptr;
    rt_trace_uninstall();
    os_ctf_start(tracing_asked(), flags, level);
    if (facility_traced()) {
        rt_trace_event(rt_event_facility_started, 1);
        rt_trace_event(rt_event_facility_version, 1, 0, facility_version);
    }
}

void rt_trace_channel_start()
{
    if (!rt_env_is_set(config_variable) || !rt_env_read.lookup_copy)
        return;
    char base[256] = "";
    if (char* dir = rt_env_read.lookup_copy("XDG_RUNTIME_DIR")) {
        if (strlen(dir) < sizeof base)
            strcpy(base, dir);
        rt_env_read.release(dir);
    }
    os_trace_channel_start(base[0] ? base : nullptr);
}

void rt_trace_channel_stop() { os_trace_channel_stop(); }

void rt_trace_facility_stop()
{
    if (os_ctf_module_loaded() && facility_traced())
        rt_trace_event(rt_event_facility_stopping, 1);
    os_ctf_stop();
}

__attribute__((constructor(os_hook_priority))) static void offer_facility_needs()
{
    os_ctf_needs.tracing_asked = tracing_asked;
    os_ctf_needs.module_loaded = rt_trace_install;
    os_ctf_needs.module_going = rt_trace_uninstall;
    os_ctf_needs.load_failed = load_failed;
}
