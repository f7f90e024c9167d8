// The forwarders to components that come later (config_forwarders.h).
#include "iface/config_forwarders.h"
#include <string.h>

cf_later_routines cf_later;

int cf_string_convert(const void* source, uint32_t source_length, uint32_t source_encoding, void* target,
                      uint32_t* target_length, uint32_t target_encoding)
{
    if (cf_later.string_convert)
        return cf_later.string_convert(source, source_length, source_encoding, target, target_length,
                                       target_encoding, 0);
    const auto* in = static_cast<const uint8_t*>(source);
    for (uint32_t i = 0; i < source_length; i++)
        if (in[i] >= 0x80)
            return cf_string_unsupported;
    uint32_t capacity = *target_length;
    *target_length = source_length;
    if (capacity == 0)
        return 0;
    if (capacity < source_length)
        return 1;
    memcpy(target, source, source_length);
    return 0;
}

int cf_loader_hook_register(cf_program_hook routine, uint32_t hook, uint32_t order, uint32_t rank)
{
    return cf_later.hook_register ? cf_later.hook_register(routine, hook, order, rank) : 0;
}

void cf_switches_parse(const char* text)
{
    if (cf_later.switches_parse)
        cf_later.switches_parse(text);
}

void cf_switch_state_clear()
{
    if (cf_later.switch_state_clear)
        cf_later.switch_state_clear();
}
