// Call glue of i386 callers: the probe for the context marker that a call
// site leaves after its call (the bytes F7 C2 and a 32-bit displacement to
// a marked routine), and the generic call with a vector of arguments.
#pragma once
#include <stddef.h>
#include <stdint.h>
#include "loader/code_ranges.h"   // the probes ask it whether a marked routine is code

// The parameter descriptor of call_with_argument_vector (packed).
#pragma pack(push, 1)
struct call_parameter {
    uint32_t size;
    uint32_t flags;   // 0x8000: passed by value (its bytes are on the stack)
};
struct call_descriptor {
    uint16_t count;
    uint32_t flags;   // 0x8000: the descriptor is valid
    call_parameter parameters[1];
};
#pragma pack(pop)
static_assert(offsetof(call_descriptor, flags) == 2);
static_assert(offsetof(call_descriptor, parameters) == 6);

enum : uint32_t {
    call_descriptor_valid = 0x8000,
    call_parameter_by_value = 0x8000,
    call_context_area_offset = 20,   // the run-time area's word in a marked block
};

extern "C" {
// With a marker at the return address of the caller's own call: calls the
// marked routine with the caller's caller's frame pointer in EAX, stores its
// EBX (the marked block) and EAX and answers 1; else stores 0 in both and
// answers 0. A marker counts only when its routine lies in registered code.
int caller_context_probe(uint32_t* block, uint32_t* result);
// The same probe, answering the marked routine's EAX, or 0.
uint32_t caller_context_call();
// Calls entry with the arguments laid out in C order (see the descriptor);
// AL holds the word count; the entry's EDX:EAX comes back unchanged.
uint64_t call_with_argument_vector(void* entry, uint32_t count, const uint32_t* arguments,
                                   const call_descriptor* descriptor, uint32_t chain);
// The marked routine of call_with_argument_vector's call.
void call_frame_descriptor();

}

