// The run-time's trace component "KQ.RTS": its flag and level words, its
// registration with the tracer module, the emit, and the writers that take
// ready items.
#include "kernel/trace.h"
#include "kernel/run_time_errors.h"
#include "kernel/thread_data.h"
#include "os/dynamic_trace.h"
#include "os/library_attach.h"
#include <string.h>
#include <strings.h>

namespace {

uint32_t no_flags = 0;
uint32_t no_level = 0xFFFFFFFFu;
uint32_t rts_flags = 0;
uint32_t rts_level = 0xFFFFFFFFu;

enum : uint32_t {
    option_register = 0x40000000,
    option_read_property = 0x20000001,
    emit_program = 0x1000,
    emit_single_item = 0x2000,
};

// The properties of "KQ.RTS" in the order of its flag bits: the first is
// "ALL", each further name is bit (index - 1); "" stands for a bit with no name.
const char* const rts_properties[] = {
    "ALL", "PGM", "SYSPGM", "CONTAINER", "MEMORY", "PGMLOAD", "EXTERNAL", "KQPM", "JSEM", "SIGNAL", "FSYS",
    "KQENTMAP", "API", "PGMSEARCH", "ENV", "THREAD", "CONFIG", "PROCESS", "", "DBG", "JIT", nullptr,
};

uint32_t with_property(uint32_t flags, uint32_t index, uint32_t value, uint32_t all_value)
{
    if (index == 0)
        return value ? all_value : 0;
    if (index > 32)
        return flags;
    uint32_t bit = 1u << (index - 1);
    return value ? flags | bit : flags & ~bit;
}

void read_properties(const tarnrun_ctf_ops* ops, uint32_t handle, uint32_t* flags_word, const char* const* names,
                     uint32_t all_value)
{
    uint32_t flags = 0;
    for (uint32_t i = 0; names && names[i]; i++) {
        uint32_t value = 0;
        if (names[i][0] && ops->comp_property_get(option_read_property, handle, names[i], &value) == 0)
            flags = with_property(flags, i, value, all_value);
    }
    *flags_word = flags;
}

struct be_word {
    uint8_t b[4];
};
be_word big_endian(uint32_t v) { return {{uint8_t(v >> 24), uint8_t(v >> 16), uint8_t(v >> 8), uint8_t(v)}}; }

struct small_list {
    uint32_t count = 0;
    uint32_t lengths[TARNRUN_TRACE_MAX_ITEMS];
    uint32_t types[TARNRUN_TRACE_MAX_ITEMS];
    const void* values[TARNRUN_TRACE_MAX_ITEMS];
    be_word numbers[4];
    uint32_t used_numbers = 0;

    void add(uint32_t type, uint32_t length, const void* value)
    {
        if (count == TARNRUN_TRACE_MAX_ITEMS)
            return;
        types[count] = type;
        lengths[count] = length;
        values[count++] = value;
    }
    void text(const char* t) { add(tarnrun_item_text, uint32_t(strlen(t)), t); }
    void number(uint32_t v)
    {
        numbers[used_numbers] = big_endian(v);
        add(tarnrun_item_unsigned_be, 4, numbers[used_numbers++].b);
    }
    void emit(uint32_t option, uint32_t event, uint32_t level, uint32_t options)
    {
        tarnrun_trace_block block = {0, options, event & 0x7FFFFFFFu, level, count, lengths, types, values};
        rt_trace_emit(option, &block);
    }
};

const char* or_empty(const char* s) { return s ? s : ""; }

} // namespace

uint32_t* rt_trace_flags_ptr = &no_flags;
uint32_t* rt_trace_level_ptr = &no_level;
uint32_t rt_trace_handle;
uint32_t kQt_rt_rtsfunc_srv_trace;

void rt_trace_emit(uint32_t option, tarnrun_trace_block* block)
{
    const tarnrun_ctf_ops* ops = os_ctf_ops();
    rt_thread_area* area = nullptr;
    if (kQt_rt_rtsfunc_srv_trace && rt_thread_area_key_open())
        area = rt_thread_area_peek();
    uint32_t bit = area ? area->thread_flags & 1u : 0;
    if (area)
        area->thread_flags &= ~1u;
    ops->emit(option, rt_trace_handle, block);
    if (area)
        area->thread_flags |= bit;
}

void rt_trace_install(const tarnrun_ctf_ops* ops)
{
    uint32_t handle = 0;
    if (!ops || ops->comp_register(option_register, "KQ.RTS", &handle) != 0)
        return;
    read_properties(ops, handle, &rts_flags, rts_properties, 0xFFFFFFFFu);
    ops->comp_level_register(handle, &rts_level);
    ops->comp_callback_register(handle, kQ_trace_callback, &rts_flags, &rts_level, rts_properties, 0xFFFFFFFFu);
    rt_trace_handle = handle;
    __atomic_store_n(&rt_trace_flags_ptr, &rts_flags, __ATOMIC_RELEASE);
    __atomic_store_n(&rt_trace_level_ptr, &rts_level, __ATOMIC_RELEASE);
}

void rt_trace_uninstall()
{
    __atomic_store_n(&rt_trace_flags_ptr, &no_flags, __ATOMIC_RELEASE);
    __atomic_store_n(&rt_trace_level_ptr, &no_level, __ATOMIC_RELEASE);
    rt_trace_handle = 0;
    rts_flags = 0;
    rts_level = 0xFFFFFFFFu;
}

const tarnrun_ctf_ops* kQ_trace_install_component(const char* name, uint32_t* handle, uint32_t* flags_word,
                                                  uint32_t* level_word, const char* const* names,
                                                  uint32_t all_value, tarnrun_trace_callback callback)
{
    if (!os_ctf_module_loaded())
        return nullptr;
    const tarnrun_ctf_ops* ops = os_ctf_ops();
    if (ops->comp_register(option_register, name, handle) != 0)
        return ops;
    read_properties(ops, *handle, flags_word, names, all_value);
    ops->comp_level_register(*handle, level_word);
    if (callback)
        ops->comp_callback_register(*handle, callback, flags_word, level_word, names, all_value);
    return ops;
}

int kQ_trace_callback(int reason, const tarnrun_trace_property* property, uint32_t* flags_word,
                      uint32_t* level_word, const char* const* names, uint32_t all_value)
{
    if (reason == 1) {
        if (property && level_word)
            *level_word = property->value;
        return 0;
    }
    if (reason != 0)
        return reason - 1;
    if (!property || !(property->flags & 1) || !property->name || !flags_word)
        return 0;
    for (uint32_t i = 0; names && names[i]; i++)
        if (names[i][0] && strcasecmp(names[i], property->name) == 0) {
            *flags_word = with_property(*flags_word, i, property->value, all_value);
            break;
        }
    return 0;
}

void kQ_CTF_TRACE(uint32_t level, const char* text)
{
    uint32_t bare = level & ~rt_trace_level_option;
    if (!text || bare < *rt_trace_level_ptr)
        return;
    small_list l;
    l.text(text);
    l.emit(0, rt_event_text, bare, level & rt_trace_level_option);
}

void rt_trace_items(uint32_t event, uint32_t level, uint32_t count, const uint32_t* types, const uint32_t* lengths,
                    const void* const* values)
{
    uint32_t n = count < TARNRUN_TRACE_MAX_ITEMS ? count : TARNRUN_TRACE_MAX_ITEMS;
    tarnrun_trace_block block = {0,      level & rt_trace_level_option, event & 0x7FFFFFFFu,
                                 level & ~rt_trace_level_option, n, lengths, types, values};
    rt_trace_emit(0, &block);
}

// `count` is carried for the emitter's sake; the block holds the one item.
void rt_trace_item(uint32_t event, uint32_t level, uint32_t, uint32_t type, uint32_t length, const void* value)
{
    tarnrun_trace_block block = {0, level & rt_trace_level_option, event & 0x7FFFFFFFu,
                                 level & ~rt_trace_level_option, 1, &length, &type, &value};
    rt_trace_emit(emit_single_item, &block);
}

void rt_trace_program_event(uint32_t event, uint32_t level, const rt_trace_program_context* program,
                            const void* extra)
{
    small_list l;
    const char* name = program && program->name ? program->name : "????";
    const char* text = static_cast<const char*>(extra);
    uint32_t flags = *rt_trace_flags_ptr;
    switch (event) {
    case 6: case 7: {
        bool system = program && (program->kind & 0x4000);
        if (!(flags & (system ? rt_trace_syspgm : rt_trace_pgm)))
            return;
        l.text(name);
        if (event == 6) {
            l.number(program ? program->entry_number : 0);
            l.number(program ? program->kind : 0);
            if (program && program->entry_text)
                l.text(program->entry_text);
        }
        break;
    }
    case 8:
        if (!(flags & rt_trace_pgm))
            return;
        l.text(or_empty(text));
        break;
    case 19: case 20: case 21: case 22:
        l.text(name);
        if (event == 19) {
            l.text(program ? or_empty(program->further_names[0]) : "");
            l.text(program ? or_empty(program->further_names[1]) : "");
        }
        break;
    case 23:
        l.text(name);
        l.number(uint32_t(uintptr_t(extra)));
        break;
    case 24: l.number(uint32_t(uintptr_t(extra))); break;
    case 38: case 39: l.text(or_empty(text)); break;
    default: return;
    }
    l.emit(emit_program, event, level & ~rt_trace_level_option, level & rt_trace_level_option);
}

void rt_trace_error_event(int error_number, int kind, const char* name, const char* detail)
{
    small_list l;
    l.number(uint32_t(error_number));
    l.number(uint32_t(kind));
    l.text(name ? name : "<NULL>");
    if (detail)
        l.text(detail);
    l.emit(0, rt_event_error, 3, rt_trace_level_option);
}

__attribute__((constructor(os_hook_priority))) static void offer_error_event()
{
    rt_error_needs.trace_error = rt_trace_error_event;
}
