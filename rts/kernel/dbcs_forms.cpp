// The table is written only by the start-up entry, before any program
// runs; afterwards every reader sees the same bytes.
#include "kernel/dbcs_forms.h"
#include <string.h>
#include "kernel/run_time_errors.h"
#include "memory/memory.h"
#include "os/dbcs_sample.h"
#include "os/os_startup.h"
#include "rts_error_numbers.h"

namespace {

constexpr uint8_t blank = ' ';

constexpr rt_dbcs_forms initial_table()
{
    rt_dbcs_forms t{};
    for (int c = 0; c < 256; ++c) {
        uint8_t b = c == 0 ? 0x00 : (c == 127 || c == 255) ? 0xFF : blank;
        t.e[c][0] = t.e[c][1] = b;
    }
    return t;
}

constexpr rt_dbcs_forms initial = initial_table();

int locale_number;
rt_dbcs_forms* space_copy;   // made once, kept until the process ends

void copy_row(const rt_dbcs_row& row)
{
    if (row.printable)
        memcpy(rt_dbcs_form_table.e[0x21], row.printable, 94 * 2);
    if (row.extra) {
        uint32_t count = row.extra_count;
        if (row.extra_first + count > 256)
            count = 256 - row.extra_first;
        memcpy(rt_dbcs_form_table.e[row.extra_first], row.extra, count * 2);
    }
}

} // namespace

constinit rt_dbcs_forms rt_dbcs_form_table = initial;
constinit rt_dbcs_forms* rt_dbcs_form_table_in_use = &rt_dbcs_form_table;
int32_t rt_dbcs_class;

rt_dbcs_form_services rt_dbcs_form_sources = {os_max_char_size, os_dbcs_sample_class};

void rt_dbcs_forms_init()
{
    rt_dbcs_form_table = initial;
    rt_dbcs_form_table_in_use = &rt_dbcs_form_table;
    rt_dbcs_class = 0;
    locale_number = 0;
    if (rt_dbcs_form_sources.max_char_size() != 2)
        return;
    uint8_t space[2] = {blank, blank};
    int n = rt_dbcs_form_sources.sample(space);
    if (n != -1) {
        locale_number = n;
        if (n == 1 || n == 2)
            rt_dbcs_class = n;
        if (n >= 1 && n <= 9)
            copy_row(rt_dbcs_rows[n - 1]);
    }
    if (space[0] == blank)
        return;
    if (!space_copy) {
        space_copy = static_cast<rt_dbcs_forms*>(
            mem_alloc_core(sizeof(rt_dbcs_forms), nullptr, nullptr, 0, mem_key_dbcs_forms));
        if (!space_copy)
            kQt_execerr(rts_error_memory_short);
    }
    for (int c = 0; c < 256; ++c) {
        const uint8_t* from = rt_dbcs_form_table.e[c][0] == blank ? space : rt_dbcs_form_table.e[c];
        space_copy->e[c][0] = from[0];
        space_copy->e[c][1] = from[1];
    }
    rt_dbcs_form_table_in_use = space_copy;
}

int rt_dbcs_locale_number() { return locale_number; }

int rt_char_class(const uint8_t* text, uint32_t length, int* klass) { return os_char_class(text, length, klass); }
