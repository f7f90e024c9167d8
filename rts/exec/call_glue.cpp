// Registered code ranges for the context probes, and the calling context's area.
#include "exec/call_glue.h"

extern "C" {
extern const char __ehdr_start[] __attribute__((visibility("hidden")));
extern const char etext[] __attribute__((visibility("hidden")));
}

namespace {
struct code_range {
    uint32_t start, end;
};
constexpr uint32_t range_limit = 64;
code_range ranges[range_limit];
uint32_t range_count;
} // namespace

int rt_code_address_known(uint32_t address)
{
    // The image this code is linked into, from its ELF header up to but excluding etext, needs no
    // registration.
    if (address >= uint32_t(uintptr_t(__ehdr_start)) && address < uint32_t(uintptr_t(etext)))
        return 1;
    uint32_t n = __atomic_load_n(&range_count, __ATOMIC_ACQUIRE);
    // The count can pass range_limit briefly while a registration that found the table full takes
    // its increment back, hence the second bound.
    for (uint32_t i = 0; i < n && i < range_limit; ++i)
        if (address >= ranges[i].start && address < ranges[i].end)
            return 1;
    return 0;
}

void rt_code_range_register(uint32_t start, uint32_t end)
{
    // The increment reserves the slot, so threads registering at once write different ones.
    uint32_t i = __atomic_fetch_add(&range_count, 1, __ATOMIC_ACQ_REL);
    if (i >= range_limit) {
        __atomic_fetch_sub(&range_count, 1, __ATOMIC_ACQ_REL);
        return;
    }
    ranges[i] = {start, end};
}
