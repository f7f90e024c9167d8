// Non-local jumps: the run-time's own i386 save and jump, with a buffer of
// six words (callee-saved registers, stack pointer, resume address) that
// fits the buffers callers allocate. Code that a jump can cross holds no
// RAII state.
#pragma once
#include <stdint.h>

struct plat_jump_buffer {
    uint32_t ebx, esi, edi, ebp, esp, eip;
};
static_assert(sizeof(plat_jump_buffer) == 24);

extern "C" {
// Answers 0 when saving, and the jump's value (never 0) when resumed.
__attribute__((returns_twice)) int plat_jump_save(plat_jump_buffer* buffer);
[[noreturn]] void plat_jump_to(plat_jump_buffer* buffer, int value);
}
