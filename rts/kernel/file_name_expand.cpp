// File-name templates. Every write goes through one bounded appender, so
// the output never passes size - 1 characters or the file-name limit.
#include "kernel/file_name_expand.h"
#include "kernel/file_name_records.h"
#include "kernel/tunables.h"
#include "platform/file_times.h"
#include "platform/process.h"
#include "platform/process_paths.h"
#include <stdio.h>
#include <string.h>

namespace {

// Characters past the limit are dropped silently, so callers need no length checks. `length` never
// passes `limit`, which leaves out[limit] free for the closing NUL.
struct appender {
    char* out;
    uint32_t limit;   // characters that fit
    uint32_t length;
    void put(const char* text, size_t n)
    {
        for (size_t i = 0; i < n && length < limit; i++)
            out[length++] = text[i];
    }
    void put(const char* text) { put(text, strlen(text)); }
};

// The base name of a program path, without directory and extension.
void program_base(uint32_t process_id, appender& a)
{
    char path[4096];
    bool known = process_id ? plat_process_executable(process_id, path, sizeof path)
                            : plat_process_first_argument(path, sizeof path);
    if (known && strlen(path) < rt_fname_limit) {
        uint32_t error;
        if (rt_fname* name = rt_fname_parse(path, -1, &error, rt_fname_is_split)) {
            // Noted before the release, because the base name belongs to the record. An empty base
            // name falls through to "unknown".
            bool named = name->base_length > 0;
            if (named)
                a.put(name->base, name->base_length);
            rt_fname_release(name);
            if (named)
                return;
        }
    }
    a.put("unknown");
}

} // namespace

char* rt_fname_expand(const char* pattern, const char* fallback, uint32_t process_id, char* out, uint32_t size)
{
    // Must come before the limit is worked out: with size 0, size - 1 would wrap to a huge value.
    if (!out || size == 0)
        return out;
    if (!pattern || !*pattern) {
        pattern = reinterpret_cast<const char*>(uintptr_t(rt_tunable_value(tn_core_filename)));
        if (!pattern || !*pattern)
            pattern = fallback ? fallback : "";
    }
    // Size 100 gives a limit of 99, size 1000 gives 259, and size 1 gives 0, which skips the loop
    // and leaves an empty string.
    appender a = {out, size - 1 < rt_fname_limit - 1 ? size - 1 : rt_fname_limit - 1, 0};
    plat_civil_time now;
    // Read once, so that "%d" and "%t" in one name describe the same moment.
    plat_local_time_now(&now);
    char number[32];
    for (const char* p = pattern; *p && a.length < a.limit; p++) {
        // A percent sign at the very end is copied as text. Without the p[1] test, the switch
        // would step onto the NUL and the loop would run past it.
        if (*p != '%' || !p[1]) {
            a.put(p, 1);
            continue;
        }
        switch (*++p) {
        case '%':
            a.put("%");
            break;
        case 'd':
            snprintf(number, sizeof number, "%04d%02d%02d", now.year, now.month, now.day);
            a.put(number);
            break;
        case 't':
            snprintf(number, sizeof number, "%02d%02d%02d", now.hour, now.minute, now.second);
            a.put(number);
            break;
        case 'f':
            program_base(process_id, a);
            break;
        case 'p':
            snprintf(number, sizeof number, "%u", process_id ? process_id : plat_process_id());
            a.put(number);
            break;
        default:
            // `p` already stands on the letter, so p - 1 takes the percent sign along with it.
            a.put(p - 1, 2);
            break;
        }
    }
    out[a.length] = 0;
    return out;
}
