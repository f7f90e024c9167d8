// File-name mapping: before a file is opened, the first element of its
// name may stand for a "dd_" or "COB" variable, a "$" variable, a standard
// stream, or a plain name to look for along COBDATA. The mapping answers a
// kind and up to three texts, and the byte-stream files, file routines and
// file handler act on the kind.
//
// The table of variables is built on first use from the process
// environment and dropped whenever the environment changes. Every mapping
// runs under the environment lock, reaches files only through
// plat_path_kind (never the file-system chain, whose locks come first), and
// raises its run-time errors after leaving the lock.
#pragma once
#include <stddef.h>
#include <stdint.h>

enum : int32_t {
    fh_map_failed = -1,        // cannot be mapped; no values
    fh_map_unmapped = 0,       // value 1: the name unchanged
    fh_map_path = 1,           // value 1: the path
    fh_map_redirection = 2,    // values 1-3: the texts after "<", ">" and "|"
    fh_map_pair = 3,           // values 1 and 2: the texts after the first and second "&"
    fh_map_pair_path = 4,      // as 3 when a path follows the name
    fh_map_stdin = 5,          // 5, 6, 7: the standard streams; no values
    fh_map_stdout = 6,
    fh_map_stderr = 7,
    fh_map_cobdata = 8,        // value 1: the full path found along COBDATA
};

enum : uint32_t { fh_map_text_size = 260 };   // a value's buffer: 259 characters and the NUL

// Filled by the mapping. A caller that presets value[i] to a buffer of
// fh_map_text_size bytes gets its text copied there ("" when the kind has
// none); a null value[i] receives a pointer into the calling thread's own
// results, valid until that thread's next mapping, or stays null when the
// kind has no such value.
struct fh_map_record {
    int32_t kind;
    char* value[3];
};
static_assert(sizeof(fh_map_record) == 16);
static_assert(offsetof(fh_map_record, value) == 4);

// Maps the name and answers the kind, which the record's kind receives too.
// With `environment` set, a plain first element that is no table key is
// also read as an environment variable (as a "$" one always is). With
// `first_element`, a directory list gives its first directory, whether or
// not the file exists there. Raises run-time error 188 for a result beyond
// 259 characters and 105 when the table cannot be built.
int32_t fh_map_filename(const char* name, fh_map_record* record, int environment, int first_element);

// Maps once more when value 1 of a kind-1 answer itself begins with "$".
// For a "$" name, an answer of 0 leaves the name unchanged, and a value 1
// still unresolved (empty, or beginning with "$") becomes the name without
// its "$". Mode 1 takes first elements of directory lists and, once the
// byte-stream files' search-list lookup is present, resolves a kind-1 "$"
// name through it.
int32_t fh_map_filename_indirect(const char* name, fh_map_record* record, int environment, int mode);

// The byte-stream files' search-list lookup of a "$" name (into a buffer
// of fh_map_text_size bytes; false when it finds nothing). Internal: null
// until those routines fill it, and mode 1 keeps the mapping's own answer
// meanwhile.
extern bool (*fh_map_search_list_lookup)(const char* name, char* target);

// Start-up and tidy steps: the environment listener that drops the table
// on every change, and its removal with the table's storage. Both may run
// more than once. Without the listener a mapping builds a table for itself
// alone and frees it before it answers.
void fh_map_start();
void fh_map_tidy();
