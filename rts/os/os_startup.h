// The OS layer's start-up: what kind of process the run-time lives in (a
// console program, interactive or not, inside a container or not), the
// executable's directory and file name, the user's language and the code
// pages, the current character set and the character tests that follow it,
// and the one lock of the default screen.
#pragma once
#include <stdint.h>
#include "platform/lock.h"
#include "tarnrun/export.h"

enum : uint32_t {
    os_kind_console = 0,
    os_kind_gui = 3,   // never set here: there are no windowed applications
};

enum : uint32_t {
    os_charset_ansi = 0,
    os_charset_oem = 1,
};

enum : uint32_t { os_path_limit = 260 };

extern "C" {
// The application kind: 3 until the start-up finds a console program (every
// process here), then 0.
TARNRUN_EXPORT extern uint32_t os_application_kind;
// 1 until the start-up finds that the process has no controlling terminal.
TARNRUN_EXPORT extern uint32_t os_interactive;
// Nonzero when the process runs in a container.
TARNRUN_EXPORT int kQt_op_is_docker();
}

// Routine words of the components above; null until they are filled.
struct os_startup_hooks {
    // The run-time's library function table, stored into the executable's
    // "_kQdllinfo" cell when that cell is empty.
    void* (*library_table)();
};
extern os_startup_hooks os_startup_needs;

// The early initialisation step: the executable's directory and caption,
// the application kind, the console-event routing, the executable's
// "_kQdllinfo", the container and interactive flags, and the locale.
void os_startup();
// 1 in a windowed application (kind 3).
int os_is_gui();
// The executable's directory (empty when its path cannot be had) and its
// file name.
const char* os_exe_directory();
const char* os_caption();
// The executable's own "_kQdllinfo" record, or null.
void* os_exe_dllinfo();

// Reads the user's language and the double-byte setting ("KQ_DBCS_CP") and
// answers the language number; each call reads them again.
int os_locale_init();
// The language number os_locale_init found (read on first use).
int os_language();
// The language number of a locale name ("de_DE.UTF-8" gives 8, "en_GB" 5,
// "C", "POSIX" or an empty name 1, an unlisted language 255).
int os_language_of_locale(const char* locale);
// The OEM code page's largest character: 2 in a double-byte setting, else 1.
uint32_t os_max_char_size();

// The current character set (os_charset_*), which chooses the code page of
// text conversions; setting 0 or 1 answers the previous one, other values
// change nothing.
uint32_t os_charset();
uint32_t os_charset_set(uint32_t value);
// Whether the byte leads a double-byte character of the current code page.
bool os_is_dbcs_lead_byte(uint8_t b);
// The first character's byte length (2, 1, 0 for NUL, or -1 for none) and
// its class (2 double-byte, 1 printable, 0 NUL, -1 otherwise) in *klass.
int os_char_class(const uint8_t* text, uint32_t length, int* klass);
// 1 when `position` falls on a character boundary of the NUL-ended text,
// before its end, and holds "\" or "/"; else 0.
int os_is_separator_at(const char* text, uint32_t position);

// The default screen's lock: the one lock of console and screen output,
// which every thread area's console_lock points at.
plat_lock* os_screen_lock();
