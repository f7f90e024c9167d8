// The character-mode console on the test double of the screen context.
#include <gtest/gtest.h>
#include <string.h>
#include <string>
#include <vector>
#include "os/screen_context.h"
#include "os/screen_context_double.h"
#include "os/tty_console.h"
#include "platform/dbcs_lead.h"

namespace {

void* const area = reinterpret_cast<void*>(0x1000);

// The key read of the double's table plays these in turn, then -1.
struct key_script {
    std::vector<int> keys;
    // The wait argument of each key read, in order: the size tells how many reads were made, the
    // values which of them were asked to wait.
    std::vector<int> waits;
    size_t next = 0;
    // The table slot holds a plain function pointer, which cannot carry an object with it, so the
    // script is found through this one static. Only one script can be in use at a time.
    static key_script*& current()
    {
        static key_script* s;
        return s;
    }
    // The slot keeps pointing at the lambda after the script is gone, when current() is null, so
    // the double must not be asked for a key from then on. Declaring the script after the double
    // keeps that order, since locals are destroyed in reverse.
    explicit key_script(screen_double& d, std::vector<int> k) : keys(std::move(k))
    {
        current() = this;
        d.table.slot[tarnrun_term_slot_key_read] = reinterpret_cast<void*>(+[](void*, int wait) {
            key_script& s = *current();
            s.waits.push_back(wait);
            return s.next < s.keys.size() ? s.keys[s.next++] : -1;
        });
    }
    ~key_script() { current() = nullptr; }
};

// Keys as the module gives them: the character in the high byte.
std::vector<int> typed(const std::string& text)
{
    std::vector<int> keys;
    // Unsigned, so a byte of 0x80 or more stays positive: 0x82 gives 0x8200. A signed char would
    // make it a negative key.
    for (unsigned char c : text)
        keys.push_back(c << 8);
    return keys;
}

// Puts a code page in force for one scope. The end of the scope sets 0, not the page that was set
// before, so these do not nest.
struct code_page {
    explicit code_page(int page) { plat_dbcs_set_code_page(page); }
    ~code_page() { plat_dbcs_set_code_page(0); }
};

struct tty_fixture : ::testing::Test {
    void TearDown() override
    {
        os_tty_control_option = 0;
        os_tty_input_interrupted = 0;
    }
};
using TtyConsole = tty_fixture;

TEST_F(TtyConsole, ControlCharactersMoveTheCursor)
{
    // Tab stops are 8 columns apart: 5 goes to 8 and 8 to 16, but from 17 the next stop, 24, lies
    // beyond the 20 columns and the cursor wraps. The printable row puts a and b in columns 18 and
    // 19 and c on row 2. The NUL row gives its length, as the text would otherwise end there.
    struct row {
        const char* what;
        int32_t row, column;
        std::string text;
        int32_t want_row, want_column;
        std::string want_row_text;   // the start row afterwards
    };
    const row rows[] = {
        {"tab at 5", 1, 5, "\t", 1, 8, "                    "},
        {"tab at 8", 1, 8, "\t", 1, 16, "                    "},
        {"tab past the edge wraps", 1, 17, "\t", 2, 0, "                    "},
        {"backspace at 0", 1, 0, "\b", 1, 0, "                    "},
        {"backspace", 1, 3, "\b", 1, 2, "                    "},
        {"carriage return", 1, 7, "\r", 1, 0, "                    "},
        {"bell and NUL do nothing", 1, 4, std::string("\a\0", 2), 1, 4, "                    "},
        {"line feed also returns the column", 1, 5, "\n", 2, 0, "                    "},
        {"1 and 11 are written", 1, 0, "\x01\x0b", 1, 2, "\x01\x0b                  "},
        {"printable", 1, 18, "abc", 2, 1, "                  ab"},
    };
    for (const row& r : rows) {
        screen_double d(5, 20);
        d.at(r.row, r.column);
        EXPECT_EQ(os_tty_write(area, reinterpret_cast<const uint8_t*>(r.text.data()), uint32_t(r.text.size())),
                  int(r.text.size()))
            << r.what;
        EXPECT_EQ(d.window.cursor_row, r.want_row) << r.what;
        EXPECT_EQ(d.window.cursor_column, r.want_column) << r.what;
        EXPECT_EQ(d.row(uint32_t(r.row)), r.want_row_text) << r.what;
        EXPECT_EQ(d.output_sets, 1u) << r.what;
        ASSERT_FALSE(d.paints.empty());
        EXPECT_EQ(d.paints.back().mode, os_paint_cursor) << r.what;
    }
}

TEST_F(TtyConsole, PutControlOfALineFeedKeepsTheColumn)
{
    screen_double d(5, 20);
    d.at(1, 5);
    // Called directly, the line feed only moves down; the return to column 0 in the table above
    // belongs to os_tty_write.
    os_tty_put_control(area, &d, '\n');
    EXPECT_EQ(d.window.cursor_row, 2);
    EXPECT_EQ(d.window.cursor_column, 5);
}

TEST_F(TtyConsole, TheControlOptionWritesNulAsACharacter)
{
    screen_double d(2, 10);
    // With the option set NUL fills a cell, but the bell still does not: three of the four bytes
    // are written and the cursor ends at column 3.
    os_tty_control_option = 1;
    const uint8_t text[] = {'a', 0, 7, 'b'};
    os_tty_write(area, text, 4);
    EXPECT_EQ(d.row(0), std::string("a\0b       ", 10));
    EXPECT_EQ(d.window.cursor_column, 3);
}

TEST_F(TtyConsole, PrintableTextTakesTheCurrentAttributeUnlessAttributeLess)
{
    for (bool plain : {false, true}) {
        screen_double d(2, 4);
        d.plain = plain;
        // 0x07 marks cells not touched. Six characters on four columns wrap once, so cells 0 to 5
        // take the current attribute, 0x1E, and cell 6 keeps the mark. A plain screen keeps it in
        // the written cells too.
        d.attributes.assign(8, 0x07);
        os_tty_write(area, reinterpret_cast<const uint8_t*>("abcdef"), 6);
        EXPECT_EQ(d.row(0), "abcd");
        EXPECT_EQ(d.row(1), "ef  ");
        EXPECT_EQ(d.attributes[0], plain ? 0x07 : 0x1E);
        EXPECT_EQ(d.attributes[5], plain ? 0x07 : 0x1E);
        EXPECT_EQ(d.attributes[6], 0x07);
        EXPECT_EQ(d.window.cursor_row, 1);
        EXPECT_EQ(d.window.cursor_column, 2);
        // The runs are painted together: the first row's four cells in one paint.
        ASSERT_GE(d.paints.size(), 2u);
        // Positions count cells from the top left, row * columns + column, so 4 is the start of
        // row 1.
        EXPECT_EQ(d.paints[0].position, 0u);
        EXPECT_EQ(d.paints[0].length, 4u);
        EXPECT_EQ(d.paints[1].position, 4u);
        EXPECT_EQ(d.paints[1].length, 2u);
    }
}

TEST_F(TtyConsole, AFormFeedClearsAndHomes)
{
    screen_double d(3, 5);
    d.characters.assign(15, 'x');
    d.attributes.assign(15, 5);
    d.at(2, 3);
    os_tty_write(area, reinterpret_cast<const uint8_t*>("\f"), 1);
    EXPECT_EQ(d.characters, std::vector<uint8_t>(15, ' '));
    EXPECT_EQ(d.attributes, std::vector<uint8_t>(15, 0));
    EXPECT_EQ(d.window.cursor_row, 0);
    EXPECT_EQ(d.window.cursor_column, 0);
    ASSERT_FALSE(d.paints.empty());
    EXPECT_EQ(d.paints[0].position, 0u);
    EXPECT_EQ(d.paints[0].length, 15u);
}

TEST_F(TtyConsole, ALineFeedAtTheRegionsBottomScrollsTheRegion)
{
    screen_double d(5, 4);
    // Rows 1 to 3 scroll. The line feed after r3 comes at the bottom of the region: r1 is lost, r2
    // and r3 move up, and r4 lands on row 3.
    d.window.scroll_top = 1;
    d.window.scroll_bottom = 3;
    d.at(0, 0);
    os_tty_write(area, reinterpret_cast<const uint8_t*>("top\nr1\nr2\nr3\nr4"), 15);
    ASSERT_EQ(d.scrolls.size(), 1u);
    EXPECT_EQ(d.scrolls[0], std::make_pair(1, 1));
    EXPECT_EQ(d.row(0), "top ");   // above the region: kept
    EXPECT_EQ(d.row(1), "r2  ");
    EXPECT_EQ(d.row(2), "r3  ");
    EXPECT_EQ(d.row(3), "r4  ");
    EXPECT_EQ(d.window.cursor_row, 3);
    // Wrapping at the bottom scrolls as well.
    d.at(3, 0);
    // The first four characters overwrite r4 and fill the row. The fifth needs a new row, which
    // scrolls abcd up to row 2.
    os_tty_write(area, reinterpret_cast<const uint8_t*>("abcdef"), 6);
    EXPECT_EQ(d.scrolls.size(), 2u);
    EXPECT_EQ(d.row(2), "abcd");
    EXPECT_EQ(d.row(3), "ef  ");
}

TEST_F(TtyConsole, ADoubleBytePairIsNotSplitAtTheRightEdge)
{
    code_page cp(932);
    screen_double d(3, 4);
    // In code page 932, 0x82 is a lead byte and takes 0xA0 with it. Only column 3 is free after
    // abc, so the pair moves to row 1 and that cell stays blank.
    os_tty_write(area, reinterpret_cast<const uint8_t*>("abc\x82\xA0z"), 6);
    EXPECT_EQ(d.row(0), "abc ");
    EXPECT_EQ(d.row(1), "\x82\xA0z ");
    // Without the code page the same bytes are two single characters.
    plat_dbcs_set_code_page(0);
    screen_double s(3, 4);
    os_tty_write(area, reinterpret_cast<const uint8_t*>("abc\x82\xA0z"), 6);
    EXPECT_EQ(s.row(0), "abc\x82");
    EXPECT_EQ(s.row(1), "\xA0z  ");
}

TEST_F(TtyConsole, KeysAreDeliveredAByteAtATime)
{
    // A character in the high byte is given alone: 0x4121 gives 0x41. When it is 0, or 0xE0 with a
    // low byte other than 0, two reads give 0 and then the low byte. 0xE000 is the character 0xE0
    // itself.
    struct row {
        int key;
        std::vector<int> bytes;   // what successive reads give, then -1
    };
    const row rows[] = {
        {0x0048, {0, 0x48}},
        {0xE050, {0, 0x50}},
        {0xE000, {0xE0}},
        {0x4121, {0x41}},
        {0x0000, {0, 0}},
        {-1, {}},
    };
    for (const row& r : rows) {
        screen_double d(2, 10);
        key_script keys(d, {r.key});
        for (int want : r.bytes)
            EXPECT_EQ(os_tty_getkey(area, 1), want) << std::hex << r.key;
        EXPECT_EQ(os_tty_getkey(area, 1), -1) << std::hex << r.key;
        EXPECT_EQ(d.pushback.count, 0u);
    }
}

TEST_F(TtyConsole, KeyReadyFillsThePushbackWithoutWaiting)
{
    screen_double d(2, 10);
    // The first ready call reads the -1 and finds nothing; the second reads 0x4100 and holds it.
    // 0x4200 is not read until a call is asked to wait, which is the 1 at the end of the waits.
    key_script keys(d, {-1, 0x4100, 0x4200});
    EXPECT_EQ(os_tty_key_ready(area), 0);
    EXPECT_EQ(os_tty_key_ready(area), 2);
    EXPECT_EQ(os_tty_key_ready(area), 2);   // held: not read again
    EXPECT_EQ(keys.waits, (std::vector<int>{0, 0}));
    EXPECT_EQ(os_tty_getkey(area, 1), 0x41);
    EXPECT_EQ(os_tty_key_wait(area, 0), 0);   // not asked to wait: nothing read
    EXPECT_EQ(os_tty_key_wait(area, 1), 2);
    EXPECT_EQ(keys.waits, (std::vector<int>{0, 0, 1}));
    EXPECT_EQ(os_tty_getkey_flush(area), 0x42);
    EXPECT_EQ(d.flushes, 1u);
}

TEST_F(TtyConsole, ANullKeyReadSlotIsNotCalled)
{
    // No script is installed, so the slot stays null. Reading a line then answers -2, the same as
    // after a failed key read.
    screen_double d(2, 10);
    EXPECT_EQ(os_tty_getkey(area, 1), -1);
    EXPECT_EQ(os_tty_key_ready(area), 0);
    uint8_t buffer[4];
    EXPECT_EQ(os_tty_read_line(area, buffer, 4), -2);
}

TEST_F(TtyConsole, ReadingALine)
{
    struct row {
        const char* what;
        std::vector<int> keys;
        uint32_t length;
        int result;
        std::string stored;   // the buffer's first `length` bytes
        std::string screen;   // row 0 afterwards
    };
    auto keys = [](const std::string& text, std::vector<int> tail = {}) {
        std::vector<int> k = typed(text);
        k.insert(k.end(), tail.begin(), tail.end());
        return k;
    };
    // Dots are bytes never written. Input beyond the length is echoed but not counted: six
    // characters into three bytes answer 3. Byte 255 starts the line again and blanks screen and
    // buffer, so ab, 255, c leaves c and a blank where b was. A failed read answers -2 but leaves
    // what was stored. The literals are split after \xff because c and e are hex digits and would
    // join the escape.
    const row rows[] = {
        {"a line", keys("abc\r"), 10, 3, "abc.......", "abc       "},
        {"a line feed ends it too", keys("ab\n"), 4, 2, "ab..", "ab        "},
        {"beyond the buffer: echoed, not stored", keys("abcdef\r"), 3, 3, "abc", "abcdef    "},
        {"a line that fills the buffer", keys("abcd\r"), 4, 4, "abcd", "abcd      "},
        {"an extended key is ignored", {0x6100, 0x0048, 0xE04B, 0x6200, 0x0D00}, 4, 2, "ab..", "ab        "},
        {"backspace", keys("ab\bc\r"), 4, 2, "ac..", "ac        "},
        {"backspace with nothing entered", keys("\b\bx\r"), 4, 1, "x...", "x         "},
        {"255 restarts", keys("ab\xff" "c\r"), 4, 1, "c ..", "c         "},
        {"255 erases what went past the buffer", keys("abcd\xff" "e\r"), 2, 1, "e ", "e         "},
        {"a failed key read", keys("ab", {-1}), 4, -2, "ab..", "ab        "},
    };
    for (const row& r : rows) {
        screen_double d(3, 10);
        key_script script(d, r.keys);
        std::vector<uint8_t> buffer(r.length + 4, '.');
        buffer[r.length] = 0xEE;   // guard bytes
        // The guard bytes lie behind the part that the call may use, so a write past the length
        // shows.
        std::fill(buffer.begin() + r.length, buffer.end(), 0xEE);
        EXPECT_EQ(os_tty_read_line(area, buffer.data(), r.length), r.result) << r.what;
        EXPECT_EQ(std::string(buffer.begin(), buffer.begin() + r.length), r.stored) << r.what;
        EXPECT_EQ(std::vector<uint8_t>(buffer.begin() + r.length, buffer.end()), std::vector<uint8_t>(4, 0xEE))
            << r.what;
        EXPECT_EQ(d.row(0), r.screen) << r.what;
        if (r.result >= 0) {
            EXPECT_EQ(d.window.cursor_row, 1) << r.what;   // the new line echoed
            EXPECT_EQ(d.window.cursor_column, 0) << r.what;
        }
    }
}

TEST_F(TtyConsole, AnInterruptedReadAnswersMinusOneOnceAndReadsNothing)
{
    screen_double d(2, 10);
    key_script script(d, typed("x\r"));
    // The flag is tested before a key is read and cleared by the same call, so the typed x is
    // still there for the next read.
    os_tty_input_interrupted = 1;
    uint8_t buffer[4] = {};
    EXPECT_EQ(os_tty_read_line(area, buffer, 4), -1);
    EXPECT_EQ(os_tty_input_interrupted, 0u);
    EXPECT_TRUE(script.waits.empty());
    EXPECT_EQ(os_tty_read_line(area, buffer, 4), 1);
    EXPECT_EQ(buffer[0], 'x');
}

TEST_F(TtyConsole, DoubleByteInputIsStoredOnlyWhenThePairFits)
{
    code_page cp(932);
    struct row {
        const char* what;
        uint32_t columns;
        std::string typed_text;
        uint32_t length;
        int result;
        std::string stored;
        std::string row0, row1;
    };
    // A pair is stored whole or not at all: with two of three bytes used it is echoed, but the
    // third byte stays a dot and the answer is 2. Backspace blanks both bytes of a pair. A lead
    // byte whose second byte does not arrive is neither stored nor echoed.
    const row rows[] = {
        {"the pair fits", 10, "ab\x82\xA0\r", 4, 4, "ab\x82\xA0", "ab\x82\xA0      ", "          "},
        {"one byte short: echoed only", 10, "ab\x82\xA0\r", 3, 2, "ab.", "ab\x82\xA0      ", "          "},
        {"not split at the edge", 3, "ab\x82\xA0\r", 8, 4, "ab\x82\xA0....", "ab ", "\x82\xA0 "},
        {"backspace takes both bytes", 10, "a\x82\xA0\b\r", 4, 1, "a  .", "a         ", "          "},
        {"a lone lead byte before a failed read", 10, "a\x82", 4, -2, "a...", "a         ", "          "},
    };
    for (const row& r : rows) {
        screen_double d(3, r.columns);
        std::vector<int> keys = typed(r.typed_text);
        key_script script(d, keys);
        std::vector<uint8_t> buffer(r.length + 2, '.');
        std::fill(buffer.begin() + r.length, buffer.end(), 0xEE);
        EXPECT_EQ(os_tty_read_line(area, buffer.data(), r.length), r.result) << r.what;
        EXPECT_EQ(std::string(buffer.begin(), buffer.begin() + r.length), r.stored) << r.what;
        EXPECT_EQ(buffer[r.length], 0xEE) << r.what;
        EXPECT_EQ(buffer[r.length + 1], 0xEE) << r.what;
        EXPECT_EQ(d.row(0), r.row0) << r.what;
        if (r.result >= 0 && r.columns == 3) {
            EXPECT_EQ(d.row(1), r.row1) << r.what;
        }
    }
}

TEST_F(TtyConsole, AScreenWithoutCellsStoresNothing)
{
    // Without cells the output is dropped, yet the write still answers 5 and the typed line
    // reaches the buffer, since input does not depend on its echo.
    for (auto [rows, columns] : {std::pair<uint32_t, uint32_t>{0, 10}, {3, 0}, {0, 0}}) {
        screen_double d(rows, columns);
        key_script keys(d, typed("ab\r"));
        EXPECT_EQ(os_tty_write(area, reinterpret_cast<const uint8_t*>("abc\f\t"), 5), 5);
        os_tty_write_run(area, &d, reinterpret_cast<const uint8_t*>("xyz"), 3);
        os_tty_putc(area, 'q');
        uint8_t buffer[4] = {};
        EXPECT_EQ(os_tty_read_line(area, buffer, 4), 2);
        EXPECT_EQ(buffer[1], 'b');
        EXPECT_TRUE(d.characters.empty());
    }
}

TEST_F(TtyConsole, PutcWritesOneCharacterAndMovesTheCursor)
{
    screen_double d(2, 10);
    d.at(1, 2);
    os_tty_putc(area, 'Q');
    EXPECT_EQ(d.row(1), "  Q       ");
    EXPECT_EQ(d.window.cursor_column, 3);
    ASSERT_EQ(d.paints.size(), 2u);
    // Row 1, column 2 on ten columns is cell 1 * 10 + 2. The second paint covers no cells and is
    // for the cursor.
    EXPECT_EQ(d.paints[0].position, 12u);
    EXPECT_EQ(d.paints[0].length, 1u);
    EXPECT_EQ(d.paints[1].mode, os_paint_cursor);
    EXPECT_EQ(d.paints[1].length, 0u);
}

}   // namespace
