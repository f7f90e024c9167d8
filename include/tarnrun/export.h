// Marks a declaration as part of the library's visible interface. The
// export table (tools/exports.tsv) decides what is visible; a name marked
// here but not listed there stays local.
#pragma once
#define TARNRUN_EXPORT __attribute__((visibility("default")))
