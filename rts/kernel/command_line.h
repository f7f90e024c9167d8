// The run unit's command line: its argument vector and the one COBOL
// command-line item built from it (a 2-byte big-endian length, the text,
// a NUL), which ACCEPT and DISPLAY of the command line read and replace
// and from which ARGUMENT-NUMBER and ARGUMENT-VALUE are answered; the main
// program's command-line parameter; and the save and restore of all of it
// around a run unit that brings its own command line.
//
// All of it is process-wide and changed only under the command-line lock.
// The item's buffer always holds its length field, its text and a NUL, so
// a buffer grows before either would pass its capacity.
#pragma once
#include <stdint.h>
#include "kernel/thread_data.h"
#include "tarnrun/export.h"

enum : uint32_t {
    rt_cmdline_capacity_step = 260,
    rt_cmdline_arguments_max = 100,     // arguments at or above this number are not addressable
    rt_cmdline_remainder_size = 260,
    rt_cmdline_parameter_type = 152,
    rt_cmdline_no_argument = 128,       // the status of an argument that is not there
    mem_key_cmdline_buffer = 208,
    mem_key_cmdline_record = 209,
    mem_key_cmdline_saved = 209,
    rt_cmdline_saved_id = 22,           // the process callback ids: notification, start, end
    rt_cmdline_start_id = 20,
    rt_cmdline_end_id = 21,
    rt_cmdline_start_priority = 120,
    rt_cmdline_end_priority = 400,
    // Flags A of a run-unit record: the creator's command line is saved in it.
    rt_run_unit_command_line_saved = 0x8,
};

enum : uint8_t {
    rt_cmdline_mode_from_zero = 0,      // arguments are counted from element 0
    rt_cmdline_mode_from_one = 1,       // the program name is not counted
    rt_cmdline_mode_item = 2,           // the program replaced the item: its tokens are the arguments
};

// The main program's command-line parameter as the program prologue takes
// it, with its length and type words.
struct rt_cmdline_parameter_block {
    uint32_t linkage;       // bit 0: the tunable command_line_linkage
    uint16_t kind;          // bit 0 set
    uint16_t size;          // 16
    uint32_t reserved[2];
    uint32_t length;        // the item's length + 2
    uint32_t type;          // 152
};
static_assert(sizeof(rt_cmdline_parameter_block) == 24);
static_assert(offsetof(rt_cmdline_parameter_block, size) == 6);
static_assert(offsetof(rt_cmdline_parameter_block, length) == 16);

extern "C" {
// The host's command line: builds the item from arguments 1 onward of the
// vector at *argument_vector (count *argument_count; null addresses take
// the process's vector) and answers the item. Flags: 1 takes the first
// argument as the program name (stored, blanks skipped, as a C text of at
// most 259 characters through `name`) and drops it from the vector, which
// is written back; 2 leaves the C interface's start-up callback alone.
TARNRUN_EXPORT const uint8_t* cobcommandline(int flags, int* argument_count, char*** argument_vector, void* unused,
                                             char** name);
// The same for the run-time's own main entries: the process's vector, the
// callback called and cleared only for flag 0; the calling thread's
// command-line parameter is built when it has none.
void rt_cmdline_init(uint8_t flag);
// A private copy of the item, made once; null when *word is not 0.
TARNRUN_EXPORT const uint8_t* _kQgcommandline(const uint32_t* word);
// The text, leading blanks removed, into `buffer` padded with blanks;
// answers its length (cut to `length`). A null buffer answers the text's
// length, or 0 when it is all blanks.
TARNRUN_EXPORT int kQ_rt_cmdline_read(char* buffer, int length);
// ARGUMENT-NUMBER: the count into a 4-byte big-endian field; the calling
// program's exception condition is set for 100 or more, else cleared.
TARNRUN_EXPORT TARNRUN_CALLED_FROM_COBOL void kQ_get_num_arg(uint8_t* result);
// ARGUMENT-VALUE: argument `number` (4 bytes big-endian) into `buffer`
// (`length`, 4 bytes big-endian) padded with blanks; status 0, or 128 when
// there is no such argument.
TARNRUN_EXPORT TARNRUN_CALLED_FROM_COBOL void kQ_get_arg_val(const uint8_t* number, char* buffer,
                                                            const uint8_t* length, uint8_t* status);

// ACCEPT and DISPLAY of the command line.
// -1 when no ACCEPT is pending (and, for kind 2, when the item is all
// blanks); else as kQ_rt_cmdline_read, the pending flag cleared.
int rt_cmdline_accept(char* buffer, int length, int kind);
// As kQ_rt_cmdline_read, then the item is emptied and nothing is pending.
int rt_cmdline_take(char* buffer, int length);
// Replace the item (a negative length counts as 0; the text is cut to
// 65535 bytes), mark it changed and pending, and switch mode 1 to mode 2;
// answers the length stored, or -1 when memory runs out.
int rt_cmdline_set(const char* text, int length);
int rt_cmdline_display(const char* text, int length);
// The count as unsigned decimal digits, right-aligned and zero-filled
// (higher digits dropped); status 128 for 100 or more, else 0.
void rt_cmdline_arg_count(char* item, int length, uint8_t* status);
// The count of the current mode.
uint32_t rt_cmdline_count();
void rt_cmdline_clear();

// The calling thread's command-line parameter, built (with the item) on
// its first use; and the item it describes.
rt_cmdline_parameter_block* rt_cmdline_parameter(rt_thread_area* area);
const uint8_t* rt_cmdline_item();

// 0 when `slot` is the slot whose value equals the key or, when none does,
// the one with the smallest value above it (zero values are ignored); 4
// otherwise; 1 for a null list. An empty list answers 0 only for slot -1.
// The list is a count word followed by that many value words.
int rt_best_slot_check(const uint32_t* list, uint32_t key, int32_t slot);
// Releases a component of every thread's save areas that holds it (see
// rt_component_needs); 6 while the component is busy, else 0.
int rt_component_release(void* context, uint32_t component);
}

// The C interface's one-shot start-up callback: cobcommandline calls it
// once with 0 and clears it.
extern void (*rt_startup_callback)(int);

// What rt_component_release takes from the component layer, which fills
// the words when it lands; a null word is passed over.
struct rt_component_hooks {
    bool (*busy)(uint32_t component);
    // Whether the save area's component table holds the component.
    bool (*holds)(void* save_area, uint32_t component);
    // The component's release operation with its reason (70 or 64).
    void (*release)(uint32_t component, void* context, uint32_t reason);
    // The context's current-component word.
    uint32_t* (*current_component)(void* context);
    // The server kind of the run-time (1 or 2 give reason 70).
    uint32_t (*server_kind)();
    void (*registry_free)(uint32_t component);
};
extern rt_component_hooks rt_component_needs;

// Start-up (the lock, the run-unit callbacks) and tidy (the state freed,
// the process vector of the OS layer given back).
void rt_cmdline_start();
void rt_cmdline_tidy();
