// Message files: numbered texts in sets, read whole into memory and kept in
// a small cache of open files. The run-time's own texts come from "rts.msg"
// and "rts.err"; applications read theirs through the CBL_NLS_* routines.
//
// A file: the 20-byte header, the set count (2 bytes, big-endian), 2 unused
// bytes, then per set a 4-byte index offset and a 2-byte message count; an
// index entry per message holds the text length (1 byte) and its offset
// (23 bits of 3 bytes). Every offset is checked against the file's size.
#pragma once
#include <stddef.h>
#include <stdint.h>
#include "tarnrun/export.h"

enum : int {
    msg_status_not_found = 13,
    msg_status_no_memory = 105,
    msg_status_no_set = 401,
    msg_status_no_message = 402,
    msg_status_too_small = 403,
    msg_status_bad_handle = 404,
    msg_status_bad_file = 405,
    msg_status_format_failed = 406,
};

enum : uint32_t {
    msg_header_length = 20,
    msg_max_inserts = 16,
    msg_slot_text_max = 80,    // a run-time message slot holds 80 bytes and a terminator
};
extern const char msg_header[msg_header_length];

// A cached file. Applications get its serial as the handle, which is
// looked for among the cached files before anything is read.
struct msg_file_node {
    uint8_t* image;
    char* name;
    int32_t use_count;   // above 0: pinned, never evicted
    msg_file_node* next;
    msg_file_node* previous;
    uint32_t serial;     // never that of a file cached before
};
static_assert(sizeof(msg_file_node) == 24);

// 0 when the image's header and set table fit and match, else 405.
int msg_image_check(const uint8_t* image, uint32_t size);
// Finds message `message` of set `set`: 0, 401 or 402.
int msg_image_text(const uint8_t* image, uint32_t size, int set, int message, const uint8_t** text,
                   uint32_t* length);
// The size of an image held by the cache.
uint32_t msg_image_size(const uint8_t* image);

// The locale name of a language number ("default" for any unlisted one) and
// the relative path "lang/<locale>/<file>".
const char* msg_locale_name(int language);
void msg_lang_path(int language, const char* file, char* target, size_t size);
// The language of the process, as the OS layer reads it from the locale.
int msg_language();

// Opens a file through the cache, pinning it with `pin`, and answers its
// handle (never 0). A run-time file is searched only in the configured
// message directory and the installation directory, never as the name is
// given. 0, 13, 105 or 405.
int msg_file_open(const char* name, bool pin, bool run_time_file, uint32_t* handle);
// Unpins a file; at use count 0 it is freed. 0, or 404 for an unknown or
// unpinned handle.
int msg_file_close(uint32_t handle);
// Reads a message of a cached file (an unpinned one stays cached while the
// message lock is held) into `target`, cut to `size` - 1 bytes. 0, 401,
// 402 or 404 for a handle that is not a cached file's.
int msg_file_read(uint32_t handle, int set, int message, char* target, size_t size);
// Reads a message of the file `name` opened unpinned. 0 or a status.
int msg_file_read_named(const char* name, bool run_time_file, int set, int message, char* target, size_t size);

// Formats `text` with string inserts: %s takes the next insert, %n$s insert
// n (1..16; missing ones are empty), %% a percent sign; anything else is 406.
// A result that does not fit is cut and answers 403. `written` gets the
// length written (without the terminator).
int msg_format(char* target, size_t size, const char* text, size_t text_length, const char* const* inserts,
               int insert_count, uint32_t* written);
// The number of inserts a text's conversions use, or -1 when it has a
// conversion the formatter does not accept.
int msg_format_inserts_needed(const char* text);
// True when both texts hold the same printf conversions in the same order.
bool msg_conversions_match(const char* a, const char* b);

// The message directory of the configuration; null until it is read.
extern const char* (*msg_configured_directory)();
// The message lock, which guards the cache and the run-time message slots.
void msg_lock_enter();
void msg_lock_leave();
// Lets every cached file go and empties the cache (the tidy of the run-time).
void msg_files_tidy();
// Frees the run-time message slots through `msg_slots_release`, which
// their owner fills (the tidy of the run-time messages).
void rt_messages_tidy();
extern void (*msg_slots_release)();
// Test hooks: the number of cached files, and whether `name` is cached.
int msg_cache_count();
bool msg_cache_holds(const char* name);

extern "C" {
// The text of run-time error `error_number` from "rts.err" into
// `destination` (at least 81 bytes): 1 found, 0 not (then emptied; also
// for a null destination).
TARNRUN_EXPORT int kQt_rt_error_message(int error_number, char* destination);
}
