// CBL_CREATE_DIR, CBL_DELETE_DIR, CBL_CHANGE_DIR, CBL_GET_CURRENT_DIR,
// CBL_READ_DIR and CBL_GET_FILE_SYSTEM_INFO.
#include "cbl/directory_routines.h"
#include "cbl/file_names.h"
#include "iface/cobol_text.h"
#include "iface/filename_settings.h"
#include "kernel/trace.h"
#include "os/file_operations.h"
#include "os/file_system_info.h"
#include "tarnrun/tarnrun.h"
#include <ctype.h>
#include <string.h>

namespace {

// Carries directory requests to the operating system and turns its statuses into the numbers
// programs receive. Creating, deleting and changing share directory_operation, which converts the
// name, picks a database handler or the system call, and traces both ends. The two routines that
// return the current directory fetch it into a local buffer and check its length before they write
// to the caller's space-padded field.
enum : uint32_t {
    current_dir_fits = 0,
    current_dir_too_long = 128,
    current_dir_refused = 129,
    dir_create_mode = 0777,
};

template <typename System>
int directory_operation(rt_api_routine routine, const char* text, uint32_t (*database)(const char*), System system)
{
    cbl_name name;
    cbl_name_from_text(text, &name);
    rt_trace_api_event(rt_event_api_entered, routine, uint32_t(uintptr_t(name.text)));
    // A database handler's status is returned as it comes, while the system's passes through
    // cbl_status_of. CBL_CHANGE_DIR gives no handler, so there even a database name goes to the
    // system call.
    uint32_t status = cbl_name_is_database(name) && database ? database(name.text) : cbl_status_of(system(name.text));
    rt_trace_api_event(rt_event_api_left, routine, status);
    return int(status);
}

} // namespace

const char* cbl_read_dir_text(const char* directory)
{
    // The tests stop at the first mismatch, so a short text is not read past its NUL. "C:/data"
    // gives "data"; "/home/ab" comes back whole.
    if (isalpha(uint8_t(directory[0])) && directory[1] == ':' && filename_is_separator(directory[2]))
        return directory + 3;
    return directory;
}

int CBL_CREATE_DIR(const char* directory_name)
{
    return directory_operation(rt_api_cbl_create_dir, directory_name, dbfh_files.make_dir,
                               [](const char* n) { return os_dir_create(n, dir_create_mode); });
}

int CBL_DELETE_DIR(const char* directory_name)
{
    return directory_operation(rt_api_cbl_delete_dir, directory_name, dbfh_files.remove_dir, os_dir_remove);
}

int CBL_CHANGE_DIR(const char* directory_name)
{
    return directory_operation(rt_api_cbl_change_dir, directory_name, nullptr, os_dir_change);
}

int CBL_GET_CURRENT_DIR(uint32_t flags, uint32_t name_length, char* directory_name)
{
    rt_trace_api_event(rt_event_api_entered, rt_api_cbl_get_current_dir, flags);
    uint32_t result = current_dir_refused;
    char current[disk_dir_size];
    if (flags == 0 && directory_name && os_dir_current(current, sizeof current) == 0) {
        size_t n = strlen(current);
        result = current_dir_too_long;
        // Both lengths are passed on as int, hence the upper bound. A 10-byte directory for an
        // 8-byte field keeps 128, as does a negative answer from filename_trim_length.
        if (n <= name_length && name_length <= 0x7FFFFFFF) {
            int written = filename_trim_length(current, int(n), directory_name, int(name_length));
            if (written >= 0) {
                memset(directory_name + written, ' ', name_length - uint32_t(written));
                result = current_dir_fits;
            }
        }
    }
    rt_trace_api_event(rt_event_api_left, rt_api_cbl_get_current_dir, result);
    return int(result);
}

int CBL_READ_DIR(char* directory_name, const uint8_t* name_length)
{
    char current[disk_dir_size];
    if (uint32_t status = os_dir_current(current, sizeof current))
        return int(cbl_status_of(status));
    uint32_t length = name_length ? *name_length : 0;
    // The text is measured with its drive and must be shorter than the field: 8 bytes need a
    // length of 9. A null name_length counts as 0 and ends here, before directory_name is touched.
    if (strlen(current) >= length)
        return int(cbl_status_too_long);
    const char* text = cbl_read_dir_text(current);
    size_t n = strlen(text);
    memcpy(directory_name, text, n);
    memset(directory_name + n, ' ', length - n);
    return 0;
}

int CBL_GET_FILE_SYSTEM_INFO(uint32_t function, const char* file_name, void* output)
{
    if (!file_name || !output)
        return int(os_fs_info_bad_block);
    cbl_name name;
    cbl_name_from_text(file_name, &name);
    return int(os_fs_info(function, name.text, static_cast<os_fs_info_block*>(output)));
}
