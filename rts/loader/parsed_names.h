// The parsed name that a locate hands its locators: the name, its
// directory, base name and extension (split by the file-name splitter of
// the layer above, which fills ld_name_needs), and its class.
#pragma once
#include <stdint.h>
#include "loader/load_result.h"

struct ld_name {
    char text[ld_name_limit + 1];           // the whole name
    uint32_t length;
    const char* directory;                  // each part terminated; empty when absent
    const char* base;
    const char* extension;
    uint32_t flags;                         // ld_name_* below
    char parts[ld_name_limit + 4];          // where the parts live
};

// Flags of a parsed name; the class bits select the locators that see it.
enum : uint32_t {
    ld_name_bare = 0x1,                     // no directory part
    ld_name_other = 0x2,                    // the class of a name with none of the other bits
    ld_name_one_char = 0x10000,             // one character, no directory or extension
    ld_name_digits = 0x20000,               // digits only, no directory or extension
    ld_name_class_bits = 0x30001,
    ld_name_classes_all = 0x30003,
};

// The splitter: the name's parts, one after the other, in a buffer of its
// length + 3 bytes; null for a name that is not valid.
struct ld_name_hooks {
    char* (*split)(const char* name, char* buffer, char** directory, char** base, char** extension);
};
extern ld_name_hooks ld_name_needs;

// Parses a name of at most 259 bytes. 0, or the error: 4 when it cannot be
// split, 104 when it is empty.
uint32_t ld_name_parse(ld_name* out, const char* name);

// The locator classes of the name: its class bits, or ld_name_other when it has none.
uint32_t ld_name_class(const ld_name* name);

enum : uint32_t {
    ld_name_error_split = 4,
    ld_name_error_empty = 104,
};
