// The memory manager: every block the run-time keeps for itself carries a
// memory key (its allocation class) and may belong to a chain, a list owned
// by another object and freed as a whole.
#pragma once
#include <stdint.h>

typedef void (*mem_release_callback)(void* data);

extern "C" {
// Data address, or null for length 0, overflow or exhaustion. The data is
// zeroed only with `zero`. With a chain head the block becomes its newest.
void* mem_alloc_core(uint32_t length, void** chain_head, mem_release_callback callback, int zero, uint32_t key);
// Null is ignored. A chained block must be freed with its chain head; with
// `run_callback` its release callback runs before it goes.
int mem_free_core(void* data, void** chain_head, int run_callback);
// Frees every block of the chain, newest first; leaves the head null.
void mem_free_chain(void** chain_head, int run_callbacks);
// Blocks never shrink; with `zero` the new tail is zeroed.
void* mem_realloc_core(void* data, uint32_t new_length, int zero);
}

// Memory keys of the run-time's own blocks that several places name.
enum : uint32_t {
    mem_key_code = 1,
    mem_key_rwlock = 185,
};
