// The configuration engine's tree: a block holds keys, newest first; a key
// holds values, newest first; a value holds its elements. Blocks are the
// handles callers get back: each is found in the set of live blocks before
// it is read. Iterators and strings the engine hands out are single blocks
// of the memory manager, so the run-time's object release frees them.
#pragma once
#include <stddef.h>
#include <stdint.h>
#include "rts_error_numbers.h"
#include "tarnrun/config_block.h"

enum : int {
    cf_ok = 0,
    cf_no_memory = rts_error_memory_short,      // 105
    cf_not_found = rts_error_symbol_not_found,  // 118
    cf_conflict = rts_error_symbol_duplicate,   // 119
    cf_invalid = rts_error_internal_fault,      // 200
};

enum : uint32_t {
    cf_type_new = 0x80000000,       // in a value's type word: no element stored yet
    cf_type_highest = 0x40,
    cf_value_id_none = 0xFFFFFFFF,  // -1
};

// Memory keys of the engine's blocks.
enum : uint32_t {
    mem_key_cf_block = 380,
    mem_key_cf_key = 381,
    mem_key_cf_value = 382,
    mem_key_cf_name = 383,
    mem_key_cf_elements = 384,
    mem_key_cf_text = 385,
    mem_key_cf_iterator = 386,
    mem_key_cf_buffer = 387,
    mem_key_cf_save = 388,
};

struct cf_element {
    uintptr_t datum;   // integer, byte, or the value's own text
    uint32_t set;      // 1 once stored
};
static_assert(sizeof(cf_element) == 8);

struct cf_value {
    cf_value* next;
    char* name;            // null when absent
    int32_t id;            // -1 for none
    int32_t count;         // -1 for a scalar, else the element slots
    uint32_t type;         // type code in bits 4-7, cf_type_new while new
    uint32_t record_words; // sizing result
    cf_element* elements;  // &scalar for a scalar
    cf_element scalar;
};

struct cf_key {
    cf_key* next;
    cf_value* values;
    char* name;
    int32_t id;
    uint32_t record_words;
};

struct tarnrun_cf_block {
    tarnrun_cf_block* live_next;   // the set of live blocks
    char* name;
    cf_key* keys;
    // the sizing results of the last kQ_cf_block_getsize
    uint32_t header_words, trailer_words, record_words, string_words;
};

// What the engine takes from the memory manager; tests put a failing one in its place.
struct cf_memory_services {
    void* (*alloc)(uint32_t length, uint32_t key);   // zeroed, or null
    void (*release)(void* data);
};
extern cf_memory_services cf_memory;

// A copy of the text in a block of the key, or null (also for a null text).
char* cf_strdup(const char* text, uint32_t key);

// Whether the handle is a live block.
bool cf_block_live(const tarnrun_cf_block* block);
cf_key* cf_key_find(const tarnrun_cf_block* block, int32_t key_id);
// An absent name matches only an absent name.
bool cf_names_equal(const char* a, const char* b);
uint32_t cf_type_code(uint32_t type);
// A value's elements that are set.
uint32_t cf_set_elements(const cf_value* value);
bool cf_is_text(uint32_t type);   // text or environment variable

// Whether a key id is listed by the filter (null or empty: every key).
bool cf_filter_admits(const int32_t* filter, int32_t key_id);

// A bounded walk: the buffer's size is known (a file, a resource). Reaching
// the bound without an end record ends the walk with 0.
int cf_buffer_walk_sized(const void* buffer, uint32_t size, tarnrun_cf_block_callback on_block,
                         tarnrun_cf_key_callback on_key, tarnrun_cf_value_callback on_value, void* user);
