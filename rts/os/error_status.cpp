// Win32 codes to status numbers.
#include "os/error_status.h"
#include "platform/win32_errors.h"

// Maps a Win32 code to a status number by a linear search of one table, and a status number to a
// two-byte file status by indexing another; os_error_file_status chains the two.
os_error_hooks os_error_needs;
void (*os_unmapped_error_callback)(uint32_t code);

namespace {

struct status_row {
    uint32_t code;
    uint8_t status;
};

const status_row rows[] = {
    {0, 0},     {1, 14},    {6, 14},   {87, 14},  {2, 20},   {110, 20},  {3, 22},    {4, 18},
    {18, 18},   {5, 2},     {12, 2},   {7, 7},    {9, 7},    {8, 21},    {19, 28},   {21, 15},
    {1117, 15}, {32, 9},    {33, 9},   {167, 9},  {55, 19},  {64, 19},   {1231, 19}, {59, 32},
    {121, 32},  {109, 25},  {111, 11}, {112, 29}, {123, 12}, {206, 12},  {183, 6},   {267, 16},
    {os_error_beyond_4gb, 8},
};

// The file-status byte of each status number 0-35.
const uint8_t file_status_bytes[36] = {
    0,  190, 37, 11, 34, 20, 36,  114, 194, 65, 64, 188, 4,  115, 181, 33, 21, 213,
    14, 27,  13, 105, 9, 28, 31, 42,  86,  30, 148, 7,  200, 5,   209, 29, 104, 199,
};

} // namespace

uint32_t os_error_status(uint32_t code)
{
    for (const status_row& r : rows)
        if (r.code == code)
            return r.status;
    // Tracing needs both hooks set, and trace_wanted is asked last so that it runs only when there
    // is a tracer to receive the text.
    if (os_error_needs.trace_wanted && os_error_needs.trace_unmapped && os_error_needs.trace_wanted()) {
        char text[160];
        os_error_needs.trace_unmapped(code, plat_error_text(code, text, sizeof text));
    }
    if (void (*callback)(uint32_t) = os_unmapped_error_callback)
        callback(code);
    return 35;
}

uint32_t os_error_to_status(uint32_t status)
{
    // Code 2 has status 20, whose byte is 13, giving 0x390D; the unmapped status 35 gives 0x39C7,
    // and 36 or more gives 0x39C8.
    return 0x3900u | (status < sizeof file_status_bytes ? file_status_bytes[status] : 200u);
}

uint32_t os_error_file_status(uint32_t code)
{
    return os_error_to_status(os_error_status(code));
}
