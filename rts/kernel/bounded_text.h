// Appending to a caller's text buffer of `size` bytes without passing its
// end: what does not fit is dropped and remembered, and the text is always
// NUL-terminated when the buffer has room for the NUL.
#pragma once
#include <stddef.h>
#include <string.h>

struct bounded_text {
    char* buffer;
    size_t size;
    size_t length = 0;
    bool cut = false;

    bounded_text(char* b, size_t s) : buffer(b), size(s)
    {
        if (size)
            buffer[0] = 0;
    }

    void put(const char* text, size_t count)
    {
        if (size == 0) {
            cut = cut || count;
            return;
        }
        size_t room = size - 1 - length;
        if (count > room) {
            count = room;
            cut = true;
        }
        memcpy(buffer + length, text, count);
        length += count;
        buffer[length] = 0;
    }
};
