// Listing the entry points of a generated-code file without running it:
// the file is loaded in listing mode, which keeps its image and the
// program record's entry-name list and enters nothing into the load table.
// The listing state is the calling thread's own.
#pragma once
#include <stdint.h>
#include "tarnrun/export.h"

enum : uint32_t {
    gnt_listing_request = 0x10200,    // the disk search of a listing
    gnt_listed_name_width = 30,
};

extern "C" {
// Steps through the entry names of a file, one per call. With the state
// byte 0 a listing starts (any earlier listing of the thread is dropped)
// and the byte becomes 1; the name field (30 bytes) gets the next name
// padded with spaces. Answers 0 with a name; 0 with a blank field after
// the last name (the state byte is 0 again); 1 when the file cannot be
// listed; 2 when a name is longer than 30 characters (the listing ends).
// The file name is a COBOL text or a C string.
TARNRUN_EXPORT TARNRUN_CALLED_FROM_COBOL int kQ_gnt_epoints(uint8_t* state, char* name_field, const char* file_name);
}

// The entry names of the file, NUL-separated and ended by an empty name,
// or null when it cannot be listed. They live until gnt_entry_list_free or
// the next listing of the thread.
const char* gnt_entry_list(const char* file_name);
// Frees the thread's listed image.
void gnt_entry_list_free();

// For the loader: whether the calling thread's load is a listing, and the
// image (with its names) the listing keeps; the listing frees it.
bool gnt_listing_wanted();
void gnt_listing_keep(uint8_t* image, const char* names);
