// File-name records: a name the run-time opens, searches or tests, parsed
// into its directory, base name and extension with their variants. The
// record begins with the head the file systems read (os/file_system.h).
// Released records wait on a free list, under its own lock, to be reused.
#pragma once
#include <stddef.h>
#include <stdint.h>
#include "os/file_system.h"

struct rt_fname {
    fs_name_head head;          // text, directory and rest with their lengths, flags
    char inline_text[32];       // names of up to 31 characters
    char* split_buffer;         // directory, base, extension, then two spare areas
    uint32_t split_size;        // at least 3 x length + 6
    uint32_t spare_offset;      // where the spare areas begin in the buffer
    uint32_t spare_size;        // each holds length + 1 bytes
    const char* base;
    uint32_t base_length;
    const char* extension;      // without its dot; "." for a name ending in a dot
    uint32_t extension_length;
    const char* folded;         // the case-folded copy of the base name (flag 0x1)
    const char* upper_base;     // the variants (flag 0x4)
    const char* upper_extension;
    const char* lower_base;
    const char* lower_extension;
    uint32_t error;             // of the last failed operation: 4, 104 or 105
    rt_fname* next_free;
};
static_assert(offsetof(rt_fname, head) == 0);
static_assert(sizeof(rt_fname) == 120);

// Flags (of the record; parse and prepare take the same bits).
enum : uint32_t {
    rt_fname_folded = 0x1,
    rt_fname_is_split = fs_name_split,      // 0x2
    rt_fname_has_variants = 0x4,
    rt_fname_spare_copy = 0x8,              // prepare: the base name copied unfolded
    rt_fname_case_blind = fs_name_case_blind,   // 0x10: searches match whatever the letter case
    rt_fname_wildcard = fs_name_wildcard,       // 0x20: the name is a search pattern
    rt_fname_owned_text = 0x100,
    rt_fname_refuse_empty = 0x200,
    rt_fname_cobol_text = 0x400,
    rt_fname_no_extension = 0x800,          // split as if the name ended with "."
    rt_fname_escapes = fs_name_escapes,     // 0x1000
    rt_fname_one_character = 0x10000,
    rt_fname_all_digits = 0x20000,
    rt_fname_fold_differs = 0x40000,
    rt_fname_kept_flags = rt_fname_refuse_empty | rt_fname_cobol_text | rt_fname_no_extension | rt_fname_escapes,
};

// Error numbers of the records.
enum : uint32_t {
    rt_fname_cannot_split = 4,
    rt_fname_empty = 104,
    rt_fname_no_memory = 105,
};

// Memory keys.
enum : uint32_t {
    rt_fname_key_record = 110,
    rt_fname_key_text = 111,
    rt_fname_key_split = 112,
    rt_fname_key_chain_node = 113,
    rt_fname_key_composed = 114,
    rt_fname_key_stream = 193,
};

enum : uint32_t { rt_fname_limit = 260 };   // names hold at most 259 characters

extern "C" {
// Length -1: NUL-terminated. Null with *error (104 empty under flag 0x200,
// 105 memory, 4 not splittable) on failure; *error 0 otherwise.
rt_fname* rt_fname_parse(const char* text, int length, uint32_t* error, uint32_t flags);
void rt_fname_release(rt_fname* record);
// 1, or 0 with the record's error set.
int rt_fname_reparse(rt_fname* record, const char* text, int length, uint32_t flags);
// Composes directory, base name and extension into the buffer (260 bytes;
// with none, or with flag 0x100, into a block of its own that is freed
// once parsed) and parses the result into the record, or a new one.
rt_fname* rt_fname_compose(rt_fname* record, char* buffer, const char* directory, const char* base,
                           const char* extension, uint32_t* error, uint32_t flags);
int rt_fname_split(rt_fname* record);
int rt_fname_fold(rt_fname* record);
int rt_fname_variants(rt_fname* record);
int rt_fname_prepare(rt_fname* record, uint32_t flags);
}

// What the records take from the file-name layer above the kernel, which
// fills the words from its constructor.
struct rt_fname_hooks {
    char* (*split)(const char* name, char* buffer, char** directory, char** base, char** extension);
    int (*compose)(char* target, const char* directory, const char* base, const char* extension);
};
extern rt_fname_hooks rt_fname_needs;

// Test aid: records waiting on the free list.
uint32_t rt_fname_free_count();
