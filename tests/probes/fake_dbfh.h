// The recording fake database module ("kqdbfh.so" in dbfh_module/, built
// by the test build): how it answers and what it was asked. Tests reach
// its state through the module's "fake_dbfh_state".
#pragma once
#include <stdint.h>

struct fake_dbfh_state {
    // answers
    int32_t init_answer;            // init: 0 ready
    int32_t stat_answer;            // stat: the result for every name
    uint32_t stat_kind;             // nonzero: the kind for every name; else 1000 for a name
                                    // whose part before "?" ends with "/", 1 otherwise
    char missing[32];               // stat answers "not found" for names holding this text
    uint32_t op_answer;             // the name operations' status
    char list[512];                 // the search result list: length-prefixed entries
    uint32_t list_length;
    uint32_t list_parts;            // the list is handed out in this many parts (at least 1)
    // records
    uint32_t gets, inits, stats, maps, searches_open, searches_ended;
    char last_op[16];               // "rename", "make_dir", "remove_dir", "remove", "copy", "info"
    char last_names[2][260];
    uint32_t last_flags;
    void (*on_init)();              // called inside init when set
};

typedef fake_dbfh_state* (*fake_dbfh_state_fn)();
