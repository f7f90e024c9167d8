// The argument schemas of typed trace events, generated from
// tools/trace_schemas.tsv. A schema is up to 14 codes ended by a code of 0;
// each code's low byte is an argument type, its high bits say how to go on.
#pragma once
#include <stdarg.h>
#include <stdint.h>

enum : uint32_t {
    rt_trace_schema_first = 0x2C,
    rt_trace_schema_events = 0xFB - 0x2C + 1,
    rt_trace_schema_codes = 14,
    rt_trace_code_same_argument = 0x8000,
    rt_trace_code_stop_if_zero = 0x4000,
    rt_trace_code_stop_if_not_zero = 0x2000,
};

struct rt_trace_schema {
    uint16_t codes[rt_trace_schema_codes];
};
static_assert(sizeof(rt_trace_schema) == 28);

// vector_length 0: one schema (or none, when `schemas` is null) for every
// sub-event; otherwise a vector indexed by sub-event.
struct rt_trace_schema_entry {
    uint32_t vector_length;
    const rt_trace_schema* schemas;
};

extern const rt_trace_schema_entry rt_trace_schemas[rt_trace_schema_events];
// The schemas that argument type 26 chooses by a record's byte at offset 8.
extern const rt_trace_schema rt_trace_record_schemas[3];

// The schema of an event and sub-event; null for the empty schema.
const rt_trace_schema* rt_trace_schema_of(uint32_t event, uint32_t sub_event);
// rt_trace_event with its arguments as a list; `schema` replaces the
// table's when not null (the sub-event index is still taken and carried).
void rt_trace_vevent(uint32_t event, uint32_t level, const rt_trace_schema* schema, va_list args);
