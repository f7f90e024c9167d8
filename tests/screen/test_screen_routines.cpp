// The screen and keyboard routines over the recording fake handler
// (80 × 25, 16 colours, a key queue).
#include <string.h>
#include <string>
#include <vector>
#include "fake_keys.h"
#include "tarnrun/tarnrun.h"

namespace {

// Drives the CBL_ screen and keyboard routines against a fake handler and checks up to three
// things after a call: the answer, the character and attribute planes in state->view, and the
// paint requests collected in fake_paints. Cells are numbered row * 80 + col, so a run that starts
// near a line end continues on the next line. Lengths travel as two bytes, high byte first, and
// the helper type converts both ways because some routines write the cut length back: 300 becomes
// {1, 44}. Since fake_paints accumulates, a test clears it before a later step whose painting
// matters.
struct len2 {
    uint8_t b[2];
    len2(uint32_t n) : b{uint8_t(n >> 8), uint8_t(n)} {}
    uint32_t value() const { return uint32_t(b[0]) << 8 | b[1]; }
};

std::string chars_at(screen_state* state, uint32_t first, uint32_t n)
{
    return std::string(reinterpret_cast<const char*>(state->view.chars) + first, n);
}

// Writes the plane directly, behind the routines, so no paint is recorded and the attributes stay
// as they were. Lines count from 0 here.
void fill_line(screen_state* state, uint32_t line, char c) { memset(state->view.chars + line * 80, c, 80); }

}  // namespace

TEST_F(FakeKeyScreen, ReadsAreCutAtTheScreenEndAndRefusedOffIt)
{
    struct {
        uint8_t row, col;
        uint32_t length;
        int32_t result;
        uint32_t length_after;
    } cases[] = {
        {24, 70, 20, 0, 10},   // cut at the last cell
        {0, 0, 5, 0, 5},
        {0, 79, 3, 0, 3},      // runs on across the line end
        {25, 0, 20, -1, 20},   // row off the screen: the length stays
        {0, 80, 7, -1, 7},     // column off the screen
        {3, 3, 0, -1, 0},      // an empty run is refused
    };
    for (uint32_t line = 0; line < 25; ++line)
        fill_line(state, line, char('A' + line));
    for (auto c : cases) {
        uint8_t pos[2] = {c.row, c.col};
        // One byte longer than the request, so that the byte just behind the cells read can show
        // an overrun. For (24,70) the first cell is 1990, which leaves 10 of the 20 cells, and
        // buffer[10] must still be '#'.
        std::vector<uint8_t> buffer(c.length + 1, '#');
        len2 length(c.length);
        EXPECT_EQ(CBL_READ_SCR_CHARS(pos, buffer.data(), length.b), c.result) << int(c.row) << "," << int(c.col);
        EXPECT_EQ(length.value(), c.length_after) << int(c.row) << "," << int(c.col);
        // Nothing is stored past the cells read, nothing at all on failure.
        EXPECT_EQ(buffer[c.result == 0 ? c.length_after : 0], '#');
        if (c.result == 0 && c.length_after) {
            EXPECT_EQ(buffer[0], 'A' + c.row);
        }

        len2 attr_length(c.length);
        EXPECT_EQ(CBL_READ_SCR_ATTRS(pos, buffer.data(), attr_length.b), c.result);
        EXPECT_EQ(attr_length.value(), c.length_after);

        std::vector<uint8_t> attrs(c.length + 1);
        len2 both(c.length);
        // The combined read reports a refusal as 0xFFFF, where the two single reads answer -1, so
        // a caller cannot test all three the same way.
        EXPECT_EQ(CBL_READ_SCR_CHATTRS(pos, buffer.data(), attrs.data(), both.b), c.result == 0 ? 0 : 0xFFFF);
        EXPECT_EQ(both.value(), c.length_after);
    }
    // (0,79) read 3 cells: the last of line 0 and two of line 1.
    uint8_t pos[2] = {0, 79};
    uint8_t buffer[3];
    len2 length(3);
    CBL_READ_SCR_CHARS(pos, buffer, length.b);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(buffer), 3), "ABB");
}

TEST_F(FakeKeyScreen, AttributeBytesRoundTrip)
{
    uint8_t pos[2] = {5, 10};
    // The plane holds a 32-bit word for each cell, so reading back has to reverse the mapping from
    // attribute byte to word. 255 tries the top end of the byte range.
    uint8_t bytes[3] = {255, 7, 255};
    len2 length(3);
    EXPECT_EQ(CBL_WRITE_SCR_ATTRS(pos, bytes, length.b), 0);
    uint8_t back[3] = {};
    EXPECT_EQ(CBL_READ_SCR_ATTRS(pos, back, length.b), 0);
    EXPECT_EQ(memcmp(back, bytes, 3), 0);
}

TEST_F(FakeKeyScreen, WriteCharsAtTheLineEndPaintsTheRunAndWraps)
{
    uint8_t pos[2] = {0, 78};
    len2 length(4);
    EXPECT_EQ(CBL_WRITE_SCR_CHARS(pos, reinterpret_cast<const uint8_t*>("wxyz"), length.b), 0);
    ASSERT_EQ(fake_paints.size(), 1u);
    EXPECT_EQ(fake_paints[0].first, 78u);
    EXPECT_EQ(fake_paints[0].count, 4u);
    EXPECT_EQ(fake_paints[0].mark, 0u);
    EXPECT_EQ(chars_at(state, 78, 4), "wxyz");
    // Off the screen: nothing written, nothing painted.
    fake_paints.clear();
    uint8_t off[2] = {25, 0};
    EXPECT_EQ(CBL_WRITE_SCR_CHARS(off, reinterpret_cast<const uint8_t*>("q"), len2(1).b), -1);
    EXPECT_TRUE(fake_paints.empty());
}

TEST_F(FakeKeyScreen, CombinedWritesPaintOnceWithoutTheDeferMark)
{
    const uint8_t text[3] = {'a', 'b', 'c'};
    const uint8_t attrs[3] = {0x1E, 0x1E, 0x1E};
    const uint8_t attr = 0x4F;
    uint8_t pos[2] = {2, 5};
    // A common signature lets the three routines share one loop; each lambda passes on what its
    // routine needs and ignores the rest. The len2 temporary lives until the call has returned, so
    // the length pointer stays valid throughout.
    struct {
        const char* name;
        int32_t (*write)(const uint8_t* pos, const uint8_t* text, const uint8_t* attrs, const uint8_t* attr);
    } cases[] = {
        {"CHATTRS", [](const uint8_t* p, const uint8_t* t, const uint8_t* a, const uint8_t*) {
             return CBL_WRITE_SCR_CHATTRS(p, t, a, len2(3).b);
         }},
        {"CHARS_ATTR", [](const uint8_t* p, const uint8_t* t, const uint8_t*, const uint8_t* a) {
             return CBL_WRITE_SCR_CHARS_ATTR(p, t, len2(3).b, a);
         }},
        {"N_CHATTR", [](const uint8_t* p, const uint8_t* t, const uint8_t*, const uint8_t* a) {
             return CBL_WRITE_SCR_N_CHATTR(p, t, a, len2(3).b);
         }},
    };
    for (auto c : cases) {
        fake_paints.clear();
        EXPECT_EQ(c.write(pos, text, attrs, &attr), 0) << c.name;
        // The parts of a combined write may paint with a non-zero mark, but exactly one paint, the
        // last, must carry mark 0. It has count 0 and names the starting cell, 2 * 80 + 5 = 165.
        uint32_t unmarked = 0;
        for (auto& p : fake_paints)
            if (p.mark == 0) {
                ++unmarked;
                EXPECT_EQ(p.count, 0u) << c.name;
                EXPECT_EQ(p.first, 2u * 80 + 5) << c.name;
            }
        EXPECT_EQ(unmarked, 1u) << c.name;
        EXPECT_EQ(fake_paints.back().mark, 0u) << c.name;
        // The switch must be back at 1 after the call; left at 0 it would give the paints of later
        // plain writes a mark as well.
        EXPECT_EQ(screen_deferred_paint, 1u) << c.name;
    }
}

TEST_F(FakeKeyScreen, PaintingOffPaintsNothing)
{
    state->working->painting_off = 1;
    uint8_t pos[2] = {1, 1};
    const uint8_t text[2] = {'h', 'i'};
    const uint8_t attrs[2] = {7, 7};
    const uint8_t one = 7;
    EXPECT_EQ(CBL_WRITE_SCR_CHARS(pos, text, len2(2).b), 0);
    EXPECT_EQ(CBL_WRITE_SCR_ATTRS(pos, attrs, len2(2).b), 0);
    EXPECT_EQ(CBL_WRITE_SCR_CHATTRS(pos, text, attrs, len2(2).b), 0);
    EXPECT_EQ(CBL_WRITE_SCR_CHARS_ATTR(pos, text, len2(2).b, &one), 0);
    EXPECT_EQ(CBL_WRITE_SCR_N_CHAR(pos, text, len2(2).b), 0);
    EXPECT_EQ(CBL_CLEAR_SCR(text, &one), 0);
    EXPECT_EQ(CBL_SET_CSR_POS(pos), 0);
    EXPECT_TRUE(fake_paints.empty());
    // Only the painting is held back, the planes are still updated: the clear, the last call to
    // write cells, filled the screen with text[0], which is 'h'.
    EXPECT_EQ(chars_at(state, 0, 2), "hh");
    state->working->painting_off = 0;
}

TEST_F(FakeKeyScreen, WriteModesResetOrKeepTheAttributes)
{
    // Static so that the settings lambda, which captures nothing, can still read the value the
    // loop sets.
    static uint32_t mode;
    screen_needs.settings = [](rt_thread_area*, uint32_t* m, uint32_t* w) {
        *m = mode;
        *w = 0x9C080000u;
        return 1;
    };
    struct {
        uint32_t mode;
        bool chars_keep;
    } cases[] = {{0, false}, {screen_mode_keep, true}};
    uint8_t pos[2] = {4, 0};
    const uint8_t text[2] = {'o', 'k'};
    const uint8_t attrs[2] = {0x21, 0x21};
    for (auto c : cases) {
        mode = c.mode;
        EXPECT_EQ(CBL_WRITE_SCR_ATTRS(pos, attrs, len2(2).b), 0);
        EXPECT_EQ(CBL_WRITE_SCR_CHARS(pos, text, len2(2).b), 0);
        // In mode 0 the character write puts the word from the settings into the cells it touches,
        // undoing the attribute write just before it; with screen_mode_keep the word for 0x21
        // survives. The second cell of the run, 321, is checked.
        EXPECT_EQ(state->view.attrs[4 * 80 + 1], c.chars_keep ? map()->words[0x21] : 0x9C080000u) << c.mode;
        // The combined writes keep what they have just written, in both modes.
        EXPECT_EQ(CBL_WRITE_SCR_CHATTRS(pos, text, attrs, len2(2).b), 0);
        EXPECT_EQ(state->view.attrs[4 * 80 + 1], map()->words[0x21]) << c.mode;
        const uint8_t one = 0x21;
        EXPECT_EQ(CBL_WRITE_SCR_CHARS_ATTR(pos, text, len2(2).b, &one), 0);
        EXPECT_EQ(state->view.attrs[4 * 80], map()->words[0x21]) << c.mode;
        EXPECT_EQ(chars_at(state, 4 * 80, 2), "ok");
    }
}

TEST_F(FakeKeyScreen, RepeatWrites)
{
    struct {
        uint8_t row, col;
        uint32_t count;
        int32_t result;
    } cases[] = {
        {1, 79, 3, 0},
        {24, 78, 5, 0},        // cut at the last cell
        {0, 0, 0, 0xFFFF},     // count 0
        {25, 0, 3, 0xFFFF},    // off the screen
    };
    for (auto c : cases) {
        uint8_t pos[2] = {c.row, c.col};
        const uint8_t z = 'z', attr = 0x4E;
        EXPECT_EQ(CBL_WRITE_SCR_N_CHAR(pos, &z, len2(c.count).b), c.result) << int(c.row) << "," << int(c.col);
        EXPECT_EQ(CBL_WRITE_SCR_N_ATTR(pos, &attr, len2(c.count).b), c.result);
        EXPECT_EQ(CBL_WRITE_SCR_N_CHATTR(pos, &z, &attr, len2(c.count).b), c.result);
        if (c.result == 0) {
            uint32_t first = c.row * 80u + c.col;
            // Mirrors the cut the routines make at the last cell: (24,78) is cell 1998, so only
            // 2000 - 1998 = 2 of the 5 cells are written.
            uint32_t n = c.count < 2000 - first ? c.count : 2000 - first;
            EXPECT_EQ(chars_at(state, first, n), std::string(n, 'z'));
            EXPECT_EQ(state->view.attrs[first + n - 1], map()->words[0x4E]);
        }
    }
    // The run from (1,79) covers cells 159 to 161, so 162 is the first one it must not touch.
    EXPECT_EQ(state->view.chars[2 * 80 + 2], ' ');   // the wrapped run stops after 3 cells
}

TEST_F(FakeKeyScreen, SwapExchangesTheRunWithTheBuffers)
{
    uint8_t pos[2] = {24, 77};
    memcpy(state->view.chars + 24 * 80 + 77, "old", 3);
    uint8_t one = 0x17;
    CBL_WRITE_SCR_N_ATTR(pos, &one, len2(3).b);
    // Both buffers are longer than the run that fits: (24,77) is cell 1997, which leaves 3 cells
    // of the 5. The length comes back as 3, and the last two bytes of each buffer must keep what
    // they held.
    uint8_t chars[5] = {'n', 'e', 'w', '!', '!'};
    uint8_t attrs[5] = {0x2A, 0x2A, 0x2A, 0x2A, 0x2A};
    len2 length(5);
    EXPECT_EQ(CBL_SWAP_SCR_CHATTRS(pos, chars, attrs, length.b), 0);
    EXPECT_EQ(length.value(), 3u);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(chars), 5), "old!!");
    EXPECT_EQ(attrs[0], 0x17);
    EXPECT_EQ(attrs[3], 0x2A);
    EXPECT_EQ(chars_at(state, 24 * 80 + 77, 3), "new");
    EXPECT_EQ(state->view.attrs[24 * 80 + 77], map()->words[0x2A]);

    uint8_t off[2] = {30, 0};
    len2 off_length(2);
    EXPECT_EQ(CBL_SWAP_SCR_CHATTRS(off, chars, attrs, off_length.b), -1);
    // Still the 'o' that the first swap brought in: a refused swap leaves the buffers alone.
    EXPECT_EQ(chars[0], 'o');
    len2 empty(0);
    EXPECT_EQ(CBL_SWAP_SCR_CHATTRS(pos, chars, attrs, empty.b), -1);
}

TEST_F(FakeKeyScreen, CursorMovesHidesAndRefusesOtherPositions)
{
    // The cases share one cursor and depend on their order: a refused move expects the last
    // accepted position, here (24,79). The pair (255,255) hides the cursor, while row 255 with
    // column 0 is refused like other positions off the screen.
    struct {
        uint8_t row, col;
        int32_t result;
        uint8_t get_row, get_col;
    } cases[] = {
        {3, 7, 0, 3, 7},
        {255, 255, 0, 255, 255},   // hidden
        {24, 79, 0, 24, 79},       // shown again
        {25, 0, -1, 24, 79},       // off the screen: unchanged
        {0, 80, -1, 24, 79},
        {255, 0, -1, 24, 79},
    };
    for (auto c : cases) {
        fake_paints.clear();
        uint8_t pos[2] = {c.row, c.col};
        EXPECT_EQ(CBL_SET_CSR_POS(pos), c.result) << int(c.row) << "," << int(c.col);
        uint8_t got[2] = {};
        EXPECT_EQ(CBL_GET_CSR_POS(got), 0);
        EXPECT_EQ(got[0], c.get_row) << int(c.row) << "," << int(c.col);
        EXPECT_EQ(got[1], c.get_col) << int(c.row) << "," << int(c.col);
        if (c.result == 0) {
            // An accepted move reaches the handler as a single paint with count 0, which carries
            // the cursor row and no cells to redraw; for a hidden cursor that row is 255.
            ASSERT_EQ(fake_paints.size(), 1u);
            EXPECT_EQ(fake_paints[0].count, 0u);
            EXPECT_EQ(fake_paints[0].row, c.row);
        } else {
            EXPECT_TRUE(fake_paints.empty());
        }
    }
}

TEST_F(FakeKeyScreen, SizeAndClear)
{
    uint8_t depth = 0, width = 0;
    EXPECT_EQ(CBL_GET_SCR_SIZE(&depth, &width), 0);
    EXPECT_EQ(depth, 25);
    EXPECT_EQ(width, 80);
    const uint8_t star = '*', attr = 0x1F;
    EXPECT_EQ(CBL_CLEAR_SCR(&star, &attr), 0);
    EXPECT_EQ(chars_at(state, 0, 2000), std::string(2000, '*'));
    EXPECT_EQ(state->view.attrs[0], map()->words[0x1F]);
    EXPECT_EQ(state->view.attrs[1999], map()->words[0x1F]);
    // One paint over all 2000 cells has to serve characters and attributes together.
    ASSERT_EQ(fake_paints.size(), 1u);
    EXPECT_EQ(fake_paints[0].first, 0u);
    EXPECT_EQ(fake_paints[0].count, 2000u);
}

TEST_F(FakeKeyScreen, KeysComeFromTheHandlerUnderTheScreenLock)
{
    uint8_t status = 9;
    EXPECT_EQ(CBL_GET_KBD_STATUS(&status), 0);
    EXPECT_EQ(status, 0);
    // The zero byte in the middle must come through as an ordinary character. Asking for the
    // status must not use up a key either, since the loop below still expects 'x' first.
    fake_keys = {'x', 0, 0x48};
    EXPECT_EQ(CBL_GET_KBD_STATUS(&status), 0);
    EXPECT_EQ(status, 1);
    std::string got;
    for (int i = 0; i < 3; ++i) {
        uint8_t c = 0xEE;
        EXPECT_EQ(CBL_READ_KBD_CHAR(&c), 0);
        got.push_back(char(c));
    }
    // The length is given explicitly because a plain C string would end at the zero byte after
    // 'x'.
    EXPECT_EQ(got, std::string("x\0\x48", 3));
    EXPECT_TRUE(fake_lock_held);
}

TEST_F(FakeKeyScreen, TeletypeOutputGoesToTheHandler)
{
    const uint8_t text[] = "hello";
    EXPECT_EQ(CBL_WRITE_SCR_TTY(text, len2(5).b), 0);
    EXPECT_EQ(fake_tty, "hello");
    // A failure answered by the handler has to reach the caller unchanged.
    fake_tty_answer = -1;
    EXPECT_EQ(CBL_WRITE_SCR_TTY(text, len2(2).b), -1);
    EXPECT_TRUE(fake_lock_held);
}

TEST_F(FakeKeyScreen, SaveRangesOfLines)
{
    struct {
        uint32_t first, last;
        bool saved;
        uint32_t first_cell, cells;
    } cases[] = {
        {0, 0, true, 1920, 80},    // only the last line
        {1, 25, true, 0, 2000},
        {2, 3, true, 80, 160},
        {3, 0, true, 160, 1840},   // to the last line
        {3, 2, false, 0, 0},
        {1, 26, false, 0, 0},
        {26, 26, false, 0, 0},
    };
    for (auto c : cases) {
        uintptr_t handle = CBL_SCR_SAVE(nullptr, c.first, c.last);
        EXPECT_EQ(handle != 0, c.saved) << c.first << "-" << c.last;
        if (!handle)
            continue;
        // The handle is the address of the saved block, which begins with two 32-bit words: the
        // first cell and the number of cells. They must be read before the restore, which frees
        // the block.
        const uint32_t* words = reinterpret_cast<const uint32_t*>(handle);
        EXPECT_EQ(words[0], c.first_cell) << c.first << "-" << c.last;
        EXPECT_EQ(words[1], c.cells) << c.first << "-" << c.last;
        EXPECT_EQ(CBL_SCR_RESTORE(nullptr, handle), 0);
    }
}

TEST_F(FakeKeyScreen, RestoreCopiesBackPaintsAndFreesTheBlock)
{
    fill_line(state, 1, 'b');
    fill_line(state, 2, 'c');
    uint8_t pos[2] = {2, 0};
    const uint8_t attr = 0x5A;
    CBL_WRITE_SCR_N_ATTR(pos, &attr, len2(80).b);
    uintptr_t handle = CBL_SCR_SAVE(nullptr, 2, 3);
    ASSERT_NE(handle, 0u);
    fill_line(state, 1, '-');
    fill_line(state, 2, '-');
    const uint8_t plain = 7;
    CBL_WRITE_SCR_N_ATTR(pos, &plain, len2(80).b);
    fake_paints.clear();
    EXPECT_EQ(CBL_SCR_RESTORE(nullptr, handle), 0);
    EXPECT_EQ(chars_at(state, 80, 160), std::string(80, 'b') + std::string(80, 'c'));
    EXPECT_EQ(state->view.attrs[2 * 80 + 40], map()->words[0x5A]);
    ASSERT_EQ(fake_paints.size(), 1u);
    EXPECT_EQ(fake_paints[0].first, 80u);
    EXPECT_EQ(fake_paints[0].count, 160u);

    // The block is gone: a second restore changes nothing.
    fill_line(state, 1, '=');
    fake_paints.clear();
    EXPECT_EQ(CBL_SCR_RESTORE(nullptr, handle), 0);
    EXPECT_EQ(chars_at(state, 80, 3), "===");
    EXPECT_TRUE(fake_paints.empty());
}

TEST_F(FakeKeyScreen, RestoreOfAForeignValueDoesNothing)
{
    fill_line(state, 0, 'k');
    uint32_t fake_block[3] = {0, 2000, 0};   // looks like a block, but was never saved
    // The values include readable memory shaped like a block as well as addresses that could not
    // be read. A handle therefore has to be recognised as one that was handed out before anything
    // it points to is used; a foreign one still answers 0.
    uintptr_t values[] = {0, 1, 0xDEADBEEF, uintptr_t(fake_block), uintptr_t(state->view.chars)};
    for (uintptr_t v : values) {
        EXPECT_EQ(CBL_SCR_RESTORE(nullptr, v), 0) << v;
        EXPECT_EQ(chars_at(state, 0, 80), std::string(80, 'k'));
    }
    EXPECT_TRUE(fake_paints.empty());
}

TEST_F(FakeKeyScreen, RestoreAfterTheScreenShrankCopiesOnlyWhatItHas)
{
    struct {
        uint32_t first, last;
        uint32_t painted;   // cells copied back into the 40 × 10 screen
    } cases[] = {
        {1, 25, 400},   // clipped to the cell count
        {5, 6, 80},     // cells 320-479 of the old screen: 320-399 fit
        {25, 25, 0},    // starts past the end: nothing
    };
    for (auto c : cases) {
        fill_line(state, 0, 'a');
        uintptr_t handle = CBL_SCR_SAVE(nullptr, c.first, c.last);
        ASSERT_NE(handle, 0u);
        screen_image_resize(40, 10, state->working);
        fake_paints.clear();
        EXPECT_EQ(CBL_SCR_RESTORE(nullptr, handle), 0);
        uint32_t expected = c.painted;
        if (expected) {
            ASSERT_EQ(fake_paints.size(), 1u) << c.first;
            EXPECT_EQ(fake_paints[0].count, expected) << c.first;
        } else {
            EXPECT_TRUE(fake_paints.empty()) << c.first;
        }
        EXPECT_EQ(CBL_SCR_RESTORE(nullptr, handle), 0);
        // Back to the full size for the next case, whose lines would not all exist on a screen of
        // 10 lines.
        screen_image_resize(80, 25, state->working);
    }
}

TEST_F(FakeKeyScreen, RuledLineColourReachesTheHandlerWhenItHasOne)
{
    int a = 1, b = 2;
    EXPECT_EQ(CBL_SCR_SET_KEISEN_COLOR(&a, &b), 0);
    static void* seen[2];
    // The slot is set in a copy, so the shared fake_ext stays as it is and only the pointer in the
    // state has to be put back at the end.
    static screen_ext_table ext = fake_ext;
    ext.keisen_colour = [](rt_thread_area*, void* x, void* y) {
        seen[0] = x;
        seen[1] = y;
        return int32_t(42);
    };
    state->handler.ext = &ext;
    EXPECT_EQ(CBL_SCR_SET_KEISEN_COLOR(&a, &b), 42);
    EXPECT_EQ(seen[0], &a);
    EXPECT_EQ(seen[1], &b);
    state->handler.ext = &fake_ext;
}
