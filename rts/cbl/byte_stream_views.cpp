// Gives the memory manager's file-backed virtual files their reads of a
// byte-stream file (vfile_stream_needs). Each call holds the handle as
// the byte-stream routines do, so a closed or unknown handle only fails.
#include "cbl/byte_stream_files.h"
#include "memory/file_views.h"
#include "os/library_attach.h"

namespace {

bool viewable(void* stream)
{
    bs_hold hold = byte_stream_validate(stream);
    bool ok = hold.status == 0 && hold.handle->kind == byte_stream_kind_file && !hold.handle->read_buffer;
    byte_stream_unhold(hold);
    return ok;
}

uint32_t size(void* stream, uint64_t* out)
{
    bs_hold hold = byte_stream_validate(stream);
    uint32_t status = hold.status;
    if (status == 0)
        status = byte_stream_size(hold.handle, out);
    byte_stream_unhold(hold);
    return status;
}

uint32_t read(void* stream, uint64_t offset, uint32_t count, void* buffer)
{
    bs_hold hold = byte_stream_validate(stream);
    uint32_t status = hold.status;
    if (status == 0) {
        uint32_t done = count;
        status = byte_stream_transfer(hold.handle, offset, &done, buffer, false);
        if (status == 0 && done != count)
            status = bs_status_short;
    }
    byte_stream_unhold(hold);
    return status;
}

} // namespace

__attribute__((constructor(os_hook_priority))) static void fill_stream_view_hooks()
{
    vfile_stream_needs = {viewable, size, read};
}
