// Marks a declaration as part of the library's visible interface. The
// export table (tools/exports.tsv) decides what is visible; a name marked
// here but not listed there stays local.
#pragma once
#define TARNRUN_EXPORT __attribute__((visibility("default")))

// Marks a routine that compiled programs CALL: their stack is only 4-byte
// aligned, so the routine realigns it before any SSE spill.
#define TARNRUN_CALLED_FROM_COBOL __attribute__((force_align_arg_pointer))

// Marks a routine that never returns (C and C++ alike).
#define TARNRUN_NO_RETURN __attribute__((noreturn))
