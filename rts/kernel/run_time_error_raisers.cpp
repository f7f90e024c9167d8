// The raising entries: each fills in kind, name, location and detail and
// hands over to the error processor.
#include "kernel/run_time_errors.h"
#include "platform/system_errors.h"
#include <string.h>

namespace {

// Numbers of message texts that rt_error_process looks up as the format of the detail: the
// variadic arguments given with a number must match its text in count and type.
enum : int {
    msg_symbol = 24,
    msg_load_name = 30,
    msg_load_name_107 = 31,
    msg_in_file_line = 29,
    msg_in_routine = 35,
    msg_in_xroutine = 36,
    msg_in_file_replace = 46,
    msg_parenthesised = 49,
};

// Passes a null format, so that the processor takes the text from the message number. Control does
// not come back from rt_error_process, hence no va_end.
[[noreturn]] void raise_message(int error_number, int kind, const char* name, uint32_t location1,
                                uint32_t location2, int message, ...)
{
    va_list args;
    va_start(args, message);
    rt_error_process(error_number, kind, name, location1, location2, nullptr, message, &args);
}

// "@(#)$Id: name revision ..." gives "name:revision"; false when the ident
// has another form or the two do not fit.
bool ident_file(const char* ident, char* out, size_t size)
{
    static const char prefix[] = "@(#)$Id: ";
    if (!ident || strncmp(ident, prefix, sizeof prefix - 1) != 0)
        return false;
    const char* name = ident + sizeof prefix - 1;
    size_t name_length = strcspn(name, " ");
    // strcspn also stops at the terminator; requiring a space here keeps the next step from
    // reading past the end of an ident that has only a name.
    if (name[name_length] != ' ' || name_length == 0)
        return false;
    const char* digits = name + name_length + 1;
    // Only the leading digits count: "@(#)$Id: abc.c 12.3 x" gives "abc.c:12".
    size_t digit_length = strspn(digits, "0123456789");
    // The colon and the NUL need room too: with size 256, a name of 250 and 4 digits fit (255 and
    // the NUL), 5 digits do not.
    if (digit_length == 0 || name_length + 1 + digit_length >= size)
        return false;
    memcpy(out, name, name_length);
    out[name_length] = ':';
    memcpy(out + name_length + 1, digits, digit_length);
    out[name_length + 1 + digit_length] = 0;
    return true;
}

} // namespace

void kQt_execerr(int error_number)
{
    // With a null name the processor tries the file name of the executing program; a null format
    // with message -1 leaves the detail empty.
    rt_error_process(error_number, rt_kind_execution, nullptr, 0, 0, nullptr, -1, nullptr);
}

void kQt_rt_error(int error_number, int kind, const char* name)
{
    rt_error_process(error_number, kind, name, 0, 0, nullptr, -1, nullptr);
}

void kQt_rt_error_loc(int error_number, int kind, const char* name, uint32_t location1, uint32_t location2)
{
    rt_error_process(error_number, kind, name, location1, location2, nullptr, -1, nullptr);
}

void kQt_rt_error_msgid(int error_number, int kind, const char* name, int message, ...)
{
    va_list args;
    va_start(args, message);
    rt_error_process(error_number, kind, name, 0, 0, nullptr, message, &args);
}

void kQt_rt_error_msgtxt(int error_number, int kind, const char* name, const char* format, ...)
{
    va_list args;
    va_start(args, format);
    rt_error_process(error_number, kind, name, 0, 0, format, -1, &args);
}

void kQt_ld_error_name(int error_number, const char* name) { kQt_rt_error(error_number, rt_kind_load, name); }

void rt_runtime_error_name(int error_number, const char* name)
{
    kQt_rt_error(error_number, rt_kind_runtime, name);
}

void rt_io_status_error(const uint8_t* status, const char* name)
{
    // The two status bytes are packed high byte first, and the processor splits them again for the
    // number text: '3','5' becomes 0x3335. A null status gives 0.
    int number = status ? (status[0] << 8) | status[1] : 0;
    kQt_rt_error(number, rt_kind_io, name);
}

void rt_load_error_names(int error_number, const char* name, const char* second_name)
{
    // The call does not return, so the code below runs only with a second name.
    if (!second_name)
        kQt_rt_error(error_number, rt_kind_load, name);
    int message = error_number == rts_error_operation_unsupported ? msg_load_name_107
                  : error_number == rts_error_symbol_not_found || error_number == rts_error_symbol_duplicate
                      ? msg_symbol
                      : msg_load_name;
    raise_message(error_number, rt_kind_load, name, 0, 0, message, second_name);
}

void rt_error_in_routine(int error_number, const char* routine)
{
    raise_message(error_number, rt_kind_execution, nullptr, 0, 0, msg_in_routine, routine ? routine : "");
}

void rt_error_in_xroutine(int error_number, unsigned routine)
{
    raise_message(error_number, rt_kind_execution, nullptr, 0, 0, msg_in_xroutine, routine);
}

// A usable ident takes precedence over source_file. The registration failure in
// program_cancel_at_end.cpp, with kind 0, no ident, "rtinit", 1675 and 0, is raised as an
// execution error with message 29, "rtinit" and 1675.
void rt_assert_fail(int error_number, int kind, const char* ident, const char* source_file, unsigned line,
                    unsigned second_line)
{
    char file[256];
    const char* reported = source_file ? source_file : "";
    if (ident_file(ident, file, sizeof file))
        reported = file;
    if (kind == 0)
        kind = rt_kind_execution;
    if (second_line)
        raise_message(error_number, kind, nullptr, 0, 0, msg_in_file_replace, reported, line, second_line);
    raise_message(error_number, kind, nullptr, 0, 0, msg_in_file_line, reported, line);
}

void _kQerr(int error_number, uint32_t segment, uint32_t offset)
{
    // The processor replaces both values with the frame's own location when a native program is
    // executing. A segment of 0xFFFFFFFF selects the execution heading.
    kQt_rt_error_loc(error_number, rt_kind_object_code, nullptr, segment, offset);
}

void _kQerr2(int error_number, const char* source_file, unsigned line)
{
    rt_assert_fail(error_number, rt_kind_object_code, nullptr, source_file, line, 0);
}

void _kQerr3(int error_number, const char* source_file, unsigned line, unsigned line_after_replace)
{
    rt_assert_fail(error_number, rt_kind_object_code, nullptr, source_file, line, line_after_replace);
}

void _kQiD78F(const uint8_t* error_byte) { kQt_execerr(error_byte ? *error_byte : 0); }

void _kQundef() { kQt_execerr(rts_error_operation_unsupported); }

void kQ_RTSERR(int error_number, const char* name, const char* text)
{
    if (text)
        raise_message(error_number, rt_kind_execution, name, 0, 0, msg_parenthesised, text);
    kQt_rt_error(error_number, rt_kind_execution, name);
}

// The empty name, unlike null, keeps the processor from composing a program file name.
void kQ_pp_error() { kQt_rt_error(rts_error_thread_storage_unavailable, rt_kind_load, ""); }

// The answer is 0 in either case; the error number goes out only through target, and is not read
// when target is null.
int kQ_get_errno(int* target)
{
    if (target)
        *target = plat_last_system_error();
    return 0;
}
