// The registry: a file-backed store of keys and typed values.
//
// Two hives, the machine's and the user's, live in the directories "HKLM"
// and "HKCU" under the directory that "TARNRUN_REGISTRY" names; without it
// the machine hive is "registry/" in the library's directory and the user
// hive "$XDG_CONFIG_HOME/tarnrun/registry" (else "~/.config/...").
//
// A key is a directory (a link is none); its path is given relative to the hive with "\"
// between the names. Names of keys and values are matched without regard
// to case (ASCII letters) and stored as first given. A key name must not be
// empty, begin with ".", or hold "/" or a control character; a path with
// such a name is refused (-1) before anything is touched.
//
// A value name must not hold a control character either; a name that does
// is refused, and a stored value with such a name is read as absent.
//
// A key's values live in the one file ".values" of its directory, a line
// per value in the order they were first written: the type, the name and
// the data, separated by tabs, with "\\", "\t", "\n", "\r" and "\xHH"
// escapes. A change writes a new file and renames it over the old one,
// under an exclusive lock on the hive's ".lock" file; reads take it shared.
// Subkeys are listed in the order of their upper-cased names.
#pragma once
#include <stdint.h>

enum plat_reg_hive : uint32_t { plat_reg_machine = 0, plat_reg_user = 1 };

enum plat_reg_type : uint32_t {
    plat_reg_string = 1,       // text
    plat_reg_expandable = 2,   // text holding %NAME% references
    plat_reg_dword = 4,        // 4 bytes, little-endian
};

enum : int {
    plat_reg_ok = 0,
    plat_reg_missing = 1,     // no such key, value or entry
    plat_reg_too_small = 2,   // the buffer is too small; the size word holds the size needed
    plat_reg_exists = 3,      // the key is already there
    plat_reg_failed = -1,     // a refused name, or the file system failed
};

// Buffers, size words and texts the routines below take must not be null
// unless said otherwise: a null one is refused (plat_reg_failed).
//
// Whether the key exists.
bool plat_reg_key_exists(plat_reg_hive hive, const char* path);
// Creates the key and every missing key above it: plat_reg_ok, or
// plat_reg_exists when it was already there.
int plat_reg_key_create(plat_reg_hive hive, const char* path);
// Deletes the key with everything under it (depth first).
int plat_reg_key_delete(plat_reg_hive hive, const char* path);
// The name of subkey number `index` (NUL-terminated, as stored) into
// `name` of `*size` bytes; `*size` is set to the name's length.
int plat_reg_subkey_at(plat_reg_hive hive, const char* path, uint32_t index, char* name, uint32_t* size);

// Reads the value: its type into `*type` (may be null), its data into
// `data` of `*size` bytes (texts with a NUL after them, which `*size`
// then counts). `*size` is set to the size of the data.
int plat_reg_value_get(plat_reg_hive hive, const char* path, const char* name, uint32_t* type, void* data,
                       uint32_t* size);
// Value number `index`, its name into `name` of `*name_size` bytes (set to
// the name's length without the NUL), the rest as plat_reg_value_get.
int plat_reg_value_at(plat_reg_hive hive, const char* path, uint32_t index, char* name, uint32_t* name_size,
                      uint32_t* type, void* data, uint32_t* size);
// Sets the value (texts: `length` bytes, no NUL needed; dwords: 4 bytes).
// The key must exist. A value of the same name keeps its place.
int plat_reg_value_set(plat_reg_hive hive, const char* path, const char* name, uint32_t type, const void* data,
                       uint32_t length);
// plat_reg_ok, or plat_reg_missing when the value was not there.
int plat_reg_value_delete(plat_reg_hive hive, const char* path, const char* name);
