// The recording fake tracer module ("tracemod.so", built by the test
// build): what it was asked and what it was given, and how it answers.
// Tests reach it through fake_tracer_session (support/fake_tracer_session.h).
#pragma once
#include <stdint.h>

struct fake_item {
    uint32_t type, length;
    uint32_t word;            // the value slot itself
    char text[64];            // type 1: the characters
    uint8_t bytes[16];        // other types: the bytes at the value pointer
};

struct fake_event {
    uint32_t option, handle;
    uint32_t options, event, level, count;
    fake_item items[16];
};

struct fake_call {
    uint32_t slot;
    uint32_t args[4];
    char texts[3][32];        // the text slots' three texts ("(null)" for none)
};

struct fake_state {
    // answers
    uint32_t start_answer;          // slot 33 start: 1 active
    uint32_t register_answer;       // slot 1
    uint32_t notify_answer;         // slot 12 for action 0
    uint32_t level;                 // written into every registered level word
    uint32_t all;                   // the value of property "ALL"
    char true_properties[128];      // names whose value is 1, comma-separated
    // records
    uint32_t emitted;
    fake_event events[64];
    uint32_t calls;
    fake_call log[64];
    uint32_t settings[3];           // slots 34, 35, 36: the last value
    uint32_t setting_calls[3];
    uint32_t starts, stops;
    uint32_t registered;            // components registered
    char last_component[32];
    uint32_t* level_words[4];
    void* callbacks[4];
    void (*on_emit)();              // called inside each emit when set
    void (*on_table)();             // called inside GET_CTF_FUNCS when set
    void (*on_start)();             // called inside the start (slot 33 with 0) when set
};

typedef fake_state* (*fake_state_fn)();
