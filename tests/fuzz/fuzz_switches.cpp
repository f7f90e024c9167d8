// The switch string parser over any text, under each apply mode with and
// without case sensitivity: only the switch table and the d, s and l
// settings change, programmable switches stay 0 or 1, and what the mode
// forbids stays as it was.
//
// Input: a byte of settings (bits 0-1 the apply mode, bit 2 case
// sensitivity), then the text (up to its first NUL).
#include <stddef.h>
#include <stdint.h>
#include <string.h>
#include <string>
#include "fuzz/fuzz_support.h"
#include "kernel/run_time_switches.h"
#include "kernel/tunables.h"

namespace {

constexpr uint32_t table_at = tn_at_cobol_switch;
constexpr uint32_t table_size = rt_switch_count + 2 * rt_switch_letter_count;
constexpr uint32_t levels_at = table_at + rt_switch_count;
constexpr uint32_t flags_at = levels_at + rt_switch_letter_count;
static_assert(table_at + table_size == rt_tunable_block_size, "the switch table ends the block");

uint32_t numeric(char letter) { return rt_switch_numeric(letter); }

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    const uint8_t settings = data[0];
    const std::string text = std::string(reinterpret_cast<const char*>(data + 1), size - 1).c_str();
    const uint32_t mode = settings & (rt_switch_programmable | rt_switch_letters);
    const bool case_sensitive = settings & 0x04;

    static uint8_t saved[rt_tunable_block_size];
    memcpy(saved, rt_tunables_block, sizeof saved);
    // Switches that start off, except a few, so that a clear is seen too.
    memset(rt_tunables_block + table_at, 0, table_size);
    rt_tunables_block[table_at + 3] = 1;
    rt_tunables_block[levels_at + 0] = 0x81;
    rt_tunables_block[levels_at + 7] = 0xFF;
    rt_tunables_block[flags_at + 1] = 1;
    rt_tunables_block[tn_at_case_sensitivity] = case_sensitive;
    uint8_t before[rt_tunable_block_size];
    memcpy(before, rt_tunables_block, sizeof before);
    const uint32_t d = numeric('d'), s = numeric('s'), l = numeric('l');

    rt_switch_apply(mode);
    rt_switch_string(text.c_str());

    for (uint32_t at = 0; at < table_at; ++at)
        FUZZ_CHECK(rt_tunables_block[at] == before[at], "byte %u outside the switch table", at);
    for (uint32_t i = 0; i < rt_switch_count; ++i) {
        uint8_t now = rt_tunables_block[table_at + i];
        FUZZ_CHECK(now <= 1, "switch %u is %u", i, now);
        FUZZ_CHECK((mode & rt_switch_programmable) || now == before[table_at + i], "switch %u without the mode", i);
    }
    if (!(mode & rt_switch_letters)) {
        // Only "A" at level 0 is honoured without the letters' mode.
        FUZZ_CHECK((rt_tunables_block[levels_at] & 0xFE) == (before[levels_at] & 0xFE), "A above level 0");
        for (uint32_t i = 1; i < 2 * rt_switch_letter_count; ++i)
            FUZZ_CHECK(rt_tunables_block[levels_at + i] == before[levels_at + i], "letter byte %u without the mode", i);
        FUZZ_CHECK(numeric('d') == d && numeric('s') == s && numeric('l') == l, "d, s or l without the mode");
    }
    for (uint32_t i = 0; i < rt_switch_letter_count; ++i) {
        uint8_t now = rt_tunables_block[flags_at + i];
        FUZZ_CHECK(now <= 1, "flag %c is %u", char('a' + i), now);
        FUZZ_CHECK(case_sensitive || now == before[flags_at + i], "flag %c set without case sensitivity", char('a' + i));
    }
    for (const char* n : {"d", "s", "l"})
        FUZZ_CHECK(case_sensitive || numeric(*n) == (*n == 'd' ? d : *n == 's' ? s : l), "%s not case sensitive", n);
    FUZZ_CHECK(rt_switch_mode() == mode, "the mode stays %u", mode);

    memcpy(rt_tunables_block, saved, sizeof saved);
    return 0;
}
