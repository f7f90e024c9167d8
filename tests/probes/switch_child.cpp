// The child of the run-time switch tests, linked with the library's
// objects: switch_child REPORT. The library's attach has run the start-up
// list (the parent's record, when there is one, is taken there); it starts
// the run-time (cobinit, the switch stage) and reports the apply mode
// before and after it, the numeric settings d, s and l, the programmable
// switches that are on, and the levels and flags of the letters that have
// any.
#include <stdio.h>
#include <string>
#include "kernel/run_time_switches.h"
#include "tarnrun/tarnrun.h"

int main(int argc, char** argv)
{
    if (argc < 2)
        return 121;
    uint32_t before = rt_switch_mode();
    cobinit();
    const uint8_t* table = kQ_rt_switches_addr();
    std::string text = "before:" + std::to_string(before) + "\nmode:" + std::to_string(rt_switch_mode()) + "\n";
    for (char letter : {'d', 's', 'l'})
        text += std::string(1, letter) + ":" + std::to_string(rt_switch_numeric(letter)) + "\n";
    text += "on:";
    for (uint32_t i = 0; i < rt_switch_count; i++)
        if (table[i])
            text += " " + std::to_string(i);
    text += "\n";
    for (uint32_t i = 0; i < rt_switch_letter_count; i++) {
        char line[32];
        if (uint8_t level = table[rt_switch_count + i]) {
            snprintf(line, sizeof line, "%c:%02X\n", 'A' + int(i), level);
            text += line;
        }
        if (uint8_t flag = table[rt_switch_count + rt_switch_letter_count + i]) {
            snprintf(line, sizeof line, "%c:%02X\n", 'a' + int(i), flag);
            text += line;
        }
    }
    std::string part = std::string(argv[1]) + ".part";
    FILE* out = fopen(part.c_str(), "w");
    if (!out)
        return 120;
    fputs(text.c_str(), out);
    fclose(out);
    rename(part.c_str(), argv[1]);
    cobtidy();
    return 0;
}
