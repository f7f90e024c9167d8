// Facts of the process's setting that the OS layer's start-up and its
// process services ask for: a controlling terminal, a container, the
// user's locale name, random bytes, the local offset from UTC, the texts of
// system error numbers, a file's write permission and temporary files.
#pragma once
#include <stddef.h>
#include <stdint.h>

// True when the process has a controlling terminal ("/dev/tty" opens).
bool plat_has_controlling_terminal();
// True when "/.dockerenv" or "/run/.containerenv" exists.
bool plat_in_container();
// The locale the user asked for messages in: the first of LC_ALL,
// LC_MESSAGES and LANG that is set and not empty. Writes it with its NUL
// when it fits and answers its length; 0 when none is set.
size_t plat_user_locale(char* buffer, size_t size);
// Fills `length` bytes from the kernel's random source (getrandom); false
// when it fails.
bool plat_random_bytes(void* target, size_t length);
// The local time's offset from UTC now, in minutes east of Greenwich (TZ
// "EST5" gives -300); false when the local time cannot be had.
bool plat_utc_offset_minutes(int32_t* minutes);
// The system's text of an errno, with its NUL; false when the system has
// none for it or it does not fit.
bool plat_errno_text(int error, char* buffer, size_t size);
// -1 when nothing of that name exists, 1 when it has no write permission
// bit at all, else 0.
int plat_file_write_state(const char* path);
// Creates a new file, exclusively, in the current directory under the
// name `prefix` followed by six random characters, with read and write for
// the owner only (0600), and leaves it there, closed. Writes the name
// (without a directory) with its NUL and answers true; false when the
// prefix holds a "/", the name does not fit, or no file could be made.
bool plat_temp_file_create(const char* prefix, char* name, size_t size);
// Writes the bytes to the descriptor, retrying after an interruption and
// a short write; answers the count written, or -1 when nothing could be.
int plat_fd_write(int descriptor, const void* data, uint32_t length);
