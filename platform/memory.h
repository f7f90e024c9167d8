// Virtual memory, the map of the address space, and the C heap's trim.
// Reserved ranges are address space only (no access, nothing committed);
// committed ranges are zeroed read-write pages.
#pragma once
#include <stddef.h>
#include <stdint.h>

enum plat_vm_access : uint32_t {
    plat_vm_none = 0,
    plat_vm_read = 1,
    plat_vm_write = 2,
    plat_vm_execute = 4,
};

uint32_t plat_page_size();
void* plat_vm_reserve(size_t bytes);    // null on failure
void* plat_vm_commit(size_t bytes);     // null on failure
bool plat_vm_protect(void* address, size_t bytes, uint32_t access);
void plat_vm_release(void* address, size_t bytes);

// One mapping of the address space as the system lists it.
struct plat_vm_region {
    uintptr_t start;
    uintptr_t end;      // one past the last byte
    uint32_t access;    // plat_vm_access bits
};
// The mapping that holds `address`; false when none does or the map
// cannot be read.
bool plat_vm_region_of(uintptr_t address, plat_vm_region* out);
// Bytes of address space that no mapping uses, from the lowest mappable
// address to the end of the highest mapping; 0 when the map cannot be read.
uint64_t plat_vm_free_total();

// Gives the C heap's free memory back to the system where it can.
void plat_heap_trim();
