// Growable arrays, slot bitmaps and slot tables. A failed step leaves the
// container as it was: a new buffer is filled and initialised before it
// replaces the old one, and a slot whose store fails is freed again.
#include "kernel/slot_tables.h"
#include <string.h>
#include "memory/memory.h"

namespace {

// Provides arrays that grow in steps, bitmaps that hand out their lowest free bit, and slot tables
// that join the two. A slot table takes a bit from its map, grows its entry array to reach that
// index and lets the store hook fill the entry; freeing clears the bit and then runs the release
// hook. Growth replaces the entry buffer, so an entry pointer holds only until the table next
// grows. Nothing here takes a lock, so threads sharing a container must take turns. Byte counts
// are worked out in 64 bits, and those beyond 32 bits are refused.
bool bytes_of(uint32_t count, uint32_t size, uint32_t* bytes)
{
    uint64_t n = uint64_t(count) * size;
    if (n > 0xFFFFFFFFu)
        return false;
    *bytes = uint32_t(n);
    return true;
}

// No elements or no hook counts as success. A zero from the hook means failure, and the caller
// then discards the buffer.
int call_init(const rt_array* array, uint32_t index, uint32_t count)
{
    if (!count || !array->ops || !array->ops->init)
        return 1;
    return array->ops->init(rt_array_at(array, index), index, count);
}

} // namespace

// The caller sets count, element_size and ops beforehand. A count of 0 succeeds with a null base;
// a failure leaves the array empty.
int rt_array_init(rt_array* array)
{
    uint32_t bytes;
    void* base = nullptr;
    if (!bytes_of(array->count, array->element_size, &bytes))
        goto failed;
    if (bytes && !(base = mem_alloc_core(bytes, nullptr, nullptr, 1, rt_memory_key_arrays)))
        goto failed;
    array->base = base;
    if (call_init(array, 0, array->count))
        return 1;
    mem_free_core(base, nullptr, 0);
failed:
    array->base = nullptr;
    array->count = 0;
    return 0;
}

int rt_array_grow(rt_array* array, uint32_t wanted)
{
    if (wanted > 0xFFFFFFFFu - (rt_array_growth_step - 1))
        return 0;
    // Rounds up to a whole number of steps: with a step of 8, 9 wanted elements give (9 + 7) / 8 *
    // 8 = 16. The test above keeps the sum from wrapping.
    uint32_t count = (wanted + rt_array_growth_step - 1) / rt_array_growth_step * rt_array_growth_step;
    if (array->count >= count)
        return 1;
    uint32_t bytes, old_bytes = array->count * array->element_size;
    if (!bytes_of(count, array->element_size, &bytes))
        return 0;
    void* base = mem_alloc_core(bytes, nullptr, nullptr, 1, rt_memory_key_arrays);
    if (!base)
        return 0;
    if (old_bytes)
        memcpy(base, array->base, old_bytes);
    // The init hook works on a copy that names the new buffer, so if it refuses, the caller's
    // array still has its old buffer and count.
    rt_array grown = *array;
    grown.base = base;
    grown.count = count;
    if (!call_init(&grown, array->count, count - array->count)) {
        mem_free_core(base, nullptr, 0);
        return 0;
    }
    mem_free_core(array->base, nullptr, 0);
    *array = grown;
    return 1;
}

void rt_array_free(rt_array* array)
{
    // The term hook runs before the buffer is freed, as it needs the elements intact.
    if (array->base && array->count && array->ops && array->ops->term)
        array->ops->term(array->base, 0, array->count);
    mem_free_core(array->base, nullptr, 0);
    array->base = nullptr;
    array->count = 0;
}

// ---- slot bitmaps ----------------------------------------------------------

namespace {

uint32_t* words_of(const rt_bitmap* map) { return static_cast<uint32_t*>(map->words.base); }

uint32_t bounded(const rt_bitmap* map, uint32_t bits)
{
    return (map->flags & rt_bitmap_bounded) && bits > map->maximum ? map->maximum : bits;
}

// The word array holds (bits + 32) / 32 words, so the bit just past the
// usable ones always exists.
bool fit_words(rt_bitmap* map, uint32_t bits)
{
    uint32_t words = bits / 32 + 1;
    if (map->words.count >= words)
        return true;
    if (!map->words.base) {
        // rt_array_init sizes the buffer from count, so it is set first; a failure puts it back to
        // 0.
        map->words.count = words;
        return rt_array_init(&map->words) != 0;
    }
    // Growth rounds to 8 words; the new words come zeroed.
    return rt_array_grow(&map->words, words) != 0;
}

uint32_t lowest_clear(const rt_bitmap* map)
{
    const uint32_t* w = words_of(map);
    for (uint32_t i = 0; i < map->words.count; i++)
        if (w[i] != 0xFFFFFFFFu)
            return i * 32 + uint32_t(__builtin_ctz(~w[i]));
    return map->words.count * 32;
}

} // namespace

int rt_bitmap_init(rt_bitmap* map, uint32_t flags, uint32_t maximum, uint32_t bits)
{
    *map = rt_bitmap{};
    map->words.element_size = 4;
    map->flags = flags;
    map->maximum = maximum;
    map->bits = bounded(map, bits ? bits : rt_bitmap_default_bits);
    return fit_words(map, map->bits) ? 1 : 0;
}

int32_t rt_bitmap_take(rt_bitmap* map)
{
    for (;;) {
        uint32_t bit = lowest_clear(map);
        // The word array has spare bits past map->bits, so a clear bit found there does not count
        // as free until the map grows.
        if (bit < map->bits) {
            words_of(map)[bit / 32] |= 1u << (bit % 32);
            return int32_t(bit);
        }
        if (map->flags & rt_bitmap_fixed)
            return -1;
        // Grows by half plus one, so even an empty map gets larger: 32 bits become 32 + 16 + 1 =
        // 49. A bounded map already at its maximum gets the same number back and fails. The upper
        // limit keeps the index from turning negative as an int32_t.
        uint32_t more = bounded(map, map->bits + map->bits / 2 + 1);
        if (more <= map->bits || more > 0x7FFFFFFFu || !fit_words(map, more))
            return -1;
        map->bits = more;
    }
}

// Claims one chosen bit. A bit that is taken or out of range gives 0, and the map does not grow to
// reach it.
int rt_bitmap_set(rt_bitmap* map, uint32_t bit)
{
    if (bit >= map->bits || rt_bitmap_test(map, bit))
        return 0;
    words_of(map)[bit / 32] |= 1u << (bit % 32);
    return 1;
}

int rt_bitmap_clear(rt_bitmap* map, uint32_t bit)
{
    if (bit >= map->bits || !rt_bitmap_test(map, bit))
        return 0;
    words_of(map)[bit / 32] &= ~(1u << (bit % 32));
    return 1;
}

bool rt_bitmap_test(const rt_bitmap* map, uint32_t bit)
{
    return bit < map->bits && (words_of(map)[bit / 32] >> (bit % 32) & 1u);
}

void rt_bitmap_free(rt_bitmap* map)
{
    rt_array_free(&map->words);
    map->bits = 0;
}

// ---- slot tables -----------------------------------------------------------

int rt_slot_table_init(rt_slot_table* table, const rt_slot_ops* ops, uint32_t entry_size, uint32_t map_flags,
                       uint32_t maximum)
{
    *table = rt_slot_table{};
    table->ops = ops;
    table->entry_size = entry_size;
    table->entries.element_size = entry_size;
    // Asks for the default number of bits. The entry array stays without a buffer until the first
    // store.
    return rt_bitmap_init(&table->map, map_flags, maximum, 0);
}

namespace {

bool store_at(rt_slot_table* table, uint32_t slot, uint32_t value)
{
    if (slot >= table->entries.count && !rt_array_grow(&table->entries, slot + 1))
        return false;
    void* entry = rt_array_at(&table->entries, slot);
    // A freed slot can be handed out again, so its old contents are wiped before the store hook
    // sees the entry.
    memset(entry, 0, table->entry_size);
    return !table->ops || !table->ops->store || table->ops->store(entry, value, slot);
}

} // namespace

int32_t rt_slot_alloc(rt_slot_table* table, uint32_t value)
{
    int32_t slot = rt_bitmap_take(&table->map);
    if (slot < 0)
        return -1;
    if (!store_at(table, uint32_t(slot), value)) {
        rt_bitmap_clear(&table->map, uint32_t(slot));
        return -1;
    }
    return slot;
}

// Unlike rt_slot_alloc this does not extend the map, so the slot must lie below its present number
// of bits.
int rt_slot_set_at(rt_slot_table* table, uint32_t slot, uint32_t value)
{
    if (!rt_bitmap_set(&table->map, slot))
        return 0;
    if (!store_at(table, slot, value)) {
        rt_bitmap_clear(&table->map, slot);
        return 0;
    }
    return 1;
}

void rt_slot_free(rt_slot_table* table, uint32_t slot)
{
    // Clearing the bit first makes a second free of the same slot return here, so the release hook
    // runs once for each time the slot was taken.
    if (!rt_bitmap_clear(&table->map, slot))
        return;
    if (table->ops && table->ops->release)
        table->ops->release(rt_array_at(&table->entries, slot), slot);
}

void* rt_slot_entry(const rt_slot_table* table, uint32_t slot)
{
    // The bit is set before the entry array grows to reach the slot, so both are checked.
    if (!rt_bitmap_test(&table->map, slot) || slot >= table->entries.count)
        return nullptr;
    return rt_array_at(&table->entries, slot);
}

// Frees the buffers as a whole and does not run the release hook for slots still taken.
void rt_slot_table_free(rt_slot_table* table)
{
    rt_array_free(&table->entries);
    rt_bitmap_free(&table->map);
}
