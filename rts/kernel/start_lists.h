// The four lists of component steps that start and end the run-time, in
// their fixed order. Generated from tools/start_lists.tsv; each table ends
// with a null entry. Components not built yet hold empty entries.
#pragma once
#include <stdint.h>
#include "kernel/start_end_machine.h"

struct rt_list_entry_name {
    const char* owner;     // the component the step belongs to
    const char* routine;   // its routine, or "" for an empty entry
};

enum : uint32_t {
    rt_early_init_count = 11,
    rt_init_count = 122,
    rt_tidy_count = 92,
    rt_early_tidy_count = 7,
};

extern const rt_list_entry rt_early_init_list[rt_early_init_count + 1];
extern const rt_list_entry rt_init_list[rt_init_count + 1];
extern const rt_list_entry rt_tidy_list[rt_tidy_count + 1];
extern const rt_list_entry rt_early_tidy_list[rt_early_tidy_count + 1];

extern const rt_list_entry_name rt_early_init_names[rt_early_init_count];
extern const rt_list_entry_name rt_init_names[rt_init_count];
extern const rt_list_entry_name rt_tidy_names[rt_tidy_count];
extern const rt_list_entry_name rt_early_tidy_names[rt_early_tidy_count];

// The step of a component that has none yet.
void rt_list_empty_entry(int argument);
