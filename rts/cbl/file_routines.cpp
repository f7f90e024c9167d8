// CBL_DELETE_FILE, CBL_COPY_FILE, CBL_RENAME_FILE, CBL_GET_FILE_INFO and
// CBL_CHECK_FILE_EXIST: whole-file operations on mapped names, through the
// database file facility for its names and the OS layer for the rest.
#include "cbl/byte_stream_files.h"
#include "cbl/file_names.h"
#include "iface/file_handler_errors.h"
#include "iface/cobol_text.h"
#include "iface/filename_settings.h"
#include "exec/call_glue.h"
#include "kernel/text_snprintf.h"
#include "kernel/file_system_chain.h"
#include "kernel/trace.h"
#include "os/file_operations.h"
#include "platform/file_times.h"
#include "tarnrun/tarnrun.h"
#include <string.h>

namespace {

// Carries out whole-file operations for COBOL callers: delete, copy, rename, details, existence,
// search and the last-error code of a file status. A name is first made a C name and, for all but
// the search, mapped; then the database facility takes it if the name is its own and the matching
// entry is set, otherwise the OS layer does the work. Results are two-byte statuses, with 0 for
// success. CBL_LOCATE_FILE and CBL_FILE_ERROR also find the caller's area through
// caller_context_probe.
enum : uint32_t {
    info_unmapped = 0x1,    // CBL_GET_FILE_INFO flag bit 0: the name as given
    info_no_size = 0x2,     // bit 1: report size 0
};

// Pairs the trace events of one call. There is no destructor to write the leaving event, so each
// return must pass its status through done.
struct traced {
    rt_api_routine routine;
    traced(rt_api_routine r, const char* name) : routine(r)
    {
        rt_trace_api_event(rt_event_api_entered, r, uint32_t(uintptr_t(name)));
    }
    uint32_t done(uint32_t s)
    {
        rt_trace_api_event(rt_event_api_left, routine, s);
        return s;
    }
};

// The file opened for writing with nobody else allowed in, and closed again:
// 0, the open's status number, or 0x100 plus the name record's error.
uint32_t open_exclusive(const char* name, uint32_t extra)
{
    uint32_t error = 0;
    rt_fname* record = rt_fname_parse(name, -1, &error, rt_fname_refuse_empty);
    if (!record)
        return error ? 0x100 | error : 22;
    uint32_t status = 0;
    // The record is needed only for the open and is released before the result is looked at, so
    // both outcomes free it. Without a file the result must not be 0, hence 20 when the open gave
    // no status.
    fs_open_file* file = fs_open(record, fs_access_write | fs_share_exclusive | extra, &status);
    rt_fname_release(record);
    if (!file)
        return status ? status : 20;
    file->mount.record->close(file);
    return 0;
}

// 9/029 for a file in use, the status of any other failure.
uint32_t open_failure_status(uint32_t status)
{
    // The mark 0x100 keeps a name error apart from the open's status numbers. Name error 5 arrives
    // as 0x105 and becomes 0x3905, that is 9/005.
    if (status & 0x100)
        return 0x3900 | (status & 0xFF);   // the name record's own error
    return status == 9 || status == 10 ? cbl_status_in_use : cbl_status_of(status);
}

uint32_t delete_file(const cbl_name& name)
{
    // Without a remove entry in the facility even a database name goes on to the OS path.
    if (cbl_name_is_database(name) && dbfh_files.remove)
        return dbfh_files.remove(name.text);
    // Nobody may hold it open: a test open that shares nothing.
    if (uint32_t status = open_exclusive(name.text, 0))
        return open_failure_status(status);
    // The test is repeated with fs_large_file. Status 14 from this second open does not stop the
    // removal; any other failure does.
    uint32_t status = open_exclusive(name.text, fs_large_file);
    if (status && status != 14)
        return open_failure_status(status);
    return cbl_status_of(os_file_remove(name.text));
}

// Stores the low bytes of the value, highest first: 0x1234 in two bytes is 12 34. Higher bits that
// do not fit are lost.
void put_big_endian(uint8_t* to, uint64_t value, int bytes)
{
    for (int i = bytes - 1; i >= 0; i--, value >>= 8)
        to[i] = uint8_t(value);
}

// Bytes 8-15 of the details: the local time of the last write, or zeros.
void put_time(uint8_t* details, uint64_t write_time)
{
    // Cleared first, so that a missing time or a year outside 1 to 9999 leaves zeros and not what
    // the caller had there. Byte 15 is never set and stays 0.
    memset(details + 8, 0, 8);
    if (write_time == 0)
        return;
    plat_civil_time c;
    plat_filetime_fields(plat_filetime_to_local(write_time), &c);
    if (c.year < 1 || c.year > 9999)
        return;
    details[8] = uint8_t(c.day);
    details[9] = uint8_t(c.month);
    // The year takes two bytes, so 2024 is stored as 07 E8; the other parts take one byte each.
    put_big_endian(details + 10, uint64_t(c.year), 2);
    details[12] = uint8_t(c.hour);
    details[13] = uint8_t(c.minute);
    details[14] = uint8_t(c.second);
}

// Fills 16 bytes, the size in 0-7 and the time in 8-15. When the mapping fails, the file is not
// found or the name is a directory, the details keep what the caller had there.
uint32_t file_info(uint32_t flags, cbl_name& name, uint8_t* details)
{
    if (!(flags & info_unmapped))
        if (uint32_t status = cbl_name_map(&name))
            return status;
    // A device that a file system claims has neither size nor time.
    if (byte_stream_query(name.text, nullptr)) {
        memset(details, 0, 16);
        return 0;
    }
    fs_info info = {};
    if (fs_stat(name.text, &info) != 0)
        return cbl_status_not_found;
    if (info.kind & fs_kind_directory)
        return cbl_status_is_directory;
    if (info.kind & (fs_kind_device | fs_kind_console)) {
        memset(details, 0, 16);   // a device has neither size nor time
        return 0;
    }
    uint64_t size = (flags & info_no_size) ? 0 : uint64_t(info.size_high) << 32 | info.size_low;
    put_big_endian(details, size, 8);
    put_time(details, uint64_t(info.write_high) << 32 | info.write_low);
    return 0;
}

// Shared course of copy and rename. It writes its own trace events because traced carries one name
// only. The source is mapped with indirect mode 0 and the target with mode 1; the operation runs
// only when both mappings succeed.
template <typename Operation>
uint32_t two_names(rt_api_routine routine, const char* from_text, const char* to_text, Operation operation)
{
    cbl_name from, to;
    cbl_name_from_text(from_text, &from);
    cbl_name_from_text(to_text, &to);
    if (rt_trace_on(rt_trace_api, 1))
        rt_trace_event(rt_event_api_entered, 1, uint32_t(routine), uint32_t(uintptr_t(from.text)),
                       uint32_t(uintptr_t(to.text)));
    uint32_t status = cbl_name_map(&from, 0);
    if (!status)
        status = cbl_name_map(&to, 1);
    if (!status)
        status = operation(from, to);
    rt_trace_api_event(rt_event_api_left, routine, status);
    return status;
}

} // namespace

int CBL_DELETE_FILE(const char* file_name)
{
    cbl_name name;
    cbl_name_from_text(file_name, &name);
    traced t(rt_api_cbl_delete_file, name.text);
    if (uint32_t status = cbl_name_map(&name))
        return int(t.done(status));
    return int(t.done(delete_file(name)));
}

int CBL_COPY_FILE(const char* source, const char* target)
{
    return int(two_names(rt_api_cbl_copy_file, source, target, [](const cbl_name& from, const cbl_name& to) {
        // One database name is enough to send both names to the facility.
        if ((cbl_name_is_database(from) || cbl_name_is_database(to)) && dbfh_files.copy)
            return dbfh_files.copy(from.text, to.text, nullptr, 0);
        return cbl_status_of(os_file_copy(from.text, to.text));
    }));
}

int CBL_RENAME_FILE(const char* old_name, const char* new_name)
{
    return int(two_names(rt_api_cbl_rename_file, old_name, new_name, [](const cbl_name& from, const cbl_name& to) {
        if ((cbl_name_is_database(from) || cbl_name_is_database(to)) && dbfh_files.rename)
            return dbfh_files.rename(from.text, to.text, 0);
        return cbl_status_of(os_file_rename(from.text, to.text));
    }));
}

int CBL_GET_FILE_INFO(uint32_t flags, const char* file_name, uint8_t* details)
{
    cbl_name name;
    cbl_name_from_text(file_name, &name);
    traced t(rt_api_cbl_get_file_info, name.text);
    return int(t.done(file_info(flags, name, details)));
}

int CBL_CHECK_FILE_EXIST(const char* file_name, uint8_t* details)
{
    cbl_name name;
    cbl_name_from_text(file_name, &name);
    uint32_t flags = 0;
    if (cbl_name_is_database(name)) {
        // The details are input as well here: eight bytes of FF ask for the size of a database
        // file, any other content gets size 0. They must be read before file_info overwrites them.
        // The test uses the name before mapping.
        static const uint8_t all_ones[8] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
        if (memcmp(details, all_ones, 8) != 0)
            flags = info_no_size;
    }
    return int(file_info(flags, name, details));
}

namespace {

enum : uint8_t {
    locate_terminated = 0x80,   // user-mode bit 7: the name and the result are NUL-terminated
    locate_mode = 0x7F,
};
enum : uint32_t { locate_empty = 4, locate_field_limit = 260 };

// The result into the location buffer: space-padded COBOL text, or a
// NUL-terminated name; an empty result leaves the text area blank.
void put_location(uint8_t* buffer, const char* result, bool terminated)
{
    // The buffer starts with the length of its text area, high byte first, so 01 04 means 260. The
    // text follows at byte 2, and the length itself is not changed.
    uint32_t length = uint32_t(buffer[0]) << 8 | buffer[1];
    if (length > locate_field_limit)
        length = locate_field_limit;
    char* text = reinterpret_cast<char*>(buffer + 2);
    memset(text, terminated ? 0 : ' ', length);
    if (!*result || length == 0)
        return;
    if (terminated) {
        // One byte is kept for the NUL: a field of 10 takes at most 9 characters of the result.
        size_t n = strnlen(result, length - 1);
        memcpy(text, result, n);
        text[n] = 0;
        return;
    }
    int written = filename_trim_length(result, -1, text, int(length));
    // The result did not fit, so whatever was written of it is blanked again.
    if (written < 0)
        memset(text, ' ', length);
}

} // namespace

int CBL_LOCATE_FILE(const char* user_name, const uint8_t* user_mode, uint8_t* buffer, uint8_t* exist_flag,
                    uint8_t* path_index)
{
    uint32_t block = 0, marker = 0;
    caller_context_probe(&block, &marker);
    uint8_t mode = user_mode ? *user_mode : 0;
    bool terminated = mode & locate_terminated;
    cbl_name name;
    name.text[0] = 0;
    // A terminated name is taken byte for byte, blanks included, and cut to the buffer; the other
    // form goes through the COBOL text rules.
    if (terminated && user_name) {
        size_t n = strnlen(user_name, sizeof name.text - 1);
        memcpy(name.text, user_name, n);
        name.text[n] = 0;
    } else {
        cbl_name_from_text(user_name, &name);
    }
    traced t(rt_api_cbl_locate_file, name.text);
    if (!buffer)
        return int(t.done(locate_empty));
    // Cleared before the first way out that follows, so an empty name also reports that nothing
    // exists.
    if (exist_flag)
        *exist_flag = 0;
    if (!name.text[0]) {
        put_location(buffer, "", terminated);
        return int(t.done(locate_empty));
    }
    char result[rt_fname_limit] = "";
    // The path index goes both ways: the lookup starts from the caller's value, or 0 without one,
    // and the value it leaves is handed back below.
    uint8_t device = 0, index = path_index ? *path_index : 0;
    uint32_t status = byte_stream_lookup(fh_marked_caller_area(block), name.text, mode & locate_mode, result,
                                         sizeof result, &device, &index);
    put_location(buffer, result, terminated);
    if (!result[0] && !status)
        status = locate_empty;   // nothing more to locate
    fs_info info;
    // A device counts as existing without being looked up; any other result must be found by
    // fs_stat.
    if (exist_flag)
        *exist_flag = result[0] && (device || fs_stat(result, &info) == 0) ? 1 : 0;
    if (path_index)
        *path_index = index;
    return int(t.done(status));
}

namespace {

// Codes are 32 bits wide, so in 64 bits -1 cannot be taken for one of them.
enum : int64_t { last_error_unchanged = -1 };

// The last-error code of a file status, or -1 when it leaves the code as it is.
int64_t last_error_of(uint8_t key1, uint8_t key2)
{
    if (key1 == '2')
        return key2 == '3' ? 73 : key2 == '2' ? 81 : 200;
    if (key1 == '3' && (key2 == '0' || key2 == '4'))
        return 144;
    if (key1 == '3' && (key2 == '5' || key2 == '7'))
        return key2 == '5' ? 13 : 37;
    // For two digits this is the status read as a number plus 100: "41" gives 520 + 49 - 428 =
    // 141. The statuses 30, 34, 35 and 37 were answered above and must stay ahead of this line.
    if (key1 == '3' || key1 == '4')
        return 10 * key1 + key2 - 428;
    // After a '9' the second byte is a binary number and not a digit, so it is the code itself;
    // the report prints it as a number for the same reason.
    if (key1 == '9')
        return key2;
    return last_error_unchanged;
}

} // namespace

void CBL_FILE_ERROR(const uint8_t* file_status)
{
    uint32_t block = 0, result = 0;
    caller_context_probe(&block, &result);
    if (!file_status)
        return;
    uint8_t key1 = file_status[0], key2 = file_status[1];
    int64_t code = last_error_of(key1, key2);
    // Statuses such as "00" or "10" leave the caller's last error alone; the report then shows -1.
    if (code != last_error_unchanged)
        fh_last_error_store(fh_marked_caller_area(block), uint32_t(code));
    if (!rt_trace_on(rt_trace_api, 1))
        return;
    // The report: the status as text, with the code it set.
    char text[rt_fname_limit];
    if (key1 == '9')
        text_snprintf(text, sizeof text, "file status 9/%03u, last error %d", unsigned(key2), int(code));
    else
        text_snprintf(text, sizeof text, "file status %c%c, last error %d", char(key1), char(key2), int(code));
    rt_trace_event(rt_event_api_left, 1, uint32_t(rt_api_cbl_file_error), uint32_t(uintptr_t(text)), uint32_t(code));
}
