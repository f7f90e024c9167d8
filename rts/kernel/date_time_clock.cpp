// The simulated clock. Its record is read and written only under the
// monitor once the start-up step has made it; a set is checked whole
// before anything in the record changes.
#include "kernel/date_time_clock.h"
#include "kernel/message_procs.h"
#include "kernel/monitors.h"
#include "kernel/rwlock.h"
#include "platform/clock.h"
#include "platform/file_times.h"
#include "rts_error_numbers.h"

namespace {

uint64_t boot_ms() { return plat_since_boot_ms(); }

// The clock: flags and the record (years since 1900, month 1-12, day,
// hour, minute, second, hundredths), the real day the running date last
// saw, and the real count when the time was set.
struct simulated_clock {
    uint32_t flags;
    int32_t year, month, day, hour, minute, second, hundredths;
    int64_t last_real_day;      // -1 until known
    uint64_t time_set_at;       // the real count when the time was set
};

simulated_clock clock_state = {0, 0, 0, 0, 0, 0, 0, 0, -1, 0};
rwlock* clock_lock;

void lock_write()
{
    if (rwlock* l = __atomic_load_n(&clock_lock, __ATOMIC_ACQUIRE))
        rwlock_write(l);
}
void unlock_write()
{
    if (rwlock* l = __atomic_load_n(&clock_lock, __ATOMIC_ACQUIRE))
        rwlock_unwrite(l);
}
void lock_read()
{
    if (rwlock* l = __atomic_load_n(&clock_lock, __ATOMIC_ACQUIRE))
        rwlock_read(l);
}
void unlock_read()
{
    if (rwlock* l = __atomic_load_n(&clock_lock, __ATOMIC_ACQUIRE))
        rwlock_unread(l);
}

bool leap(int64_t year) { return year % 4 == 0 && (year % 100 != 0 || year % 400 == 0); }

int days_in_month(int month, int64_t year)
{
    static const int days[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return days[month - 1] + (month == 2 && leap(year));
}

// The real local day number of a count, or -1 when it has no local time.
int64_t real_day_of(uint64_t count)
{
    os_tm t;
    t.day = 0;
    os_ms_to_tm(count, &t, 0);
    if (t.day == 0)
        return -1;
    return rt_clock_day_number(t.year + 1900, t.month + 1, t.day);
}

// Moves the simulated date by a number of days, month lengths and leap
// years followed.
void move_date(simulated_clock& c, int64_t days)
{
    int64_t year = c.year + 1900;
    int month = c.month, day = c.day;
    for (; days > 0; --days)
        if (++day > days_in_month(month, year)) {
            day = 1;
            if (++month > 12) {
                month = 1;
                ++year;
            }
        }
    for (; days < 0; ++days)
        if (--day < 1) {
            if (--month < 1) {
                month = 12;
                --year;
            }
            day = days_in_month(month, year);
        }
    c.year = int32_t(year - 1900);
    c.month = month;
    c.day = day;
}

tarnrun_datetime_record record_of(const simulated_clock& c)
{
    uint32_t year = (c.flags & rt_clock_date_set) ? uint32_t(c.year + 1900) : 0;
    return {year, uint32_t(c.month), uint32_t(c.day), uint32_t(c.hour), uint32_t(c.minute),
            uint32_t(c.second), uint32_t(c.hundredths)};
}

} // namespace

rt_clock_services rt_clock_system = {os_now_ms, boot_ms, plat_utc_offset_at};

bool rt_clock_utc_offset(uint64_t count, int32_t* minutes)
{
    if (count < os_ms_day_one)
        return false;
    int64_t unix_seconds = int64_t((count - os_ms_day_one) / 1000) -
                           int64_t(plat_filetime_unix_epoch / plat_filetime_per_second);
    int32_t seconds;
    if (!rt_clock_system.utc_offset_at(unix_seconds, &seconds))
        return false;
    *minutes = seconds / 60;
    return true;
}

int64_t rt_clock_day_number(int year, int month, int day)
{
    int64_t y = int64_t(year) - 1601;
    return y * 365 + y / 4 - y / 100 + y / 400 + os_day_of_year(day, month, year);
}

bool rt_clock_date_valid(uint32_t year, uint32_t month, uint32_t day)
{
    if (year < rt_clock_first_year || year > rt_clock_last_year || month < 1 || month > 12)
        return false;
    return day >= 1 && day <= uint32_t(days_in_month(int(month), year));
}

bool rt_clock_in_force()
{
    lock_read();
    bool set = clock_state.flags & (rt_clock_date_set | rt_clock_time_set);
    unlock_read();
    return set;
}

int rt_clock_set(uint32_t flags, const tarnrun_datetime_record* r)
{
    if (flags > rt_clock_flag_mask || (flags && !r))
        return rts_error_bad_argument;
    if ((flags & rt_clock_time_set) && (r->hour > 23 || r->minute > 59 || r->second > 59 || r->hundredths > 99))
        return rts_error_bad_argument;
    uint64_t now = rt_clock_system.now_ms();
    lock_write();
    if ((flags & rt_clock_date_set) && !rt_clock_date_valid(r->year, r->month, r->day)) {
        unlock_write();
        return rts_error_bad_argument;
    }
    simulated_clock& c = clock_state;
    if (flags & rt_clock_date_set) {
        c.year = int32_t(r->year) - 1900;
        c.month = int32_t(r->month);
        c.day = int32_t(r->day);
        c.last_real_day = real_day_of(now);
    } else {
        c.year = c.month = c.day = 0;
        c.last_real_day = -1;
    }
    if (flags & rt_clock_time_set) {
        c.hour = int32_t(r->hour);
        c.minute = int32_t(r->minute);
        c.second = int32_t(r->second);
        c.hundredths = int32_t(r->hundredths);
        c.time_set_at = now;
    } else {
        c.hour = c.minute = c.second = c.hundredths = 0;
        c.time_set_at = 0;
    }
    c.flags = flags;
    tarnrun_datetime_message message = {flags, record_of(c)};
    unlock_write();
    rt_message_send(nullptr, rt_message_datetime_set, &message);
    return 0;
}

void rt_clock_get(uint32_t* flags, tarnrun_datetime_record* record)
{
    lock_read();
    if (flags)
        *flags = clock_state.flags;
    if (record)
        *record = record_of(clock_state);
    unlock_read();
}

void rt_clock_apply(os_tm* t, int* hundredths, uint64_t now)
{
    lock_write();
    simulated_clock& c = clock_state;
    if (c.flags & rt_clock_date_set) {
        if (c.flags & rt_clock_date_runs) {
            // Midnights are counted in local time, as the set saw the day,
            // whether the request itself is local or UTC.
            int64_t real_day = real_day_of(now);
            if (real_day >= 0) {
                if (c.last_real_day >= 0 && real_day != c.last_real_day)
                    move_date(c, real_day - c.last_real_day);
                c.last_real_day = real_day;
            }
        }
        int64_t day_number = rt_clock_day_number(c.year + 1900, c.month, c.day);
        t->year = c.year;
        t->month = c.month - 1;
        t->day = c.day;
        t->weekday = int32_t((day_number + 1) % 7);   // day 0 was a Monday
        t->yearday = os_day_of_year(c.day, c.month, c.year + 1900);
    }
    if (c.flags & rt_clock_time_set) {
        int64_t seconds = c.hour * 3600 + c.minute * 60 + c.second;
        if (c.flags & rt_clock_time_runs) {
            // Whole seconds moved, rounded down also when the clock went back.
            int64_t moved = int64_t(now - c.time_set_at);
            int64_t whole = moved >= 0 ? moved / 1000 : -((-moved + 999) / 1000);
            seconds = ((seconds + whole) % 86400 + 86400) % 86400;
        }
        t->hour = int32_t(seconds / 3600);
        t->minute = int32_t(seconds / 60 % 60);
        t->second = int32_t(seconds % 60);
        *hundredths = c.hundredths;
    }
    unlock_write();
}

void rt_date_time_start() { rt_monitor_create(&clock_lock, rt_monitor_allow_existing); }

void rt_date_time_stop()
{
    lock_write();
    clock_state = simulated_clock{0, 0, 0, 0, 0, 0, 0, 0, -1, 0};
    unlock_write();
    rt_monitor_destroy(&clock_lock, rt_monitor_allow_existing);
}

rwlock* rt_clock_lock_word() { return __atomic_load_n(&clock_lock, __ATOMIC_ACQUIRE); }
