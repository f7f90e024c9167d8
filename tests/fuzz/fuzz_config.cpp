// The configuration file reader over any file: it answers one of its
// results, every tunable it changes keeps its type's limits, nothing else
// in the block changes, and each environment setting it queues is
// "NAME=value" for a name other than COBDIR.
#include <stddef.h>
#include <stdint.h>
#include <string.h>
#include <strings.h>
#include <vector>
#include "fuzz/fuzz_support.h"
#include "kernel/config_file.h"
#include "kernel/tunables.h"
#include "memory/memory.h"

namespace {

// Working copy that each input refills from rt_tunables_block, which stays untouched as the
// reference the results are compared with.
alignas(4) uint8_t storage[rt_tunable_block_size];
std::vector<char*> copies;   // the string values stored, freed after each input

// Multiplies up from 1 until it reaches or passes v: with step 10, 1000 is met exactly, while 500
// is overshot and refused, as is 0. The 64-bit product cannot wrap for a 32-bit v, and steps 0 and
// 1 return early because the loop would never grow.
bool is_power(uint32_t v, uint32_t step)
{
    if (step < 2)
        return v == 1;
    uint64_t p = 1;
    while (p < v)
        p *= step;
    return p == v;
}

// Whether `value` is one the tunable may hold.
bool within_limits(const rt_tunable& t, uint32_t value)
{
    uint32_t type = t.flags & rt_tunable_type;
    // The bits flag goes first because it narrows the range whatever the type: 0-3 for an integer,
    // 0-1 otherwise.
    if (t.flags & rt_tunable_bits)
        return value <= (type == rt_tunable_integer ? 3u : 1u);
    if (t.flags & rt_tunable_char)
        return value <= 0xFF;
    if (type == rt_tunable_boolean)
        return value <= 1;
    if (type == rt_tunable_integer) {
        if (value < t.min || value > t.max)
            return false;
        // Steps count from the minimum, not from zero: with min 4 and step 3, 10 passes and 9 does
        // not. The remainder needs a nonzero step in the table.
        return t.flags & rt_tunable_power ? is_power(value, t.step) : (value - t.min) % t.step == 0;
    }
    return type == rt_tunable_string && value != 0;
}

// Stands between the reader and rt_tunable_store, so a bad value stops the run before it reaches
// the block.
int checking_set(void* block, const rt_tunable* t, uint32_t index, uintptr_t value)
{
    FUZZ_CHECK(block == storage, "the storage given");
    int slot = rt_tunable_index_of(t);
    FUZZ_CHECK(slot >= 0 && t->name, "a named tunable of the table");
    // The count is itself a valid index: an array with count 3 has elements 0 to 3, and a plain
    // tunable only 0.
    FUZZ_CHECK(index <= (t->flags & rt_tunable_array ? t->count : 0), "%s(%u)", t->name, index);
    FUZZ_CHECK(within_limits(*t, uint32_t(value)), "%s = %u", t->name, unsigned(value));
    if ((t->flags & rt_tunable_type) == rt_tunable_string && !(t->flags & rt_tunable_char)) {
        const char* text = reinterpret_cast<const char*>(value);
        FUZZ_CHECK(strlen(text) < rt_config_line_size, "%s: a string of one line", t->name);
    }
    int rc = rt_tunable_store(block, t, index, value);
    // Only a stored string is noted for freeing; a char tunable's value is a byte, not a pointer.
    if (rc == 0 && (t->flags & rt_tunable_type) == rt_tunable_string && !(t->flags & rt_tunable_char))
        copies.push_back(reinterpret_cast<char*>(value));
    return rc;
}

int checking_setenv(const char* text)
{
    const char* equals = strchr(text, '=');
    FUZZ_CHECK(equals && equals > text, "NAME=value: %s", text);
    for (const char* p = text; p < equals; ++p)
        FUZZ_CHECK((*p >= 'a' && *p <= 'z') || (*p >= 'A' && *p <= 'Z') || (*p >= '0' && *p <= '9') || *p == '_',
                   "a name of letters, digits and _: %s", text);
    // The length test keeps longer names such as COBDIRX allowed, while any letter case of COBDIR
    // itself is refused.
    FUZZ_CHECK(!(equals - text == 6 && strncasecmp(text, "COBDIR", 6) == 0), "COBDIR is never set");
    FUZZ_CHECK(strlen(text) < 2 * rt_config_line_size, "one line's worth");
    return 0;
}

// Marks the bytes of the block that some tunable holds.
std::vector<bool> held_bytes()
{
    std::vector<bool> held(rt_tunable_block_size, false);
    for (uint32_t slot = 0; slot < rt_tunable_slots; ++slot) {
        const rt_tunable& t = rt_tunable_table[slot];
        if (!t.flags)
            continue;
        uint32_t type = t.flags & rt_tunable_type;
        bool word = !(t.flags & (rt_tunable_char | rt_tunable_bits)) && type != rt_tunable_boolean;
        // A word array with count 3 covers 4 * (3 + 1) = 16 bytes; a bits tunable marks the one
        // byte its bits lie in.
        uint32_t size = (t.flags & rt_tunable_bits) ? 1 : (word ? 4 : 1) * ((t.flags & rt_tunable_array ? t.count : 0) + 1);
        for (uint32_t i = 0; i < size && t.offset + i < rt_tunable_block_size; ++i)
            held[t.offset + i] = true;
    }
    return held;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const std::string path = fuzz_scratch_dir() + "/fuzz.cfg";
    static const std::vector<bool> held = held_bytes();
    fuzz_write_file(path, data, size);
    // Starting afresh also drops pointers to strings freed after the previous input.
    memcpy(storage, rt_tunables_block, sizeof storage);
    char name[rt_config_path_size] = {};
    memcpy(name, path.c_str(), path.size() + 1);
    int line = 0;
    int rc = rt_config_read(storage, checking_set, checking_setenv, name, &line);
    FUZZ_CHECK(rc == 0 || rc == rt_config_bad || rc == rt_config_no_memory, "result %d", rc);
    FUZZ_CHECK(line >= 0 && size_t(line) <= size, "line %d of %zu bytes", line, size);

    for (uint32_t slot = 0; slot < rt_tunable_slots; ++slot) {
        const rt_tunable& t = rt_tunable_table[slot];
        if (!t.flags || !t.name)
            continue;
        uint32_t last = t.flags & rt_tunable_array ? t.count : 0;
        for (uint32_t i = 0; i <= last; ++i) {
            uint32_t now = rt_tunable_read(storage, t, i), before = rt_tunable_read(rt_tunables_block, t, i);
            // A value the file left alone is not held to the limits, only a changed one.
            FUZZ_CHECK(now == before || within_limits(t, now), "%s(%u) = %u", t.name, i, now);
        }
    }
    for (uint32_t at = 0; at < rt_tunable_block_size; ++at)
        FUZZ_CHECK(held[at] || storage[at] == rt_tunables_block[at], "byte %u of the block, held by no tunable", at);

    // Freed after the comparisons, as storage still holds these pointers until the next input's
    // copy.
    for (char* copy : copies)
        mem_free_core(copy, nullptr, 0);
    copies.clear();
    return 0;
}
