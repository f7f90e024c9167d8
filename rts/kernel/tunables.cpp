// The tunable table's accessors, the store of checked values and the
// reads and writes by name.
#include "kernel/tunables.h"
#include <strings.h>
#include "kernel/run_time_errors.h"
#include "memory/memory.h"
#include "platform/byte_order.h"

namespace {

constexpr uint32_t name_capacity = 32;   // 31 characters and the NUL

bool is_empty(const rt_tunable& t) { return t.flags == 0 && t.name == nullptr; }

uint32_t type_of(const rt_tunable& t) { return t.flags & rt_tunable_type; }

// A word or a byte element of a plain (not bit-field) tunable.
bool is_word(const rt_tunable& t) { return !(t.flags & rt_tunable_char) && type_of(t) != rt_tunable_boolean; }

uint32_t bits_mask(const rt_tunable& t) { return type_of(t) == rt_tunable_integer ? 3u : 1u; }

void put_word(uint8_t* at, uint32_t v) { memcpy(at, &v, sizeof v); }


void put_big_endian(uint8_t* p, uint32_t v)
{
    p[0] = uint8_t(v >> 24);
    p[1] = uint8_t(v >> 16);
    p[2] = uint8_t(v >> 8);
    p[3] = uint8_t(v);
}

void store_bits(uint8_t* storage, const rt_tunable& t, uint32_t value)
{
    uint8_t mask = uint8_t(bits_mask(t) << t.step);
    uint8_t* byte = storage + t.offset;
    *byte = uint8_t((*byte & ~mask) | ((value << t.step) & mask));
}

// Slot 82 packs one switch bit: bit 0 chooses the second switch array
// (slot 41) when set, else the first (slot 37); bits 1-5 the byte, bits
// 6-8 the bit, bit 9 the value. The arrays have 26 bytes, so a byte above
// 25 is refused rather than written past them.
int store_switch_bit(uint8_t* storage, uint32_t value)
{
    uint32_t byte = value >> 1 & 31, bit = value >> 6 & 7;
    const rt_tunable& array = rt_tunable_table[value & 1 ? tn_switch_bytes_alt : tn_switch_bytes];
    if (byte > array.count)
        return rt_tunable_bad;
    put_word(storage + rt_tunable_table[tn_switch_bit_set].offset, value);
    uint8_t* target = storage + array.offset + byte;
    if (value >> 9 & 1)
        *target = uint8_t(*target | 1u << bit);
    else
        *target = uint8_t(*target & ~(1u << bit));
    return 0;
}

// The named tunable behind a COBOL text, or null.
const rt_tunable* find_cobol_name(const char* text)
{
    char name[name_capacity];
    if (!text || !rt_text_needs.text_to_cstr || rt_text_needs.text_to_cstr(text, -1, name, name_capacity, 0) <= 0)
        return nullptr;
    return rt_tunable_find(name);
}

} // namespace

const rt_tunable* rt_tunable_table_get(uint32_t* count)
{
    if (count)
        *count = rt_tunable_slots;
    return rt_tunable_table;
}

int rt_tunable_last_index() { return int(rt_tunable_slots) - 1; }

const rt_tunable* rt_tunable_descriptor(uint32_t index)
{
    if (index >= rt_tunable_slots || is_empty(rt_tunable_table[index]))
        return nullptr;
    return &rt_tunable_table[index];
}

int rt_tunable_index_of(const rt_tunable* descriptor)
{
    for (uint32_t i = 0; i < rt_tunable_slots; i++)
        if (descriptor == &rt_tunable_table[i])
            return int(i);
    return -1;
}

const rt_tunable* rt_tunable_find(const char* name)
{
    for (const rt_tunable& t : rt_tunable_table)
        if (t.name && !(t.flags & rt_tunable_unreachable) && strcasecmp(t.name, name) == 0)
            return &t;
    return nullptr;
}

uint32_t rt_tunable_read(const uint8_t* storage, const rt_tunable& t, uint32_t index)
{
    if (t.flags & rt_tunable_bits)
        return uint32_t(storage[t.offset] >> t.step) & bits_mask(t);
    if (!is_word(t))
        return storage[t.offset + index];
    uint32_t v;
    memcpy(&v, storage + t.offset + 4 * index, sizeof v);
    return v;
}

namespace {

int store(void* storage_block, const rt_tunable* t, uint32_t index, uintptr_t value, bool free_replaced)
{
    auto* storage = static_cast<uint8_t*>(storage_block);
    uint32_t last = t->flags & rt_tunable_array ? t->count : 0;
    if (index > last)
        return rt_tunable_bad;
    if (t == &rt_tunable_table[tn_switch_bit_set])
        return store_switch_bit(storage, uint32_t(value));
    if (t->flags & rt_tunable_bits) {
        store_bits(storage, *t, uint32_t(value));
    } else if (!is_word(*t)) {
        storage[t->offset + index] = uint8_t(value);
    } else {
        uint8_t* at = storage + t->offset + 4 * index;
        // The run-time's own block holds only copies this store made.
        if (free_replaced && type_of(*t) == rt_tunable_string && storage == rt_tunables_block) {
            void* old;
            memcpy(&old, at, sizeof old);
            mem_free_core(old, nullptr, 0);
        }
        put_word(at, uint32_t(value));
    }
    return 0;
}

} // namespace

int rt_tunable_store(void* storage, const rt_tunable* t, uint32_t index, uintptr_t value)
{
    return store(storage, t, index, value, true);
}

int rt_tunable_store_keep(void* storage, const rt_tunable* t, uint32_t index, uintptr_t value)
{
    return store(storage, t, index, value, false);
}

int kQ_getrtsconf(const char* name, void*, uint8_t* length, uint8_t* buffer)
{
    const rt_tunable* t = find_cobol_name(name);
    if (!t)
        return -1;
    if (t->flags & rt_tunable_array)
        return rt_tunable_bad;   // no element can be named here
    uint32_t value = rt_tunable_read(rt_tunables_block, *t, 0);
    if (type_of(*t) != rt_tunable_string || (t->flags & rt_tunable_char)) {
        put_big_endian(buffer, value);
        return 0;
    }
    const char* text = reinterpret_cast<const char*>(uintptr_t(value));
    uint32_t size = be32(length), n = text ? uint32_t(strlen(text)) : 0;
    uint32_t copied = n < size ? n : size;
    memcpy(buffer, text ? text : "", copied);
    memset(buffer + copied, ' ', size - copied);
    put_big_endian(length, n);
    return 0;
}

int kQ_setrtsconf(const char* name, const uint8_t* value)
{
    const rt_tunable* t = find_cobol_name(name);
    if (!t)
        return -1;
    if (type_of(*t) == rt_tunable_string && !(t->flags & rt_tunable_char))
        return rt_tunable_bad;
    return rt_tunable_store(rt_tunables_block, t, 0, be32(value));
}

void rt_memory_tunables_apply()
{
    mem_apply_tunables(rt_tunable_word(tn_at_memory_strategy), rt_tunable_word(tn_at_memory_free_check_size));
}

uint32_t rt_default_cancel_mode(uint32_t request)
{
    if (request == 0)
        rt_tunable_store(rt_tunables_block, &rt_tunable_table[tn_default_cancel_mode], 0, 0);
    return rt_tunable_word(tn_at_default_cancel_mode);
}
