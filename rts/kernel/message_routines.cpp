// CBL_NLS_OPEN_MSG_FILE, CBL_NLS_READ_MSG, CBL_NLS_GET_MSG and
// CBL_NLS_CLOSE_MSG_FILE over the message-file cache. A missing argument
// answers the status of what is missing: 405 a name, 404 a handle, 402 the
// numbers, 403 a buffer or its length.
#include "kernel/message_routines.h"
#include <string.h>
#include "kernel/message_files.h"
#include "kernel/trace.h"
#include "platform/byte_order.h"

namespace {

enum : uint32_t {
    // Holds the longest name CBL_NLS_GET_MSG can build: three parts of up to 255 bytes, a slash, a
    // dot and the terminator make 768.
    name_capacity = 1024,
    // A message's length is stored in one byte, so 255 characters and the terminator fit and no
    // text is cut on reading.
    text_capacity = 256,
};


// A handle is a cached file's serial, 4 bytes big-endian.
uint32_t handle_word(const uint8_t* handle)
{
    return uint32_t(handle[0]) << 24 | uint32_t(handle[1]) << 16 | uint32_t(handle[2]) << 8 | handle[3];
}

// The exit event with the status, which the routine then answers.
int traced(rt_api_routine routine, int status)
{
    rt_trace_api_event(rt_event_api_left, routine, uint32_t(status));
    return status;
}

// A name of COBOL text: up to its NUL or trailing spaces.
void name_copy(char* target, const char* source, size_t length)
{
    size_t n = 0;
    while (n < length && source[n])
        ++n;
    // Only trailing spaces go; those inside a name stay, and a name of spaces alone becomes empty.
    // The target needs room for length + 1 bytes.
    while (n > 0 && source[n - 1] == ' ')
        --n;
    memcpy(target, source, n);
    target[n] = 0;
}

// The insert block: a 2-byte count, then pointers to NUL-terminated texts.
int insert_list(const uint8_t* block, const char** inserts)
{
    if (!block)
        return 0;
    uint32_t count = be16(block);
    if (count > msg_max_inserts)
        count = msg_max_inserts;
    // The pointers start at offset 2, right behind the count, and may be unaligned, hence memcpy
    // instead of a plain load.
    for (uint32_t i = 0; i < count; ++i)
        memcpy(&inserts[i], block + 2 + i * sizeof(char*), sizeof(char*));
    return int(count);
}

// The message into the caller's buffer: formatted with inserts, else copied.
int deliver(const char* text, char* target, uint32_t size, const uint8_t* insert_block, bool use_inserts,
            uint32_t* written)
{
    if (use_inserts) {
        // Cleared first, so entries beyond the block's count stay null.
        const char* inserts[msg_max_inserts] = {};
        int count = insert_list(insert_block, inserts);
        return msg_format(target, size, text, strlen(text), inserts, count, written);
    }
    size_t n = strlen(text);
    // Both callers refuse a size below 2, so this cannot wrap. A text that is too long is cut and
    // still answers 0, unlike msg_format, which answers 403: with size 10, a text of 12 characters
    // gives 9 and a terminator.
    size_t room = size - 1;
    memcpy(target, text, n < room ? n : room);
    target[n < room ? n : room] = 0;
    *written = uint32_t(n < room ? n : room);
    return 0;
}

} // namespace

int CBL_NLS_OPEN_MSG_FILE(const char* file_name, const uint8_t* name_length, uint8_t* handle)
{
    rt_trace_api_event(rt_event_api_entered, rt_api_cbl_nls_open_msg_file);
    if (!file_name || !name_length)
        return traced(rt_api_cbl_nls_open_msg_file, msg_status_bad_file);
    if (!handle)
        return traced(rt_api_cbl_nls_open_msg_file, msg_status_bad_handle);
    // The length is a single byte, at most 255, so the name and its terminator always fit the 256
    // bytes below.
    uint32_t length = *name_length;
    if (length < 2)
        return traced(rt_api_cbl_nls_open_msg_file, length == 0 ? msg_status_not_found : msg_status_too_small);
    char name[256];
    name_copy(name, file_name, length);
    uint32_t v;
    // The file is opened pinned, so it stays cached between reads until CBL_NLS_CLOSE_MSG_FILE
    // unpins it. On failure the caller's handle is left as it was.
    if (int status = msg_file_open(name, true, false, &v))
        return traced(rt_api_cbl_nls_open_msg_file, status);
    handle[0] = uint8_t(v >> 24);
    handle[1] = uint8_t(v >> 16);
    handle[2] = uint8_t(v >> 8);
    handle[3] = uint8_t(v);
    return traced(rt_api_cbl_nls_open_msg_file, 0);
}

int CBL_NLS_READ_MSG(const uint8_t* handle, const uint8_t* numbers, uint8_t* buffer, const uint8_t* inserts)
{
    rt_trace_api_event(rt_event_api_entered, rt_api_cbl_nls_read_msg);
    if (!handle)
        return traced(rt_api_cbl_nls_read_msg, msg_status_bad_handle);
    if (!numbers)
        return traced(rt_api_cbl_nls_read_msg, msg_status_no_message);
    if (!buffer)
        return traced(rt_api_cbl_nls_read_msg, msg_status_too_small);
    // The buffer's first two bytes give the room for the text behind them, terminator included,
    // without counting themselves.
    uint32_t size = be16(buffer);
    if (size < 2)
        return traced(rt_api_cbl_nls_read_msg, msg_status_too_small);
    char text[text_capacity];
    // The set number comes first in the block, the message number two bytes on.
    if (int status = msg_file_read(handle_word(handle), int(be16(numbers)), int(be16(numbers + 2)), text,
                                   sizeof text))
        return traced(rt_api_cbl_nls_read_msg, status);
    uint32_t written = 0;
    // A non-null insert block alone selects formatting here; without one, percent signs are copied
    // as they stand. The written length is not passed back to the caller.
    int status = deliver(text, reinterpret_cast<char*>(buffer + 2), size, inserts, inserts != nullptr, &written);
    return traced(rt_api_cbl_nls_read_msg, status);
}

int CBL_NLS_GET_MSG(const char* file_name, const char* directory, const char* extension,
                    nls_get_parameters* parameters, char* buffer, const uint8_t* inserts)
{
    rt_trace_api_event(rt_event_api_entered, rt_api_cbl_nls_get_msg);
    if (!parameters || !buffer)
        return traced(rt_api_cbl_nls_get_msg, msg_status_too_small);
    uint32_t size = be16(parameters->buffer_length);
    if (size < 2)
        return traced(rt_api_cbl_nls_get_msg, msg_status_too_small);
    char name[name_capacity], part[name_capacity];
    // Up to 255 bytes are read unless a NUL comes sooner, so a name padded with spaces must be
    // readable that far. A null name becomes empty and answers 405 below.
    name_copy(part, file_name ? file_name : "", file_name ? 255 : 0);
    if (!part[0])
        return traced(rt_api_cbl_nls_get_msg, msg_status_bad_file);
    name[0] = 0;
    // A directory that starts with a space counts as not given, as does such an extension below.
    if (directory && directory[0] && directory[0] != ' ') {
        name_copy(name, directory, 255);
        strcat(name, "/");
    }
    strcat(name, part);
    if (extension && extension[0] && extension[0] != ' ') {
        // The buffer can be used again because the file name has already been appended: "dir",
        // "app" and "msg" give "dir/app.msg".
        name_copy(part, extension, 255);
        strcat(name, ".");
        strcat(name, part);
    }
    char text[text_capacity];
    if (int status = msg_file_read_named(name, false, int(be16(parameters->set)), int(be16(parameters->message)),
                                         text, sizeof text))
        return traced(rt_api_cbl_nls_get_msg, status);
    uint32_t written = 0;
    // Formatting needs both the low flag bit and an insert block; with either missing the text is
    // copied unformatted.
    bool use_inserts = (be16(parameters->flags) & 1) && inserts;
    int status = deliver(text, buffer, size, inserts, use_inserts, &written);
    // Set even when the formatting fails: the cut length with 403, and 0 with 406. The earlier
    // returns leave the field untouched.
    put_be16(parameters->returned_length, written);
    return traced(rt_api_cbl_nls_get_msg, status);
}

int CBL_NLS_CLOSE_MSG_FILE(const uint8_t* handle)
{
    rt_trace_api_event(rt_event_api_entered, rt_api_cbl_nls_close_msg_file);
    if (!handle)
        return traced(rt_api_cbl_nls_close_msg_file, msg_status_bad_handle);
    return traced(rt_api_cbl_nls_close_msg_file, msg_file_close(handle_word(handle)));
}
