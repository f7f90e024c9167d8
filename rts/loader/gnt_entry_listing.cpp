// Listing entry points. The thread's listing state holds the one image it
// captured; it is freed when the listing ends, a new one starts, or at the
// tidy step, and its names are read only inside the image, whose list the
// loader checked when it kept it.
#include "loader/gnt_entry_listing.h"
#include <string.h>
#include "kernel/run_time_errors.h"
#include "loader/program_search.h"
#include "memory/memory.h"

namespace {

struct listing {
    bool wanted;          // the thread's load in progress is a listing
    uint8_t* image;       // the image kept, or null
    const char* names;    // its entry-name list
    const char* next;     // kQ_gnt_epoints's position in it
};
thread_local listing state;

// The file name as a C string: a COBOL text ends at an unquoted space.
bool file_name_text(const char* name, char* out)
{
    if (!name)
        return false;
    if (rt_text_needs.text_to_cstr)
        return rt_text_needs.text_to_cstr(name, -1, out, ld_path_limit, 0) > 0 && out[0];
    size_t n = 0;
    while (n < ld_path_limit - 1 && name[n] && name[n] != ' ')
        n++;
    memcpy(out, name, n);
    out[n] = 0;
    return n > 0;
}

void blank(char* field) { memset(field, ' ', gnt_listed_name_width); }

} // namespace

bool gnt_listing_wanted() { return state.wanted; }

void gnt_listing_keep(uint8_t* image, const char* names)
{
    gnt_entry_list_free();
    state.image = image;
    state.names = names;
    state.next = names;
}

void gnt_entry_list_free()
{
    if (uint8_t* image = state.image)
        mem_code_free(image);
    state.image = nullptr;
    state.names = state.next = nullptr;
}

const char* gnt_entry_list(const char* file_name)
{
    gnt_entry_list_free();
    char text[ld_path_limit];
    ld_name parsed;
    if (!file_name_text(file_name, text) || ld_name_parse(&parsed, text) != 0)
        return nullptr;
    ld_result result = {};
    result.request_flags = gnt_listing_request;
    state.wanted = true;
    ld_entry* loaded = kQ_ld_disk_search(rt_thread_area_current(), &parsed, gnt_listing_request, &result);
    state.wanted = false;
    if (!state.image && loaded && loaded->ops && loaded->ops->cancel)
        loaded->ops->cancel(rt_thread_area_current(), loaded, 0x01);   // a program of another kind
    return state.names;
}

int kQ_gnt_epoints(uint8_t* state_byte, char* name_field, const char* file_name)
{
    if (!state_byte || !name_field)
        return 1;
    if (*state_byte == 0) {
        if (!gnt_entry_list(file_name))
            return 1;
        *state_byte = 1;
    }
    const char* name = state.next;
    size_t length = name ? strlen(name) : 0;
    if (length == 0 || length > gnt_listed_name_width) {
        gnt_entry_list_free();
        blank(name_field);
        *state_byte = 0;
        return length == 0 ? 0 : 2;
    }
    blank(name_field);
    memcpy(name_field, name, length);
    state.next = name + length + 1;
    return 0;
}
