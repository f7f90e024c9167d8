// The 16 session attribute bytes of an attribute map: each role's
// descriptor (up to four word codes) is read through the word table and
// allocated as an attribute; a descriptor that does not read leaves its
// role's byte as it was.
#include <string.h>
#include "screen/attr_maps.h"

namespace {

struct session_word {
    uint16_t code;
    uint8_t kind;
    uint8_t value;        // flag value of a flag word
    const char* colour;   // colour word's name
};

// Sorted by code for the binary search.
const session_word words[] = {
    {1068, 0x03, 0, "red"},       {2142, 0x03, 0, "blue"},     {2200, 0x03, 0, "cyan"},
    {4266, 0x03, 0, "black"},     {4374, 0x18, 8, nullptr},    {4560, 0x03, 0, "brown"},
    {4568, 0x03, 0, "green"},     {4903, 0x21, 0, "black"},    {4994, 0x21, 0, "white"},
    {8337, 0x10, 1, nullptr},     {9860, 0x04, 0, nullptr},    {10218, 0x21, 0, "yellow"},
    {10237, 0x21, 0, "red"},      {12283, 0x44, 0, nullptr},   {15947, 0x04, 2, nullptr},
    {18482, 0x03, 0, "magenta"},  {20480, 0x21, 0, "blue"},    {20538, 0x21, 0, "cyan"},
    {20584, 0x03, 0, "white"},    {34116, 0x21, 0, "magenta"}, {35829, 0x04, 4, nullptr},
    {41244, 0x21, 0, "green"},
};
constexpr uint16_t separator = 472;

const session_word* word_find(uint16_t code)
{
    int lo = 0, hi = int(sizeof(words) / sizeof(words[0])) - 1;
    while (lo <= hi) {
        int mid = (lo + hi) / 2;
        if (words[mid].code == code)
            return &words[mid];
        if (words[mid].code < code)
            lo = mid + 1;
        else
            hi = mid - 1;
    }
    return nullptr;
}

typedef uint16_t descriptor[5];

// Colour, separator, colour: sets A and B.
const descriptor set_a[16] = {
    {4266, 472, 4266},  {10218, 472, 1068}, {4560, 472, 4266},  {10218, 472, 4266},
    {20538, 472, 4266}, {4994, 472, 4266},  {2200, 472, 4266},  {4994, 472, 4903},
    {4266, 472, 4266},  {10218, 472, 1068}, {4560, 472, 4266},  {10218, 472, 4266},
    {4266, 472, 4266},  {4266, 472, 4266},  {4266, 472, 4266},  {20584, 472, 4266},
};
const descriptor set_b[16] = {
    {4266, 472, 4266},  {20584, 35829},     {20584, 472, 4266}, {4994, 472, 4266},
    {20584, 15947},     {4994, 15947},      {20584, 472, 4266}, {4994, 4374},
    {4266, 472, 4266},  {20584, 35829},     {20584, 472, 4266}, {4994, 472, 4266},
    {4266, 472, 4266},  {20584, 472, 4266}, {4266, 472, 4266},  {20584, 472, 4266},
};
// A flag word, then flag words to add: set M.
const descriptor set_m[16] = {
    {12283},       {35829},       {9860}, {9860, 8337}, {15947}, {15947, 8337}, {9860}, {9860, 8337, 4374},
    {9860},        {35829},       {9860}, {9860, 8337}, {9860},  {9860},        {9860}, {9860},
};

void counted(uint8_t* out, const char* name)
{
    out[0] = uint8_t(strlen(name));
    memcpy(out + 1, name, out[0]);
}

// Answers the allocated byte, or -1 when the descriptor leaves the role unchanged.
int32_t session_attr_make(rt_thread_area* area, const uint16_t* d, bool colour)
{
    uint8_t fg[16], bg[16];
    uint32_t flags = 0;
    const session_word* first = word_find(d[0]);
    if (!first)
        return -1;
    uint32_t at = 1;
    if (colour) {
        if (!first->colour || d[1] != separator)
            return -1;
        const session_word* back = word_find(d[2]);
        if (!back || !back->colour)
            return -1;
        counted(fg, first->colour);
        counted(bg, back->colour);
        flags = first->kind & 0x20 ? 1 : 0;
        at = 3;
        for (; at < 4 && d[at]; ++at) {
            const session_word* w = word_find(d[at]);
            if (!w || !(w->kind & 0x08))
                return -1;
            flags += w->value;
        }
    } else {
        if (!(first->kind & 0x04))
            return -1;
        flags = first->value;
        counted(fg, first->kind & 0x40 ? "black" : "white");
        counted(bg, "black");
        for (; at < 4 && d[at]; ++at) {
            const session_word* w = word_find(d[at]);
            if (!w || !(w->kind & 0x10))
                return -1;
            flags += w->value;
        }
    }
    return attr_allocate(area, fg, bg, flags);
}

attr_map* map_of(rt_thread_area* area)
{
    screen_view_sync(area, 1);
    screen_image* image = screen_state_of(area)->working;
    return image ? image->map : nullptr;
}

}  // namespace

void session_attrs_build(rt_thread_area* area)
{
    screen_state* state = screen_state_of(area);
    uint8_t info[5];
    attr_get_info(area, info);
    uint32_t colours = uint32_t(info[1]) << 8 | info[2];
    if (info[0] == 2 && colours > 2)
        state->display_flags |= 1;
    bool colour = state->display_flags & 1;
    const descriptor* set = !colour ? set_m : state->screen_mode == 2 ? set_b : set_a;
    for (uint32_t role = 0; role < 16; ++role) {
        int32_t byte = session_attr_make(area, set[role], colour);
        if (byte >= 0)
            map_of(area)->session[role] = uint8_t(byte);
    }
    map_of(area)->flags |= attr_map_session_valid;
}

uint8_t* session_attrs_get(rt_thread_area* area, uint8_t* out)
{
    attr_map* map = map_of(area);
    if (!(map->flags & attr_map_session_valid)) {
        session_attrs_build(area);
        map = map_of(area);
    }
    memcpy(out, map->session, 16);
    return out;
}

void session_attrs_set(rt_thread_area* area, const uint8_t* bytes)
{
    attr_map* map = map_of(area);
    memcpy(map->session, bytes, 16);
    map->flags |= attr_map_session_valid;
}
