// Boolean data items. Every routine works position by position, and each
// shift is by a bit index below the width, so no count can shift a value by
// its whole width.
#include "kernel/boolean_items.h"
#include <atomic>
#include "kernel/run_time_errors.h"

namespace {
std::atomic<bool> boolean_check{false};

uint64_t value_of(const uint32_t* words) { return uint64_t(words[0]) | uint64_t(words[1]) << 32; }

void value_put(uint32_t* words, uint64_t value)
{
    words[0] = uint32_t(value);
    words[1] = uint32_t(value >> 32);
}

uint32_t cut(uint32_t count, uint32_t width) { return count < width ? count : width; }

uint64_t load_bits(const uint8_t* storage, uint32_t byte_offset, uint32_t bit_offset, uint32_t count)
{
    const uint8_t* start = storage + byte_offset + bit_offset / 8;
    uint32_t first = bit_offset % 8;
    uint64_t value = 0;
    for (uint32_t k = 0; k < count; ++k) {
        uint32_t bit = first + k;
        if (start[bit / 8] & (0x80u >> (bit % 8)))
            value |= uint64_t(1) << k;
    }
    return value;
}

void store_bits(uint64_t value, uint8_t* storage, uint32_t byte_offset, uint32_t bit_offset, uint32_t count)
{
    uint8_t* start = storage + byte_offset + bit_offset / 8;
    uint32_t first = bit_offset % 8;
    for (uint32_t k = 0; k < count; ++k) {
        uint32_t bit = first + k;
        uint8_t mask = uint8_t(0x80u >> (bit % 8));
        if (value >> k & 1)
            start[bit / 8] |= mask;
        else
            start[bit / 8] &= uint8_t(~mask);
    }
}

uint64_t load_display(const uint8_t* storage, uint32_t count, uint32_t flags)
{
    const bool ebcdic = flags & bool_display_ebcdic;
    const uint8_t zero = ebcdic ? 0xF0 : 0x30;
    const uint8_t one = ebcdic ? 0xF1 : 0x31;
    const uint8_t space = ebcdic ? 0x40 : 0x20;
    const bool check = rt_boolean_check();
    uint64_t value = 0;
    const uint8_t* p = storage;
    for (uint32_t k = 0; k < count; ++p) {
        uint8_t c = *p;
        if ((flags & bool_display_skip_spaces) && c == space)
            continue;
        if (check && c != zero && c != one)
            kQt_execerr(rts_error_invalid_value);
        if (c & 1)
            value |= uint64_t(1) << k;
        ++k;
    }
    return value;
}

void store_display(uint64_t value, uint8_t* storage, uint32_t count, uint32_t flags)
{
    const uint8_t zero = (flags & bool_display_ebcdic) ? 0xF0 : 0x30;
    for (uint32_t k = 0; k < count; ++k)
        storage[k] = uint8_t(zero | (value >> k & 1));
}

uint64_t complement(uint64_t value, uint32_t count)
{
    for (uint32_t k = 0; k < count; ++k)
        value ^= uint64_t(1) << k;
    return value;
}

// Bit (count - 1 - j) of value becomes bit j, for j below count and 64;
// source bits at 64 and above are 0.
uint64_t reversed(uint64_t value, uint32_t count)
{
    uint64_t result = 0;
    for (uint32_t j = 0; j < count && j < 64; ++j) {
        uint32_t source = count - 1 - j;
        if (source < 64 && (value >> source & 1))
            result |= uint64_t(1) << j;
    }
    return result;
}
}  // namespace

bool rt_boolean_check() { return boolean_check.load(std::memory_order_relaxed); }
void rt_boolean_check_set(bool on) { boolean_check.store(on, std::memory_order_relaxed); }

extern "C" {
uint32_t kQ_Load32bitBoolBit(const uint8_t* storage, uint32_t byte_offset, uint32_t bit_offset, uint32_t count)
{
    return uint32_t(load_bits(storage, byte_offset, bit_offset, cut(count, 32)));
}

void kQ_Load64bitBoolBit(uint32_t* value, const uint8_t* storage, uint32_t byte_offset, uint32_t bit_offset,
                         uint32_t count)
{
    value_put(value, load_bits(storage, byte_offset, bit_offset, cut(count, 64)));
}

void kQ_Store32bitBoolBit(uint32_t value, uint8_t* storage, uint32_t byte_offset, uint32_t bit_offset,
                          uint32_t count)
{
    store_bits(value, storage, byte_offset, bit_offset, cut(count, 32));
}

void kQ_Store64bitBoolBitRef(const uint32_t* value, uint8_t* storage, uint32_t byte_offset, uint32_t bit_offset,
                             uint32_t count)
{
    store_bits(value_of(value), storage, byte_offset, bit_offset, cut(count, 64));
}

uint32_t kQ_Load32bitBoolDisplay(const uint8_t* storage, uint32_t offset, uint32_t count, uint32_t flags)
{
    return uint32_t(load_display(storage + offset, cut(count, 32), flags));
}

void kQ_Load64bitBoolDisplay(uint32_t* value, const uint8_t* storage, uint32_t offset, uint32_t count,
                             uint32_t flags)
{
    value_put(value, load_display(storage + offset, cut(count, 64), flags));
}

void kQ_Store32bitBoolDisplay(uint32_t value, uint8_t* storage, uint32_t offset, uint32_t count, uint32_t flags)
{
    store_display(value, storage + offset, cut(count, 32), flags);
}

void kQ_Store64bitBoolDisplayRef(const uint32_t* value, uint8_t* storage, uint32_t offset, uint32_t count,
                                 uint32_t flags)
{
    store_display(value_of(value), storage + offset, cut(count, 64), flags);
}

void kQ_BoolNOT32(uint32_t* value, uint32_t count) { *value = uint32_t(complement(*value, cut(count, 32))); }

void kQ_BoolNOT64(uint32_t* value, uint32_t count) { value_put(value, complement(value_of(value), cut(count, 64))); }

uint32_t kQ_32bit_integer_of_boolean(uint32_t* value, uint32_t count)
{
    *value = uint32_t(reversed(*value, cut(count, 32)));
    return *value;
}

uint64_t kQ_64bit_integer_of_boolean(uint32_t* value, uint32_t count)
{
    uint64_t result = reversed(value_of(value), cut(count, 64));
    value_put(value, result);
    return result;
}

void kQ_boolean_of_integer_ref(const uint32_t* integer, uint32_t count, uint32_t* result)
{
    uint64_t source = value_of(integer);
    value_put(result, count >= 1 && count <= 127 && source != 0 ? reversed(source, count) : 0);
}
}
