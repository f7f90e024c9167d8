// The key table: the scan code of each character's key, the terminal's
// named keys (cursor keys, Home/End, PgUp/PgDn, Ins/Del, F1-F12) and their
// byte sequences from a compiled terminfo entry. A key value has the
// character in the high byte and the scan code in the low; a named key's
// character is 0, or E0 for a grey key. Shared with the terminal module,
// so it makes no system calls: the caller reads the terminfo file.
#pragma once
#include <stddef.h>
#include <stdint.h>

struct key_named {
    const char* capability;
    uint8_t scan;
    uint8_t character;
};

enum : uint32_t { key_named_count = 22, key_sequence_max = 15 };

// The byte sequences of the named keys, in key_named_table order; an
// empty one is a key the terminal does not send.
struct key_sequences {
    char bytes[key_named_count][key_sequence_max + 1];
};

// The key value of a typed byte.
uint16_t key_of_byte(uint8_t byte);
// The named keys, key_named_count of them.
const key_named* key_named_keys();
// Fills `out` from a compiled terminfo entry; false when it is not one
// (then `out` is left empty).
bool key_terminfo_parse(const uint8_t* data, size_t size, key_sequences* out);
// Matches the start of `bytes` against the named keys: the key value and
// `*used` bytes; -2 when the bytes so far begin a sequence (more may
// come); -1 when none starts there.
int32_t key_sequence_match(const key_sequences* keys, const uint8_t* bytes, size_t length, size_t* used);
