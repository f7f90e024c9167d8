// A terminal module that records: the entry's and the start's calls, every
// other slot entered with its first four argument words, and the keys it
// plays from its script.
#include <stdint.h>
#include <utility>
#include "support/fake_ttyscr.h"
#include "tarnrun/terminal_module.h"

namespace {

// Fills the caller's table with recording functions and keeps what they see in one shared state.
// Start and key reads have handlers of their own; the other slots log four argument words in a
// ring of 64. A test must set null_slots before the entry runs, since the table is built there.
fake_term_state state;

int start(void* area, tarnrun_term_size* size)
{
    state.start_calls++;
    state.start_area = area;
    if (size)
        *size = {state.rows, state.columns};
    return state.start_answer;
}

int key_read(void*, int wait)
{
    if (state.key_reads < 64)
        state.waits[state.key_reads] = wait;
    // The count runs on past the script: with key_count 2 the third read answers -1 and key_reads
    // becomes 3.
    uint32_t n = state.key_reads++;
    return n < state.key_count && n < 64 ? state.keys[n] : -1;
}

template <uint32_t slot>
int forwarded(uint32_t a, uint32_t b, uint32_t c, uint32_t d)
{
    state.log[state.calls % 64] = {slot, {a, b, c, d}};
    state.calls++;
    return fake_term_answer(slot, a);
}

template <uint32_t... slots>
void fill_forwarded(tarnrun_term_table* table, std::integer_sequence<uint32_t, slots...>)
{
    ((table->slot[slots] = reinterpret_cast<void*>(&forwarded<slots>)), ...);
}

}   // namespace

extern "C" {

__attribute__((visibility("default"))) fake_term_state* fake_ttyscr_state() { return &state; }

__attribute__((visibility("default"))) void kQ_termi(void* context, tarnrun_term_table* table)
{
    state.init_calls++;
    state.init_context = context;
    fill_forwarded(table, std::make_integer_sequence<uint32_t, tarnrun_term_slot_count>{});
    table->slot[tarnrun_term_slot_start] = reinterpret_cast<void*>(&start);
    table->slot[tarnrun_term_slot_key_read] = reinterpret_cast<void*>(&key_read);
    // Comes last so that it can also clear the two slots set above: null_slots 5, binary 101,
    // clears slots 0 and 2.
    for (uint32_t n = 0; n < tarnrun_term_slot_count; ++n)
        if (state.null_slots >> n & 1)
            table->slot[n] = nullptr;
}
}
