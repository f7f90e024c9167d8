// The record of a run unit started inside the process: its scope key in
// the ranked procedure lists, its flags, and the error it defers to its
// creator. A thread inside such a run unit has `rt_thread_flags_own_run_unit`
// set and `rt_thread_area::run_unit` pointing at the record.
//
// The creator owns the record: it makes it, hands it to the run-unit start
// and end events, reads the recorded error and frees it.
#pragma once
#include <stdarg.h>
#include <stdint.h>

typedef void (*run_unit_error_processor)(int error_number, int kind, const char* name, uint32_t location1,
                                         uint32_t location2, const char* detail_format, int detail_message,
                                         va_list* arguments);

enum : uint32_t {
    // flags A
    rt_run_unit_keeps_procedures = 0x1,   // at its end its procedures stay: only its own error
                                          // procedure goes, its exit procedures neither run nor go
    rt_run_unit_error_recorded = 0x2,     // the recorded error below is set
    rt_run_unit_every_error_ends = 0x200, // every error ends the run unit
    // flags B
    rt_run_unit_defers_errors = 0x20000000,   // its errors are recorded for its creator, not shown
};

struct run_unit_record {
    uint32_t scope_key;      // unique, never 0 (0 is the process-wide scope)
    uint32_t flags_a;
    uint32_t flags_b;
    // The recorded error (flags A rt_run_unit_error_recorded).
    int32_t error_kind;
    int32_t error_number;
    char* program_name;      // copies (memory key 133), or null
    char* message_text;      // the error's detail text
    uint32_t location1;
    uint32_t location2;
    run_unit_error_processor error_processor;   // set at the start of a run unit that defers errors
    char* status_message;    // the creator-visible copy of the message its error procedure saw
    // The command line the run unit brings, set by its creator: a text (split
    // into its vector at its start), else a vector, else neither; and, while
    // it runs, its creator's command line (kernel/command_line.cpp).
    const char* command_program;
    const char* command_text;
    uint32_t command_length;
    char** command_vector;
    uint32_t command_count;
    void* command_line_saved;
};

enum : uint32_t {
    rt_memory_key_run_unit_record = 439,
    rt_memory_key_run_unit_copy = 133,
};

// A zero-filled record with a fresh scope key, or null when memory fails.
run_unit_record* rt_run_unit_record_create();
// Frees the record and its copies; null is allowed.
void rt_run_unit_record_free(run_unit_record* record);
// Replaces a copy word's text by a fresh copy of `text` (null or empty
// leaves it null). False when memory fails (the word is then null).
bool rt_run_unit_copy_set(char** word, const char* text);
