// The configuration engine's interface for configuration tools: blocks of
// keys of values, their binary buffer, its walk, the XML document and the
// apply. C99 and C++ alike.
//
// Status codes: 0 success, 105 out of memory, 118 no such key or value,
// 119 a value's name and id contradict an existing value, 200 an invalid
// request. Iterators are released with the run-time's object release
// (ordinal 2126); blocks with kQ_cf_block_destroy.
#pragma once
#include <stddef.h>
#include <stdint.h>
#include "tarnrun/export.h"

#ifdef __cplusplus
extern "C" {
#endif

// Value types: bits 4-7 of a value's type word.
enum {
    tarnrun_cf_integer = 0x00,   // a 32-bit unsigned value
    tarnrun_cf_text = 0x10,      // a NUL-terminated string
    tarnrun_cf_char = 0x20,      // one byte
    tarnrun_cf_boolean = 0x30,   // one byte, 0 or 1
    tarnrun_cf_envvar = 0x40,    // the variable's value; the value's name is the variable's name
    tarnrun_cf_type_mask = 0xF0,
};

// Key ids the run-time applies.
enum {
    tarnrun_cf_key_tunables = 0,
    tarnrun_cf_key_environment = 1,
    tarnrun_cf_key_environment_2 = 2,
    tarnrun_cf_key_tunables_2 = 3,
    tarnrun_cf_key_deployment = 4,
};

// The 8 bytes that precede a buffer stored in a file or carried by a program.
#define TARNRUN_CF_MAGIC "KQFFGCF0"

typedef struct tarnrun_cf_block tarnrun_cf_block;
typedef struct tarnrun_cf_iterator tarnrun_cf_iterator;

// One element as kQ_cf_tune_get and kQ_cf_iter_next report it. For
// kQ_cf_tune_get, `name` holds the wanted value's name on entry.
typedef struct tarnrun_cf_element {
    const char* name;    // the value's name, or null
    uint32_t type;       // the value's type word
    int32_t index;       // -1 for a scalar
    uintptr_t datum;     // the integer, the byte, or the address of the block's own text
} tarnrun_cf_element;

// The counted arrays that kQ_cf_block_build and kQ_cf_block_merge take.
typedef struct tarnrun_cf_element_item {
    uint32_t set;        // 0: the element is left unset
    uint32_t value;      // an integer, character or boolean
    const char* text;    // a text or an environment variable's value
} tarnrun_cf_element_item;

typedef struct tarnrun_cf_value_item {
    int32_t id;          // the tunable or setting number, or -1
    const char* name;    // may be null (an environment variable needs one)
    int32_t count;       // -1 for a scalar (one element), else the number of elements
    uint32_t type;
    const tarnrun_cf_element_item* elements;
} tarnrun_cf_value_item;

typedef struct tarnrun_cf_key_item {
    int32_t id;
    const char* name;    // may be null
    uint32_t value_count;
    const tarnrun_cf_value_item* values;
} tarnrun_cf_key_item;

typedef struct tarnrun_cf_key_list {
    uint32_t key_count;
    const tarnrun_cf_key_item* keys;
} tarnrun_cf_key_list;

// Walk callbacks. Block: 0 enters the block, -1 skips it, anything else
// ends the walk with that value. Key: nonzero skips the key. Value: the
// datum addresses a native 32-bit copy of the datum word, or the text
// itself for texts and environment variables; nonzero ends the walk.
typedef int (*tarnrun_cf_block_callback)(void* user, const char* name);
typedef int (*tarnrun_cf_key_callback)(void* user, int32_t key_id, const char* name);
typedef int (*tarnrun_cf_value_callback)(void* user, int32_t key_id, int32_t value_id, const char* name,
                                         int32_t index, uint32_t type, const void* datum);

// ---- blocks and keys ----------------------------------------------------

// A new empty block (the name copied when given), or null with 105.
TARNRUN_EXPORT tarnrun_cf_block* kQ_cf_block_create(const char* name, int* status);
// Frees the block and everything it holds; an unknown block is left alone.
TARNRUN_EXPORT void kQ_cf_block_destroy(tarnrun_cf_block* block);
// Adds a key at the front. A key of that id already there: 0 when the names
// are equal (both absent counts as equal), else 200.
TARNRUN_EXPORT int kQ_cf_key_create(tarnrun_cf_block* block, int32_t key_id, const char* name);
// 0, or 118 when the block has no such key.
TARNRUN_EXPORT int kQ_cf_key_destroy(tarnrun_cf_block* block, int32_t key_id);
// 1 or 0.
TARNRUN_EXPORT int kQ_cf_key_exists(tarnrun_cf_block* block, int32_t key_id);
// Moves the key from one block to the front of the other, replacing the
// key of that id there; with no `to` the key is destroyed. 118 when `from`
// has no such key (nothing changes).
TARNRUN_EXPORT int kQ_cf_key_move(tarnrun_cf_block* from, int32_t key_id, tarnrun_cf_block* to);
// A new block of the listed keys and their set elements, or null with the
// first failing status (nothing is left allocated).
TARNRUN_EXPORT tarnrun_cf_block* kQ_cf_block_build(const tarnrun_cf_key_list* keys, int* status);
// The same into an existing block (a key of the same id is taken whatever
// its name); the first failing status, 200 with no block, 0 with no list.
TARNRUN_EXPORT int kQ_cf_block_merge(tarnrun_cf_block* block, const tarnrun_cf_key_list* keys);

// ---- values -------------------------------------------------------------

// Sets one element (index -1: the scalar). The datum addresses a 32-bit
// integer, one byte (character, boolean) or the text itself.
TARNRUN_EXPORT int kQ_cf_tune_set(tarnrun_cf_block* block, int32_t key_id, int32_t value_id, const char* name,
                                  int32_t index, uint32_t type, const void* datum);
// Sets run-time switch `letter` (0-25 for A-Z), bit `bit` (0-7), on or off.
TARNRUN_EXPORT int kQ_cf_rts_switch_set(tarnrun_cf_block* block, int32_t key_id, uint32_t letter, uint32_t bit,
                                        int on);
// 1 with the element filled when it is found and set, else 0.
TARNRUN_EXPORT int kQ_cf_tune_get(tarnrun_cf_block* block, int32_t key_id, int32_t value_id,
                                  tarnrun_cf_element* element, int32_t index);
// Index -1 removes a scalar value; an array index unsets that element; else 118.
TARNRUN_EXPORT int kQ_cf_tune_unset(tarnrun_cf_block* block, int32_t key_id, int32_t value_id, const char* name,
                                    int32_t index);
// An iterator over the set elements of one type, in one key or (key id -1) all; null for no block or memory.
TARNRUN_EXPORT tarnrun_cf_iterator* kQ_cf_iter_create(tarnrun_cf_block* block, int32_t key_id, uint32_t type);
// 0 with the next element, 118 when there is none.
TARNRUN_EXPORT int kQ_cf_iter_next(tarnrun_cf_iterator* iterator, tarnrun_cf_element* element);

// ---- buffers, documents and the apply -----------------------------------

// A key filter is a list of key ids ended by -1; null or empty means every key.
// The size of the buffer in bytes (0 when no key has a set element); status 0 or 200.
TARNRUN_EXPORT uint32_t kQ_cf_block_getsize(tarnrun_cf_block* block, const int32_t* key_filter, int* status);
// Writes the buffer (without the magic) in the size kQ_cf_block_getsize gives; 0, or 200.
TARNRUN_EXPORT int kQ_cf_block_write_buffer(tarnrun_cf_block* block, void* buffer, const int32_t* key_filter);
// Reads a buffer (without the magic), bounded by its block record and the
// end record after it. 0 at the end, 200 for a damaged buffer, or the value
// that stopped the walk.
TARNRUN_EXPORT int kQ_cf_buffer_walk(const void* buffer, tarnrun_cf_block_callback on_block,
                                     tarnrun_cf_key_callback on_key, tarnrun_cf_value_callback on_value, void* user);
// Writes the XML document; 1, or 0 when the file cannot be written.
TARNRUN_EXPORT int kQ_cf_block_write_xml(tarnrun_cf_block* block, const char* path, const int32_t* key_filter);
// Applies keys 0 to 3 of a buffer (without the magic) to the running
// run-time; the walk's result.
TARNRUN_EXPORT int kQ_cf_buffer_apply(const void* buffer);

#ifdef __cplusplus
}
#endif
