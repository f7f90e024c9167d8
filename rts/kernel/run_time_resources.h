// Run-time resources handed to a child process. Components register a
// provider; when the run-time starts a child, every provider's data is
// packed into one resource block (a memory file handed to that child
// alone, its descriptor in the child's entry of the run-unit control
// area), and the child's run-time gives each record back at start-up to
// the provider with the same identifier.
//
// A block: word 0 its descriptor; then records {identifier, data size + 8,
// data} each padded to a multiple of 8; ended by {0, 0}.
#pragma once
#include <stdint.h>
#include "tarnrun/export.h"

struct rt_thread_area;

extern "C" {
// Supplied and owned by the registering component.
struct rt_resource_provider {
    rt_resource_provider* next;
    uint32_t identifier;
    // Bytes the provider hands over for these flags; 0 for none.
    uint32_t (*size)(uint32_t flags);
    // Writes its data into `size` zeroed bytes; non-zero on success.
    int (*write)(rt_thread_area* area, void* buffer, uint32_t size);
    // Takes back the data its counterpart in the parent wrote.
    void (*read)(rt_thread_area* area, const void* data, uint32_t size);
};
static_assert(sizeof(rt_resource_provider) == 20);

// Puts the provider at the head of the list (once: a provider already
// listed is left where it is).
TARNRUN_EXPORT void kQt_rt_resource_register(rt_resource_provider* provider);
// Take and release the providers' lock for writing; both do nothing while
// the child's unpacking runs.
TARNRUN_EXPORT void kQt_rt_resource_lock();
TARNRUN_EXPORT void kQt_rt_resource_unlock();
}

enum : uint32_t { mem_key_resource_sizes = 357, mem_key_resource_block = 359 };

// Packs the providers' records: 1 with the block's data address (past word
// 0) and its whole size, or 1 with a null block and length 0 when no
// provider has data; 0 with a null block and length 0 when a provider's
// write, the block or memory fails (nothing is left open then).
uint32_t rt_resource_pack(rt_thread_area* area, uint32_t* length, void** block, uint32_t flags);
// Start-up step: gives each record of this process's block (taken from the
// run-unit control area) to its provider, then unmaps and closes the block.
void rt_resource_unpack();
// Unmaps and closes a block that rt_resource_pack made; anything else is ignored.
void rt_resource_block_release(void* block);
// The descriptor of a block rt_resource_pack made (its word 0), or -1.
int rt_resource_block_fd(const void* block);

// Start-up and tidy steps: the providers' lock; the tidy also empties the
// list (components register again when the run-time starts again).
void rt_resource_start();
void rt_resource_stop();
