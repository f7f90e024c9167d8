// File-backed virtual files: read-only views of an open byte-stream file,
// loaded page by page. The byte-stream routines lie above the memory
// manager, so they reach it through the words of vfile_stream_needs,
// which they fill; each call checks the handle in their live set first.
#pragma once
#include <stdint.h>
#include "memory/virtual_file_cache.h"

// What a view takes from the byte-stream files; null until they fill it.
struct vfile_stream_services {
    // Whether the handle is open on a file that can be read at offsets.
    bool (*viewable)(void* stream);
    // The file's size in bytes: 0, or a status when it cannot be had.
    uint32_t (*size)(void* stream, uint64_t* size);
    // Reads exactly `count` bytes at the offset: 0, or a status.
    uint32_t (*read)(void* stream, uint64_t offset, uint32_t count, void* buffer);
};
extern vfile_stream_services vfile_stream_needs;

// The file-backed record.
struct vfile_view {
    vfile common;
    void* stream;               // the byte-stream handle
    uint32_t size;              // in bytes
};
static_assert(sizeof(vfile_view) == 32);

enum : uint32_t { vfile_view_key = 240 };   // the key of the virtual-file records

extern "C" {
// A view of the byte-stream file, status byte "0"; null with "9" when the
// file cannot be viewed, its size cannot be had or memory runs out. A
// file of 0xFFFFFFFF bytes or more raises run-time error 106.
vfile* vfile_create_on_file(void* stream, uint8_t* status);
}
