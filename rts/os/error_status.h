// The run-time's status numbers for the Win32 error codes the OS layer
// meets (platform/win32_errors.h gives them from the system's errno).
#pragma once
#include <stdint.h>

enum : uint32_t { os_error_beyond_4gb = 524375 };   // a position beyond 4 GiB without large-file mode

// The status of a code: the table's, else 35 after the unmapped code has
// been traced (when the kernel says the trace is wanted) and handed to the
// unmapped-error callback (when one is registered).
extern "C" uint32_t os_error_status(uint32_t code);

// The two-byte file status of a status number: hex 3900 plus the file-status
// byte of numbers 0-35, 9/200 for any other.
extern "C" uint32_t os_error_to_status(uint32_t status);

// The file status of a Win32 code: its status number, then that number's
// file status.
extern "C" uint32_t os_error_file_status(uint32_t code);

// What the mapping takes from the kernel above it, which fills the words
// from its constructor; null words are skipped.
struct os_error_hooks {
    bool (*trace_wanted)();                              // trace flags 0x200 or 0x800 at level <= 2
    void (*trace_unmapped)(uint32_t code, const char* text);
};
extern os_error_hooks os_error_needs;

// The unmapped-error callback (the event log registers one); null for none.
extern void (*os_unmapped_error_callback)(uint32_t code);
