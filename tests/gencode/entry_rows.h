// One row per register entry, generated from the entry table
// (gencode_entry_rows.cpp): the entry, its copy bound to the recording mocks,
// and its shape.
#pragma once
#include <stdint.h>

enum entry_reg : uint8_t { reg_eax, reg_ebx, reg_ecx, reg_edx, reg_esi, reg_edi, reg_ebp, reg_ecx_lo, reg_ecx_hi };
enum entry_preset : uint8_t { preset_none, preset_ebx_zero, preset_ebx_ecx, preset_edx_20, preset_ecx_20 };
enum entry_result : uint8_t { result_none, result_eax, result_flags, result_doubled, result_edx, result_ebx };

struct entry_row {
    char code[5];            // "0101"
    void (*mock)();          // the test copy, calling the recording mocks
    void (*stub)();          // the library's entry
    uint32_t routine;        // routine number, as the mocks note it
    entry_preset preset;
    uint8_t swap;            // ECX += EBX, EBX = -EBX first
    entry_result result;
    uint8_t edx_kept, save_words, reload;
    uint8_t pending;         // its routine is not built yet
    uint8_t returns_pair;    // its routine returns EDX:EAX
    uint8_t arg_count;
    entry_reg args[7];
};

extern const entry_row entry_rows[];
extern const unsigned entry_row_count;
