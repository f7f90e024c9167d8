// The resolver behind `_kQldyn` for names that are not the run-time's own
// components: resolve once, and keep the entry in a cell of the caller
// until the memory of the called or the calling program is released.
#pragma once
#include <stdint.h>

struct ld_cell_link;

// What a bound caller's cell points to, in the called program's memory.
struct ld_cell_record {
    ld_cell_record** cell;       // the caller's cell
    void* entry;                 // what the caller enters
    ld_cell_link* link;          // in the calling program's memory, or null
    void** link_owner;           // the chain the link lives in
};
static_assert(sizeof(ld_cell_record) == 16);

// In the calling program's memory: the cell record and its chain.
struct ld_cell_link {
    ld_cell_record* record;
    void** owner;
};
static_assert(sizeof(ld_cell_link) == 8);

enum : uint32_t {
    mem_key_dyn_cell = 526,
    mem_key_dyn_cell_link = 527,
};

extern "C" {
// The cached entry when the cell is set; otherwise the name resolved as
// CALL resolves it (raising when it is not found), kept in the cell when
// the entry is natively callable and its program is known. Raises 105
// when no memory is left for the records. A cell that is not an aligned
// word is never kept: its name is resolved at each call.
void* ld_dyn_cell_bind(const char* name, ld_cell_record** cell);
}
