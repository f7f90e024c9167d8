// File-backed views. The view is read-only: asking for a page to write is
// an internal consistency failure.
#include "memory/file_views.h"
#include "kernel/run_time_errors.h"
#include "memory/memory.h"
#include <string.h>

vfile_stream_services vfile_stream_needs;

namespace {

const char ident[] = "@(#)$Id: rthpfil 1 $";

// Works because common is the first member of vfile_view, so both share one address.
vfile_view* as_view(vfile* f) { return reinterpret_cast<vfile_view*>(f); }

vfile_page* view_load(vfile* file, uint32_t page, int for_read, uint32_t* error)
{
    if (!for_read)
        rt_assert_fail(rts_error_internal_fault, 0, ident, __FILE__, 171, 0);
    vfile_view* v = as_view(file);
    // Widened before multiplying: page 65,536 times 64 KiB would wrap to 0 in 32 bits.
    uint64_t start = uint64_t(page) * vfile_page_size;
    // Null with *error untouched means past the end, not a failure; an empty file has no pages.
    if (start >= v->size)
        return nullptr;
    vfile_page* p = vfile_page_alloc();
    if (!p) {
        *error = 1;
        return nullptr;
    }
    uint64_t rest = v->size - start;
    // With a size of 70,000, page 1 starts at 65,536 and takes 4,464 bytes; the remaining 61,072
    // are zeroed below.
    uint32_t count = rest < vfile_page_size ? uint32_t(rest) : uint32_t(vfile_page_size);
    if (vfile_stream_needs.read(v->stream, start, count, p->data) != 0) {
        vfile_page_free(p);
        *error = 1;
        return nullptr;
    }
    memset(p->data + count, 0, vfile_page_size - count);
    return p;
}

// Answers 1, success, without writing, since view_load hands out no page for writing.
int view_write_back(vfile_page*) { return 1; }
// The stream stays open; closing it is left to its owner.
void view_close_backing(vfile*) {}
void view_free_record(vfile* file) { mem_free_core(file, nullptr, 0); }

const vfile_ops view_ops = {view_load, view_write_back, view_close_backing, view_free_record};

vfile* refused(uint8_t* status)
{
    if (status)
        *status = '9';
    return nullptr;
}

} // namespace

vfile* vfile_create_on_file(void* stream, uint8_t* status)
{
    const vfile_stream_services& s = vfile_stream_needs;
    // The service words may still be null, so they are tested before viewable is called.
    if (!s.viewable || !s.size || !s.read || !s.viewable(stream))
        return refused(status);
    auto* v = static_cast<vfile_view*>(mem_alloc_core(sizeof(vfile_view), nullptr, nullptr, 1, vfile_view_key));
    if (!v)
        return refused(status);
    uint64_t size = 0;
    if (s.size(stream, &size) != 0) {
        mem_free_core(v, nullptr, 0);
        return refused(status);
    }
    // The record keeps its size in 32 bits. It is freed before the raise so that it is not left
    // behind.
    if (size >= 0xFFFFFFFFull) {
        mem_free_core(v, nullptr, 0);
        kQt_execerr(rts_error_table_cannot_grow);
    }
    v->common.ops = &view_ops;
    v->common.status = status;
    v->stream = stream;
    v->size = uint32_t(size);
    if (status)
        *status = '0';
    return &v->common;
}
