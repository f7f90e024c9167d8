// Gives the exception report the values of "COBSTACKTRACEFILE" and
// "LOCALAPPDATA": read when the signals start and kept current by an
// environment listener, so that a fault reads them without a lock.
#include <string.h>
#include "iface/environment.h"
#include "os/exception_report.h"
#include "os/library_attach.h"
#include "platform/environment.h"

namespace {

const char trace_file_name[] = "COBSTACKTRACEFILE";
const char local_app_data_name[] = "LOCALAPPDATA";

void* listener;

bool named(const env_event* r, const char* name)
{
    size_t n = strlen(name);
    if (!r->name || r->length != n)
        return false;
    for (size_t i = 0; i < n; ++i) {
        char c = r->name[i];
        if (c >= 'a' && c <= 'z')
            c = char(c - 'a' + 'A');
        if (c != name[i])
            return false;
    }
    return true;
}

bool same_name(const char* a, const char* b, uint32_t length) { return strncasecmp(a, b, length) == 0; }

// After a rescan the process environment is read again (under the
// environment lock only its own leaf lock is taken).
void read_process(const char* name, void (*set)(const char*))
{
    char value[260];
    int32_t n = plat_env_get(name, uint32_t(strlen(name)), same_name, nullptr, value, sizeof value);
    set(n >= 0 && size_t(n) < sizeof value ? value : nullptr);
}

int changed(env_event* r, void*)
{
    if (r->event == env_event_rescan) {
        read_process(trace_file_name, os_report_trace_file_set);
        read_process(local_app_data_name, os_report_local_app_data_set);
    } else if (r->event == env_event_changed) {
        if (named(r, trace_file_name))
            os_report_trace_file_set(r->value);
        else if (named(r, local_app_data_name))
            os_report_local_app_data_set(r->value);
    }
    return 0;
}

void watch()
{
    os_report_trace_file_set(rts_env_lookup(trace_file_name, env_lookup_quiet));
    os_report_local_app_data_set(rts_env_lookup(local_app_data_name, env_lookup_quiet));
    if (!listener)
        listener = env_listener_add(changed, 0, 0);
}

void unwatch()
{
    if (listener)
        env_listener_remove(listener);
    listener = nullptr;
}

} // namespace

__attribute__((constructor(os_hook_priority))) static void offer_report_environment()
{
    os_report_needs.environment_watch = watch;
    os_report_needs.environment_unwatch = unwatch;
}
