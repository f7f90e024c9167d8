// Buffered streams. The buffer is only read between `position` and
// `position + left`, which a refill sets from the bytes the file gave.
#include "kernel/file_streams.h"
#include "kernel/file_name_records.h"
#include "kernel/file_system_chain.h"
#include "memory/memory.h"
#include <string.h>

namespace {

enum : int { ctrl_z = 26 };

// The order is strict: "rb+" is accepted, while "r+b" and "rt" are refused because something is
// left after the optional parts. `bits` is written only on success.
bool open_mode(const char* mode, uint32_t* bits, bool* binary)
{
    if (!mode || (mode[0] != 'r' && mode[0] != 'w'))
        return false;
    bool write = mode[0] == 'w';
    const char* p = mode + 1;
    *binary = *p == 'b';
    if (*binary)
        p++;
    bool both = *p == '+';
    if (both)
        p++;
    if (*p)
        return false;
    *bits = both ? fs_access : write ? fs_access_write : fs_access_read;
    // Added for "w+" as well, which thus reads and writes a file that was created or emptied.
    if (write)
        *bits |= fs_create_replace;
    return true;
}

void set_status(uint32_t* status, uint32_t value)
{
    if (status)
        *status = value;
}

// Takes over the open file: when no stream can be made it closes the file itself, so callers have
// nothing to undo.
fs_stream* wrap(fs_open_file* file, bool binary, uint32_t* status)
{
    auto* s = static_cast<fs_stream*>(mem_alloc_core(sizeof(fs_stream), nullptr, nullptr, 1, rt_fname_key_stream));
    if (!s) {
        file->mount.record->close(file);
        set_status(status, fs_status_no_memory);
        return nullptr;
    }
    s->file = file;
    s->flags = binary ? uint32_t(fs_stream_binary) : 0u;
    set_status(status, fs_status_ok);
    return s;
}

// The next byte as it is, or -1 at the end.
int next_byte(fs_stream* s)
{
    if (s->left == 0) {
        if (s->flags & fs_stream_end)
            return -1;
        int32_t n = s->file->mount.record->read(s->file, s->buffer, sizeof s->buffer);
        // A read error ends the stream just as the end of the file does. The flag stays, so the
        // file is not read again until a seek clears it.
        if (n <= 0) {
            s->flags |= fs_stream_end;
            return -1;
        }
        s->position = 0;
        s->left = uint32_t(n);
    }
    s->left--;
    return s->buffer[s->position++];
}

} // namespace

fs_stream* fs_stream_open_on(fs_mount* instance, const char* name, const char* mode, uint32_t* status)
{
    uint32_t bits;
    bool binary;
    if (!open_mode(mode, &bits, &binary)) {
        set_status(status, fs_status_bad_request);
        return nullptr;
    }
    uint32_t st = fs_status_not_found;
    fs_open_file* file = instance->record->open(instance, name, bits, &st);
    if (!file) {
        // An open that failed but left an "ok" status is reported as not found, so a null stream
        // never comes with success.
        set_status(status, st == fs_status_ok ? uint32_t(fs_status_not_found) : st);
        return nullptr;
    }
    return wrap(file, binary, status);
}

// Only "not found" passes the name on to the next file system.
fs_stream* fs_stream_open(const char* text, const char* mode, uint32_t* status)
{
    uint32_t bits;
    bool binary;
    if (!open_mode(mode, &bits, &binary)) {
        set_status(status, fs_status_bad_request);
        return nullptr;
    }
    uint32_t error;
    // The split is needed for the directory, by which the file systems decide whether to claim the
    // name.
    rt_fname* name = rt_fname_parse(text, -1, &error, rt_fname_is_split);
    if (!name) {
        set_status(status, error == rt_fname_no_memory ? uint32_t(fs_status_no_memory) : uint32_t(fs_status_bad_name));
        return nullptr;
    }
    uint32_t st = fs_status_not_found;
    fs_open_file* file = nullptr;
    fs_mount h = {};
    const char* directory = name->head.directory;
    for (fs_mount* m = fs_first(&h, directory); m; m = fs_next(&h, nullptr, directory)) {
        file = h.record->open(&h, name->head.text, bits, &st);
        if (file || (st != fs_status_ok && st != fs_status_not_found))
            break;
    }
    fs_release(&h);
    // Only now, since the directory and the text used in the loop belong to this record. The open
    // file carries its own mount and does not need `h`.
    rt_fname_release(name);
    if (!file) {
        set_status(status, st == fs_status_ok ? uint32_t(fs_status_not_found) : st);
        return nullptr;
    }
    return wrap(file, binary, status);
}

int fs_stream_getc(fs_stream* s)
{
    // The held character goes out first, before anything more is taken from the buffer.
    if (s->flags & fs_stream_pushed) {
        s->flags &= ~fs_stream_pushed;
        return s->pushed;
    }
    for (;;) {
        int c = next_byte(s);
        // In text mode every carriage return is skipped, not just one before a line feed:
        // "a\rb\r\n" reads as "ab\n".
        if (c != '\r' || (s->flags & fs_stream_binary))
            return c;
    }
}

int fs_stream_peek(fs_stream* s)
{
    // A character already held is taken back and held again, so repeated peeks do not move the
    // stream.
    int c = fs_stream_getc(s);
    if (c < 0)
        return 1;
    s->pushed = c;
    s->flags |= fs_stream_pushed;
    if (s->left == 0 && (s->flags & fs_stream_end))
        s->flags |= fs_stream_end_behind;
    return 0;
}

char* fs_stream_gets(fs_stream* s, char* buffer, int size)
{
    if (size <= 0)
        return nullptr;
    int n = 0;
    // One byte is kept for the NUL. With size 1 nothing is read and the answer is null.
    while (n < size - 1) {
        int c = fs_stream_getc(s);
        if (c < 0)
            break;
        buffer[n++] = char(c);
        if (c == '\n')
            break;
    }
    // A character 26 that ends the file is its end mark, not text.
    if (n > 0 && buffer[n - 1] == ctrl_z && fs_stream_peek(s) == 1)
        n--;
    // When text follows the 26, the peek above holds its first character for the next call. A file
    // holding only the mark gives n = 0 and so null.
    buffer[n] = 0;
    return n > 0 ? buffer : nullptr;
}

uint32_t fs_stream_read(fs_stream* s, void* buffer, uint32_t size, uint32_t count)
{
    auto* out = static_cast<uint8_t*>(buffer);
    uint32_t items = 0;
    // Without the size test, items of size 0 would all count as read.
    for (; items < count && size > 0; items++) {
        for (uint32_t i = 0; i < size; i++) {
            int c = fs_stream_getc(s);
            // A partly read item is not counted, though its bytes are in the buffer: ten bytes
            // read as items of 4 answer 2.
            if (c < 0)
                return items;
            *out++ = uint8_t(c);
        }
    }
    return items;
}

int fs_stream_seek(fs_stream* s, int64_t offset, int method)
{
    s->position = s->left = 0;
    // Drops the held character and the end flag along with the buffer, so reading can go on after
    // the end was reached.
    s->flags &= fs_stream_binary;
    // The offset travels as two halves: -1 becomes 0xFFFFFFFF and -1.
    s->file->mount.record->seek(s->file, uint32_t(offset), int32_t(uint64_t(offset) >> 32), nullptr, method);
    return s->file->status == fs_status_ok ? 0 : -1;
}

int fs_stream_rewind(fs_stream* s) { return fs_stream_seek(s, 0, 0); }

int fs_stream_close(fs_stream* s)
{
    if (!s)
        return 0;
    // Before the stream is freed, since the file is reached through it.
    s->file->mount.record->close(s->file);
    mem_free_core(s, nullptr, 0);
    return 0;
}
