// The pipe and printer file systems of the OS layer joined to the chain:
// their start-up steps register them (printers at 30, ahead of the
// devices; pipes at 31) and their tidy steps remove them; and what the
// printer file system needs from here (the redirection flag and procedure
// of PC_PRINTER_REDIRECTION_PROC, the look-up of the printer routines).
#pragma once

void cbl_printer_files_start();
void cbl_printer_files_tidy();
void cbl_pipe_files_start();
void cbl_pipe_files_tidy();
