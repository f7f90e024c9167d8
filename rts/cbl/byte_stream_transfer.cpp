// Byte-stream reads, writes, flush and length, through a validated handle.
//
// Plain files are read until the count or the end, so fewer bytes mean the
// end of the file; pipes are read through the handle's buffer. A write that
// the system takes only in part goes on with the rest, and one that then
// fails or makes no progress reports it: data is never lost silently.
#include "cbl/byte_stream_files.h"
#include "memory/memory.h"
#include "os/error_status.h"
#include "trace_event_numbers.h"
#include <string.h>

namespace {

// Picks the status for a call that has already failed: the file object's own error if it left one,
// otherwise the fallback. It relies on the status being cleared before the call, or an old error
// would be reported.
uint32_t object_status(const fs_open_file* f, uint32_t fallback)
{
    return f->status ? os_error_to_status(f->status) : fallback;
}

// Seeks to the offset; sequential objects are not asked.
uint32_t seek_to(byte_stream* h, uint64_t offset, bool ignore_errors)
{
    fs_open_file* f = h->file;
    // The seek's outcome is judged only by what it leaves in the status field, so the field is
    // cleared first. The handle's lock, held by the caller, keeps another call on this handle from
    // changing it in between.
    f->status = 0;
    // The 64-bit offset goes down in two halves: 0x100000010 becomes low 0x10 and high 1.
    f->mount.record->seek(f, uint32_t(offset), int32_t(uint32_t(offset >> 32)), nullptr, 0);
    // A not-found status from the seek counts as success here, even on a plain file.
    if (f->status == 0 || ignore_errors || f->status == fs_status_not_found)
        return 0;
    return os_error_to_status(f->status);
}

// A pipe read through the handle's buffer: bytes from the buffer, which
// is refilled with a read of its whole size when it is empty; a refill
// that fails or brings nothing ends the read early.
void buffered_read(byte_stream* h, uint8_t* out, uint32_t count, uint32_t* done, bool* failed)
{
    fs_open_file* f = h->file;
    uint32_t n = 0;
    while (n < count) {
        // Position equal to fill means empty, which is also the state of a new handle. Bytes left
        // over from an earlier call are therefore handed out before the pipe is read again.
        if (h->buffer_position >= h->buffer_fill) {
            f->status = 0;
            int32_t got = f->mount.record->read(f, h->read_buffer, mem_block_size(h->read_buffer));
            if (got < 0)
                *failed = true;
            if (got <= 0)
                break;
            h->buffer_position = 0;
            h->buffer_fill = uint32_t(got);
        }
        // With position 90, fill 100 and 30 bytes wanted, this round takes 10. If the refill then
        // brings 50, the next round takes 20 and leaves position 20 for a later call.
        uint32_t take = h->buffer_fill - h->buffer_position;
        if (take > count - n)
            take = count - n;
        memcpy(out + n, h->read_buffer + h->buffer_position, take);
        h->buffer_position += take;
        n += take;
    }
    *done = n;
}

} // namespace

uint32_t byte_stream_size(byte_stream* h, uint64_t* size)
{
    fs_open_file* f = h->file;
    fs_info info = {};
    info.request = fs_info_size;
    f->status = 0;
    f->mount.record->info(f, &info);
    if (f->status)
        return os_error_to_status(f->status);
    *size = uint64_t(info.size_high) << 32 | info.size_low;
    return 0;
}

uint32_t byte_stream_transfer(byte_stream* h, uint64_t offset, uint32_t* count, void* buffer, bool write)
{
    fs_open_file* f = h->file;
    const fs_record* r = f->mount.record;
    bool sequential = h->kind != byte_stream_kind_file;
    // The count is both request and answer. It is zeroed at once so that an early return, such as
    // a failed seek, reports nothing moved.
    uint32_t want = *count;
    *count = 0;
    if (write) {
        // The seek is made on sequential objects too, its error ignored.
        uint32_t status = seek_to(h, offset, sequential);
        if (status)
            return status;
        // A write of zero bytes moves no data: it asks the file system to truncate at the offset
        // instead.
        if (want == 0) {
            f->status = 0;
            r->truncate(f, uint32_t(offset), uint32_t(offset >> 32));
            return f->status ? os_error_to_status(f->status) : 0;
        }
        const auto* p = static_cast<const uint8_t*>(buffer);
        uint32_t done = 0;
        while (done < want) {
            f->status = 0;
            int32_t n = r->write(f, p + done, want - done);
            if (n < 0)
                return object_status(f, bs_status_no_space);
            // A write that takes nothing must end the loop, which would otherwise repeat the same
            // request for ever. The bytes already taken are reported with the error.
            if (n == 0) {
                *count = done;
                return object_status(f, bs_status_no_space);
            }
            done += uint32_t(n);
        }
        *count = done;
        return 0;
    }
    if (!sequential) {
        uint32_t status = seek_to(h, offset, false);
        if (status)
            return status;
    }
    auto* out = static_cast<uint8_t*>(buffer);
    uint32_t done = 0;
    bool failed = false;
    if (h->read_buffer) {
        buffered_read(h, out, want, &done, &failed);
    } else if (sequential) {
        // One read only: asking again for the remainder could block on a device that has no more
        // to give yet. A request for zero bytes makes no call at all.
        f->status = 0;
        int32_t n = want ? r->read(f, out, want) : 0;
        if (n < 0)
            failed = true;
        else
            done = uint32_t(n);
    } else {
        while (done < want) {
            f->status = 0;
            int32_t n = r->read(f, out + done, want - done);
            if (n < 0) {
                failed = true;
                break;
            }
            // Zero bytes is the end of the file; a smaller count than asked only sends the loop
            // round for the rest.
            if (n == 0)
                break;
            done += uint32_t(n);
        }
    }
    *count = done;
    // A failure outranks the end-of-file and short statuses, even when some bytes arrived before
    // it.
    if (failed)
        return object_status(f, os_error_to_status(fs_status_unmapped));
    // Of 100 bytes wanted, none gives "10", 40 gives 9/018 and 100 gives 0. A request for zero
    // bytes is never an end of file.
    if (want > 0 && done == 0)
        return bs_status_eof;
    if (done < want)
        return bs_status_short;
    return 0;
}

int CBL_READ_FILE(const void* handle, uint8_t* offset_field, uint8_t* count_field, const uint8_t* flags_field,
                  void* buffer)
{
    const void* hp = bs_handle_field(handle);
    uint64_t offset = offset_field ? bs_get_be(offset_field, 8) : 0;
    uint32_t count = count_field ? uint32_t(bs_get_be(count_field, 4)) : 0;
    uint8_t flags = flags_field ? *flags_field : 0;
    bs_trace(true, rt_api_cbl_read_file, uint32_t(uintptr_t(hp)), uint32_t(offset), count, flags);
    bs_hold hold = byte_stream_validate(hp);
    uint32_t status = hold.status;
    // The caller's count field normally gets its own request back. Only flag 64 with a short read
    // changes it: 40 bytes out of 100 store 40, while without the flag the field stays 100 and
    // just the status tells.
    uint32_t returned = count;
    if (status == 0) {
        byte_stream* h = hold.handle;
        // Flag 128 reads no data: the file's size replaces the offset and is stored in the
        // caller's offset field below. If the size can't be had, the offset goes back as it came.
        if (flags == 128) {
            fs_info info = {};
            info.request = fs_info_size;
            h->file->status = 0;
            h->file->mount.record->info(h->file, &info);
            if (h->file->status)
                status = os_error_to_status(h->file->status);
            else
                offset = uint64_t(info.size_high) << 32 | info.size_low;
        } else {
            uint32_t done = count;
            status = byte_stream_transfer(h, offset, &done, buffer, false);
            if (status == bs_status_short && flags == 64)
                returned = done;
        }
    }
    byte_stream_unhold(hold);
    if (offset_field)
        bs_put_be(offset_field, 8, offset);
    if (count_field)
        bs_put_be(count_field, 4, returned);
    bs_trace(false, rt_api_cbl_read_file, status);
    return int(status);
}

int CBL_WRITE_FILE(const void* handle, uint8_t* offset_field, uint8_t* count_field, const uint8_t*,
                   const void* buffer)
{
    const void* hp = bs_handle_field(handle);
    uint64_t offset = offset_field ? bs_get_be(offset_field, 8) : 0;
    uint32_t count = count_field ? uint32_t(bs_get_be(count_field, 4)) : 0;
    bs_trace(true, rt_api_cbl_write_file, uint32_t(uintptr_t(hp)), uint32_t(offset), count);
    bs_hold hold = byte_stream_validate(hp);
    uint32_t status = hold.status;
    // The count that comes back is not stored in the caller's field, so a partial write shows only
    // in the status. The cast is needed because reads share the routine; its write path only reads
    // the buffer.
    if (status == 0)
        status = byte_stream_transfer(hold.handle, offset, &count, const_cast<void*>(buffer), true);
    byte_stream_unhold(hold);
    bs_trace(false, rt_api_cbl_write_file, status);
    return int(status);
}

int CBL_FLUSH_FILE(const void* handle)
{
    const void* hp = bs_handle_field(handle);
    bs_trace(true, rt_api_cbl_flush_file, uint32_t(uintptr_t(hp)));
    bs_hold hold = byte_stream_validate(hp);
    uint32_t status = hold.status;
    if (status == 0) {
        fs_open_file* f = hold.handle->file;
        f->status = 0;
        f->mount.record->flush(f);
        // As with a seek, a not-found status is not treated as a flush failure.
        if (f->status && f->status != fs_status_not_found)
            status = os_error_to_status(f->status);
    }
    byte_stream_unhold(hold);
    bs_trace(false, rt_api_cbl_flush_file, status);
    return int(status);
}

int CBL_FILE_LENGTH(void* handle, uint64_t* length)
{
    bs_trace(true, rt_api_cbl_file_length, uint32_t(uintptr_t(handle)));
    // The argument is the handle itself, not the address of a field holding it, so it is validated
    // directly.
    bs_hold hold = byte_stream_validate(handle);
    uint32_t status = hold.status;
    uint64_t size = 0;
    if (status == 0)
        status = byte_stream_size(hold.handle, &size);
    byte_stream_unhold(hold);
    // A bad handle leaves the caller's length untouched, while any other failure stores 0. The
    // value is in native byte order, unlike the big-endian fields of the read and write calls.
    if (length && status != bs_status_bad_handle)
        memcpy(length, &size, sizeof size);
    bs_trace(false, rt_api_cbl_file_length, status, uint32_t(size), uint32_t(size >> 32));
    return int(status);
}

// Stores the two halves as one 8-byte big-endian number: low 0x10 and high 1 give the bytes 00 00
// 00 01 00 00 00 10.
void cobput_x8_compx(uint8_t* destination, uint32_t low, uint32_t high)
{
    if (destination)
        bs_put_be(destination, 8, uint64_t(high) << 32 | low);
}
