// The recording fake terminal module ("ttyscr.so", built by the test
// build): what the library asked of it, and the keys it plays.
#pragma once
#include <stdint.h>

struct fake_term_call {
    uint32_t slot;
    uint32_t args[4];
};

struct fake_term_state {
    // answers
    uint32_t rows, columns;        // what the start slot reports
    int start_answer;
    uint64_t null_slots;           // bit n: kQ_termi leaves slot n null
    int keys[64];                  // the key read's answers in turn, then -1
    uint32_t key_count;
    // records
    uint32_t init_calls;
    void* init_context;
    uint32_t start_calls;
    void* start_area;
    uint32_t key_reads;
    int waits[64];                 // the wait argument of each key read
    uint32_t calls;
    fake_term_call log[64];        // every other slot entered
};

typedef fake_term_state* (*fake_term_state_fn)();

// What every slot other than 5 and 20 answers.
inline int fake_term_answer(uint32_t slot, uint32_t first) { return int(0x5000 + slot * 0x100 + (first & 0xFF)); }
