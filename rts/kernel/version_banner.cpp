// The version banner. The texts come from the run-time's messages ("rts.msg"
// when it has them, else the built-in ones); each is written as a text,
// never used as a format.
#include "kernel/version_banner.h"
#include "kernel/run_time_errors.h"
#include "platform/console.h"

namespace {

const char* message(int number)
{
    const char* text = rt_text_needs.message ? rt_text_needs.message(number) : nullptr;
    return text && text[0] ? text : nullptr;
}

} // namespace

void kQt_rt_print_version()
{
    bool any = false;
    for (int number = 0; number <= 2; ++number) {
        if (const char* text = message(number)) {
            if (any)
                plat_console_write(plat_console_output, " ");
            plat_console_write(plat_console_output, text);
            any = true;
        }
    }
    if (any)
        plat_console_write(plat_console_output, "\n");
    for (int number = 3; number <= 4; ++number) {
        if (const char* text = message(number)) {
            plat_console_write(plat_console_output, text);
            plat_console_write(plat_console_output, "\n");
        }
    }
    plat_console_flush(plat_console_output);
}
