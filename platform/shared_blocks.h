// Anonymous shared blocks for one child process: a memory file (memfd)
// made close-on-exec, so that it reaches only a child whose spawn hands its
// descriptor over (plat_spawn_request::keep_fds), mapped read-write and
// shared. A block is known by its descriptor; its name is only a label that
// lets the receiver check what it was given.
#pragma once
#include <stdint.h>

// A block of `size` zeroed bytes named `name`; answers its descriptor
// (never 0-2) or -1.
int plat_block_create(const char* name, uint32_t size);
// Maps `size` bytes of the block read-write and shared; null on failure.
void* plat_block_map(int descriptor, uint32_t size);
// The block's size now (fstat); false when the descriptor names no regular
// file or its size does not fit 32 bits.
bool plat_block_size(int descriptor, uint32_t* size);
void plat_block_unmap(void* address, uint32_t size);
void plat_block_close(int descriptor);
// Whether the descriptor is open here and names a memory file made with
// exactly `name` (its link in /proc/self/fd reads "/memfd:<name> (deleted)").
bool plat_block_named(int descriptor, const char* name);
