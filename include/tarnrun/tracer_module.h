// The tracer module's side of the trace facility: "tracemod.so" in the
// library's directory exports GET_CTF_FUNCS, which answers its operations
// table. The library calls the slots below; words it does not name are the
// module's own. All slots use the C calling convention, one word per argument.
#pragma once
#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

// Item types of the event block.
enum {
    tarnrun_item_bytes = 0,    // binary bytes at the value pointer
    tarnrun_item_text = 1,     // characters at the value pointer, no NUL
    tarnrun_item_value = 2,    // a 32-bit value held in the value slot itself
    tarnrun_item_signed = 3,   // signed binary integer at the value pointer (2, 4 or 8 bytes)
    tarnrun_item_unsigned_be = 4,   // unsigned big-endian integer (1, 2, 4 or 8 bytes)
    tarnrun_item_hex = 6,      // a number shown in hexadecimal (4 or 8 bytes)
};

#define TARNRUN_TRACE_MAX_ITEMS 16

// One event, as the emit slot receives it.
typedef struct tarnrun_trace_block {
    uint32_t reserved;
    uint32_t options;          // 0x1000 when the writer's level argument had it
    uint32_t event;            // 31 bits
    uint32_t level;
    uint32_t count;            // items, at most TARNRUN_TRACE_MAX_ITEMS
    const uint32_t* lengths;
    const uint32_t* types;
    const void* const* values;
} tarnrun_trace_block;

// What a property-change callback is told.
typedef struct tarnrun_trace_property {
    uint32_t flags;            // bit 0: the value changed
    const char* name;
    uint32_t value;            // the property's new value; the new level for reason 1
} tarnrun_trace_property;

typedef int (*tarnrun_trace_callback)(int reason, const tarnrun_trace_property* property, uint32_t* flags_word,
                                      uint32_t* level_word, const char* const* names, uint32_t all_value);

// The notification block of CBL_CTF_TRACER_NOTIFY: the tracer's id for the
// attachment and the program's handle, an entry address the load table
// knows (what a CALL of the program enters).
typedef struct tarnrun_tracer_notice {
    uint32_t id;
    void* program;
} tarnrun_tracer_notice;

typedef int (*tarnrun_ctf_text_op)(uint32_t flags, const char* a, const char* b, const char* c);

typedef struct tarnrun_ctf_ops {
    int (*comp_property_get)(uint32_t option, uint32_t component, const char* property, uint32_t* value);  // 0
    int (*comp_register)(uint32_t option, const char* name, uint32_t* component);                        // 1
    int (*comp_level_register)(uint32_t component, uint32_t* level_word);   // 2: the module keeps the word up to date
    tarnrun_ctf_text_op comp_property_set;       // 3: component, property, value
    tarnrun_ctf_text_op dest;                    // 4
    void* emitter;                               // 5
    void* emitter_property_get;                  // 6
    tarnrun_ctf_text_op emitter_property_set;    // 7
    tarnrun_ctf_text_op level;                   // 8
    void* trace;                                 // 9
    void* tracer_get;                            // 10
    void* tracer_level_get;                      // 11
    int (*tracer_notify)(uint32_t action, void* block);   // 12
    void* c_trace;                               // 13
    void* c_tracer_notify;                       // 14
    int (*service)(uint32_t a, uint32_t b);      // 15
    int (*emit)(uint32_t option, uint32_t component, const tarnrun_trace_block* block);   // 16
    int (*comp_callback_register)(uint32_t component, tarnrun_trace_callback callback, uint32_t* flags_word,
                                  uint32_t* level_word, const char* const* names, uint32_t all_value);   // 17
    void* reserved[15];                          // 18-32
    int (*start_stop)(int stop);                 // 33: 0 start (answers whether tracing is active), 1 stop
    void (*saved_flags)(uint32_t value);         // 34
    void (*saved_level)(uint32_t value);         // 35
    void (*server_trace)(uint32_t value);        // 36
} tarnrun_ctf_ops;

typedef const tarnrun_ctf_ops* (*tarnrun_get_ctf_funcs)(void);

#ifdef __cplusplus
}
static_assert(sizeof(tarnrun_trace_block) == 32);
static_assert(offsetof(tarnrun_ctf_ops, tracer_notify) == 12 * 4);
static_assert(offsetof(tarnrun_ctf_ops, emit) == 16 * 4);
static_assert(offsetof(tarnrun_ctf_ops, start_stop) == 33 * 4);
static_assert(sizeof(tarnrun_ctf_ops) == 37 * 4);
#endif
