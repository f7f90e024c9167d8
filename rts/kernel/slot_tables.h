// Growable arrays, slot bitmaps and slot tables: the small containers the
// run-time keeps its numbered records in.
//
// A growable array is a typed buffer whose new elements an init callback
// prepares and whose elements a term callback tidies when the array is
// freed. A slot table hands out entries by small numbers, the lowest free
// number first, from a bitmap that grows by half again when it is full.
// None of these lock: their owners do.
#pragma once
#include <stddef.h>
#include <stdint.h>

// Either callback may be null. init is given (first new element, its
// index, the number of new elements) and answers non-zero for success;
// term is given (base, 0, count) once, when the array is freed.
struct rt_array_ops {
    int (*init)(void* first, uint32_t index, uint32_t count);
    void (*term)(void* base, uint32_t index, uint32_t count);
};

struct rt_array {
    const rt_array_ops* ops;   // null for an array without callbacks
    void* base;
    uint32_t count;            // elements allocated
    uint32_t element_size;
};
static_assert(sizeof(rt_array) == 16);
static_assert(offsetof(rt_array, base) == 4 && offsetof(rt_array, count) == 8);

enum : uint32_t {
    rt_memory_key_arrays = 412,     // the buffers of growable arrays
    rt_array_growth_step = 8,       // counts are grown to a multiple of this
};

// The caller fills ops, count and element_size: allocates count elements
// (zeroed) and calls init for all of them. 0, with base null and count 0,
// when memory or init fails; else 1.
int rt_array_init(rt_array* array);
// Grows to `wanted` rounded up to a multiple of 8: 1 when the array has that
// many already or has grown; 0 when memory or init fails (the array is
// then unchanged).
int rt_array_grow(rt_array* array, uint32_t wanted);
// Calls term for all elements, frees the buffer, clears base and count.
void rt_array_free(rt_array* array);
inline void* rt_array_at(const rt_array* array, uint32_t index)
{
    return static_cast<uint8_t*>(array->base) + size_t(index) * array->element_size;
}

// A slot bitmap: `bits` usable bits in words of 32.
struct rt_bitmap {
    rt_array words;
    uint32_t bits;
    uint32_t flags;
    uint32_t maximum;
};
static_assert(sizeof(rt_bitmap) == 28);

enum : uint32_t {
    rt_bitmap_fixed = 0x1,      // never grows
    rt_bitmap_bounded = 0x2,    // grows up to `maximum` bits
    rt_bitmap_default_bits = 31,
};

// `bits` 0 means 31 (bounded by the maximum under rt_bitmap_bounded).
// 1, or 0 when memory fails.
int rt_bitmap_init(rt_bitmap* map, uint32_t flags, uint32_t maximum, uint32_t bits);
// Sets the lowest clear bit and answers its number; a full map grows to
// 1.5 times plus one bits, or answers -1 when it is fixed, at its bound or
// out of memory.
int32_t rt_bitmap_take(rt_bitmap* map);
// 1 when the bit changed; 0 when it is out of range or already so.
int rt_bitmap_set(rt_bitmap* map, uint32_t bit);
int rt_bitmap_clear(rt_bitmap* map, uint32_t bit);
bool rt_bitmap_test(const rt_bitmap* map, uint32_t bit);
void rt_bitmap_free(rt_bitmap* map);

// store is given (entry address, value, slot) and answers non-zero for
// success; release (entry address, slot). Either may be null.
struct rt_slot_ops {
    int (*store)(void* entry, uint32_t value, uint32_t slot);
    void (*release)(void* entry, uint32_t slot);
};

struct rt_slot_table {
    const rt_slot_ops* ops;
    rt_array entries;
    uint32_t entry_size;
    rt_bitmap map;
};
static_assert(sizeof(rt_slot_table) == 52);

// 1, or 0 when memory fails.
int rt_slot_table_init(rt_slot_table* table, const rt_slot_ops* ops, uint32_t entry_size, uint32_t map_flags,
                       uint32_t maximum);
// The slot stored, or -1 when no slot, memory or the store fails (the
// slot is then free again).
int32_t rt_slot_alloc(rt_slot_table* table, uint32_t value);
// Claims that exact slot: 1 when stored; 0 when it is taken or out of
// range, or the store fails.
int rt_slot_set_at(rt_slot_table* table, uint32_t slot, uint32_t value);
// Clears the slot's bit and calls release; a free slot is left alone.
void rt_slot_free(rt_slot_table* table, uint32_t slot);
// The entry of a slot in use, else null.
void* rt_slot_entry(const rt_slot_table* table, uint32_t slot);
// Frees the entries and the bitmap (no release callbacks run).
void rt_slot_table_free(rt_slot_table* table);
