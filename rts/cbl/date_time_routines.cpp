// The date and time routines of programs and C hosts. CBL_DATETIME works
// out its whole answer before it writes the block, so a failed request
// leaves the block as it was.
#include <string.h>
#include "kernel/date_formats.h"
#include "kernel/date_time_clock.h"
#include "kernel/trace.h"
#include "tarnrun/tarnrun.h"
#include "trace_event_numbers.h"

namespace {

enum : uint32_t { cobgetdatetime_scratch = 24 };

// The block's field addresses as the API events carry them.
void trace_block(rt_trace_event_number event, uint32_t first, tarnrun_datetime_block* block)
{
    if (!rt_trace_on(rt_trace_api, 1))
        return;
    uintptr_t b = reinterpret_cast<uintptr_t>(block);
    auto at = [b](size_t offset) { return b ? uint32_t(b + offset) : 0u; };
    rt_trace_event(event, 1, uint32_t(rt_api_cbl_datetime), first, uint32_t(b),
                   at(offsetof(tarnrun_datetime_block, year)), at(offsetof(tarnrun_datetime_block, month)),
                   at(offsetof(tarnrun_datetime_block, day)), at(offsetof(tarnrun_datetime_block, hour)),
                   at(offsetof(tarnrun_datetime_block, minute)), at(offsetof(tarnrun_datetime_block, second)),
                   at(offsetof(tarnrun_datetime_block, milliseconds)));
}

// The broken-down fields of a count, local or UTC; false when it has none.
bool fields_of(uint64_t count, bool utc, tarnrun_datetime_block* out)
{
    os_tm t;
    t.day = 0;
    int ms = os_ms_to_tm(count, &t, utc);
    if (t.day == 0)
        return false;
    out->year = uint16_t(t.year + 1900);
    out->month = uint8_t(t.month + 1);
    out->day = uint8_t(t.day);
    out->hour = uint8_t(t.hour);
    out->minute = uint8_t(t.minute);
    out->second = uint8_t(t.second);
    out->milliseconds = uint16_t(ms);
    return true;
}

// The count of the block's fields taken as UTC, plus its milliseconds.
bool count_of(const tarnrun_datetime_block& b, uint64_t* count)
{
    os_tm t = {};
    t.year = int32_t(b.year) - 1900;
    t.month = int32_t(b.month) - 1;
    t.day = b.day;
    t.hour = b.hour;
    t.minute = b.minute;
    t.second = b.second;
    uint64_t base = os_tm_to_ms(&t);
    if (base == 0)
        return false;
    *count = base + b.milliseconds;
    return true;
}

// The zone's bias (UTC - local) in milliseconds; 0 while a simulated
// date or time is in force.
bool bias_of(uint64_t* count)
{
    if (rt_clock_in_force()) {
        *count = 0;
        return true;
    }
    int32_t minutes;
    if (!rt_clock_utc_offset(rt_clock_system.now_ms(), &minutes)) {
        *count = 0;
        return false;
    }
    *count = uint64_t(int64_t(-minutes) * 60000);
    return true;
}

int datetime(uint32_t function, tarnrun_datetime_block* block)
{
    if (!block || function > 9)
        return 1;
    tarnrun_datetime_block answer;
    memcpy(&answer, block, sizeof answer);
    switch (function) {
    case 0: case 1: case 5:
        answer.count = rt_clock_system.now_ms();
        if (function != 1 && !fields_of(answer.count, function == 5, &answer))
            return 1;
        break;
    case 2: case 3:
        if (!fields_of(answer.count, function == 3, &answer))
            return 1;
        break;
    case 4:
        if (!count_of(answer, &answer.count))
            return 1;
        break;
    case 6:
        if (!bias_of(&answer.count)) {
            block->count = 0;
            return 1;
        }
        break;
    default:   // 7-9
        answer.count = rt_clock_system.since_boot_ms();
        if (function != 7 && !fields_of(rt_clock_system.now_ms(), function == 8, &answer))
            return 1;
        break;
    }
    memcpy(block, &answer, sizeof answer);
    return 0;
}

} // namespace

int CBL_DATETIME(uint32_t function, tarnrun_datetime_block* block)
{
    trace_block(rt_event_api_entered, function, block);
    int result = datetime(function, block);
    trace_block(rt_event_api_left, uint32_t(result), block);
    return result;
}

int CBL_SET_DATETIME(uint32_t flags, const tarnrun_datetime_record* record)
{
    return rt_clock_set(flags, record);
}

int CBL_GET_DATETIME(uint32_t* flags, tarnrun_datetime_record* record)
{
    rt_clock_get(flags, record);
    return 0;
}

int cobgetdatetime(uint32_t code, char* buffer, int size)
{
    if (!buffer || size <= 0)
        return 0;
    char scratch[cobgetdatetime_scratch] = {};
    static_assert(uint32_t(cobgetdatetime_scratch) >= uint32_t(rt_date_form_limit));
    if (rt_date_format(code, scratch) == 0) {
        buffer[0] = 0;
        return 0;
    }
    size_t n = strnlen(scratch, sizeof scratch - 1);
    if (n > size_t(size) - 1)
        n = size_t(size) - 1;
    memcpy(buffer, scratch, n);
    buffer[n] = 0;
    return int(n);
}
