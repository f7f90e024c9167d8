// A test double of the screen context: a buffer of rows x columns cells,
// its window record, pushback and terminal function table, recording the
// paints, scrolls and flushes, and the screen lock's depth at each. While
// one lives it is the context of every area.
#pragma once
#include <stdint.h>
#include <string>
#include <vector>
#include "os/screen_context.h"

struct screen_paint {
    uint32_t position, length, mode;
};

struct screen_double {
    uint32_t row_count, column_count;
    std::vector<uint8_t> characters, attributes;
    uint8_t attribute = 0x1E;
    bool plain = false;
    os_screen_window window{};
    os_screen_pushback pushback{};
    tarnrun_term_table table{};
    std::vector<screen_paint> paints;
    std::vector<std::pair<int32_t, int32_t>> scrolls;   // (top, count)
    uint32_t flushes = 0, output_sets = 0;
    int lock_depth = 0, deepest_lock = 0;
    void* last_area = nullptr;
    os_screen_context_ops saved = os_screen_context;

    static screen_double*& current()
    {
        static screen_double* d;
        return d;
    }
    static screen_double& of(void* context) { return *static_cast<screen_double*>(context); }

    screen_double(uint32_t rows, uint32_t columns)
        : row_count(rows), column_count(columns), characters(rows * columns, ' '), attributes(rows * columns, 0)
    {
        window = {0, 0, 0, int32_t(rows) - 1, nullptr};
        current() = this;
        os_screen_context = {
            [](void* area) -> void* { current()->last_area = area; return current(); },
            [](void* c) { return of(c).characters.data(); },
            [](void* c) { return of(c).attributes.data(); },
            [](void* c) { return of(c).attribute; },
            [](void* c) { return of(c).plain; },
            [](void* c) { return of(c).row_count; },
            [](void* c) { return of(c).column_count; },
            [](void* c) { return &of(c).window; },
            [](void* c) { return &of(c).pushback; },
            [](void* c) { return &of(c).table; },
            [](void* c, bool) { of(c).output_sets++; },
            [](void*, void* c, int32_t top, int32_t count) { of(c).scroll(top, count); },
            [](void*, void* c, uint32_t position, uint32_t length, uint32_t mode) {
                of(c).paints.push_back({position, length, mode});
            },
            [](void*, void* c) { of(c).flushes++; },
            [](void*) {
                screen_double& d = *current();
                if (++d.lock_depth > d.deepest_lock)
                    d.deepest_lock = d.lock_depth;
            },
            [](void*) { current()->lock_depth--; },
        };
    }
    ~screen_double()
    {
        os_screen_context = saved;
        current() = nullptr;
    }
    screen_double(const screen_double&) = delete;
    screen_double& operator=(const screen_double&) = delete;

    void scroll(int32_t top, int32_t count)
    {
        scrolls.push_back({top, count});
        int32_t bottom = window.scroll_bottom;
        for (int32_t r = top; r <= bottom; ++r)
            for (uint32_t c = 0; c < column_count; ++c) {
                int32_t from = r + count;
                characters[r * column_count + c] = from <= bottom ? characters[from * column_count + c] : ' ';
            }
    }
    std::string row(uint32_t r) const
    {
        return std::string(characters.begin() + r * column_count, characters.begin() + (r + 1) * column_count);
    }
    void at(int32_t row, int32_t column) { window.cursor_row = row, window.cursor_column = column; }
};
