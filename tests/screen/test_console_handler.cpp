// The console handler on a pty, the key table, the terminal module
// "ttyscr" and the screen layer's words in the layers below it.
#include <gtest/gtest.h>
#include <dlfcn.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <fstream>
#include <string>
#include <vector>
#include "cbl/pc_routines.h"
#include "kernel/run_time_errors.h"
#include "kernel/file_system_chain.h"
#include "os/device_files.h"
#include "os/library_attach.h"
#include "os/module_loading.h"
#include "os/process_creation.h"
#include "os/system_call.h"
#include "os/terminal_module.h"
#include "platform/terminal_mode.h"
#include "rts_error_numbers.h"
#include "screen/console_handler.h"
#include "screen/fake_screen.h"
#include "screen/key_table.h"
#include "screen/pty_console.h"
#include "support/device_console.h"
#include "support/fake_ttyscr.h"
#include "support/temp_directory.h"
#include "tarnrun/tarnrun.h"

namespace {

// String numbers of a compiled terminal description.
enum { cap_kdch1 = 59, cap_kf1 = 66, cap_kcuu1 = 87, cap_kf11 = 216 };

// Each pair is a string number and the bytes its key sends. The list goes both into the entries
// the tests parse and into the terminal description the child processes run with.
const std::vector<std::pair<int, std::string>> test_keys = {
    {cap_kcuu1, "\x1bOA"}, {cap_kf1, "\x1bOP"}, {cap_kf11, "\x1b[23~"}, {cap_kdch1, "\x1b[3~"}};

// A failed parse is only a non-fatal failure here, because a function that returns a value can't
// use ASSERT. The caller then goes on with whatever the parse left in the table.
key_sequences parsed(const std::string& entry)
{
    // Exactly the entry's bytes on the heap, so a read past them shows.
    std::vector<uint8_t> bytes(entry.begin(), entry.end());
    key_sequences keys;
    EXPECT_TRUE(key_terminfo_parse(bytes.data(), bytes.size(), &keys));
    return keys;
}

TEST(KeyTable, TypedBytesCarryTheirKeysScanCode)
{
    // The high byte is the character and the low byte the scan code, so 'x' (0x78) gives 0x782D
    // and 'X' gives 0x582D with the same 0x2D. Bytes 0xE9 and 3 carry no scan code and end in 00.
    struct row {
        uint8_t byte;
        uint16_t key;
    } rows[] = {{'x', 0x782D}, {'X', 0x582D}, {'\r', 0x0D1C}, {' ', 0x2039}, {'1', 0x3102},
                {'!', 0x2102}, {27, 0x1B01},  {'\t', 0x090F}, {0xE9, 0xE900}, {3, 0x0300}};
    for (const row& r : rows)
        EXPECT_EQ(key_of_byte(r.byte), r.key) << int(r.byte);
}

TEST(KeyTable, TerminfoSequencesBecomeNamedKeys)
{
    // Both kinds of entry that terminfo_entry can build must lead to the same matches.
    for (bool extended : {false, true}) {
        key_sequences keys = parsed(terminfo_entry(extended, test_keys));
        // A result of 0 or more is a key, -1 means no key starts this way, and -2 means the bytes
        // so far may still grow into one. That is why a lone escape gives -2 but an escape
        // followed by Z gives -1.
        struct row {
            const char* bytes;
            int32_t key;
            size_t used;
        } rows[] = {
            {"\x1bOA", 0xE048, 3},   {"\x1b[A", 0xE048, 3},     // the keypad mode's twin
            {"\x1bOP", 0x003B, 3},   {"\x1b[23~", 0x0057, 5},
            {"\x1b[3~x", 0xE053, 4}, {"\x1b[", -2, 0},
            {"\x1b", -2, 0},         {"\x1b[2", -2, 0},
            {"q", -1, 0},            {"\x1bZ", -1, 0},
        };
        for (const row& r : rows) {
            size_t used = 0;
            EXPECT_EQ(key_sequence_match(&keys, reinterpret_cast<const uint8_t*>(r.bytes), strlen(r.bytes), &used),
                      r.key)
                << r.bytes + 1 << " extended " << extended;
            // The length is compared only for a real match. For the bytes of the 0xE053 key
            // followed by x it must be 4, so that the x stays behind as the next key.
            if (r.key >= 0) {
                EXPECT_EQ(used, r.used) << r.bytes + 1;
            }
        }
        // A key the entry does not name is never matched.
        size_t used = 0;
        EXPECT_EQ(key_sequence_match(&keys, reinterpret_cast<const uint8_t*>("\x1b[6~"), 4, &used), -1);
    }
}

TEST(KeyTable, BrokenEntriesAreRefusedWithoutReadingPastThem)
{
    // Three ways to spoil an entry: a wrong first byte, the last four bytes missing, and only 11
    // bytes, one short of the 12-byte terminfo header.
    std::string good = terminfo_entry(false, test_keys);
    std::string bad_magic = good;
    bad_magic[0] = 0x1B;
    std::string cut = good.substr(0, good.size() - 4);
    std::string offset_out = terminfo_entry(false, {{cap_kcuu1, "\x1bOA"}});
    // The string's offset points past the table: that key is left out.
    size_t offsets = offset_out.size() - 4 - 2 * size_t(cap_kcuu1 + 1);
    // With one key the string table is 4 bytes, three for the sequence and a closing zero, and
    // before it stand 88 offsets of 2 bytes, for strings 0 to 87. Setting the low byte of the last
    // offset to 0x7F makes it 127, far beyond those 4 bytes.
    offset_out[offsets + 2 * cap_kcuu1] = 0x7F;
    for (const std::string& entry : {bad_magic, cut, std::string(good.data(), 11)}) {
        std::vector<uint8_t> bytes(entry.begin(), entry.end());
        key_sequences keys;
        EXPECT_FALSE(key_terminfo_parse(bytes.data(), bytes.size(), &keys));
        // A refused entry must not leave a half-filled table behind. An empty first byte marks a
        // slot without a sequence, and slot 6 is taken as the sample.
        EXPECT_EQ(keys.bytes[6][0], 0);
    }
    // One bad offset does not make the whole entry invalid: the parse succeeds, and since the only
    // key was the bad one, no slot holds a sequence.
    key_sequences keys = parsed(offset_out);
    for (auto& sequence : keys.bytes)
        EXPECT_EQ(sequence[0], 0);
}

TEST(ConsoleColours, CodesTakeTheNearestOfSixteen)
{
    // Indexes follow the ANSI order, with 8 added for the bright colours: full red (255, 0, 0) is
    // 9 and half red (128, 0, 0) is 1. A code that is not in the palette, such as grey 100, still
    // gets an index.
    struct row {
        uint32_t code, index;
    } rows[] = {
        {colour_code(255, 0, 0), 9},   {colour_code(0, 0, 0), 0},     {colour_code(255, 255, 255), 15},
        {colour_code(128, 0, 0), 1},   {colour_code(0, 128, 128), 6}, {colour_code(100, 100, 100), 7},
        {colour_code(0, 0, 255), 12},  {colour_code(255, 255, 0), 11},
    };
    for (const row& r : rows)
        EXPECT_EQ(screen_console_nearest(r.code), r.index) << std::hex << r.code;
    // Palette channels are 16 bits wide with the 8-bit value in the upper byte, so 255 becomes
    // 65280 and 128 becomes 32768. The palette is fixed, so these calls manage without a thread
    // area.
    uint16_t rgb[3];
    screen_console_ext.palette_colour(nullptr, 9, rgb);
    EXPECT_EQ(rgb[0], 255 << 8);
    EXPECT_EQ(rgb[1], 0);
    screen_console_ext.palette_colour(nullptr, 6, rgb);
    EXPECT_EQ(rgb[1], 128 << 8);
    EXPECT_EQ(rgb[2], 128 << 8);
    EXPECT_EQ(screen_console_ext.palette_size(nullptr), 16u);
}

// The child's side of a console test: the real terminal module, a
// terminal description of the test's own, the console handler.
struct console_child {
    // The parent builds the directory before the child runs, and it must stay alive until the run
    // is over, because the child reads the terminal description from it.
    temp_directory dir;
    // Ends in a slash, since module file names are appended directly. open() hands out a pointer
    // to these characters, so the object must outlive every use of the module directory.
    std::string module_dir;

    console_child()
    {
        std::string terminfo = dir.path + "/terminfo";
        mkdir(terminfo.c_str(), 0700);
        mkdir((terminfo + "/t").c_str(), 0700);
        // Terminfo files lie in a subdirectory named after the first letter of the terminal, hence
        // t/tarntest. The stream is a temporary, so the file is flushed and closed at the end of
        // this statement.
        std::ofstream(terminfo + "/t/tarntest", std::ios::binary) << terminfo_entry(true, test_keys);
        module_dir = std::string(TARNRUN_REAL_TTYSCR_DIR) + "/";
    }
    // In the child.
    rt_thread_area* open() const
    {
        // The environment and the module directory have to be set before screen_init, which starts
        // the console with them. Called in the child, this leaves the parent's environment as it
        // was.
        setenv("TERMINFO", (dir.path + "/terminfo").c_str(), 1);
        setenv("TERM", "tarntest", 1);
        os_module_directory_ptr = const_cast<char*>(module_dir.c_str());
        os_terminal_forget();
        screen_console_install();
        rt_thread_area* area = rt_thread_area_current();
        screen_init(area);
        return area;
    }
};

// Exit codes of a child: 0, or the number of the first check that failed.
#define CHILD_CHECK(n, condition) \
    do {                          \
        if (!(condition))         \
            return n;             \
    } while (0)

TEST(ScreenConsole, RawFromInitToCloseWithTheWindowsSizeAndTheTtyRoutines)
{
    pty_console pty;
    ASSERT_TRUE(pty.usable());
    console_child child;
    // The lambda's return value becomes the child's exit code, which the parent compares at the
    // end. Each check needs a number of its own, though not in rising order, because that number
    // is all the parent learns of a failure.
    int code = pty.run(
        [&] {
            rt_thread_area* area = child.open();
            screen_state* state = screen_state_of(area);
            CHILD_CHECK(1, state->handler.ops == &kQ_scr_console_handler && state->handler.ops->number == 2);
            CHILD_CHECK(2, plat_term_is_raw());
            CHILD_CHECK(3, state->view.columns == 100 && state->view.lines == 30);
            const uint8_t text[] = "ab\tc";
            CHILD_CHECK(4, screen_tty_write(area, text, 4) == 4);
            // The tab moves from column 2 to the next multiple of 8, so the c lands in cell 8.
            CHILD_CHECK(5, state->view.chars[0] == 'a' && state->view.chars[1] == 'b' && state->view.chars[8] == 'c');
            // Lines go down to the last one, and past it the screen scrolls.
            std::string lines;
            // The text starts on row 0, so 29 line feeds reach row 29 and the 30th scrolls by one.
            // The first text is gone, row 0 holds 1, row 1 holds 2, and the last row holds 30 %
            // 10, which is 0.
            for (int i = 1; i <= 30; ++i)
                lines += "\r\n" + std::to_string(i % 10);
            screen_tty_write(area, reinterpret_cast<const uint8_t*>(lines.data()), uint32_t(lines.size()));
            CHILD_CHECK(11, state->view.chars[0] == '1' && state->view.chars[100] == '2');
            CHILD_CHECK(12, state->view.chars[29 * 100] == '0');
            // The parent types its input only after this call, so the keys can't arrive before the
            // terminal is raw.
            pty.ready();
            uint8_t line[16] = {};
            // The carriage return ends the line but is neither counted nor needed in the buffer,
            // so "hi" gives 2.
            CHILD_CHECK(6, screen_read_line(area, line, sizeof line) == 2);
            CHILD_CHECK(7, line[0] == 'h' && line[1] == 'i');
            uint8_t info[8] = {};
            CBL_SCR_GET_ATTR_INFO(info);
            CHILD_CHECK(8, info[0] == 2 && info[1] == 0 && info[2] == 16 && info[3] == 0);
            CHILD_CHECK(13, info[4] == 255);   // the console's 256 attributes
            // Closing does two things: it restores the terminal's mode and puts the standard
            // stream handler back in place of the console's.
            screen_close(area);
            CHILD_CHECK(9, !plat_term_is_raw());
            CHILD_CHECK(10, state->handler.ops == &kQ_scr_stdio_handler);
            return 0;
        },
        "hi\r");
    EXPECT_EQ(code, 0);
    // Asked from the parent's side of the pty after the child has ended, so this also covers what
    // its exit did to the mode.
    EXPECT_FALSE(pty.raw());
    EXPECT_NE(pty.output.find("ab"), std::string::npos);
}

TEST(ScreenConsole, PaintsWithCursorMovesAndSgrAndScrollsInARegion)
{
    pty_console pty;
    ASSERT_TRUE(pty.usable());
    console_child child;
    int code = pty.run([&] {
        rt_thread_area* area = child.open();
        screen_state* state = screen_state_of(area);
        // The markers go straight to the terminal, past the screen layer. They fence off the
        // output under test from what opening and closing write, and the bars below separate the
        // steps.
        plat_term_write("<<", 2);
        // Cell 205 on a screen of 100 columns is row 2, column 5 counted from zero. The terminal
        // counts from one, so the cursor move expected below is 3;6.
        uint32_t at = 2 * state->view.columns + 5;
        memcpy(state->view.chars + at, "HELLO", 5);
        uint32_t red = attr_word_make(colour_code(255, 0, 0), 0, 0);
        // Black on white with all four flags set. The expected codes are 1, 4, 7 and 5 for bright,
        // underline, reverse and blink, then 30 for the foreground and 107 for the background.
        uint32_t styled = attr_word_make(colour_code(0, 0, 0), colour_code(255, 255, 255),
                                         attr_flag_bright | attr_flag_underline | attr_flag_reverse | attr_flag_blink);
        for (uint32_t i = 0; i < 5; ++i)
            state->view.attrs[at + i] = i < 4 ? red : styled;
        // The cells are changed in the view directly, so nothing reaches the terminal until this
        // paint of five cells from position 205.
        screen_paint(area, at, 5, 0);
        plat_term_write("|", 1);
        // Rows 1 to 4 move up by 2. The terminal gets the region 2;5 counted from one, the scroll
        // itself, and then a reset to the full screen, without which later scrolls would stay in
        // the region.
        screen_scroll_up(area, 1, 4, 2);
        plat_term_write("|", 1);
        screen_scroll_down(area, 0, 2, 1);
        plat_term_write("|", 1);
        screen_bell(area);
        // Position 255, 255 hides the cursor, which shows up below as the ?25l sequence.
        screen_cursor_set(area, 255, 255);
        plat_term_write(">>", 2);
        screen_close(area);
        return 0;
    });
    ASSERT_EQ(code, 0);
    size_t from = pty.output.find("<<"), to = pty.output.find(">>");
    // Both markers must be there before the positions are used, since arithmetic on npos would cut
    // out a meaningless piece.
    ASSERT_NE(from, std::string::npos);
    ASSERT_NE(to, std::string::npos);
    std::string painted = pty.output.substr(from + 2, to - from - 2);
    // One paint gives two runs because the attribute changes after the fourth cell. Each run
    // starts with a 0 that clears the earlier styles, and no second cursor move is needed because
    // O follows directly.
    EXPECT_NE(painted.find("\x1b[3;6H\x1b[0;91;40mHELL\x1b[0;1;4;7;5;30;107mO\x1b[0m"), std::string::npos) << painted;
    EXPECT_NE(painted.find("|\x1b[2;5r\x1b[2S\x1b[r"), std::string::npos) << painted;
    EXPECT_NE(painted.find("|\x1b[1;3r\x1b[1T\x1b[r"), std::string::npos) << painted;
    EXPECT_NE(painted.find("|\a"), std::string::npos);
    EXPECT_NE(painted.find("\x1b[?25l"), std::string::npos);
    // The close shows the cursor again.
    EXPECT_NE(pty.output.find("\x1b[?25h", to), std::string::npos);
}

TEST(ScreenConsole, CommandsAndWaitedChildrenGetTheConsoleAndGiveItBack)
{
    pty_console pty;
    ASSERT_TRUE(pty.usable());
    console_child child;
    int code = pty.run([&] {
        rt_thread_area* area = child.open();
        CHILD_CHECK(1, plat_term_is_raw());
        // The command sees a cooked terminal.
        CHILD_CHECK(2, os_command_run("stty -a | grep -q ' icanon'", screen_state_of(area)->lock) == 0);
        CHILD_CHECK(3, plat_term_is_raw());
        // A waited child that leaves the terminal cooked: the take-back
        // after the wait makes it raw again and paints the screen.
        plat_term_write("<<", 2);
        uint32_t pid = 0;
        CHILD_CHECK(4, os_spawn_simple(&pid, "/bin/sh", "-c \"stty sane\"", os_spawn_wait) == 0);
        CHILD_CHECK(5, plat_term_is_raw());
        screen_close(area);
        return 0;
    });
    EXPECT_EQ(code, 0);
    size_t mark = pty.output.find("<<");
    ASSERT_NE(mark, std::string::npos);
    // The search starts at the marker so that a clear written while the screen was opened can't
    // pass for the repaint after the wait.
    EXPECT_NE(pty.output.find("\x1b[2J", mark), std::string::npos);
}

TEST(ScreenConsole, AnErrorThatEndsTheProcessLeavesTheTerminalCooked)
{
    // An error raised while one is being reported: -2 ends at once, -1
    // through the process's exit.
    for (int32_t in_progress : {-2, -1}) {
        pty_console pty;
        ASSERT_TRUE(pty.usable());
        console_child child;
        int code = pty.run([&] {
            rt_thread_area* area = child.open();
            CHILD_CHECK(1, plat_term_is_raw());
            rt_error_in_progress(area) = in_progress;
            kQt_execerr(rts_error_internal_fault);
            // Reached only if the error call returns. The parent expects 32, so a return shows up
            // as a wrong exit code.
            return 2;
        });
        EXPECT_EQ(code, 32) << in_progress;
        EXPECT_FALSE(pty.raw()) << in_progress;
    }
}

TEST(ScreenConsole, SigintAndSigtermPutTheTerminalBack)
{
    for (int signal_number : {SIGINT, SIGTERM}) {
        pty_console pty;
        ASSERT_TRUE(pty.usable());
        console_child child;
        int code = pty.run([&] {
            // Signal handling is tested with the whole run-time started, not just the console.
            // Code 4 keeps a failed start apart from a terminal that was not put back.
            if (cobinit() != 0)
                return 4;
            child.open();
            if (!plat_term_is_raw())
                return 1;
            raise(signal_number);
            // The signal may be handled on another thread: give it time.
            for (int i = 0; i < 200 && plat_term_is_raw(); ++i)
                usleep(10000);
            // Code 5 means the process outlived the signal with the terminal put back. The parent
            // accepts it, and also the code of a process the signal ended, so it only rules out 4,
            // 1 and 3.
            return plat_term_is_raw() ? 3 : 5;
        });
        EXPECT_NE(code, 4) << signal_number;   // the run-time started
        EXPECT_NE(code, 1) << signal_number;   // the console was raw
        EXPECT_NE(code, 3) << signal_number;
        EXPECT_FALSE(pty.raw()) << signal_number;
    }
}

// ---- the terminal module ---------------------------------------------------

// In a child on the pty: the test's terminal type, then the project's ttyscr
// loaded by absolute path and its table filled by its entry. False when the
// module or its entry is missing.
bool ttyscr_table_for(const console_child& child, const char* term, tarnrun_term_table* table)
{
    // The terminal's name is a parameter so that a test can also pass one that must not be found.
    // The module stays loaded on success, because the table's functions live in it.
    setenv("TERMINFO", (child.dir.path + "/terminfo").c_str(), 1);
    setenv("TERM", term, 1);
    void* module = nullptr;
    if (!os_load_module_absolute((child.module_dir + "ttyscr.so").c_str(), &module, nullptr))
        return false;
    auto init = reinterpret_cast<tarnrun_term_init>(os_get_proc_address(module, "kQ_termi"));
    if (!init)
        return false;
    // Static, so the address given to the module stays valid after this function returns.
    static int context;
    init(&context, table);
    return true;
}

TEST(TtyscrModule, StartsRawWithThePtysSizeAndReadsKeys)
{
    // A size other than the 30 by 100 of the default pty, so a built-in size could not pass.
    pty_console pty(43, 132);
    ASSERT_TRUE(pty.usable());
    console_child child;
    int code = pty.run(
        [&] {
            tarnrun_term_table table;
            // With every byte preset to 0xA5, a slot the module does not write can't look null.
            // Check 3 therefore proves that the unused slots are cleared by the module's entry.
            memset(&table, 0xA5, sizeof table);
            CHILD_CHECK(1, ttyscr_table_for(child, "tarntest", &table));
            for (uint32_t slot = 0; slot < tarnrun_term_slot_count; ++slot)
                if (slot != tarnrun_term_slot_start && slot != tarnrun_term_slot_key_read)
                    CHILD_CHECK(3, table.slot[slot] == nullptr);
            auto start = reinterpret_cast<tarnrun_term_start>(table.slot[tarnrun_term_slot_start]);
            auto key = reinterpret_cast<tarnrun_term_key_read>(table.slot[tarnrun_term_slot_key_read]);
            tarnrun_term_size size{};
            CHILD_CHECK(4, start(nullptr, &size) == 0);
            CHILD_CHECK(5, size.rows == 43 && size.columns == 132);
            CHILD_CHECK(6, plat_term_is_raw());
            // The second argument says whether to wait: 0 returns -1 at once when there is no key,
            // 1 blocks until one comes.
            CHILD_CHECK(7, key(nullptr, 0) == -1);   // nothing typed, not waiting
            pty.ready();
            CHILD_CHECK(8, key(nullptr, 1) == 0x782D);
            CHILD_CHECK(9, key(nullptr, 1) == 0xE048);
            CHILD_CHECK(10, key(nullptr, 1) == 0x0057);
            // The escape is the last byte typed, so it could still begin a sequence. The read has
            // to stop waiting for more and return it as a key, with the same code as
            // key_of_byte(27).
            CHILD_CHECK(11, key(nullptr, 1) == 0x1B01);   // a lone escape
            CHILD_CHECK(12, key(nullptr, 0) == -1);
            return 0;
        },
        "x\x1bOA\x1b[23~\x1b");
    EXPECT_EQ(code, 0);
}

TEST(TtyscrModule, ATerminalNameThatIsAPathFindsNoEntry)
{
    pty_console pty;
    ASSERT_TRUE(pty.usable());
    console_child child;
    // An entry where the name would lead, were it followed out of the directory.
    mkdir((child.dir.path + "/t").c_str(), 0700);
    // Lookup by first letter would join terminfo, "." and "../t/tarntest", which resolves to
    // t/tarntest beside the terminfo directory. The entry put there is valid, so following the
    // name would turn the typed bytes into one key, 0xE048.
    std::ofstream(child.dir.path + "/t/tarntest", std::ios::binary) << terminfo_entry(true, test_keys);
    int code = pty.run(
        [&] {
            tarnrun_term_table table;
            CHILD_CHECK(1, ttyscr_table_for(child, "../t/tarntest", &table));
            auto start = reinterpret_cast<tarnrun_term_start>(table.slot[tarnrun_term_slot_start]);
            auto key = reinterpret_cast<tarnrun_term_key_read>(table.slot[tarnrun_term_slot_key_read]);
            tarnrun_term_size size{};
            // A missing description does not stop the terminal from starting; only the named keys
            // are lost.
            CHILD_CHECK(2, start(nullptr, &size) == 0);
            pty.ready();
            // Without an entry the sequence's bytes are keys of their own.
            CHILD_CHECK(3, key(nullptr, 1) == 0x1B01);
            CHILD_CHECK(4, key(nullptr, 1) == (key_of_byte('O')));
            CHILD_CHECK(5, key(nullptr, 1) == (key_of_byte('A')));
            return 0;
        },
        "\x1bOA");
    EXPECT_EQ(code, 0);
}

// ---- the words of the layers below ------------------------------------------

struct fake_term {
    // Declared before fake, whose initialiser uses it; members are initialised in declaration
    // order. If the library can't be loaded both are null, and the test must check fake before
    // using it.
    void* handle = dlopen(TARNRUN_FAKE_TTYSCR, RTLD_NOW);
    fake_term_state* fake =
        handle ? reinterpret_cast<fake_term_state_fn>(dlsym(handle, "fake_ttyscr_state"))() : nullptr;
    fake_term()
    {
        // The terminal is forgotten before the counters are cleared, so they count only what the
        // test itself causes.
        os_terminal_forget();
        if (fake)
            *fake = fake_term_state{};
    }
    ~fake_term()
    {
        os_terminal_forget();
        if (handle)
            dlclose(handle);
    }
};

TEST_F(FakeScreen, TheSessionSetUpOpensTheScreenAndLoadsTheModuleOnce)
{
    fake_term t;
    ASSERT_NE(t.fake, nullptr);
    // The screen is closed first, so that finding it open afterwards is the work of the session
    // set-up.
    screen_close(area);
    ASSERT_NE(os_screen_layer.terminal_session_ensure, nullptr);
    os_terminal_session(area);
    EXPECT_TRUE(state->opened);
    // The second call must find the session in place: the counts below stay at 1 after two calls.
    os_terminal_session(area);
    EXPECT_EQ(t.fake->init_calls, 1u);
    EXPECT_EQ(t.fake->init_context, os_screen_context.context_of(area));
    EXPECT_EQ(t.fake->start_calls, 1u);
}

TEST_F(FakeScreen, UserScreenSwitchPaintsTheMainImageWhole)
{
    state->second = screen_image_create(area, state, 80, 25);
    state->working = state->second;
    screen_view_select(area, state->second);
    // Forgets the paints of the set-up above, so the last one recorded belongs to the switch. It
    // must cover the whole image, 80 times 25 or 2000 cells from cell 0.
    fake_paints.clear();
    EXPECT_EQ(_USRSCRN(), 0);
    EXPECT_EQ(state->working, state->main);
    EXPECT_EQ(state->view.chars, state->main->chars);
    ASSERT_FALSE(fake_paints.empty());
    EXPECT_EQ(fake_paints.back().first, 0u);
    EXPECT_EQ(fake_paints.back().count, 2000u);
    EXPECT_EQ(screen_user_switch(area, 0), 0);
}

// The hooks are plain function pointers and can't capture, so the test shares its counter and step
// log with them through globals.
int key_reads;
std::string pause_steps;
int32_t counting_read_key(rt_thread_area*)
{
    key_reads++;
    pause_steps += 'k';
    return 'k';
}

uint32_t pause_setting(rt_error_setting_id id) { return id == rt_setting_switch_byte_10 ? 0x10 : 0; }

TEST_F(FakeScreen, ThePauseWaitsThroughTheScreensKeyRead)
{
    // A copy of the fixture's table with only the key read replaced, so fake_table itself is not
    // changed.
    static screen_handler_table table = fake_table;
    table.read_key = counting_read_key;
    state->handler.ops = &table;
    key_reads = 0;
    pause_steps.clear();
    // The wrapper below calls this function by name and the end of the test puts it back, which is
    // right only if it was the hook to begin with.
    ASSERT_EQ(rt_error_pre_display_hook, screen_console_release);
    // The display gives the console up before it waits for the key.
    rt_error_pre_display_hook = [] {
        pause_steps += 'r';
        screen_console_release();
    };
    auto saved = rt_error_setting;
    rt_error_setting = pause_setting;
    char message[] = "an error";
    rt_error_display_console(message);
    rt_error_setting = saved;
    rt_error_pre_display_hook = screen_console_release;
    state->handler.ops = &fake_table;
    EXPECT_EQ(key_reads, 1);
    // One letter per step: r for the release, k for the key read. The order proves that the
    // console is given up before the wait.
    EXPECT_EQ(pause_steps, "rk");
}

std::string written;
std::string typed;
size_t typed_at;
// The cast keeps a typed byte of 0xFF at 255, apart from the -1 that marks the end of the input.
int fake_read() { return typed_at < typed.size() ? uint8_t(typed[typed_at++]) : -1; }
int32_t fake_write(const uint8_t* bytes, uint32_t length)
{
    written.append(reinterpret_cast<const char*>(bytes), length);
    return int32_t(length);
}

TEST(ScreenConsoleWords, DeviceConsoleRowsReadAndWriteThroughTheScreen)
{
    rt_thread_area* area = rt_thread_area_current();
    screen_close(area);
    screen_stdio_services saved = screen_stdio;
    screen_stdio = {fake_read, fake_write};
    screen_stdio_kept_reset();
    written.clear();
    typed = "line one\nrest";
    typed_at = 0;
    // Kept so that the screen's own words can be set again, both while the device_console exists
    // and after it is gone.
    auto read_word = os_console_read_line;
    auto write_word = os_console_tty_write;
    ASSERT_NE(read_word, nullptr);
    ASSERT_NE(write_word, nullptr);
    {
        // The console rows on a pty, so they are consoles, with the screen's own words.
        device_console console;
        ASSERT_TRUE(console.ready());
        os_console_read_line = read_word;
        os_console_tty_write = write_word;
        fs_mount mount = {&os_dev_record, nullptr};
        uint32_t status = 99;
        fs_open_file* out = os_dev_record.open(&mount, ":CO", fs_access_write, &status);
        ASSERT_NE(out, nullptr);
        EXPECT_EQ(os_dev_record.write(out, "shown", 5), 5);
        os_dev_record.close(out);
        fs_open_file* in = os_dev_record.open(&mount, ":CI", fs_access_read, &status);
        ASSERT_NE(in, nullptr);
        char buffer[8];
        // The buffer holds exactly the 8 characters of the first line. Its newline must not come
        // back as an empty line, as the next read, through the word itself, expects "rest".
        EXPECT_EQ(os_dev_record.read(in, buffer, sizeof buffer), 8);
        EXPECT_EQ(std::string(buffer, 8), "line one");
        os_dev_record.close(in);
    }
    os_console_read_line = read_word;
    os_console_tty_write = write_word;
    // Straight through the words: the rest of the input, then its end.
    char buffer[8];
    // The last line has no newline; the end of the input finishes it and its 4 characters still
    // count. Only the read after that returns -1.
    EXPECT_EQ(os_console_read_line(area, buffer, sizeof buffer), 4);
    EXPECT_EQ(std::string(buffer, 4), "rest");
    EXPECT_EQ(os_console_read_line(area, buffer, sizeof buffer), -1);
    screen_stdio = saved;
    EXPECT_EQ(written, "shown");
}

TEST(ScreenSessions, TheTidyStepClosesEveryOpenScreen)
{
    rt_thread_area* area = rt_thread_area_current();
    screen_init(area);
    ASSERT_TRUE(screen_state_of(area)->opened);
    // Takes no area: it has to find the open screens by itself. The main image is gone afterwards
    // as well, not just the opened flag.
    screen_sessions_close();
    EXPECT_FALSE(screen_state_of(area)->opened);
    EXPECT_EQ(screen_state_of(area)->main, nullptr);
}

}  // namespace
