// The entries that compiled programs call when they are entered, when they
// leave and when they first need their data: the thread's chain of
// activations, Working-Storage made and initialised once (per process, per
// data context or per thread), the Linkage mapping, the recursion test,
// serial programs, the switch copy, and the call of a dynamically bound
// entry behind the call gates.
//
// Initialisation takes the save-area lock (a walk begun with flags 3,
// which takes the load-table lock first), then the program's monitor; the
// pending flag is tested before and after the monitor, so a program's data
// is initialised once however many threads enter together. Before raising
// while it holds them, an entry lets both go.
#pragma once
#include <stdint.h>
#include "kernel/thread_data.h"
#include "tarnrun/export.h"
#include "tarnrun/program_record.h"


// The parameter descriptor of an ENTRY point (static, from the compiler):
// the formal count, the layout byte, then one starting slot (contiguous)
// or one slot number per parameter (indexed), then 8 bytes per parameter.
enum : uint8_t {
    prog_layout_contiguous = 0x02,
    prog_layout_value_reverse = 0x04,   // BY VALUE sizes apply in reverse order
    prog_layout_reverse = 0x08,         // the arguments arrive last pushed first
};
enum : uint32_t { prog_parameter_by_value = 0x8000 };

// The profiler's hooks (the library routines fill them; null: none).
struct prog_profiler_hooks {
    void (*entry)(rt_thread_area* area, gen_frame* activation);
    void (*exit)(rt_thread_area* area, gen_frame* activation);
    void (*init)(gen_program_record* header);
};
extern prog_profiler_hooks prog_profiler;

// The file-handler interface started once per process for PYX programs;
// it does nothing until its component is built.
extern void (*prog_pyx_start)(rt_thread_area* area, uint16_t kind, uint8_t options2);

// The run-time switch table the programs copy, and the global switch byte.
extern uint8_t* prog_switch_table;
extern uint32_t prog_switch_table_size;
extern uint8_t* prog_switch_byte;

// The template expansion of initial values (target = data - base) and the
// locale fields of NLS programs, which data_templates.cpp and locale_programs.cpp fill.
extern void (*prog_template_expand)(uint8_t* target, const uint8_t* template_data);
extern int (*prog_nls_init)(gen_program_record* header);   // 0, or the error to raise

// The character tables a program's data initialisation chooses between.
extern uint8_t* prog_char_table_default;
extern uint8_t* prog_char_table_current;

extern "C" {
TARNRUN_EXPORT TARNRUN_CALLED_FROM_COBOL int _kQgallocdata(gen_program_record* header, void** out_data,
                                                           uint32_t length);
TARNRUN_EXPORT TARNRUN_CALLED_FROM_COBOL void _kQginitdat_dll(gen_program_record* header, void* data,
                                                              uint32_t length, void* base,
                                                              const uint8_t* template_data, uint32_t fill,
                                                              void* debug_info);
TARNRUN_EXPORT TARNRUN_CALLED_FROM_COBOL void _kQgprogchain(gen_frame* activation);
TARNRUN_EXPORT TARNRUN_CALLED_FROM_COBOL void _kQgprogunchain(gen_frame* activation);
TARNRUN_EXPORT TARNRUN_CALLED_FROM_COBOL void _kQgproglink(gen_frame* activation);
TARNRUN_EXPORT TARNRUN_CALLED_FROM_COBOL int _kQgprogcheckexit(gen_frame* activation);
TARNRUN_EXPORT TARNRUN_CALLED_FROM_COBOL int _kQgprogrecurse(gen_frame* activation);
TARNRUN_EXPORT TARNRUN_CALLED_FROM_COBOL void _kQgtypecheck(gen_frame* activation, uint32_t* linkage_slots,
                                                            uint32_t* arguments, const uint32_t* actual_count,
                                                            const uint8_t* descriptor);
TARNRUN_EXPORT TARNRUN_CALLED_FROM_COBOL int _kQgprogswitch(gen_frame* activation);
TARNRUN_EXPORT TARNRUN_CALLED_FROM_COBOL int _kQg2progswitch(uint8_t* destination, uint32_t length);
TARNRUN_EXPORT TARNRUN_CALLED_FROM_COBOL void _kQgproglock(gen_frame* activation);
TARNRUN_EXPORT TARNRUN_CALLED_FROM_COBOL void _kQgprogunlock(gen_frame* activation);
TARNRUN_EXPORT TARNRUN_CALLED_FROM_COBOL void* _kQgprogthreaddata(gen_frame* activation, uint32_t length,
                                                                  const uint8_t* template_data, uint32_t fill);

// The call of a dynamically bound entry that the thread's call fields hold:
// raises the stored load error when the entry is null.
TARNRUN_EXPORT uint64_t dyn_entry_call(const uint32_t* arguments, const void* descriptor_or_null);
TARNRUN_EXPORT uint32_t dyn_entry_argc_get(rt_thread_area* thread_or_null);
}

// The entry of a dynamically bound call: its convention word (negative:
// called directly with the thread area) and its routine.
struct prog_dyn_entry {
    int32_t convention;
    void* routine;
};
typedef uint64_t (*prog_direct_entry)(rt_thread_area* area, prog_dyn_entry* entry, uint32_t count,
                                      const uint32_t* arguments);

// The thread area of an activation, fetched and cached on first use.
rt_thread_area* prog_activation_area(gen_frame* activation);

// The numeric-control thread start: the thread's COBOL code is entered from a host.
void prog_numeric_thread_start(rt_thread_area* area);
// The start-up and tidy steps of thread start (the storage lock, the
// handle table, the hooks the prologue fills below it).
void prog_thread_start_init();
void prog_thread_start_tidy();
void prog_thread_storage_tidy();   // the calling thread's program data, at the run's tidy
