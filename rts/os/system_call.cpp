// The command runner and the file move or copy. The command runner holds
// no state of its own: the lock it takes is the caller's.
#include "os/system_call.h"
#include "os/disk_files.h"
#include "os/error_status.h"
#include "os/file_operations.h"
#include "platform/command_services.h"

os_console_handover os_console_needs{};

int os_command_run(const char* command, plat_lock* console_lock)
{
    if (console_lock)
        plat_lock_enter(console_lock);
    if (os_console_needs.release)
        os_console_needs.release();
    int status = plat_shell_run(command);
    if (os_console_needs.take_back)
        os_console_needs.take_back();
    if (console_lock)
        plat_lock_leave(console_lock);
    return status;
}

uint32_t os_file_move_copy(const char* from, const char* to, int move)
{
    if (move)
        return os_file_rename(from, to);
    uint32_t status = os_file_copy(from, to);
    char path[disk_path_size];
    if (status == 0 && disk_path(to, path, sizeof path)) {
        uint32_t code = plat_file_owner_writable(path);
        if (code != 0)
            status = os_error_status(code);
    }
    return status;
}
