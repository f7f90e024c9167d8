// A call through a call site that carries the context marker, for tests of
// routines that find their caller's run-time area by it (support/marked_call.S,
// linked into the test programs that include this).
#pragma once
#include <stdint.h>

extern "C" {
// The block the marked routine answers in EBX (8 words: +16 the context
// word, +20 the run-time area); its EAX is 0x5A5A1234.
extern uint32_t test_marked_block[8];
// fn(a, b) with the marker after the call.
uint32_t marked_call(void* fn, uint32_t a, uint32_t b);
}
