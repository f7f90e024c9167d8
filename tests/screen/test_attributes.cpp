// Attribute words, maps, colour tables and the attribute operations.
#include <string.h>
#include <string>
#include <thread>
#include "fake_screen.h"
#include "support/raise_captured.h"

// Checks the attribute layer from the bottom up: words and colour codes, colour names and
// nearest-colour search, then allocation, setting, saving and session bytes on the fake screen.
// The early tests use a bare local screen_state and release what hangs on it themselves; the
// FakeScreen tests work on the opened state and its working map. In that map a byte's count is 0
// when free, the number of its allocations when shared, and -1 when it was set from a list, while
// free_count follows the bytes that are still free.
TEST(AttrWords, ColourCodesAndTemplateOne)
{
    // The foreground code starts at bit 20: red is 0x1C0, which shifted gives 0x1C000000, and the
    // fixed bits 0x80080000 make it 0x9C080000.
    EXPECT_EQ(attr_word_make(colour_code(255, 0, 0), 0, 0), 0x9C080000u);
    EXPECT_EQ(attr_word_make(colour_code(255, 255, 255), 0, 0), 0x9FF80000u);
    attr_map* mono = attr_map_create(1);
    struct {
        uint8_t byte;
        uint32_t word;
    } cases[] = {
        {0x01, 0x9FF80000u | attr_flag_underline},
        {0x70, 0x9FF80000u | attr_flag_reverse},
        {0x0F, 0x9FF80000u | attr_flag_bright},
        {0x87, 0x9FF80000u | attr_flag_blink},
        {0x00, 0x80080000u},
    };
    // Template 1 expresses most of these bytes as one flag on white on black; byte 0 has a black
    // foreground, so only the fixed bits remain.
    for (auto c : cases)
        EXPECT_EQ(mono->words[c.byte], c.word) << int(c.byte);
    attr_map_drop(mono);
    EXPECT_EQ(attr_map_create(3), nullptr);
}

TEST(ColourSpecs, NamesAndHashForms)
{
    screen_state state{};
    // Hash forms take one to four digits a component and fill 16 bits from the top: f gives 0xF000
    // (61440), ff gives 0xFF00, fff gives 0xFFF0. Names answer on the 0 to 255 scale instead, so
    // "Red" is 255. Case and trailing blanks or tabs don't matter, but a longer word such as
    // "magentaaa" must not match by its beginning.
    struct {
        const char* text;
        bool known;
        uint16_t r, g, b;
    } cases[] = {
        {"#f00", true, 61440, 0, 0},
        {"#f0", false, 0, 0, 0},
        {"Red  ", true, 255, 0, 0},
        {"#fff000fff", true, 0xFFF0, 0, 0xFFF0},
        {"#ffff0000ffff", true, 0xFFFF, 0, 0xFFFF},
        {"#ff0000", true, 0xFF00, 0, 0},
        {"#gg0000", false, 0, 0, 0},
        {"BROWN\t", true, 255, 255, 0},
        {"purple", false, 0, 0, 0},
        {"magentaaa", false, 0, 0, 0},
    };
    for (auto c : cases) {
        colour_spec spec{};
        auto text = counted(c.text);
        ASSERT_EQ(colour_spec_lookup(&state, text.data(), &spec), c.known) << c.text;
        if (c.known) {
            EXPECT_EQ(spec.red, c.r) << c.text;
            EXPECT_EQ(spec.green, c.g) << c.text;
            EXPECT_EQ(spec.blue, c.b) << c.text;
        }
    }
    // No screen_close runs for this local state, so its names are released here.
    colour_names_free(&state);
}

TEST(ColourSpecs, ANulInsideTheTextIsNoPartOfAName)
{
    screen_state state{};
    // The explicit lengths keep the NULs in the strings. "#f0" with its NUL has the length of a
    // valid three-digit form, so only a check of the last digit can refuse it.
    const std::string texts[] = {
        std::string("cyan\0", 5),
        std::string("red\0\0\0", 6),
        std::string("blue\0x", 6),
        std::string("#f0\0", 4),
        std::string("\0", 1),
    };
    for (const std::string& text : texts) {
        // The length byte must count the NULs too; counted() would stop at the first one.
        const std::string bytes = std::string(1, char(text.size())) + text;
        colour_spec spec{};
        EXPECT_FALSE(colour_spec_lookup(&state, reinterpret_cast<const uint8_t*>(bytes.data()), &spec))
            << text.size();
    }
    colour_names_free(&state);
}

TEST(ColourSpecs, TwoThreadsHashLookupsDoNotMix)
{
    // Each thread has its own state and expects a different red, so a result kept in storage
    // common to both would show up as the other thread's value.
    auto run = [](const char* text, uint16_t red, bool* ok) {
        screen_state state{};
        auto t = counted(text);
        *ok = true;
        for (int i = 0; i < 2000; ++i) {
            colour_spec spec{};
            *ok = *ok && colour_spec_lookup(&state, t.data(), &spec) && spec.red == red;
        }
        colour_names_free(&state);
    };
    bool a = false, b = false;
    std::thread one(run, "#ff0000", 0xFF00, &a), two(run, "#000000", 0, &b);
    // The flags are plain bools, so they may be read only after both joins.
    one.join();
    two.join();
    EXPECT_TRUE(a);
    EXPECT_TRUE(b);
}

TEST(ColourFind, FullTableAnswersNearestAndWritesNothing)
{
    screen_state state{};
    state.colour_flags = 1;   // adding allowed, but there is no free entry
    colour_table* table = colour_table_create(16);
    for (uint32_t i = 0; i < 16; ++i) {
        // The reds run 0, 16, 32 up to 240, so every entry is a distinct candidate.
        table->red[i] = uint16_t(i * 16);
        colour_mark(table, i);
    }
    table->in_use[2] = 0;   // padding bits past the 16 entries look free
    // 99 is no entry of the table, so an index left unwritten would be noticed.
    uint32_t index = 99;
    // Red 100 lies 4 from entry 6 (96) and 12 from entry 7 (112), so 6 is nearest and the result
    // is 1. Red 32 is exactly entry 2, which gives 0.
    EXPECT_EQ(colour_find(&state, table, 100, 0, 0, &index), 1);
    EXPECT_EQ(index, 6u);
    EXPECT_EQ(colour_find(&state, table, 32, 0, 0, &index), 0);
    EXPECT_EQ(index, 2u);
    colour_table_free(table);
}

TEST_F(FakeScreen, PaletteBuildsTheTable)
{
    uint8_t info[5];
    attr_get_info(area, info);
    const uint8_t want[5] = {2, 0, 16, 0, 255};
    EXPECT_EQ(memcmp(info, want, 5), 0);
    EXPECT_EQ(map()->current->count, 16u);
    // The handler gives entry 9 as 0xFF00 and entry 1 as 0x8000; the table holds them on the byte
    // scale, 255 and 128.
    EXPECT_EQ(map()->current->red[9], 255);
    EXPECT_EQ(map()->current->red[1], 128);
}

TEST_F(FakeScreen, AllocateSharesAByteAndSetRefusesIt)
{
    auto red = counted("red"), black = counted("black");
    // Allocation starts from the top byte, 255. The same pair again shares that byte, so its count
    // reaches 2 while free_count drops only once, from 256 to 255.
    int32_t first = attr_allocate(area, red.data(), black.data(), 0);
    int32_t second = attr_allocate(area, red.data(), black.data(), 0);
    EXPECT_EQ(first, second);
    EXPECT_EQ(first, 255);
    EXPECT_EQ(map()->counts[first], 2);
    EXPECT_EQ(map()->words[first], 0x9C080000u);
    EXPECT_EQ(map()->free_count, 255);

    // The number of bytes in the list is stored high byte first: {0, 1} means one.
    uint8_t count[2] = {0, 1}, byte = uint8_t(first);
    uint8_t entry[12] = {0, 0, 0, 1, 0, 0, 0, 0, 0};
    // A byte that is already allocated can't be set: the answer is 8.
    EXPECT_EQ(attr_set_list(area, count, &byte, entry), 8);
    uint8_t free_byte = 3;
    // Byte 3 of an entry is the foreground's palette index; 99 is beyond the 16 colours, which
    // answers 2. The refusal must leave the attribute byte free, since the next call sets it.
    uint8_t bad[12] = {0, 0, 0, 99};
    EXPECT_EQ(attr_set_list(area, count, &free_byte, bad), 2);
    EXPECT_EQ(attr_set_list(area, count, &free_byte, entry), 0);
    EXPECT_EQ(map()->counts[3], -1);
}

TEST_F(FakeScreen, AllTakenGivesTheNearestByte)
{
    for (auto& c : map()->counts)
        c = 1;
    // Kept in step with the counts, which now show no free byte.
    map()->free_count = 0;
    map()->words[40] = 0x9C080000u;   // red on black
    auto red = counted("red"), blue = counted("#0000ff");
    // No word is red on blue, so the closest, red on black at byte 40, is shared and its count
    // goes from 1 to 2.
    int32_t got = attr_allocate(area, red.data(), blue.data(), 0);
    EXPECT_EQ(got, 40);
    EXPECT_EQ(map()->counts[40], 2);
}

TEST_F(FakeScreen, PcMapByteSevenIsWhiteOnBlack)
{
    ASSERT_EQ(attr_map_set_pc(area), 0);
    uint8_t count[2] = {0, 1}, byte = 7, entry[12] = {};
    // The filler shows that only the first nine bytes of the entry are written.
    memset(entry + 9, 0xAA, 3);
    EXPECT_EQ(attr_get_list(area, count, &byte, entry), 0);
    // White is palette index 15 here, not 7, because the components of entry 7 are only 128.
    const uint8_t want[12] = {0, 0, 0, 15, 0, 0, 0, 0, 0, 0xAA, 0xAA, 0xAA};
    EXPECT_EQ(memcmp(entry, want, 12), 0);
}

TEST_F(FakeScreen, UnsupportedVirtualColours)
{
    EXPECT_EQ(state->handler.ops->vc_create(area), 5);
    EXPECT_EQ(state->handler.ops->vc_allocate(area, nullptr, nullptr, nullptr), 5);
    EXPECT_EQ(state->handler.ops->vc_destroy(area), 7);
}

TEST_F(FakeScreen, NameToRgbOnTheByteScale)
{
    struct {
        const char* text;
        int32_t result;
        // Three two-byte values, low byte first. A hash form is scaled down by its high byte, so
        // "#f00" (0xF000) gives 240, while a name such as cyan is already at 255.
        uint8_t rgb[6];
    } cases[] = {
        {"#ff0000", 0, {255, 0, 0, 0, 0, 0}},
        {"#f00", 0, {240, 0, 0, 0, 0, 0}},
        {"cyan", 0, {0, 0, 255, 0, 255, 0}},
        {"nothing", 1, {}},
    };
    for (auto c : cases) {
        auto text = counted(c.text);
        uint8_t rgb[6] = {};
        EXPECT_EQ(CBL_SCR_NAME_TO_RGB(text.data(), rgb), c.result) << c.text;
        if (c.result == 0) {
            EXPECT_EQ(memcmp(rgb, c.rgb, 6), 0) << c.text;
        }
    }
}

TEST_F(FakeScreen, SaveThenChangeKeepsAllocationsAndRestoreGivesTheSavedMap)
{
    auto red = counted("red"), black = counted("black"), blue = counted("blue");
    int32_t a = attr_allocate(area, red.data(), black.data(), 0);
    int32_t b = attr_allocate(area, blue.data(), black.data(), 0);
    void* handle = nullptr;
    ASSERT_EQ(attr_map_save(area, &handle), 0);
    // Kept because map() will follow the working map once a change splits it off.
    attr_map* saved = map();
    // Saving makes no copy yet: the map is only marked as shared.
    EXPECT_EQ(saved->shares, 1);

    uint8_t count[2] = {0, 1}, byte = 5, entry[12] = {0, 0, 0, 1, 0, 0, 0, 0, 0};
    ASSERT_EQ(attr_set_list(area, count, &byte, entry), 0);
    // The first change after the save moves the working side to a copy, leaving the saved map as
    // it was.
    ASSERT_NE(map(), saved);
    EXPECT_EQ(map()->counts[a], 1);
    EXPECT_EQ(map()->counts[b], 1);
    EXPECT_EQ(map()->words[a], saved->words[a]);
    // Three bytes are taken in the copy: a, b and the newly set byte 5.
    EXPECT_EQ(map()->free_count, 256 - 3);
    // A new allocation does not hand out a byte that is already taken.
    auto green = counted("green");
    int32_t c = attr_allocate(area, green.data(), black.data(), 0);
    EXPECT_NE(c, a);
    EXPECT_NE(c, b);

    ASSERT_EQ(attr_map_restore(area, &handle), 0);
    EXPECT_EQ(handle, nullptr);
    EXPECT_EQ(map(), saved);
    EXPECT_EQ(saved->shares, 0);
    // Byte 5 was set in the copy alone, so the restored map still has it free.
    EXPECT_EQ(saved->counts[5], 0);
    // A used or unknown handle does nothing.
    void* stale = saved;
    EXPECT_EQ(attr_map_restore(area, &stale), 0);
    // An address that was never a map: the restore must answer 0 and leave the working map in
    // place.
    uint8_t junk[64];
    void* random = junk;
    EXPECT_EQ(attr_map_restore(area, &random), 0);
    EXPECT_EQ(map(), saved);
}

TEST_F(FakeScreen, DetailsAndFree)
{
    auto red = counted("red"), black = counted("black");
    int32_t a = attr_allocate(area, red.data(), black.data(), attr_flag_blink);
    uint8_t fg[16], bg[16], flags = 0;
    attr_get_details(area, uint32_t(a), fg, bg, &flags);
    // The names come back counted, with the length in the first byte and no NUL.
    EXPECT_EQ(std::string(reinterpret_cast<char*>(fg + 1), fg[0]), "red");
    EXPECT_EQ(std::string(reinterpret_cast<char*>(bg + 1), bg[0]), "black");
    EXPECT_EQ(flags, attr_flag_blink);
    attr_free(area, uint32_t(a));
    EXPECT_EQ(map()->counts[a], 0);
    EXPECT_EQ(map()->free_count, 256);
    // A second free must leave the count at 0; going down to -1 would mark the byte as set from a
    // list.
    attr_free(area, uint32_t(a));
    EXPECT_EQ(map()->counts[a], 0);
}

// A session byte's expected word: foreground and background colour codes and
// the flag byte; `same` marks a role its set leaves unchanged (byte 0).
struct session_word {
    uint32_t fg, bg, flags;
    bool same;
};
constexpr session_word on_black(uint32_t fg, uint32_t flags = 0) { return {fg, 0, flags, false}; }
constexpr session_word same{0, 0, 0, true};
// Codes hold three bits a component, red highest: yellow is 0x1C0 + 0x038 = 0x1F8, cyan is 0x038 +
// 0x007 = 0x03F.
constexpr uint32_t black = 0, red = 0x1C0, yellow = 0x1F8, cyan = 0x03F, white = 0x1FF;

TEST_F(FakeScreen, SessionBytes)
{
    // Set A: colours, screen mode not 2; set B: colours in screen mode 2;
    // set M: no colours (a palette of 0), in either mode.
    struct role_row {
        uint8_t role;
        session_word a, b, m;
    };
    // Role 2, for example, is yellow on red with flag 1 in set A, is left alone in set B, and
    // becomes white on black with flags 4 without colours.
    const role_row roles[] = {
        {1, on_black(black), on_black(black), on_black(black)},
        {2, {yellow, red, 1, false}, same, on_black(white, 4)},
        {3, on_black(yellow), on_black(white), on_black(white)},
        {4, on_black(yellow, 1), on_black(white, 1), on_black(white, 1)},
        {5, on_black(cyan, 1), same, on_black(white, 2)},
        {6, on_black(white, 1), same, on_black(white, 3)},
        {7, on_black(cyan), on_black(white), on_black(white)},
        {8, on_black(white, 1), same, on_black(white, 9)},
        {9, on_black(black), on_black(black), on_black(white)},
        {10, {yellow, red, 1, false}, same, on_black(white, 4)},
        {11, on_black(yellow), on_black(white), on_black(white)},
        {12, on_black(yellow, 1), on_black(white, 1), on_black(white, 1)},
        {13, on_black(black), on_black(black), on_black(white)},
        {14, on_black(black), on_black(white), on_black(white)},
        {15, on_black(black), on_black(black), on_black(white)},
        {16, on_black(white), on_black(white), on_black(white)},
    };
    struct {
        const char* name;
        uint32_t palette, mode;
        // A pointer to member chooses the column, so one loop over the roles serves all four sets.
        session_word role_row::*pick;
        bool colour;
    } sets[] = {
        {"A", 16, 0, &role_row::a, true},
        {"B", 16, 2, &role_row::b, true},
        {"M", 0, 0, &role_row::m, false},
        {"M in mode 2", 0, 2, &role_row::m, false},
    };
    for (const auto& set : sets) {
        // The palette and mode must be in place before screen_init, so the screen is closed first
        // and opened again for each set.
        screen_close(area);
        fake_palette = set.palette;
        state->screen_mode = set.mode;
        // Cleared so that bit 0, checked below, comes from this opening and not from the previous
        // set.
        state->display_flags = 0;
        screen_init(area);
        uint8_t bytes[16];
        session_attrs_get(area, bytes);
        EXPECT_EQ((state->display_flags & 1) != 0, set.colour) << set.name;
        for (const auto& r : roles) {
            const session_word want = r.*set.pick;
            // Roles count from 1, the array from 0.
            const uint8_t b = bytes[r.role - 1];
            if (want.same) {
                // Byte 0 stands for "unchanged", so there is no word of its own to compare.
                EXPECT_EQ(b, 0) << set.name << " role " << int(r.role);
                continue;
            }
            const uint32_t word = map()->words[b];
            EXPECT_EQ(attr_fg_code(word), want.fg) << set.name << " role " << int(r.role);
            EXPECT_EQ(attr_bg_code(word), want.bg) << set.name << " role " << int(r.role);
            EXPECT_EQ(word & 0xFF, want.flags) << set.name << " role " << int(r.role);
        }
    }
    // TearDown doesn't reset the screen mode, and the state goes on to later tests.
    state->screen_mode = 0;
}

// Called before any other screen routine, the conversion reaches the
// handler the screen opens with, not the standard streams' (which would
// fail the run unit with an internal fault).
TEST_F(FakeScreen, NameToRgbAsTheFirstScreenCallOpensTheScreen)
{
    // Closing leaves the fake handler installed by SetUp in place, so that is where the reopening
    // must lead.
    screen_close(area);
    ASSERT_FALSE(state->opened);
    // Static, because the lambda captures nothing and still has to write here.
    static int32_t result;
    static uint8_t rgb[6];
    result = -99;
    // Neither this filler nor -99 is an expected answer, so a call that wrote nothing would be
    // seen.
    memset(rgb, 0xEE, sizeof rgb);
    std::string message = raise_captured([] {
        static const uint8_t red[] = {3, 'r', 'e', 'd'};
        result = CBL_SCR_NAME_TO_RGB(red, rgb);
    });
    // An empty message means that the call raised no fault.
    EXPECT_EQ(message, "");
    EXPECT_EQ(result, 0);
    const uint8_t want[6] = {255, 0, 0, 0, 0, 0};
    EXPECT_EQ(memcmp(rgb, want, 6), 0);
    EXPECT_TRUE(state->opened);
}
