// Buffered text streams over the file-system chain, for the run-time's own
// files: characters, lines and items read through a 256-byte buffer.
#pragma once
#include <stdint.h>
#include "os/file_system.h"

struct fs_stream {
    fs_open_file* file;
    uint8_t buffer[256];
    uint32_t position;       // next byte of the buffer
    uint32_t left;           // bytes of the buffer not read yet
    uint32_t flags;          // fs_stream_* below
    int32_t pushed;          // the pushed-back character
};
static_assert(sizeof(fs_stream) == 276);

enum : uint32_t {
    fs_stream_pushed = 0x1,
    fs_stream_end_behind = 0x2,   // the end was reached behind the pushed-back character
    fs_stream_end = 0x4,
    fs_stream_binary = 0x10,      // carriage returns are kept
};

extern "C" {
// Mode: "r" or "w", then "b", then "+", each optional after the first
// ("w" creates and empties, "b" keeps carriage returns, "+" adds the other
// direction). *status (may be null): 0, 14 for any other mode, 21 when
// memory runs out, else the open's status.
fs_stream* fs_stream_open(const char* name, const char* mode, uint32_t* status);
fs_stream* fs_stream_open_on(fs_mount* instance, const char* name, const char* mode, uint32_t* status);
// The next character, or -1 at the end.
int fs_stream_getc(fs_stream* stream);
// Reads the next character and holds it pushed back: 1 at the end, else 0.
int fs_stream_peek(fs_stream* stream);
// Up to size - 1 characters, ending after a line feed, NUL-terminated, a
// final character 26 removed; null when nothing was read.
char* fs_stream_gets(fs_stream* stream, char* buffer, int size);
// The items of `size` bytes completed, at most `count`.
uint32_t fs_stream_read(fs_stream* stream, void* buffer, uint32_t size, uint32_t count);
// Both discard what the buffer holds. 0, or -1 with the file's status set.
int fs_stream_seek(fs_stream* stream, int64_t offset, int method);
int fs_stream_rewind(fs_stream* stream);
int fs_stream_close(fs_stream* stream);
}
