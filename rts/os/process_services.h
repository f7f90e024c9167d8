// The OS layer's process services: the process environment, the current
// directory and the (absent) drives, full paths, the executable's sibling
// files, file access, temporary files, the operating-system information
// block, the process id, the time-zone offset, system error texts, UUIDs
// and writes to a descriptor.
//
// Linux has no drive letters: the drive routines answer "none". The
// environment's strings are the process's own, in its encoding: they are
// imported as they are, by the registry environment's start
// (os_registry_env_start) before the run-time's table first reads them.
#pragma once
#include <stdint.h>
#include "tarnrun/export.h"

// The environment lock of the run-time's table, which os_setenv holds
// around a change; filled by the environment (iface), null until then.
struct os_environment_hooks {
    void (*lock_enter)();
    void (*lock_leave)();
};
extern os_environment_hooks os_env_needs;

enum : uint32_t {
    os_memory_key_services = 761,       // copies and buffers these services answer
    os_full_path_extra = 261,           // room os_full_path adds to the name's length
    os_tz_invalid = 0xFFFFFFFFu,        // os_tz_offset: the local time cannot be had
    os_uuid_failed = 181,
};

extern "C" {
// A copy of the variable's value (the name as given, then upper-cased), to
// be released by os_env_value_free; null for an empty name or an unset
// variable (or when memory runs out).
TARNRUN_EXPORT char* os_getenv_upper(const char* name);
// Releases a block these services answered; null is allowed.
TARNRUN_EXPORT void os_env_value_free(void* block);
// Sets the variable, or removes it when the value is null. 0, or -1 when
// the environment refuses (a bad name, no memory). Removing a variable
// that is not set answers 0.
TARNRUN_EXPORT int os_setenv(const char* name, const char* value);

// Changes the current directory (no per-drive variable is kept). 0, or -1
// with errno set.
TARNRUN_EXPORT int os_change_dir(const char* path);
// The current directory in the buffer of `size` bytes; null for size 0 or
// when it does not fit (errno ERANGE). With a null buffer a block of `size`
// bytes is made for it (ENOMEM when the directory does not fit), released
// by os_env_value_free.
TARNRUN_EXPORT char* os_getcwd(char* buffer, uint32_t size);
// 0, or -1 with errno set.
int os_make_dir(const char* path);
int os_remove_dir(const char* path);
// `text`: a length byte, then a blank (the current drive) or a drive letter.
// Writes the current directory back as a length byte, the text and a NUL
// (257 bytes at most). 0 done; 1 for a drive letter (none exists), an
// unreadable directory or one of more than 255 characters.
int os_cwd_of_drive(uint8_t* text);
// `text`: a length byte and the directory. 0 done, 1 failed.
int os_set_cwd_text(const uint8_t* text);
// -1: the current directory is never on a lettered drive.
int os_current_drive();
// -1: no drive can be made current.
int os_set_drive(int letter);

// A block of the name's length plus 261 bytes holding the name's full path
// ("." for a null or empty name), formed lexically: "\" and "/" both
// separate, "." and ".." are folded, no link is followed. When no full path
// fits, the block holds the name as given. Null when memory runs out.
// Released by os_env_value_free.
TARNRUN_EXPORT char* os_full_path(const char* name);
// A block of 260 bytes holding the executable's path with the suffix
// appended, when that names an existing file; null when it does not, or
// when the path and suffix do not fit. Released by os_env_value_free.
char* os_exe_sibling_path(const char* suffix);
// -1 when the file does not exist, or is read-only and mode bit 1 (write)
// is set; else 0.
TARNRUN_EXPORT int os_file_access(const char* name, int mode);

// Creates a new file in the current directory named `prefix` and six
// random characters (read and write for the owner only) and leaves it
// there; its name goes to the target (260 bytes). 0, or 1 with an empty
// target when no file could be made.
TARNRUN_EXPORT int os_temp_name(char* target, const char* prefix);

// Fills bytes 2-13 of CBL_GET_OS_INFO's parameter block; other bytes are
// left alone. 0.
int os_info_fill(uint8_t* block);
TARNRUN_EXPORT uint32_t os_process_id();
// The local offset from UTC in minutes (east positive) in *minutes: 0, or
// os_tz_invalid when the local time cannot be had.
uint32_t os_tz_offset(int32_t* minutes);
// The system's text of a Win32 code (platform/win32_errors.h), released by
// os_local_free; null when there is none.
char* os_system_message(uint32_t code);
void os_local_free(void* block);
// 16 random bytes as a version-4 UUID: 0, or 181 when no random bytes can be had.
int os_uuid4(uint8_t* target);
// Writes the bytes to the descriptor; answers the count written or -1.
int os_write_fd(int descriptor, const void* data, uint32_t length);
}
