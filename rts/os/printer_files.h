// The printer file system: while printer redirection is on, output to
// "PRN" and "LPT1" goes to the printer routines PC_PRINTER_OPEN,
// PC_PRINTER_WRITE and PC_PRINTER_CLOSE, which a program or library of the
// user provides; they are looked up by name at every open. While
// redirection is off, or when an open fails, the names pass on to the
// device file system behind this one.
#pragma once
#include <stddef.h>
#include <stdint.h>
#include "os/file_system.h"

enum : uint32_t { os_prn_priority = 30 };

// An open printer file (20 bytes).
struct os_prn_file {
    fs_open_file head;           // mount handle and last status
    uint32_t zero;               // 0
    void* printer;               // the handle PC_PRINTER_OPEN gave
};
static_assert(sizeof(os_prn_file) == 20);
static_assert(offsetof(os_prn_file, printer) == 16);

// The printer routines (called as the library calls programs: by address,
// with their arguments by reference where they are handles).
typedef int (*os_prn_open_routine)(void** printer, const void* title, uint32_t flags, void* window);
typedef int (*os_prn_write_routine)(void** printer, const void* buffer, uint32_t count);
typedef int (*os_prn_close_routine)(void** printer);
typedef void (*os_prn_redirection_routine)(void* printer);

// What the printer file system takes from the layers above, which fill the
// words from their constructors (tests put fakes in their place). While a
// word is null, redirection is off, no routine is found, and no
// redirection procedure is called.
struct os_printer_hooks {
    bool (*redirection_active)();
    void* (*redirection_procedure)();
    void* (*routine_address)(const char* name);   // null when there is none
};
extern os_printer_hooks os_printer_needs;

extern const fs_record os_prn_record;

fs_mount* os_prn_claim(fs_mount* handle, const char* directory);
fs_open_file* os_prn_open(fs_mount* handle, const char* name, uint32_t mode, uint32_t* status);
int os_prn_close(fs_open_file* file);
int32_t os_prn_write(fs_open_file* file, const void* buffer, uint32_t count);
int os_prn_info(fs_open_file* file, fs_info* info);
