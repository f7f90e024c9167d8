#include "loader/load_request_error.h"
#include "kernel/run_time_errors.h"
#include <string.h>

void rt_load_request_error(const ld_result* result)
{
    // Names are read only within their fields, whatever the record holds.
    char name[sizeof result->name], second[sizeof result->second_name];
    memcpy(name, result->name, sizeof name);
    memcpy(second, result->second_name, sizeof second);
    name[sizeof name - 1] = second[sizeof second - 1] = '\0';
    int error = result->error ? int(result->error) : rts_error_program_not_found;
    rt_load_error_names(error, name, second[0] ? second : nullptr);
}
