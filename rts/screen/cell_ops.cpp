// The cell-run primitive of the screen routines, and the screen size.
// A run is cut to the view's cell count before any plane is touched.
#include "screen/cell_ops.h"
#include <string.h>
#include "kernel/run_time_errors.h"
#include "iface/environment.h"
#include "rts_error_numbers.h"
#include "screen/attr_maps.h"

namespace {

// Error 164 with message 36 naming the cell operation's call number.
[[noreturn]] void bad_operation() { kQt_rt_error_msgid(rts_error_module_not_loaded, 3, nullptr, 36, 183); }

// These operations pass mode 1 to dbcs_adjust, and a shorter answer cuts their run. The ones in
// asks_end pass mode 2.
bool adjusts_run(uint32_t op) { return op == 0 || op == 3 || op == 5 || op == 7 || op == 17 || op == 135; }

bool asks_end(uint32_t op, bool keep)
{
    return op == 2 || op == 16 || op == 136 || (keep && (op == 1 || op == 4 || op == 6));
}

}  // namespace

// With 2000 cells, a run of 20 from cell 1990 is cut to 10. A start past the end gives length 0,
// which answers -1 except for the paint switch operations.
int32_t screen_cell_op(rt_thread_area* area, uint32_t op, uint32_t start, int32_t length, uint8_t* buffer)
{
    screen_view_sync(area, 1);
    screen_state* state = screen_state_of(area);
    screen_view& view = state->view;
    if (start >= view.cells)
        length = 0;
    else if (length > int32_t(view.cells - start))
        length = int32_t(view.cells - start);
    // Ops 8 and 9 come before the length test because they need no run. Op 9 also repaints from
    // start, since cells changed while the switch was off have not been shown.
    if (op == 8) {
        screen_paint_switch = 0;
        return length;
    }
    if (op == 9) {
        screen_paint_switch = 1;
        screen_paint(area, start < view.cells ? start : 0, 0, screen_deferred_paint ? 0 : 1);
        return 0;
    }
    if (length < 1)
        return -1;
    if (op > 136)
        bad_operation();
    bool keep = view.write_mode & screen_mode_keep;
    const screen_ext_table* ext = state->handler.ext;
    uint32_t n = uint32_t(length);
    uint32_t tail_from = n;   // ops 1 and 136: cells from here take the word before them
    if (ext && ext->dbcs_adjust && (adjusts_run(op) || asks_end(op, keep))) {
        bool mode1 = adjusts_run(op);
        int32_t answer = ext->dbcs_adjust(area, mode1 ? 1 : 2, start, n);
        if (answer < 1)
            return -1;
        // A character write keeps its full length and only notes where the tail begins. With n 10
        // and an answer of 9, all 10 characters are stored and cell 9 takes the word of cell 8;
        // other operations do just 9 cells.
        if (uint32_t(answer) < n) {
            if (!mode1 && (op == 1 || op == 136))
                tail_from = uint32_t(answer);
            else
                n = uint32_t(answer);
        }
    }
    attr_map* map = state->working->map;
    attr_map_refresh(area, map);
    uint8_t* chars = view.chars + start;
    uint32_t* attrs = view.attrs + start;
    bool paint = true;
    switch (op) {
    case 0:
        memcpy(buffer, chars, n);
        paint = false;
        break;
    case 1:
    case 136:
        memcpy(chars, buffer, n);
        break;
    case 2: {
        uint32_t last_word = 0;
        uint8_t last_byte = 0;
        for (uint32_t i = 0; i < n; ++i) {
            // Neighbouring cells often share a word, so the map is searched only when the word
            // changes.
            if (i == 0 || attrs[i] != last_word) {
                last_word = attrs[i];
                last_byte = attr_byte_of_word(map, last_word);
            }
            buffer[i] = last_byte;
        }
        paint = false;
        break;
    }
    case 3:
        for (uint32_t i = 0; i < n; ++i)
            attrs[i] = map->words[buffer[i]];
        break;
    case 4:
        memset(chars, ' ', n);
        break;
    case 5:
        for (uint32_t i = 0; i < n; ++i)
            attrs[i] = view.default_attr;
        break;
    case 6:
        memset(chars, buffer[0], n);
        break;
    case 7:
        for (uint32_t i = 0; i < n; ++i)
            attrs[i] = map->words[buffer[0]];
        break;
    case 16:
        for (uint32_t i = 0; i < n; ++i) {
            uint32_t w = attrs[i];
            buffer[4 * i] = uint8_t(w >> 24);
            buffer[4 * i + 1] = uint8_t(w >> 16);
            buffer[4 * i + 2] = uint8_t(w >> 8);
            buffer[4 * i + 3] = uint8_t(w);
        }
        paint = false;
        break;
    case 17:
        for (uint32_t i = 0; i < n; ++i)
            attrs[i] = uint32_t(buffer[4 * i]) << 24 | uint32_t(buffer[4 * i + 1]) << 16 |
                       uint32_t(buffer[4 * i + 2]) << 8 | buffer[4 * i + 3];
        break;
    case 135: {
        uint32_t w;
        // Read in the machine's byte order, unlike op 17. The copy avoids needing an aligned
        // buffer.
        memcpy(&w, buffer, 4);
        for (uint32_t i = 0; i < n; ++i)
            attrs[i] = w;
        break;
    }
    default:
        bad_operation();
    }
    // Runs forward, so each tail cell copies a word already settled by the one before it.
    if ((op == 1 || op == 136) && tail_from < n)
        for (uint32_t i = tail_from; i < n; ++i)
            attrs[i] = i ? attrs[i - 1] : view.default_attr;
    // Without the keep mode, writing characters also resets their attributes. Op 136 is left out
    // and therefore keeps them in either mode.
    if ((op == 1 || op == 4 || op == 6) && !keep)
        for (uint32_t i = 0; i < n; ++i)
            attrs[i] = view.default_attr;
    // The planes are already up to date; with the switch off, the change waits there until a later
    // paint.
    if (paint && screen_paint_switch)
        screen_paint(area, start, n, screen_deferred_paint ? 0 : 1);
    return int32_t(n);
}

namespace {

// The environment hook, when set, runs before the screen is opened, and the size is read only
// after screen_init.
screen_state* screen_ready()
{
    if (env_init_on_demand)
        env_init_on_demand(3);
    rt_thread_area* area = rt_thread_area_current();
    screen_init(area);
    return screen_state_of(area);
}

}  // namespace

int cobcols() { return int(screen_ready()->view.columns); }
int coblines() { return int(screen_ready()->view.lines); }
