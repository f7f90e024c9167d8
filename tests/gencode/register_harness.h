// The register harness: calls an entry of generated code with chosen
// registers and reads back the registers, the flags and the stack pointer.
// The recording mocks stand in for the entries' routines in the test copy of
// the entries; they note what the routine was given and return what the test
// chose. Offsets are shared with register_harness.S.
#pragma once

#define REGS_EAX 0
#define REGS_EBX 4
#define REGS_ECX 8
#define REGS_EDX 12
#define REGS_ESI 16
#define REGS_EDI 20
#define REGS_EBP 24
#define REGS_SIZE 28

#define RESULT_EFLAGS 28
#define RESULT_ESP_AT_CALL 32
#define RESULT_ESP_AFTER 36
#define RESULT_SIZE 40

#define MOCK_RET_EAX 0
#define MOCK_RET_EDX 4
#define MOCK_EFLAGS_OUT 8
#define MOCK_NEW_SAVE_EBX 12
#define MOCK_NEW_SAVE_EDX 16
#define MOCK_CALLS 20
#define MOCK_ROUTINE 24
#define MOCK_ESP 28
#define MOCK_EBX 32
#define MOCK_ESI 36
#define MOCK_EDI 40
#define MOCK_EBP 44
#define MOCK_SAVE_EBX 48
#define MOCK_SAVE_EDX 52
#define MOCK_ARGS 56
#define MOCK_ARG_WORDS 8
#define MOCK_SIZE 88

#ifndef __ASSEMBLER__
#include <stddef.h>
#include <stdint.h>

struct reg_set {
    uint32_t eax, ebx, ecx, edx, esi, edi, ebp;
};
static_assert(sizeof(reg_set) == REGS_SIZE && offsetof(reg_set, ebp) == REGS_EBP);
static_assert(offsetof(reg_set, esi) == REGS_ESI && offsetof(reg_set, edx) == REGS_EDX);

struct reg_result {
    reg_set regs;          // as the entry left them
    uint32_t eflags;       // as the entry left them
    uint32_t esp_at_call;  // ESP at the call instruction
    uint32_t esp_after;    // ESP once the entry returned
};
static_assert(sizeof(reg_result) == RESULT_SIZE && offsetof(reg_result, eflags) == RESULT_EFLAGS);
static_assert(offsetof(reg_result, esp_at_call) == RESULT_ESP_AT_CALL &&
              offsetof(reg_result, esp_after) == RESULT_ESP_AFTER);

struct mock_state {
    // chosen by the test
    uint32_t ret_eax, ret_edx;      // the routine's result
    uint32_t eflags_out;            // flags the routine returns with
    uint32_t new_save_ebx, new_save_edx;  // written into the save words by the routine
    // noted by the mock
    uint32_t calls;
    uint32_t routine;               // routine number of the entry table
    uint32_t esp;                   // ESP at the routine's entry (its return address)
    uint32_t ebx, esi, edi, ebp;    // at the routine's entry
    uint32_t save_ebx, save_edx;    // the save words as the routine found them
    uint32_t args[MOCK_ARG_WORDS];  // the words above the return address
};
static_assert(sizeof(mock_state) == MOCK_SIZE && offsetof(mock_state, args) == MOCK_ARGS);
static_assert(offsetof(mock_state, calls) == MOCK_CALLS && offsetof(mock_state, save_edx) == MOCK_SAVE_EDX);
static_assert(offsetof(mock_state, ebp) == MOCK_EBP && offsetof(mock_state, new_save_edx) == MOCK_NEW_SAVE_EDX);

extern "C" {
// Loads EAX-EDI and EBP from `in`, calls `entry` with ESP = skew (mod 16) at
// the call, and stores what the entry returned with into `out`.
void reg_harness_call(void (*entry)(), const reg_set* in, reg_result* out, uint32_t skew);
extern mock_state gencode_mock;
}

// EFLAGS bits
constexpr uint32_t flag_cf = 0x001, flag_zf = 0x040, flag_sf = 0x080, flag_of = 0x800;
#endif
