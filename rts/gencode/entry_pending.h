// Routines of the register entries that are not built yet.
#pragma once

extern "C" {
// Stands in for every routine the entry table marks pending: it raises
// run-time error 200. The entries and the exported names of such routines
// are bound to it, so they resolve and fail loudly when called.
[[noreturn]] void gencode_routine_pending();
}

// The entries whose routine is pending, by code ("0101"), in code order;
// gencode_pending_codes[gencode_pending_count] is "".
extern const char gencode_pending_codes[][5];
extern const unsigned gencode_pending_count;
