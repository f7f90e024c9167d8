// The routine words and tables the prologue reads of other components:
// the profiler's hooks, the PYX file-handler start and the run-time
// switches. Each stays at its default until its component fills it.
#include "exec/program_prologue.h"

namespace {
uint8_t no_switches[256];
uint8_t no_switch_byte;
}  // namespace

prog_profiler_hooks prog_profiler;
void (*prog_pyx_start)(rt_thread_area* area, uint16_t kind, uint8_t options2);
uint8_t* prog_switch_table = no_switches;
uint8_t* prog_switch_byte = &no_switch_byte;
