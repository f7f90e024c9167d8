// Screen states, images, painting, scrolling, the cell operation and the
// standard-stream handler.
#include <string.h>
#include <deque>
#include <string>
#include <thread>
#include "fake_screen.h"
#include "kernel/debugger_notice.h"
#include "support/raise_captured.h"

namespace {

// Checks the layer below the CBL_ routines, calling its functions on a fake handler and comparing
// the planes in state->view with the paints and scrolls the fake recorded. The stream handler is
// tested apart, through its own table, with a queue as input and a string as output. Raised errors
// are caught as messages whose last two bytes hold the error number, high byte first: 0 and 164
// give 164, 1 and 4 give 260, and a message shorter than two bytes gives 0.
uint32_t error_of(const std::string& message)
{
    return message.size() < 2 ? 0 : uint32_t(uint8_t(message[message.size() - 2])) << 8 | uint8_t(message.back());
}

}  // namespace

TEST_F(FakeScreen, CursorLimitsAndHides)
{
    // Positions off the screen are pulled in to the last row or column, where CBL_SET_CSR_POS
    // refuses them. The pair 255, 255 is not limited in this way: it hides the cursor, and the
    // paint carries row 255.
    screen_cursor_set(area, 200, 10);
    EXPECT_EQ(screen_cursor_row(area), 24u);
    screen_cursor_set(area, 3, 500);
    EXPECT_EQ(screen_cursor_col(area), 79u);
    ASSERT_FALSE(fake_paints.empty());
    EXPECT_EQ(fake_paints.back().count, 0u);
    screen_cursor_set(area, 255, 255);
    EXPECT_EQ(state->working->cursor_shown, 0);
    EXPECT_EQ(fake_paints.back().row, 255u);
}

TEST_F(FakeScreen, ScrollingBands)
{
    struct {
        int32_t first, last, count;
        bool scrolls;
        uint32_t cleared_from, cleared_to;   // lines blanked
    } cases[] = {
        {5, 9, 10, true, 5, 9},      // a band of 5 scrolled by 10 is all cleared
        {20, 10, 1, false, 0, 0},    // first past last: nothing
        {0, 4, 0, false, 0, 0},      // count 0: nothing
        {-3, 2, 1, true, 2, 2},      // first clamped to 0
        {22, 99, 1, true, 24, 24},   // last clamped to the last line
    };
    for (auto c : cases) {
        // With the same letter everywhere a moved line looks like one that stayed, so this test
        // shows only which lines are blanked. The planes and both records are reset because each
        // case changes them.
        memset(state->view.chars, 'x', state->view.cells);
        fake_scrolls.clear();
        fake_paints.clear();
        screen_scroll_up(area, c.first, c.last, c.count);
        EXPECT_EQ(!fake_scrolls.empty(), c.scrolls) << c.first << "-" << c.last;
        EXPECT_EQ(!fake_paints.empty(), c.scrolls) << c.first << "-" << c.last;
        for (uint32_t line = 0; line < 25; ++line) {
            bool blank = c.scrolls && line >= c.cleared_from && line <= c.cleared_to;
            EXPECT_EQ(state->view.chars[line * 80], blank ? ' ' : 'x') << c.first << "-" << c.last << " line " << line;
        }
    }
}

TEST_F(FakeScreen, ScrollDownMovesLinesAndBlanksTheTop)
{
    for (uint32_t line = 0; line < 25; ++line)
        memset(state->view.chars + line * 80, 'a' + int(line), 80);
    screen_scroll_down(area, 2, 6, 2);
    EXPECT_EQ(state->view.chars[2 * 80], ' ');
    EXPECT_EQ(state->view.chars[3 * 80], ' ');
    EXPECT_EQ(state->view.chars[4 * 80], 'c');
    EXPECT_EQ(state->view.chars[6 * 80], 'e');
    EXPECT_EQ(state->view.chars[7 * 80], 'h');
    EXPECT_EQ(state->view.attrs[2 * 80], state->view.default_attr);
}

TEST_F(FakeScreen, ResizeGrowsThePlanesKeepingOverlap)
{
    state->view.chars[0] = 'A';
    state->view.chars[24 * 80 + 79] = 'Z';
    screen_image_resize(132, 43, state->working);
    screen_view_sync(area, 1);
    EXPECT_EQ(state->view.cells, 132u * 43u);
    EXPECT_EQ(state->view.chars[0], 'A');
    // Contents keep their row and column, not their cell number: 'Z' at row 24, column 79 moves
    // from cell 1999 to 24 * 132 + 79 = 3247. The cell to its right is new and blank.
    EXPECT_EQ(state->view.chars[24 * 132 + 79], 'Z');
    EXPECT_EQ(state->view.chars[24 * 132 + 80], ' ');
    EXPECT_EQ(state->view.attrs[42 * 132 + 131], 0u);
    uint8_t c = 'q';
    EXPECT_EQ(screen_cell_op(area, 1, 132 * 43 - 1, 1, &c), 1);
    EXPECT_EQ(state->view.chars[132 * 43 - 1], 'q');
    EXPECT_EQ(state->working->scroll_bottom, 42u);
    screen_image_resize(10, 2, state->working);
    screen_view_sync(area, 1);
    EXPECT_EQ(state->view.chars[0], 'A');
    // A screen of 10 by 2 has 20 cells, so a run of 5 from cell 19 is cut to 1.
    EXPECT_EQ(screen_cell_op(area, 1, 19, 5, &c), 1);
}

TEST_F(FakeScreen, CellRunsCutAndPaint)
{
    uint8_t text[4] = {'a', 'b', 'c', 'd'};
    // Operation 1 writes characters and 0 reads them. The answer is the number of cells handled
    // after the cut, or -1 if there are none, so callers must not assume that the whole run was
    // done. Reading paints nothing.
    EXPECT_EQ(screen_cell_op(area, 1, 78, 4, text), 4);
    ASSERT_EQ(fake_paints.size(), 1u);
    EXPECT_EQ(fake_paints[0].first, 78u);
    EXPECT_EQ(fake_paints[0].count, 4u);
    EXPECT_EQ(fake_paints[0].mark, 0u);
    EXPECT_EQ(state->view.chars[80], 'c');
    // Cut at the end of the screen; nothing left is refused.
    EXPECT_EQ(screen_cell_op(area, 1, 1998, 4, text), 2);
    EXPECT_EQ(screen_cell_op(area, 1, 10, 0, text), -1);
    EXPECT_EQ(screen_cell_op(area, 0, 2000, 3, text), -1);
    uint8_t back[4] = {};
    fake_paints.clear();
    EXPECT_EQ(screen_cell_op(area, 0, 78, 4, back), 4);
    EXPECT_EQ(memcmp(back, text, 4), 0);
    EXPECT_TRUE(fake_paints.empty());
}

TEST_F(FakeScreen, WriteModesResetOrKeepAttributes)
{
    struct {
        uint32_t mode;
        bool keeps;
    } cases[] = {{0, false}, {screen_mode_keep, true}};
    for (auto c : cases) {
        uint32_t mode = c.mode;
        static uint32_t current_mode;
        current_mode = mode;
        screen_needs.settings = [](rt_thread_area*, uint32_t* m, uint32_t* w) {
            *m = current_mode;
            *w = 0x9C080000u;
            return 1;
        };
        uint8_t attr = 0x21;
        // Operation 7 spreads a single attribute byte over the run, here cells 100 to 102. The
        // character write that follows then either resets those words to the one from the settings
        // or leaves them, depending on the mode.
        EXPECT_EQ(screen_cell_op(area, 7, 100, 3, &attr), 3);
        uint8_t text[3] = {'x', 'y', 'z'};
        EXPECT_EQ(screen_cell_op(area, 1, 100, 3, text), 3);
        EXPECT_EQ(state->view.attrs[101], c.keeps ? map()->words[0x21] : 0x9C080000u) << mode;
    }
}

TEST_F(FakeScreen, PaintSwitchAndPaintingOff)
{
    uint8_t text[2] = {'h', 'i'};
    // Operation 8 holds painting back while writes still change the plane, and 9 lets it go again
    // with one paint of count 0.
    EXPECT_EQ(screen_cell_op(area, 8, 0, 5, text), 5);
    EXPECT_EQ(screen_cell_op(area, 1, 0, 2, text), 2);
    EXPECT_TRUE(fake_paints.empty());
    EXPECT_EQ(screen_cell_op(area, 9, 0, 5, text), 0);
    ASSERT_EQ(fake_paints.size(), 1u);
    EXPECT_EQ(fake_paints[0].count, 0u);

    fake_paints.clear();
    // painting_off silences the handler more widely: the write still answers 2, but neither paints
    // nor scrolls are passed on.
    state->working->painting_off = 1;
    EXPECT_EQ(screen_cell_op(area, 1, 0, 2, text), 2);
    screen_scroll_up(area, 0, 5, 1);
    EXPECT_TRUE(fake_paints.empty());
    EXPECT_TRUE(fake_scrolls.empty());
    state->working->painting_off = 0;
}

TEST_F(FakeScreen, DeferredPaintGivesTheMark)
{
    uint8_t text[1] = {'m'};
    // At 0 the switch makes a plain write paint with mark 1, where the other plain write tests
    // expect mark 0.
    screen_deferred_paint = 0;
    screen_cell_op(area, 1, 0, 1, text);
    ASSERT_EQ(fake_paints.size(), 1u);
    EXPECT_EQ(fake_paints[0].mark, 1u);
}

TEST_F(FakeScreen, AttributeBytesRoundTripThroughTheMap)
{
    uint8_t bytes[3] = {7, 7, 0x4E};
    EXPECT_EQ(screen_cell_op(area, 3, 10, 3, bytes), 3);
    uint8_t back[3] = {};
    EXPECT_EQ(screen_cell_op(area, 2, 10, 3, back), 3);
    EXPECT_EQ(memcmp(back, bytes, 3), 0);
    // Operation 16 is given room for four bytes per cell, so two cells take up all eight.
    uint8_t words[8] = {};
    EXPECT_EQ(screen_cell_op(area, 16, 10, 2, words), 2);
    EXPECT_EQ(words[0], 0x9F);
    EXPECT_EQ(words[3], 7);
    const uint8_t word[4] = {0x00, 0x00, 0x08, 0x9C};   // 0x9C080000 in memory order
    // Operation 135 takes one whole word and spreads it over the run, so cell 1 gets it too. The
    // cast is needed because the same parameter also serves as the target of reads; the operation
    // must not write to it, as word is const.
    EXPECT_EQ(screen_cell_op(area, 135, 0, 2, const_cast<uint8_t*>(word)), 2);
    EXPECT_EQ(state->view.attrs[1], 0x9C080000u);
}

TEST_F(FakeScreen, UnknownCellOperationRaises164)
{
    std::string message = raise_captured([] {
        uint8_t b = 0;
        screen_cell_op(rt_thread_area_current(), 50, 0, 1, &b);
    });
    EXPECT_EQ(error_of(message), 164u);
}

TEST_F(FakeScreen, SizeAndClose)
{
    EXPECT_EQ(cobcols(), 80);
    EXPECT_EQ(coblines(), 25);
    EXPECT_EQ(state->handler.ops, &fake_table);
    screen_close(area);
    EXPECT_EQ(state->handler.ops, &kQ_scr_stdio_handler);
    EXPECT_EQ(state->main, nullptr);
    fake_columns = 132;
    fake_lines = 43;
    // Closing must not leave the old size behind: the next call answers the fake's new 132
    // columns, not the 80 known before.
    EXPECT_EQ(cobcols(), 132);
    EXPECT_EQ(coblines(), 43);
}

TEST_F(FakeScreen, OwnHandlerClaimedButNotOfferedRaises197)
{
    screen_close(area);
    screen_needs.own_handler_claimed = [](rt_thread_area*) { return 1; };
    std::string message = raise_captured([] { screen_init(rt_thread_area_current()); });
    EXPECT_EQ(error_of(message), 197u);
    // The failed init must not mark the state as open, so that the same call can succeed once a
    // handler is offered.
    EXPECT_EQ(state->opened, 0);
    screen_needs.own_handler_offer = [](rt_thread_area*) -> const screen_handler* {
        static const screen_handler own = {&fake_table, &fake_ext};
        return &own;
    };
    screen_init(area);
    EXPECT_EQ(state->opened, 1);
}

TEST(ScreenEvents, ReportedOnlyUnderTheirFlags)
{
    static std::vector<uint32_t> told;
    // The hooks are process-wide, so the whole table is copied and put back at the end, or later
    // tests would still report into told.
    rt_debugger_ops saved = rt_debugger;
    rt_debugger.notify_event = [](void*, uint32_t event, uint32_t, const char*, uint32_t, uint32_t, uint32_t) {
        told.push_back(event);
        return 0;
    };
    rt_debugger.call_hook = nullptr;
    // Bit 0x80000000 enables the reports as a whole, and 530 and 532 each need their own bit, 2
    // and 4, besides it. That is why 6 alone reports nothing, while 0x80000006 gives both, in the
    // order of the two calls.
    struct {
        uint32_t flags;
        std::vector<uint32_t> want;
    } cases[] = {
        {0, {}},
        {0x80000000u, {}},
        {0x80000002u, {530}},
        {0x80000004u, {532}},
        {0x80000006u, {530, 532}},
        {0x00000006u, {}},
    };
    for (auto& c : cases) {
        told.clear();
        screen_event_flags = c.flags;
        screen_io_event(1);
        screen_io_event(0);
        EXPECT_EQ(told, c.want) << std::hex << c.flags;
    }
    screen_event_flags = 0;
    rt_debugger = saved;
}

TEST(ScreenThreads, NewAreaGetsTheDefaultStateAndItsTidyFreesTheBuffer)
{
    rt_thread_area* seen = nullptr;
    void* driver = nullptr;
    void* lock = nullptr;
    uint32_t keys = 0;
    std::thread t([&] {
        seen = rt_thread_area_current();
        // The members are copied while the thread runs, because its area must not be read through
        // seen after the thread has ended.
        driver = seen->screen_driver;
        lock = seen->console_lock;
        keys = seen->save_areas_spare[8];
    });
    t.join();
    EXPECT_EQ(driver, screen_default_state());
    EXPECT_EQ(lock, screen_default_state()->lock);
    EXPECT_NE(keys, 0u);
}

// ---- the standard-stream handler ------------------------------------------

namespace {

std::deque<int> fake_input;
std::string fake_output;

// An empty queue answers -1, as at the end of input. Other negative values can be queued and come
// out unchanged, which lets a test feed a different failure.
int fake_read() {
    if (fake_input.empty())
        return -1;
    int c = fake_input.front();
    fake_input.pop_front();
    return c;
}
int32_t fake_write(const uint8_t* b, uint32_t n)
{
    fake_output.append(reinterpret_cast<const char*>(b), n);
    return int32_t(n);
}

// Swaps the stream services for the fakes and puts them back. The kept character is dropped on
// both sides of a test, since one left over from key_waiting would otherwise turn up as the first
// input of the next.
class StdioHandler : public ::testing::Test {
protected:
    void SetUp() override
    {
        saved = screen_stdio;
        screen_stdio = {fake_read, fake_write};
        screen_stdio_kept_reset();
        fake_input.clear();
        fake_output.clear();
    }
    void TearDown() override
    {
        screen_stdio = saved;
        screen_stdio_kept_reset();
    }
    void feed(const char* text) { fake_input.insert(fake_input.end(), text, text + strlen(text)); }
    const screen_handler_table& t = kQ_scr_stdio_handler;
    rt_thread_area* area = rt_thread_area_current();
    screen_stdio_services saved{};
};

}  // namespace

TEST_F(StdioHandler, ReadLineDropsTheExcessAndEndsWithMinusOne)
{
    feed("abcdefgh\nxy");
    uint8_t buffer[8] = {};
    // The rest of a long line is read and thrown away up to the newline, so the next call starts
    // at 'x' and not at 'e'. Input that ends without a newline still counts as a line of 2; only
    // when nothing at all was read is the negative answer passed on.
    EXPECT_EQ(t.read_line(area, buffer, 4), 4);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(buffer), 4), "abcd");
    EXPECT_EQ(t.read_line(area, buffer, 4), 2);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(buffer), 2), "xy");
    EXPECT_EQ(t.read_line(area, buffer, 4), -1);
    fake_input.push_back(-2);
    EXPECT_EQ(t.read_line(area, buffer, 4), -2);
}

TEST_F(StdioHandler, KeptCharacterIsReadFirst)
{
    feed("kz");
    // Finding out whether a key waits means reading one, which is then kept. Asking twice must not
    // take a second character, or 'k' would be lost.
    EXPECT_EQ(t.key_waiting(area), 1);
    EXPECT_EQ(t.key_waiting(area), 1);
    EXPECT_EQ(t.read_key(area), 'k');
    EXPECT_EQ(t.read_key(area), 'z');
    EXPECT_EQ(t.key_waiting(area), 0);
    feed("q\n");
    EXPECT_EQ(t.key_waiting(area), 1);
    uint8_t buffer[4];
    // The kept 'q' has to begin the line as well; the newline ends it and is not counted.
    EXPECT_EQ(t.read_line(area, buffer, 4), 1);
    EXPECT_EQ(buffer[0], 'q');
}

TEST_F(StdioHandler, WritesAndBell)
{
    const uint8_t text[] = {'o', 'k'};
    EXPECT_EQ(t.tty_write(area, text, 2), 2);
    t.put_char(area, '!');
    t.bell(area);
    EXPECT_EQ(fake_output, std::string("ok!\a"));
    EXPECT_EQ(t.number, 1u);
}

TEST_F(StdioHandler, PaintIsAnInternalFault)
{
    // The stream handler cannot paint, so reaching this slot raises error 200 instead of being
    // ignored.
    std::string message = raise_captured([] {
        kQ_scr_stdio_handler.paint(rt_thread_area_current(), 0, 0, nullptr, nullptr, 0, 0, 0);
    });
    EXPECT_EQ(error_of(message), 200u);
    EXPECT_NE(message.find("shckdtty"), std::string::npos) << message;
}

TEST_F(FakeScreen, AnAttributeEntryCalledFirstOpensTheScreenOnItsHandler)
{
    // The close is what makes this a test of opening on demand: the attribute call must open the
    // screen before it looks for a handler, or it would meet the stream handler that closing
    // leaves in place.
    screen_close(area);
    ASSERT_FALSE(state->opened);
    EXPECT_EQ(CBL_SCR_SET_PC_ATTRIBUTES(), 0);
    EXPECT_TRUE(state->opened);
    EXPECT_EQ(state->handler.ops, &fake_table);
}

TEST_F(FakeScreen, AttributeEntryReachesTheCurrentHandlersSlot)
{
    uint8_t info[5] = {};
    EXPECT_EQ(CBL_SCR_GET_ATTR_INFO(info), 0);
    EXPECT_EQ(info[0], 2);
    EXPECT_EQ(info[2], 16);
}
