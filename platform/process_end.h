// Ending the calling process at once: no exit handlers, no destructors.
#pragma once

[[noreturn]] void plat_process_end_now(int exit_code);
