// Byte-stream files: the handles that CBL_OPEN_FILE and CBL_CREATE_FILE
// give out and the routines that read, write, lock and close through them.
//
// Every open handle is in one registry (kernel/handle_registry.h). A call
// pins its handle there, lets go of the registry, then takes the handle's
// own lock, so a call blocked on one handle (a pipe read) never stalls
// calls on the others, nor the close that waits for it.
#pragma once
#include <stddef.h>
#include <stdint.h>
#include "kernel/handle_registry.h"
#include "kernel/registered_locks.h"
#include "kernel/thread_data.h"
#include "os/file_system.h"
#include "tarnrun/export.h"
#include "tarnrun/tarnrun.h"

// The handle a program holds (72 bytes, allocated zero-filled).
struct byte_stream {
    byte_stream* next;          // unused: the registry holds the set
    fs_open_file* file;         // all ones while unset and once closed
    uint32_t kind;              // byte_stream_kind_*
    uint32_t reserved[4];       // stays 0
    uint8_t* read_buffer;       // pipes only: pipe_buffer_size bytes
    uint32_t buffer_position;   // next unread byte of the read buffer
    uint32_t buffer_fill;       // valid bytes; both start at the size (empty)
    rt_lock lock;               // serialises the calls on this handle
};
static_assert(sizeof(byte_stream) == 72);
static_assert(offsetof(byte_stream, file) == 4 && offsetof(byte_stream, kind) == 8);
static_assert(offsetof(byte_stream, read_buffer) == 28 && offsetof(byte_stream, buffer_position) == 32);
static_assert(offsetof(byte_stream, buffer_fill) == 36 && offsetof(byte_stream, lock) == 40);

enum : uint32_t {
    byte_stream_kind_file = 0,        // plain file: seekable
    byte_stream_kind_sequential = 1,  // device, pipe or other sequential object
    byte_stream_kind_console = 3,     // character device, or the null device opened on one
    byte_stream_memory_key = 180,
};

// Device values, in and out.
enum : uint8_t {
    byte_stream_device_any = 0,
    byte_stream_device_other = 1,
    byte_stream_device_console_in = 2,
    byte_stream_device_console_out = 3,
    byte_stream_device_console_error = 4,
    byte_stream_device_pipe_read = 6,
    byte_stream_device_pipe_write = 7,
    byte_stream_device_pipe_both = 8,
    byte_stream_device_mapped = 10,
    byte_stream_device_null = 11,
    byte_stream_device_sequential = 12,
};

inline fs_open_file* const byte_stream_unset = reinterpret_cast<fs_open_file*>(~uintptr_t(0));

// Two-byte statuses.
enum : uint32_t {
    bs_status_eof = 0x3130,           // "10"
    bs_status_bad_handle = 0x3902,    // 9/002
    bs_status_no_space = 0x3907,      // 9/007
    bs_status_short = 0x3912,         // 9/018
    bs_status_directory = 0x3915,     // 9/021
    bs_status_no_handle = 0x3922,     // 9/034
    bs_status_unlock_refused = 0x3941,   // 9/065
    bs_status_locked = 0x3944,        // 9/068
};
inline uint32_t bs_status_nine(uint32_t code) { return 0x3900 | (code & 0xFF); }

extern "C" {
// Open or create with a ready NUL-terminated name (`area` null: the calling
// thread's). Answers 0 or a status; the handle and device are stored on 0.
uint32_t byte_stream_create(rt_thread_area* area, const char* name, uint32_t access, uint32_t deny,
                            uint8_t* device, byte_stream** handle);
uint32_t byte_stream_open_existing(rt_thread_area* area, const char* name, uint32_t access, uint32_t deny,
                                   uint8_t* device, byte_stream** handle);
// The name a byte-stream open uses, into `out` (`size` bytes, 260):
// "$VAR" search lists and the file-name mapping. Modes: 0 the first
// element under which the file exists, 1 the first element, 2 the next
// one. Answers 0, or 4 in mode 1 when the result's directory is missing.
uint32_t byte_stream_lookup(rt_thread_area* area, const char* name, int mode, char* out, uint32_t size,
                            uint8_t* device_kind, uint8_t* element_index);
// 2 when a device file system claims the name as its device, else 0.
uint32_t byte_stream_query(const char* name, char* text);
}

enum : int { bs_lookup_existing = 0, bs_lookup_first = 1, bs_lookup_next = 2 };

// Reads (`write` false) or writes `*count` bytes at `offset` through a
// validated handle whose lock the caller holds; `*count` receives the bytes
// moved. Answers 0 or a status.
uint32_t byte_stream_transfer(byte_stream* h, uint64_t offset, uint32_t* count, void* buffer, bool write);

// The size of the file behind a validated handle whose lock the caller
// holds, asked of its file system: 0 and `*size`, or a status (`*size`
// untouched).
uint32_t byte_stream_size(byte_stream* h, uint64_t* size);

// A call's hold on a handle: pinned in the registry and its lock held.
// `status` is 0 when the handle is usable, else 9/002 (nothing held).
struct bs_hold {
    byte_stream* handle;
    uint32_t status;
};
bs_hold byte_stream_validate(const void* handle);
void byte_stream_unhold(bs_hold& hold);

// The handle field of a call (pic x(4)): the address it holds.
inline const void* bs_handle_field(const void* field)
{
    const void* h = nullptr;
    if (field)
        __builtin_memcpy(&h, field, sizeof h);
    return h;
}

// Big-endian COMP-X fields.
inline uint64_t bs_get_be(const uint8_t* p, int n)
{
    uint64_t v = 0;
    for (int i = 0; i < n; i++)
        v = v << 8 | p[i];
    return v;
}
inline void bs_put_be(uint8_t* p, int n, uint64_t v)
{
    for (int i = n; i-- > 0; v >>= 8)
        p[i] = uint8_t(v);
}

// The open-file list: start-up, the close of every handle still open at
// shut-down, and the end of the list.
void byte_stream_list_init();
void byte_stream_close_all();
void byte_stream_list_term();
// Releases the handles' owner chain: its callback closes every handle
// still open on it (once no call is in progress on it) before it goes.
void byte_stream_chain_release();
// Test aid: the number of handles in the list.
uint32_t byte_stream_open_count();

// The thread hooks of the "$" search state.
void byte_stream_thread_start(rt_thread_area* area);
void byte_stream_thread_tidy(rt_thread_area* area);
// The mapping's mode-1 lookup of a "$" name (fh_map_search_list_lookup).
bool byte_stream_first_element(const char* name, char* target);

// Trace of a routine's entry and exit (library-routine tracing on).
void bs_trace(bool entry, uint32_t routine, uint32_t a = 0, uint32_t b = 0, uint32_t c = 0, uint32_t d = 0,
              uint32_t e = 0);
