// The PC_* library routines, _EXTNAME, _USRSCRN, the WinMain entries and
// the temporary-file name routine that older programs CALL, over the OS
// layer's process services.
#pragma once
#include <stdint.h>
#include "tarnrun/export.h"

// Routine words of later components; null until they are filled.
struct pc_routine_hooks {
    // The screen's switch to the user screen for a context or thread area,
    // with flag 1.
    void (*screen_user_switch)(void* context, int flag);
};
extern pc_routine_hooks pc_needs;

// The printer redirection procedure PC_PRINTER_REDIRECTION_PROC set, and
// whether redirection is on (the printer file system then claims "PRN"
// and "LPT1").
void* pc_printer_redirection_proc();
bool pc_printer_redirection_active();

// What _kQgWinMain recorded, or PC_WIN_INIT made.
struct pc_winmain_parameters {
    void* instance;
    void* previous;
    const char* command_tail;
    uint32_t show;
};
const pc_winmain_parameters* pc_winmain_get();

extern "C" {
TARNRUN_EXPORT TARNRUN_CALLED_FROM_COBOL int PC_FIND_DRIVES(uint8_t* mask);
TARNRUN_EXPORT TARNRUN_CALLED_FROM_COBOL int PC_READ_DRIVE(uint8_t* drive);
TARNRUN_EXPORT TARNRUN_CALLED_FROM_COBOL int PC_SET_DRIVE(const uint8_t* drive);
TARNRUN_EXPORT TARNRUN_CALLED_FROM_COBOL void* PC_PRINTER_REDIRECTION_PROC(void* ignored, void* procedure);
// (source, target, length, target size), by value: 0, or 1 when the
// target size is smaller than the length (length 0: up to the source's NUL).
TARNRUN_EXPORT TARNRUN_CALLED_FROM_COBOL int PC_WIN_CHAR_TO_OEM(const char* source, char* target, uint32_t length,
                                                                uint32_t target_size);
TARNRUN_EXPORT TARNRUN_CALLED_FROM_COBOL int PC_WIN_OEM_TO_CHAR(const char* source, char* target, uint32_t length,
                                                                uint32_t target_size);
// By value: 0 or 1 becomes the current character set; answers the previous.
TARNRUN_EXPORT TARNRUN_CALLED_FROM_COBOL int PC_WIN_SET_CHARSET(uint32_t value);
TARNRUN_EXPORT TARNRUN_CALLED_FROM_COBOL int PC_WIN_HANDLE(void** window);
TARNRUN_EXPORT TARNRUN_CALLED_FROM_COBOL int PC_WIN_INIT(void** instance, void** previous, const char** tail,
                                                         uint32_t* show);
TARNRUN_EXPORT TARNRUN_CALLED_FROM_COBOL void* PC_WIN_INSTANCE(void);
TARNRUN_EXPORT TARNRUN_CALLED_FROM_COBOL int _EXTNAME(const char* name, char* target);
TARNRUN_EXPORT TARNRUN_CALLED_FROM_COBOL int _USRSCRN(void);
TARNRUN_EXPORT int _kQgWinMain(void* instance, void* previous, const char* command_line, uint32_t show,
                               void* entry);
TARNRUN_EXPORT int _kQgWinMain2(void* instance, void* previous, const char* command_line, uint32_t show,
                                void* entry, void* argument_block);
// A new file "_cd<pid>_" and six random characters in the current
// directory, its name as COBOL text in the 260-byte target: 0, or 1 with a
// blank target.
TARNRUN_EXPORT TARNRUN_CALLED_FROM_COBOL int kQ_tmpfilename(char* target);
TARNRUN_EXPORT void* kQ_pp_error_addr(void);
}
