// Ending the calling process.
#pragma once

// At once: no exit handlers, no destructors.
[[noreturn]] void plat_process_end_now(int exit_code);
// The normal way: exit handlers and library destructors run, the C
// library's streams are flushed.
[[noreturn]] void plat_process_exit(int exit_code);
