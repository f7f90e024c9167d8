// The forms of the current date and time. Every form is made by a bounded
// write into a local buffer of the widest form; a year is written modulo
// 10000 (or 100), so no form is ever wider than its table says.
#include "kernel/date_formats.h"
#include <stdio.h>
#include <string.h>
#include "kernel/date_time_clock.h"

namespace {

struct moment {
    os_tm t;
    int hundredths;
    int milliseconds;
    bool zone_known;
    int32_t offset;    // local - UTC, minutes
};

// The current time, local or UTC, with the simulated clock applied.
bool current(bool utc, moment* m)
{
    uint64_t now = rt_clock_system.now_ms();
    m->t.day = 0;
    int ms = os_ms_to_tm(now, &m->t, utc);
    if (m->t.day == 0)
        return false;
    m->milliseconds = ms;
    m->hundredths = ms / 10;
    if (utc) {
        m->zone_known = true;
        m->offset = 0;
    } else {
        m->zone_known = rt_clock_utc_offset(now, &m->offset);
    }
    int hundredths = -1;
    rt_clock_apply(&m->t, &hundredths, now);
    if (hundredths >= 0) {
        m->hundredths = hundredths;
        m->milliseconds = hundredths * 10;
    }
    return true;
}

bool write_form(uint32_t form, const moment& m, char* out, size_t size)
{
    const os_tm& t = m.t;
    int year = (t.year + 1900) % 10000, yy = (t.year + 1900) % 100, month = t.month + 1, yday = t.yearday + 1;
    switch (form) {
    case 1: snprintf(out, size, "%02d%02d%02d", yy, month, t.day); return true;
    case 2: snprintf(out, size, "%02d%02d%02d%02d", t.hour, t.minute, t.second, m.hundredths); return true;
    case 3: snprintf(out, size, "%02d%03d", yy, yday); return true;
    case 7: snprintf(out, size, "%02d/%02d/%02d", month, t.day, yy); return true;
    case 8: snprintf(out, size, "%01d", (t.weekday + 6) % 7 + 1); return true;
    case 22: snprintf(out, size, "%04d%02d%02d", year, month, t.day); return true;
    case 23: snprintf(out, size, "%04d%03d", year, yday); return true;
    case 28:
        snprintf(out, size, "%04d%02d%02d%02d%02d%02d%02d", year, month, t.day, t.hour, t.minute, t.second,
                 m.hundredths);
        return true;
    case 29:
        snprintf(out, size, "%04d%03d%02d%02d%02d%02d", year, yday, t.hour, t.minute, t.second, m.hundredths);
        return true;
    case 256: {
        char sign = !m.zone_known ? '0' : m.offset < 0 ? '-' : '+';
        int32_t offset = m.zone_known ? (m.offset < 0 ? -m.offset : m.offset) : 0;
        snprintf(out, size, "%04d%02d%02d%02d%02d%02d%02d%c%02d%02d", year, month, t.day, t.hour, t.minute,
                 t.second, m.hundredths, sign, int(offset / 60 % 100), int(offset % 60));
        return true;
    }
    default: return false;
    }
}

} // namespace

uint32_t rt_date_format(uint32_t code, char* buffer)
{
    uint32_t form = code & 0xFFFF;
    bool needs_buffer = form != rt_date_code_year_seconds && form != rt_date_code_day_ms;
    if (needs_buffer && !buffer)
        return 0;
    moment m;
    if (!current(code & rt_date_utc, &m))
        return 0;
    if (form == rt_date_code_year_seconds)
        return (uint32_t(m.t.year + 1900) & 0xFFFF) | uint32_t(m.t.second) << 16;
    if (form == rt_date_code_day_ms)
        return uint32_t(((m.t.hour * 60 + m.t.minute) * 60 + m.t.second) * 1000 + m.milliseconds);
    char text[rt_date_form_limit + 10];
    if (write_form(form, m, text, sizeof text)) {
        size_t n = strnlen(text, rt_date_form_limit - 1);
        memcpy(buffer, text, n);
        buffer[n] = 0;
    }
    return 1;
}
