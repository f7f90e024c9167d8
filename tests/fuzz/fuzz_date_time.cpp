// CBL_SET_DATETIME over any flags and record bytes, then CBL_GET_DATETIME
// and cobgetdatetime: a setting is accepted exactly when the flags are at
// most 15, a time's fields are in range and a date is a real one of
// 1601-9999; a refused one answers 181 and changes nothing; an accepted
// one reads back as it was set, and a fixed date or time is the one the
// date forms show; cobgetdatetime answers at most size - 1 characters,
// ends them with a NUL and writes nothing past them (its buffer is
// allocated to its size).
//
// Input: the flags word, the seven words of the record (native order),
// the form code word, then a byte giving cobgetdatetime's size (as a
// signed byte); missing bytes are 0.
#include <stddef.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <string>
#include "fuzz/fuzz_support.h"
#include "tarnrun/tarnrun.h"

namespace {

bool leap(uint32_t year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

bool real_date(uint32_t year, uint32_t month, uint32_t day)
{
    static const uint32_t days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (year < 1601 || year > 9999 || month < 1 || month > 12 || day < 1)
        return false;
    return day <= days[month - 1] + (month == 2 && leap(year) ? 1 : 0);
}

bool acceptable(uint32_t flags, const tarnrun_datetime_record& r)
{
    if (flags > 15)
        return false;
    if ((flags & 2) && (r.hour > 23 || r.minute > 59 || r.second > 59 || r.hundredths > 99))
        return false;
    return !(flags & 1) || real_date(r.year, r.month, r.day);
}

// cobgetdatetime into a heap buffer of exactly `size` bytes (at least
// one allocated), each 0x5A before the call.
std::string form(uint32_t code, int size)
{
    size_t bytes = size > 0 ? size_t(size) : 1;
    char* buffer = static_cast<char*>(malloc(bytes));
    memset(buffer, 0x5A, bytes);
    int n = cobgetdatetime(code, buffer, size);
    std::string text;
    if (size <= 0) {
        FUZZ_CHECK(n == 0 && uint8_t(buffer[0]) == 0x5A, "size %d: %d characters, nothing written", size, n);
    } else {
        FUZZ_CHECK(n >= 0 && n < size && n < 22, "%d characters for size %d", n, size);
        FUZZ_CHECK(buffer[n] == 0 && strlen(buffer) == size_t(n), "the NUL after %d characters", n);
        for (size_t i = size_t(n) + 1; i < bytes; ++i)
            FUZZ_CHECK(uint8_t(buffer[i]) == 0x5A, "byte %zu past the text is written", i);
        text.assign(buffer, size_t(n));
    }
    free(buffer);
    return text;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    uint8_t input[37] = {};
    memcpy(input, data, size < sizeof input ? size : sizeof input);
    uint32_t flags, code;
    memcpy(&flags, input, 4);
    auto* record = static_cast<tarnrun_datetime_record*>(malloc(sizeof(tarnrun_datetime_record)));
    memcpy(record, input + 4, sizeof *record);
    memcpy(&code, input + 32, 4);
    int buffer_size = int(int8_t(input[36]));

    FUZZ_CHECK(CBL_SET_DATETIME(0, nullptr) == 0, "clearing the setting");
    tarnrun_datetime_record before, after;
    uint32_t flags_before = 99, flags_after = 99;
    CBL_GET_DATETIME(&flags_before, &before);

    int answer = CBL_SET_DATETIME(flags, record);
    bool ok = acceptable(flags, *record);
    FUZZ_CHECK(answer == (ok ? 0 : 181), "flags %u, %u-%u-%u %u:%u:%u.%u answers %d", flags, record->year,
               record->month, record->day, record->hour, record->minute, record->second, record->hundredths,
               answer);
    CBL_GET_DATETIME(&flags_after, &after);
    if (!ok) {
        FUZZ_CHECK(flags_after == flags_before && memcmp(&after, &before, sizeof after) == 0,
                   "a refused setting changes nothing");
    } else {
        FUZZ_CHECK(flags_after == flags, "the flags read back");
        if (flags & 1)
            FUZZ_CHECK(after.year == record->year && after.month == record->month && after.day == record->day,
                       "the date reads back");
        if (flags & 2)
            FUZZ_CHECK(after.hour == record->hour && after.minute == record->minute &&
                           after.second == record->second && after.hundredths == record->hundredths,
                       "the time reads back");
        char want[24];
        if ((flags & 5) == 1) {
            snprintf(want, sizeof want, "%04u%02u%02u", record->year, record->month, record->day);
            FUZZ_CHECK(form(22, 24) == want, "the fixed date: [%s]", want);
        }
        if ((flags & 10) == 2) {
            snprintf(want, sizeof want, "%02u%02u%02u%02u", record->hour, record->minute, record->second,
                     record->hundredths);
            FUZZ_CHECK(form(2, 24) == want, "the fixed time: [%s]", want);
        }
    }
    form(code, buffer_size);
    form(code | 0x100000, buffer_size);
    free(record);
    return 0;
}
