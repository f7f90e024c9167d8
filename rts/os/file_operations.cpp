// Whole-file and directory operations on disk names: the name made a system
// path, the platform's operation, its code made a status number.
#include "os/file_operations.h"
#include "os/disk_files.h"
#include "os/error_status.h"
#include "platform/file_operations.h"
#include "platform/win32_errors.h"

namespace {

enum : uint32_t { status_bad_name = 22 };

// A null name never reaches disk_path and leaves ok false, as does a name disk_path refuses; text
// may be read only while ok is true.
struct system_path {
    char text[disk_path_size];
    bool ok;
    explicit system_path(const char* name) : ok(name && disk_path(name, text, sizeof text)) {}
};

// Success is settled here, so os_error_status is given failure codes only.
uint32_t status_of(uint32_t code) { return code == win32_success ? 0 : os_error_status(code); }

template <typename Operation>
uint32_t on_one(const char* name, Operation operation)
{
    system_path p(name);
    return p.ok ? status_of(operation(p.text)) : status_bad_name;
}

template <typename Operation>
uint32_t on_two(const char* from, const char* to, Operation operation)
{
    // Both names are converted before the operation runs, so a bad target name gives 22 with the
    // source untouched.
    system_path a(from), b(to);
    return a.ok && b.ok ? status_of(operation(a.text, b.text)) : status_bad_name;
}

} // namespace

uint32_t os_file_remove(const char* name) { return on_one(name, plat_file_remove); }
uint32_t os_file_rename(const char* from, const char* to) { return on_two(from, to, plat_file_rename); }
uint32_t os_file_copy(const char* from, const char* to) { return on_two(from, to, plat_file_copy); }
uint32_t os_dir_create(const char* name, uint32_t mode)
{
    // on_one passes the path alone, so the lambda carries mode along.
    return on_one(name, [mode](const char* p) { return plat_dir_create(p, mode); });
}
uint32_t os_dir_remove(const char* name) { return on_one(name, plat_dir_remove); }
uint32_t os_dir_change(const char* name) { return on_one(name, plat_dir_change); }

uint32_t os_dir_current(char* buffer, size_t size)
{
    if (!buffer || !size)
        return status_bad_name;
    uint32_t code = plat_dir_current(buffer, size);
    // A short buffer has a platform code of its own; it becomes the too-long-name error first, so
    // that os_error_status can give the 12 the header promises.
    return status_of(code == plat_buffer_too_small ? uint32_t(win32_filename_too_long) : code);
}
