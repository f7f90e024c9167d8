// Colour specifications from programs, looked up directly and through
// CBL_SCR_NAME_TO_RGB on a quiet screen handler: the counted text is
// never read past (an exactly sized heap copy); a "#" form is '#' and 3,
// 6, 9 or 12 hex digits, its components their digits on the 16-bit scale,
// and 0-255 (the high byte) through CBL_SCR_NAME_TO_RGB; a name is one of
// the list's, on 0-255; blanks and tabs added after a text change nothing;
// CBL_SCR_NAME_TO_RGB answers 0 exactly when the look-up finds the text,
// writes its six bytes (each odd one 0) only then, and nothing past them.
//
// Input: a byte whose bits 0-2 give the blanks to add and bit 3 makes
// them tabs, then the text (at most 255 bytes with the blanks).
#include <stddef.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>
#include <string>
#include <vector>
#include "fuzz/fuzz_support.h"
#include "screen/attr_maps.h"
#include "screen/screen_state.h"
#include "screen/stdio_handler.h"
#include "kernel/thread_data.h"

namespace {

int32_t quiet_paint(rt_thread_area*, uint32_t, uint32_t, const uint8_t*, const uint32_t*, uint32_t, uint32_t,
                    uint32_t)
{
    return 0;
}
int32_t quiet_scroll(rt_thread_area*, uint32_t, uint32_t, uint32_t) { return 0; }

screen_handler_table quiet_table_make()
{
    screen_handler_table t = kQ_scr_stdio_handler;
    t.number = 2;
    t.paint = quiet_paint;
    t.scroll_up = quiet_scroll;
    t.scroll_down = quiet_scroll;
    attr_ops_fill(&t);
    return t;
}
const screen_handler_table quiet_table = quiet_table_make();

// A 16-colour palette, components 0/128 or 0/255.
void palette_colour(rt_thread_area*, uint32_t i, uint16_t rgb[3])
{
    uint16_t on = i < 8 ? 128 : 255;
    rgb[0] = uint16_t((i & 1 ? on : 0) << 8);
    rgb[1] = uint16_t((i & 2 ? on : 0) << 8);
    rgb[2] = uint16_t((i & 4 ? on : 0) << 8);
}
const screen_ext_table quiet_ext = {
    [](rt_thread_area*) { return 16u; },
    palette_colour,
    nullptr,
    [](rt_thread_area*, uint32_t* c, uint32_t* l) {
        *c = 80;
        *l = 25;
    },
    nullptr, nullptr, nullptr, nullptr,
};

rt_thread_area* area;
screen_state lookup_state;

const char* const names[] = {"black", "blue", "green", "cyan", "red", "magenta", "yellow", "brown", "white"};

// A counted text in a heap block of exactly its count byte and its bytes.
struct counted {
    uint8_t* p;
    explicit counted(const std::string& text) : p(static_cast<uint8_t*>(malloc(text.size() + 1)))
    {
        p[0] = uint8_t(text.size());
        memcpy(p + 1, text.data(), text.size());
    }
    ~counted() { free(p); }
    counted(const counted&) = delete;
    counted& operator=(const counted&) = delete;
};

bool look_up(const std::string& text, colour_spec* spec)
{
    counted c(text);
    *spec = {0x5A5A, 0x5A5A, 0x5A5A, false};
    return colour_spec_lookup(&lookup_state, c.p, spec);
}

int hex_value(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    c = char(c | 0x20);
    return c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
}

// The text without its trailing blanks and tabs.
std::string trimmed(std::string text)
{
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t'))
        text.pop_back();
    return text;
}

bool same_letters(const std::string& text, const char* name)
{
    if (text.size() != strlen(name))
        return false;
    for (size_t i = 0; i < text.size(); ++i) {
        char c = text[i] >= 'A' && text[i] <= 'Z' ? char(text[i] + 32) : text[i];
        if (c != name[i])
            return false;
    }
    return true;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    area = rt_thread_area_current();
    screen_console_handler = {&quiet_table, &quiet_ext};
    screen_init(area);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    size_t blanks = data[0] & 7;
    char blank = data[0] & 8 ? '\t' : ' ';
    std::string text(reinterpret_cast<const char*>(data + 1), size - 1);
    if (text.size() + blanks > 255)
        text.resize(255 - blanks);

    colour_spec spec;
    bool found = look_up(text, &spec);
    colour_spec padded;
    FUZZ_CHECK(look_up(text + std::string(blanks, blank), &padded) == found, "blanks added change the answer");
    if (found)
        FUZZ_CHECK(padded.red == spec.red && padded.green == spec.green && padded.blue == spec.blue &&
                       padded.hex == spec.hex,
                   "blanks added change the colour");

    std::string core = trimmed(text);
    if (found && spec.hex) {
        size_t digits = core.size() - 1, n = digits / 3;
        FUZZ_CHECK(core[0] == '#' && digits % 3 == 0 && n >= 1 && n <= 4, "a \"#\" form of %zu digits", digits);
        const uint16_t got[3] = {spec.red, spec.green, spec.blue};
        for (size_t g = 0; g < 3; ++g) {
            uint32_t value = 0;
            for (size_t k = 0; k < n; ++k) {
                int d = hex_value(core[1 + g * n + k]);
                FUZZ_CHECK(d >= 0, "a hex digit");
                value = value << 4 | uint32_t(d);
            }
            FUZZ_CHECK(got[g] == uint16_t(value << (4 * (4 - n))), "component %zu: %u from %u", g, got[g], value);
        }
    } else if (found) {
        bool listed = false;
        for (const char* name : names)
            listed = listed || same_letters(core, name);
        FUZZ_CHECK(listed, "a listed name");
        FUZZ_CHECK(spec.red <= 255 && spec.green <= 255 && spec.blue <= 255, "a name on 0-255");
    } else {
        for (const char* name : names)
            FUZZ_CHECK(!same_letters(core, name), "a listed name is found");
    }

    counted c(text);
    uint8_t* rgb = static_cast<uint8_t*>(malloc(6));
    memset(rgb, 0x5A, 6);
    int32_t result = CBL_SCR_NAME_TO_RGB(c.p, rgb);
    FUZZ_CHECK(result == (found ? 0 : 1), "CBL_SCR_NAME_TO_RGB answers %d", result);
    if (found) {
        const uint16_t parts[3] = {spec.red, spec.green, spec.blue};
        for (int i = 0; i < 3; ++i) {
            uint32_t want = spec.hex ? parts[i] >> 8 : parts[i];
            FUZZ_CHECK(rgb[2 * i] == want && rgb[2 * i + 1] == 0, "byte %d: %u, the look-up gives %u", 2 * i,
                       rgb[2 * i], want);
        }
    } else {
        for (int i = 0; i < 6; ++i)
            FUZZ_CHECK(rgb[i] == 0x5A, "nothing written for an unknown colour");
    }
    free(rgb);
    return 0;
}
