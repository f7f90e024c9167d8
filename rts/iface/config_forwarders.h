// What the configuration engine takes from other components: the string
// converter (filled by string_convert.cpp), the loader's per-program hook
// registry (filled by loader_program_hooks.cpp) and the run-time switches,
// which come later. Each word stays null until its component fills it, and
// the forwarders below say what happens meanwhile. Tests put recording fakes
// in the words.
#pragma once
#include <stdint.h>
#include "loader/program_hooks.h"

// What a per-program hook is given: the loader's view of the program (its
// configuration buffers, the registry's word for this registration, the
// context flags and the header).
using cf_program_view = ld_program_view;
using cf_program_hook = ld_program_hook;
enum : uint32_t { cf_program_setup_failed = ld_program_setup_failed };

struct cf_later_routines {
    // cobstringconvert's parameters and result.
    int (*string_convert)(const void* source, uint32_t source_length, uint32_t source_encoding, void* target,
                          uint32_t* target_length, uint32_t target_encoding, uint32_t flags);
    // The loader's registry: 0, or 105 when the hook cannot be registered.
    int (*hook_register)(cf_program_hook routine, uint32_t hook, uint32_t order, uint32_t rank);
    // Parses and applies a run-time switch string.
    void (*switches_parse)(const char* text);
    // Clears the two switch state words that a program's start resets.
    void (*switch_state_clear)();
};
extern cf_later_routines cf_later;

enum : uint32_t {
    cf_encoding_utf8 = 0,
    cf_encoding_ansi = 3,
    cf_string_unsupported = 3,   // the converter's "pair not supported"
};

// The converter's result. Without one, text of ASCII characters alone
// passes unchanged (it reads the same in every encoding the engine
// converts between) and other text gives cf_string_unsupported.
int cf_string_convert(const void* source, uint32_t source_length, uint32_t source_encoding, void* target,
                      uint32_t* target_length, uint32_t target_encoding);
// 0 when no registry is there yet (nothing is registered).
int cf_loader_hook_register(cf_program_hook routine, uint32_t hook, uint32_t order, uint32_t rank);
// Dropped when no parser is there yet.
void cf_switches_parse(const char* text);
void cf_switch_state_clear();
