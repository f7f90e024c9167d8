// What the memory manager's tests share: a fixture that puts the strategy
// and the ring size back, and small readers of a block's layout.
#pragma once
#include <gtest/gtest.h>
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>
#include "memory/memory.h"
#include "memory/memory_internal.h"

inline void set_strategy(uint32_t strategy)
{
    uint32_t v = strategy;
    ASSERT_EQ(mem_control(mem_set_strategy, &v), 0);
}

inline void set_free_check_size(uint32_t size)
{
    uint32_t v = size;
    ASSERT_EQ(mem_control(mem_set_free_check_size, &v), 0);
}

class Memory : public ::testing::Test {
  protected:
    void SetUp() override
    {
        GTEST_FLAG_SET(death_test_style, "threadsafe");
        set_strategy(mem_strategy_default);
        set_free_check_size(mem_free_check_default);
    }
    void TearDown() override
    {
        set_strategy(mem_strategy_default);
        set_free_check_size(mem_free_check_default);
    }
};

constexpr uint32_t test_key = 0x123;

inline uint8_t* bytes(void* p) { return static_cast<uint8_t*>(p); }
inline uint32_t index_word(void* data) { return *mem_index_of(data); }
inline uint32_t prefix_of(void* data) { return mem_prefix_size_from_word(index_word(data)); }
inline uint8_t* raw_of(void* data) { return bytes(data) - prefix_of(data); }
inline mem_header* header_of(void* data) { return mem_header_of(data); }
inline uint32_t slot_of(void* data) { return index_word(data) & mem_index_slot_mask; }

inline mem_check_detail check(uint32_t flags, int* rc = nullptr)
{
    mem_check_detail d{};
    int r = mem_validate(flags, 0, &d);
    if (rc)
        *rc = r;
    return d;
}

// In a death-test child: tells the parent, on the error stream at exit,
// which damage the manager reported.
inline void print_reported_damage_at_exit()
{
    atexit([] {
        mem_check_detail d{};
        if (mem_damage_reported(&d))
            fprintf(stderr, "damage kind %u\n", d.kind);
    });
}
