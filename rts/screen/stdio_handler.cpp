// The standard-stream screen handler: line reads, key reads and teletype
// writes on standard input and output, for a screen that is not open or
// not a terminal. Operations it does not provide are internal faults.
#include <string.h>
#include "kernel/run_time_errors.h"
#include "platform/standard_streams.h"
#include "rts_error_numbers.h"
#include "screen/stdio_handler.h"

screen_stdio_services screen_stdio = {plat_stdin_read_byte, plat_stdout_write};

namespace {

// The character that a key-waiting test read ahead; -2 when none.
int kept_char = -2;

int32_t nothing(rt_thread_area*, uintptr_t, uintptr_t, uintptr_t) { return 0; }

[[noreturn]] void tty_op_invalid()
{
    rt_assert_fail(rts_error_internal_fault, 0, "@(#)$Id: shckdtty 1 $", __FILE__, __LINE__, 0);
}

template <typename F>
struct invalid_of;
template <typename R, typename... A>
struct invalid_of<R (*)(A...)> {
    static R call(A...) { tty_op_invalid(); }
};
template <typename F>
constexpr F invalid(F) { return &invalid_of<F>::call; }

int read_char()
{
    if (kept_char != -2) {
        int c = kept_char;
        kept_char = -2;
        return c;
    }
    return screen_stdio.read_byte();
}

int32_t tty_read_line(rt_thread_area*, uint8_t* buffer, uint32_t length)
{
    uint32_t stored = 0;
    bool any = false;
    for (;;) {
        int c = read_char();
        if (c == -2)
            return -2;
        if (c == -1)
            return any ? int32_t(stored) : -1;
        any = true;
        if (c == '\n')
            return int32_t(stored);
        if (stored < length)
            buffer[stored++] = uint8_t(c);
    }
}

int32_t tty_write(rt_thread_area*, const uint8_t* buffer, uint32_t length)
{
    return screen_stdio.write(buffer, length);
}

int32_t tty_read_char(rt_thread_area*) { return read_char(); }

int32_t tty_put_char(rt_thread_area*, uint32_t character)
{
    uint8_t c = uint8_t(character);
    return screen_stdio.write(&c, 1);
}

int32_t tty_key_waiting(rt_thread_area*)
{
    if (kept_char >= 0)
        return 1;
    int c = screen_stdio.read_byte();
    if (c < 0)
        return 0;
    kept_char = c;
    return 1;
}

int32_t tty_bell(rt_thread_area* area) { return tty_put_char(area, 7); }

constexpr screen_handler_table make_table()
{
    screen_handler_table t{};
    t.number = 1;
    t.op1 = t.op2 = nothing;
    t.read_line = tty_read_line;
    t.tty_write = tty_write;
    t.read_key = t.read_key2 = tty_read_char;
    t.put_char = tty_put_char;
    t.key_waiting = tty_key_waiting;
    t.bell = tty_bell;
    t.op10 = t.op11 = nothing;
    t.cursor_shape = [](rt_thread_area*, uint32_t) -> int32_t { return 0; };
    t.paint = invalid(t.paint);
    t.scroll_up = invalid(t.scroll_up);
    t.scroll_down = invalid(t.scroll_down);
    t.op16 = t.op17 = t.op18 = t.op19 = t.op20 = t.op21 = nothing;
    t.op22 = invalid(t.op22);
    t.attr_info = invalid(t.attr_info);
    t.colour_allocate = invalid(t.colour_allocate);
    t.colour_query = invalid(t.colour_query);
    t.vc_create = invalid(t.vc_create);
    t.vc_allocate = invalid(t.vc_allocate);
    t.vc_destroy = invalid(t.vc_destroy);
    t.attr_set_list = invalid(t.attr_set_list);
    t.attr_get_list = invalid(t.attr_get_list);
    t.name_to_rgb = invalid(t.name_to_rgb);
    t.palette_size = invalid(t.palette_size);
    t.set_pc = invalid(t.set_pc);
    t.map_save = invalid(t.map_save);
    t.map_restore = invalid(t.map_restore);
    t.attr_allocate = invalid(t.attr_allocate);
    t.attr_free = invalid(t.attr_free);
    t.attr_free_list = invalid(t.attr_free_list);
    t.attr_details = invalid(t.attr_details);
    return t;
}

}  // namespace

const screen_handler_table kQ_scr_stdio_handler = make_table();
const screen_ext_table screen_stdio_ext = {};

void screen_stdio_kept_reset() { kept_char = -2; }
