// A tracer module that records: every slot the library calls, every event
// block it emits (items copied out), and the settings it passes.
#include <stdint.h>
#include <string.h>
#include "support/fake_tracer.h"
#include "tarnrun/tracer_module.h"

namespace {

// Fills the tracer table with functions that log their arguments in one shared state and answer
// from it. The log and the events are rings of 64 whose counters run on, so an entry is found at
// its count modulo 64. Emitted blocks go to the event ring only; the other table calls go to the
// log under their slot number. Plain forwarders answer 0x100 plus their slot, which shows where a
// call landed. Hooks in the state run inside the table lookup, the emit and the start.
fake_state state;

void copy_text(char* to, size_t size, const char* from)
{
    strncpy(to, from ? from : "(null)", size - 1);
    to[size - 1] = '\0';
}

fake_call* record(uint32_t slot, uint32_t a, uint32_t b, uint32_t c, uint32_t d)
{
    // The 65th call overwrites entry 0, so the returned pointer describes its call only until 64
    // more are recorded.
    fake_call* call = &state.log[state.calls % 64];
    state.calls++;
    *call = {slot, {a, b, c, d}, {}};
    return call;
}

template <uint32_t slot>
int forwarded(uint32_t a, uint32_t b, uint32_t c, uint32_t d)
{
    record(slot, a, b, c, d);
    return int(0x100 + slot);
}

template <uint32_t slot>
int text_op(uint32_t flags, const char* a, const char* b, const char* c)
{
    fake_call* call = record(slot, flags, uint32_t(uintptr_t(a)), uint32_t(uintptr_t(b)), uint32_t(uintptr_t(c)));
    copy_text(call->texts[0], 32, a);
    copy_text(call->texts[1], 32, b);
    copy_text(call->texts[2], 32, c);
    return int(0x100 + slot);
}

bool property_true(const char* name)
{
    size_t n = strlen(name);
    // Only whole entries of the comma-separated list match: in "AB,A" the name "A" fails at index
    // 0, where "B" follows, and matches at index 3.
    for (const char* p = state.true_properties; (p = strstr(p, name)); p += n)
        if ((p == state.true_properties || p[-1] == ',') && (p[n] == ',' || p[n] == '\0'))
            return true;
    return false;
}

int property_get(uint32_t option, uint32_t component, const char* property, uint32_t* value)
{
    record(0, option, component, uint32_t(uintptr_t(property)), uint32_t(uintptr_t(value)));
    if (option != 0x20000001)
        return 0x100;
    *value = strcmp(property, "ALL") == 0 ? state.all : property_true(property);
    return 0;
}

int comp_register(uint32_t option, const char* name, uint32_t* component)
{
    record(1, option, uint32_t(uintptr_t(name)), uint32_t(uintptr_t(component)), 0);
    // The refusal comes after the call is logged but before a number is handed out, so registered
    // counts successes only.
    if (state.register_answer)
        return int(state.register_answer);
    copy_text(state.last_component, sizeof state.last_component, name);
    *component = 0xC0000 + ++state.registered;
    return 0;
}

int level_register(uint32_t component, uint32_t* level_word)
{
    record(2, component, uint32_t(uintptr_t(level_word)), 0, 0);
    // Numbers start at 0xC0001, so components 0xC0001 to 0xC0004 use entries 0 to 3, and 0xC0005
    // takes entry 0 again.
    state.level_words[(component - 1) & 3] = level_word;
    *level_word = state.level;
    return 0;
}

// The block's id and program handle are recorded as the third and fourth words.
int notify(uint32_t action, void* block)
{
    auto* notice = static_cast<const tarnrun_tracer_notice*>(block);
    record(12, action, uint32_t(uintptr_t(block)), notice ? notice->id : 0,
           notice ? uint32_t(uintptr_t(notice->program)) : 0);
    return action == 0 ? int(state.notify_answer) : 0;
}

int service(uint32_t a, uint32_t b)
{
    record(15, a, b, 0, 0);
    return 0x10F;
}

int emit(uint32_t option, uint32_t component, const tarnrun_trace_block* block)
{
    // The hook runs before the event is counted, so it still sees the old total.
    if (state.on_emit)
        state.on_emit();
    fake_event* e = &state.events[state.emitted % 64];
    state.emitted++;
    *e = {option, component, block->options, block->event, block->level, block->count, {}};
    // The event's count keeps the block's full number, though at most 16 items are copied.
    for (uint32_t i = 0; i < block->count && i < 16; i++) {
        fake_item& it = e->items[i];
        it.type = block->types[i];
        it.length = block->lengths[i];
        // For tarnrun_item_value this word is the datum itself, so the pointer is not followed
        // below.
        it.word = uint32_t(uintptr_t(block->values[i]));
        if (it.type == tarnrun_item_text) {
            // One byte is held back: the event was cleared above, so a text cut to fit still ends
            // in zero.
            size_t n = it.length < sizeof it.text - 1 ? it.length : sizeof it.text - 1;
            memcpy(it.text, block->values[i], n);
        } else if (it.type != tarnrun_item_value && block->values[i]) {
            memcpy(it.bytes, block->values[i], it.length < 16 ? it.length : 16);
        }
    }
    return 0;
}

int callback_register(uint32_t component, tarnrun_trace_callback callback, uint32_t* flags_word,
                      uint32_t* level_word, const char* const*, uint32_t)
{
    record(17, component, uint32_t(uintptr_t(flags_word)), uint32_t(uintptr_t(level_word)), 0);
    state.callbacks[(component - 1) & 3] = reinterpret_cast<void*>(callback);
    return 0;
}

int start_stop(int stop)
{
    record(33, uint32_t(stop), 0, 0, 0);
    if (stop) {
        state.stops++;
        return 0;
    }
    state.starts++;
    if (state.on_start)
        state.on_start();
    return int(state.start_answer);
}

template <int i>
void setting(uint32_t value)
{
    record(34 + i, value, 0, 0, 0);
    state.settings[i] = value;
    state.setting_calls[i]++;
}

template <uint32_t slot>
void* fwd()
{
    return reinterpret_cast<void*>(&forwarded<slot>);
}

// Positions must match the slot numbers the functions record: notify stands 13th and logs 12.
const tarnrun_ctf_ops ops = {
    property_get, comp_register, level_register, text_op<3>, text_op<4>, fwd<5>(), fwd<6>(), text_op<7>,
    text_op<8>, fwd<9>(), fwd<10>(), fwd<11>(), notify, fwd<13>(), fwd<14>(), service, emit, callback_register,
    {}, start_stop, setting<0>, setting<1>, setting<2>,
};

} // namespace

extern "C" __attribute__((visibility("default"))) const tarnrun_ctf_ops* GET_CTF_FUNCS()
{
    if (state.on_table)
        state.on_table();
    return &ops;
}
extern "C" __attribute__((visibility("default"))) fake_state* fake_tracer_state() { return &state; }
