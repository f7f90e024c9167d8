// The resolver behind _kQldyn. For the run-time's own components ("kQFH",
// "VEZE"): the component's module, loaded by absolute path from the
// library's directory, and the entry of the component's name in it,
// remembered in the name record's cache slot. Any other name (a
// NUL-terminated name in place of the record, the caller's cell in place
// of the slot) goes to ld_dyn_cell_bind. And the resolver that the copies
// of the lazy-binding thunk call.
#pragma once
#include <stddef.h>
#include <stdint.h>

// One forwarded component's name and its cache slot: the address of the
// cache record that the resolver makes, 0 until the first call (unaligned,
// directly after the terminator).
#pragma pack(push, 1)
struct ldyn_name_record {
    char name[4];
    uint8_t terminator;
    uint8_t slot[4];
};
#pragma pack(pop)
static_assert(sizeof(ldyn_name_record) == 9);
static_assert(offsetof(ldyn_name_record, slot) == 5);

// A thunk copy pushes its own address + 5 before it calls the resolver.
enum : uint32_t { ldyn_thunk_return_offset = 5 };

// What the cache slot points to once the name is resolved.
struct ldyn_cache_record {
    uint8_t* slot;             // back to the cache slot
    void* entry;
    void* link;                // the module that supplied the entry
    const char* module_name;
};

enum : uint32_t { mem_key_ldyn_cache = 451 };

extern "C" {
// A component's entry, from the slot when it is set (no lock), else found
// and remembered under the resolver's lock; 0 when it cannot be found. No
// memory for the cache record: run-time error 105. Another name is
// ld_dyn_cell_bind's (which raises when the name is not found).
void* ldyn_resolve(const ldyn_name_record* record, uint8_t* slot);
// The same, raising run-time error 173 naming the component when it
// cannot be found (what _kQldyn calls).
void* ldyn_entry_for(const ldyn_name_record* record, uint8_t* slot);

// Called by a thunk copy with the address it pushed (the copy + 5);
// answers the entry the copy jumps to, from ldyn_thunk_resolver.
void* ldyn_thunk_resolve(uint32_t pushed_address);
}

// The lazy binder's resolver of a thunk copy (filled by the loader's lazy
// binding when it lands); until then a thunk call raises run-time error 200.
extern void* (*ldyn_thunk_resolver)(const uint8_t* thunk_copy);
