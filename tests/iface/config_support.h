// Helpers of the configuration engine's tests: a block that is destroyed
// with its scope, a block's buffer as bytes, a walk recorded as lines, and
// a memory manager that fails on request.
#pragma once
#include <stdio.h>
#include <string.h>
#include <string>
#include <vector>
#include "iface/config_tree.h"
#include "memory/memory.h"

struct block_scope {
    tarnrun_cf_block* block;
    explicit block_scope(const char* name = nullptr) : block(kQ_cf_block_create(name, nullptr)) {}
    ~block_scope() { kQ_cf_block_destroy(block); }
    operator tarnrun_cf_block*() const { return block; }
};

inline int set_integer(tarnrun_cf_block* b, int32_t key, int32_t id, const char* name, uint32_t value,
                       int32_t index = -1)
{
    return kQ_cf_tune_set(b, key, id, name, index, tarnrun_cf_integer, &value);
}

inline int set_byte(tarnrun_cf_block* b, int32_t key, int32_t id, const char* name, uint32_t type, uint8_t value,
                    int32_t index = -1)
{
    return kQ_cf_tune_set(b, key, id, name, index, type, &value);
}

inline int set_text(tarnrun_cf_block* b, int32_t key, int32_t id, const char* name, const char* text,
                    uint32_t type = tarnrun_cf_text, int32_t index = -1)
{
    return kQ_cf_tune_set(b, key, id, name, index, type, text);
}

// The buffer of the block, sized by kQ_cf_block_getsize; with `magic` the
// 8-byte magic goes first, as in a file.
inline std::vector<uint8_t> buffer_of(tarnrun_cf_block* b, const int32_t* filter = nullptr, bool magic = false)
{
    int status = -1;
    uint32_t size = kQ_cf_block_getsize(b, filter, &status);
    std::vector<uint8_t> out(magic ? 8 : 0);
    if (magic)
        memcpy(out.data(), TARNRUN_CF_MAGIC, 8);
    out.resize(out.size() + size, 0xEE);
    if (size)
        kQ_cf_block_write_buffer(b, out.data() + (magic ? 8 : 0), filter);
    return out;
}

inline std::string words_of(const std::vector<uint8_t>& bytes)
{
    std::string out;
    char word[10];
    for (size_t i = 0; i + 4 <= bytes.size(); i += 4) {
        snprintf(word, sizeof word, "%s%02X%02X%02X%02X", i ? " " : "", bytes[i], bytes[i + 1], bytes[i + 2],
                 bytes[i + 3]);
        out += word;
    }
    return out;
}

// A walk as lines: "block NAME", "key ID NAME", "value KEY ID NAME INDEX TYPE DATUM".
struct walk_log {
    std::vector<std::string> lines;
    int block_answer = 0, key_answer = 0, value_answer = 0;
    int32_t stop_at_value = -1;   // the value id whose callback answers value_answer

    static const char* or_none(const char* s) { return s ? s : "-"; }
    static int on_block(void* user, const char* name)
    {
        auto* log = static_cast<walk_log*>(user);
        log->lines.push_back(std::string("block ") + or_none(name));
        return log->block_answer;
    }
    static int on_key(void* user, int32_t id, const char* name)
    {
        auto* log = static_cast<walk_log*>(user);
        log->lines.push_back("key " + std::to_string(id) + " " + or_none(name));
        return log->key_answer;
    }
    static int on_value(void* user, int32_t key, int32_t id, const char* name, int32_t index, uint32_t type,
                        const void* datum)
    {
        auto* log = static_cast<walk_log*>(user);
        std::string shown;
        if (type == tarnrun_cf_text || type == tarnrun_cf_envvar) {
            shown = static_cast<const char*>(datum);
        } else {
            uint32_t v;
            memcpy(&v, datum, 4);
            shown = std::to_string(v);
        }
        char head[96];
        snprintf(head, sizeof head, "value %d %d %s %d %02X ", key, id, or_none(name), index, type);
        log->lines.push_back(head + shown);
        return id == log->stop_at_value ? log->value_answer : 0;
    }
    int walk(const void* buffer) { return kQ_cf_buffer_walk(buffer, on_block, on_key, on_value, this); }
    int walk(const void* buffer, uint32_t size)
    {
        return cf_buffer_walk_sized(buffer, size, on_block, on_key, on_value, this);
    }
};

// Makes the engine's allocations fail from the n-th one on (1: the next).
struct failing_memory {
    static inline int left;
    cf_memory_services saved = cf_memory;
    static void* alloc(uint32_t length, uint32_t key)
    {
        return --left <= 0 ? nullptr : mem_alloc_core(length, nullptr, nullptr, 1, key);
    }
    explicit failing_memory(int fail_at)
    {
        left = fail_at;
        cf_memory.alloc = alloc;
    }
    ~failing_memory() { cf_memory = saved; }
};
