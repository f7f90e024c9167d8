// Message-file images and the CBL_NLS_* routines over any bytes: the check
// of an image decides whether the file opens; every message of a sound
// image lies inside it; CBL_NLS_READ_MSG and CBL_NLS_GET_MSG agree with the
// image and with each other, formatted or not; the formatter never writes
// past its buffer and fails only on a conversion it does not accept.
//
// Input: the set number, the message number, the buffer size (2 to 257),
// the flags (bit 0: formatted with inserts), the insert count, then the
// image.
#include <stddef.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>
#include <string>
#include "fuzz/fuzz_support.h"
#include "kernel/message_files.h"
#include "kernel/message_routines.h"

namespace {

uint32_t be16(const uint8_t* p) { return uint32_t(p[0]) << 8 | p[1]; }
void put_be16(uint8_t* p, uint32_t v) { p[0] = uint8_t(v >> 8), p[1] = uint8_t(v); }

const char* const insert_texts[msg_max_inserts + 2] = {
    "one", "%s", "", "three three", "\xff\x80", "%1$s", "7", "8", "9", "10", "11", "12", "13", "14", "15", "16",
    "17", "18"};

// The insert block of CBL_NLS_READ_MSG: a 2-byte count, then the pointers.
struct insert_block {
    uint8_t bytes[2 + sizeof insert_texts];
    explicit insert_block(uint32_t count)
    {
        put_be16(bytes, count);
        memcpy(bytes + 2, insert_texts, sizeof insert_texts);
    }
};

// Every message found in a sound image lies inside it.
void check_messages(const uint8_t* image, uint32_t size)
{
    uint32_t sets = be16(image + msg_header_length);
    int seen = 0;
    for (uint32_t s = 1; s <= sets && seen < 300; ++s) {
        for (int m = 1; seen < 300; ++m, ++seen) {
            const uint8_t* text = nullptr;
            uint32_t length = 0;
            int rc = msg_image_text(image, size, int(s), m, &text, &length);
            // A message past the set's count, or whose index or text lies
            // outside the image, is not there.
            FUZZ_CHECK(rc == 0 || rc == msg_status_no_message || rc == msg_status_no_set, "set %u message %d: %d",
                       s, m, rc);
            if (rc != 0)
                break;
            FUZZ_CHECK(text >= image && length <= size && text <= image + size - length, "inside the image");
        }
    }
}

// The text CBL_NLS_READ_MSG reads: up to its first NUL, at most 255 bytes.
std::string stored_text(const uint8_t* text, uint32_t length)
{
    std::string t(reinterpret_cast<const char*>(text), length);
    t = t.c_str();
    return t.substr(0, 255);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 5)
        return 0;
    static const std::string dir = fuzz_scratch_dir();
    static const std::string path = dir + "/fuzz.msg";
    int set = data[0], message = data[1];
    uint32_t buffer_size = 2u + data[2];
    bool formatted = data[3] & 1;
    int insert_count = data[4] % (msg_max_inserts + 3);
    uint32_t n = uint32_t(size - 5);
    uint8_t* image = static_cast<uint8_t*>(malloc(n ? n : 1));
    memcpy(image, data + 5, n);

    int sound = msg_image_check(image, n);
    FUZZ_CHECK(sound == 0 || sound == msg_status_bad_file, "the check answers %d", sound);
    const uint8_t* text = nullptr;
    uint32_t length = 0;
    int found = msg_status_no_set;
    if (sound == 0) {
        check_messages(image, n);
        found = msg_image_text(image, n, set, message, &text, &length);
    }

    fuzz_write_file(path, image, n);
    char name[256];
    memset(name, ' ', sizeof name);
    memcpy(name, path.c_str(), path.size());
    uint8_t name_length = uint8_t(path.size() + 3);   // trailing spaces are no part of the name
    uint8_t handle[4];
    int opened = CBL_NLS_OPEN_MSG_FILE(name, &name_length, handle);
    FUZZ_CHECK(opened == (sound == 0 ? 0 : msg_status_bad_file), "open answers %d for a check of %d", opened, sound);

    insert_block inserts{uint32_t(insert_count)};
    std::string want;
    int want_status = found;
    if (found == 0) {
        std::string t = stored_text(text, length);
        char out[300];
        uint32_t written = 0;
        if (formatted) {
            want_status = msg_format(out, buffer_size, t.c_str(), t.size(), insert_texts,
                                     insert_count > int(msg_max_inserts) ? int(msg_max_inserts) : insert_count,
                                     &written);
        } else {
            written = uint32_t(t.size() < buffer_size - 1 ? t.size() : buffer_size - 1);
            memcpy(out, t.data(), written);
        }
        want.assign(out, written);
    }

    if (opened == 0) {
        uint8_t numbers[4];
        put_be16(numbers, uint32_t(set));
        put_be16(numbers + 2, uint32_t(message));
        uint8_t* buffer = static_cast<uint8_t*>(malloc(2 + buffer_size));
        put_be16(buffer, buffer_size);
        int read = CBL_NLS_READ_MSG(handle, numbers, buffer, formatted ? inserts.bytes : nullptr);
        FUZZ_CHECK(read == want_status, "read answers %d, the image %d", read, want_status);
        if (read == 0 || read == msg_status_too_small)
            FUZZ_CHECK(std::string(reinterpret_cast<char*>(buffer + 2)) == want, "the text read");
        free(buffer);

        nls_get_parameters p = {};
        put_be16(p.set, uint32_t(set));
        put_be16(p.message, uint32_t(message));
        put_be16(p.buffer_length, buffer_size);
        put_be16(p.flags, formatted ? 1 : 0);
        char* got = static_cast<char*>(malloc(buffer_size));
        int status = CBL_NLS_GET_MSG("fuzz", dir.c_str(), "msg ", &p, got,
                                     inserts.bytes);
        FUZZ_CHECK(status == want_status, "get answers %d, the image %d", status, want_status);
        if (status == 0 || status == msg_status_too_small) {
            FUZZ_CHECK(std::string(got) == want, "the text got");
            FUZZ_CHECK(be16(p.returned_length) == want.size(), "the length returned");
        }
        free(got);
        FUZZ_CHECK(CBL_NLS_CLOSE_MSG_FILE(handle) == 0, "the close");
    }

    // The formatter over the raw bytes of the image as a text, any length.
    uint32_t room = 1u + data[2] % 64;
    char* out = static_cast<char*>(malloc(room));
    uint32_t written = 0;
    int status = msg_format(out, room, reinterpret_cast<const char*>(image), n, insert_texts,
                            insert_count, &written);
    FUZZ_CHECK(status == 0 || status == msg_status_too_small || status == msg_status_format_failed, "%d", status);
    FUZZ_CHECK(written < room && out[written] == 0 && strlen(out) <= written, "written %u of %u", written, room);
    if (status == msg_status_format_failed) {
        std::string t(reinterpret_cast<const char*>(image), n);
        FUZZ_CHECK(msg_format_inserts_needed(t.c_str()) == -1 || t.size() != strlen(t.c_str()),
                   "a refused conversion is one the count refuses too");
    }
    free(out);
    free(image);
    msg_files_tidy();
    return 0;
}
