// The run-time's tunables: one storage block and a fixed table of 113
// descriptor slots, both generated from tools/tunables.tsv (the slots and
// offsets are named in kernel/tunable_ids.h). Components read their
// tunables from the block; programs read and change them by name.
#pragma once
#include <stddef.h>
#include <stdint.h>
#include <string.h>
#include "kernel/tunable_ids.h"
#include "rts_error_numbers.h"
#include "tarnrun/export.h"

// One slot of the table. An empty slot is all zeros.
struct rt_tunable {
    const char* name;   // null for a hidden tunable
    uint32_t flags;     // type and rules, below
    uint32_t offset;    // in the storage block (a bit-field: the byte that holds it)
    uint32_t min;       // a bit-field: its parent's slot
    uint32_t max;       // a bit-field: the byte of its parent
    uint32_t step;      // a bit-field: the bit shift
    uint32_t count;     // an array's highest index
};
static_assert(sizeof(rt_tunable) == 28);
static_assert(offsetof(rt_tunable, offset) == 8 && offsetof(rt_tunable, count) == 24);

enum : uint32_t {
    rt_tunable_type = 0xF,
    rt_tunable_integer = 0x1,
    rt_tunable_boolean = 0x2,
    rt_tunable_string = 0x4,
    rt_tunable_power = 0x100,          // a power of step, not a multiple of it above min
    rt_tunable_char = 0x200,           // a string of at most one character, kept as a byte
    rt_tunable_bits = 0x10000,         // one bit (boolean) or two bits (integer) of a parent's byte
    rt_tunable_array = 0x2000000,
    rt_tunable_unreachable = 0x4000000,
};

enum : int { rt_tunable_bad = rts_error_config_error };   // the error number of a refused value

extern "C" {
extern uint8_t rt_tunables_block[rt_tunable_block_size];
extern const rt_tunable rt_tunable_table[rt_tunable_slots];

// Stores the slot count (113) and answers the table.
const rt_tunable* rt_tunable_table_get(uint32_t* count);
// The highest slot index, 112.
int rt_tunable_last_index();
// The descriptor of a slot, or null for an index above 112 or an empty slot.
const rt_tunable* rt_tunable_descriptor(uint32_t index);
// The slot of a descriptor of the table, or -1 for any other address.
int rt_tunable_index_of(const rt_tunable* descriptor);

// By name (a COBOL text, at most 31 characters, any case). Answer 0, -1
// for no such tunable, 79 for a type that cannot be read or set this way.
// Values travel as 4-byte big-endian words; a string is copied into the
// buffer (its length word holds the buffer's length on entry and receives
// the string's), cut or padded with spaces.
TARNRUN_EXPORT TARNRUN_CALLED_FROM_COBOL int kQ_getrtsconf(const char* name, void* unused, uint8_t* length, uint8_t* buffer);
// Stores without a range check: an integer takes the word, the others its low byte.
TARNRUN_EXPORT TARNRUN_CALLED_FROM_COBOL int kQ_setrtsconf(const char* name, const uint8_t* value);
}

// The named, reachable tunable of that name (any case), or null.
const rt_tunable* rt_tunable_find(const char* name);
// The value of element `index` in the given storage: a byte, a word, or a
// bit-field's bit or two bits (a string: its pointer).
uint32_t rt_tunable_read(const uint8_t* storage, const rt_tunable& tunable, uint32_t index);
// The set routine of the configuration reader: stores a checked value
// (a string: a copy with memory key 133, which the storage keeps). Answers
// 0, or 79 for an index beyond the tunable or a switch-bit request that
// names a byte beyond the switch bytes.
int rt_tunable_store(void* storage, const rt_tunable* tunable, uint32_t index, uintptr_t value);
// The same, but a replaced string copy is left to its owner: the
// configuration engine keeps one that a program's saved tunables still hold.
int rt_tunable_store_keep(void* storage, const rt_tunable* tunable, uint32_t index, uintptr_t value);

// The run-time's own values.
inline uint8_t rt_tunable_byte(uint32_t at) { return __atomic_load_n(&rt_tunables_block[at], __ATOMIC_RELAXED); }
// The run-time's debugger switch: switch A at level 0, bit 0 of the first
// level byte of the switch table.
enum : uint8_t { rt_debugger_switch_bit = 0x01 };
inline bool rt_debugger_switch_on() { return rt_tunable_byte(tn_at_switch_bytes) & rt_debugger_switch_bit; }
inline uint32_t rt_tunable_word(uint32_t at)
{
    uint32_t v;
    memcpy(&v, rt_tunables_block + at, sizeof v);
    return v;
}
inline uint32_t rt_tunable_value(rt_tunable_slot slot, uint32_t index = 0)
{
    return rt_tunable_read(rt_tunables_block, rt_tunable_table[slot], index);
}

enum : uint32_t { mem_key_tunable_text = 133 };

// Start-up step: hands memory_strategy and memory_free_check_size to the memory manager.
void rt_memory_tunables_apply();
// The tunable default_cancel_mode; a request of 0 first sets it to 0.
uint32_t rt_default_cancel_mode(uint32_t request);
