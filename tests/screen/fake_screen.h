// A recording screen handler: 80 × 25, a 16-colour palette in SGR order
// (components 0/128, bright 0/255), the attribute operations, and a list
// of the paint and scroll calls it was given.
#pragma once
#include <gtest/gtest.h>
#include <vector>
#include "screen/attr_maps.h"
#include "screen/cell_ops.h"
#include "screen/screen_state.h"
#include "screen/stdio_handler.h"

// Stands in for a real screen: a copy of the stdio handler whose paint and scroll calls append to
// global lists, and an extension table that answers palette and size from globals. The fixture
// installs both tables, opens the default state through them and clears the lists, so a test
// starts with no recorded calls. The globals are shared by the tests of a program, so TearDown
// puts the palette and size back.
struct fake_paint {
    uint32_t first, count, column, row, mark;
};
struct fake_scroll {
    bool up;
    uint32_t first, last, count;
};

inline std::vector<fake_paint> fake_paints;
inline std::vector<fake_scroll> fake_scrolls;
inline uint32_t fake_palette = 16;
inline uint32_t fake_columns = 80, fake_lines = 25;

inline int32_t fake_paint_op(rt_thread_area*, uint32_t first, uint32_t count, const uint8_t*, const uint32_t*,
                             uint32_t column, uint32_t row, uint32_t mark)
{
    fake_paints.push_back({first, count, column, row, mark});
    return 0;
}
inline int32_t fake_scroll_up(rt_thread_area*, uint32_t f, uint32_t l, uint32_t c)
{
    fake_scrolls.push_back({true, f, l, c});
    return 0;
}
inline int32_t fake_scroll_down(rt_thread_area*, uint32_t f, uint32_t l, uint32_t c)
{
    fake_scrolls.push_back({false, f, l, c});
    return 0;
}

inline screen_handler_table fake_table_make()
{
    // Entries not replaced below keep the stdio handler's routines.
    screen_handler_table t = kQ_scr_stdio_handler;
    t.number = 2;
    t.paint = fake_paint_op;
    t.scroll_up = fake_scroll_up;
    t.scroll_down = fake_scroll_down;
    attr_ops_fill(&t);
    return t;
}
inline const screen_handler_table fake_table = fake_table_make();

inline void fake_palette_colour(rt_thread_area*, uint32_t i, uint16_t rgb[3])
{
    uint16_t on = i < 8 ? 128 : 255;
    // SGR order: bit 0 red, bit 1 green, bit 2 blue.
    rgb[0] = uint16_t((i & 1 ? on : 0) << 8);
    // The 8-bit level goes in the high byte: entry 9 (binary 1001) gives red 0xFF00, entry 1 gives
    // 0x8000, and entry 8 has no colour bit and stays black.
    rgb[1] = uint16_t((i & 2 ? on : 0) << 8);
    rgb[2] = uint16_t((i & 4 ? on : 0) << 8);
}
inline const screen_ext_table fake_ext = {
    [](rt_thread_area*) { return fake_palette; },
    fake_palette_colour,
    nullptr,
    [](rt_thread_area*, uint32_t* c, uint32_t* l) {
        *c = fake_columns;
        *l = fake_lines;
    },
    nullptr, nullptr, nullptr, nullptr, nullptr,
};

// Opens the default state on the fake handler; closes it afterwards.
class FakeScreen : public ::testing::Test {
protected:
    void SetUp() override
    {
        area = rt_thread_area_current();
        // Closed before the handler changes, so that screen_init opens it anew on the fake.
        screen_close(area);
        screen_console_handler = {&fake_table, &fake_ext};
        fake_paints.clear();
        fake_scrolls.clear();
        screen_init(area);
        state = screen_state_of(area);
        screen_view_sync(area, 1);
        // Drops the paints that opening and syncing caused.
        fake_paints.clear();
    }
    void TearDown() override
    {
        screen_close(area);
        screen_console_handler = {};
        screen_needs = {};
        screen_paint_switch = 1;
        screen_deferred_paint = 1;
        // The state outlives screen_close; fields left set would reach the next test.
        state->colour_flags = 0;
        state->template_kind = 0;
        fake_palette = 16;
        fake_columns = 80;
        fake_lines = 25;
    }
    // Looked up afresh each time, because a change after a save replaces the working map.
    attr_map* map() { return state->working->map; }

    rt_thread_area* area = nullptr;
    screen_state* state = nullptr;
};

// A length byte and then the text without its NUL: "red" becomes 3, 'r', 'e', 'd'. One byte holds
// the length, so texts stay within 255 characters.
inline std::vector<uint8_t> counted(const char* text)
{
    std::vector<uint8_t> out(1, uint8_t(strlen(text)));
    out.insert(out.end(), text, text + strlen(text));
    return out;
}
