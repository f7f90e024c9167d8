// The page cache and the byte operations on virtual files. A range is
// checked against 2^32 before any page is got, so an access never wraps
// round to page 0.
#include "memory/virtual_file_cache.h"
#include "memory/memory.h"
#include <string.h>

namespace {

struct page_cache {
    vfile_page* head = nullptr;     // most recently used
    vfile_page* tail = nullptr;     // least recently used
    vfile_page* free = nullptr;     // chained through next
    uint32_t count = 0;
    uint32_t limit = vfile_limit_default;
};
page_cache cache;

constexpr uint64_t space_end = 1ull << 32;

void global_unlink(vfile_page* p)
{
    (p->previous ? p->previous->next : cache.head) = p->next;
    (p->next ? p->next->previous : cache.tail) = p->previous;
    p->previous = p->next = nullptr;
}

void global_push(vfile_page* p)
{
    p->previous = nullptr;
    p->next = cache.head;
    (cache.head ? cache.head->previous : cache.tail) = p;
    cache.head = p;
}

void file_unlink(vfile_page* p)
{
    vfile* f = p->owner;
    if (p->file_previous)
        p->file_previous->file_next = p->file_next;
    else if (f)
        f->pages = p->file_next;
    if (p->file_next)
        p->file_next->file_previous = p->file_previous;
    p->file_previous = p->file_next = nullptr;
}

void file_push(vfile* f, vfile_page* p)
{
    p->owner = f;
    p->file_previous = nullptr;
    p->file_next = f->pages;
    if (f->pages)
        f->pages->file_previous = p;
    f->pages = p;
}

vfile_page* fresh(vfile_page* p)
{
    p->owner = nullptr;
    p->file_previous = p->file_next = p->previous = p->next = nullptr;
    p->flags = 0;
    p->number = 0;
    p->slot = vfile_no_slot;
    return p;
}

void set_status(vfile* f, uint8_t value)
{
    if (f->status)
        *f->status = value;
}

bool fits(uint32_t position, uint32_t length) { return uint64_t(position) + length <= space_end; }

// The bytes of one step: up to the end of the position's page.
uint32_t step_of(uint64_t position, uint64_t left)
{
    uint64_t room = vfile_page_size - (position & (vfile_page_size - 1));
    return uint32_t(left < room ? left : room);
}

// The bytes of one step down: back to the start of the page that holds
// the byte before `end`.
uint32_t back_step_of(uint64_t end, uint64_t left)
{
    uint64_t room = ((end - 1) & (vfile_page_size - 1)) + 1;
    return uint32_t(left < room ? left : room);
}

uint32_t page_of(uint64_t position) { return uint32_t(position >> 16); }
uint32_t offset_of(uint64_t position) { return uint32_t(position & (vfile_page_size - 1)); }

} // namespace

uint8_t* vfile_page_get(vfile* file, uint32_t page, int for_read, uint32_t* error)
{
    *error = 0;
    vfile_page* p = file->pages;
    while (p && p->number != page)
        p = p->file_next;
    if (p) {
        file_unlink(p);
        global_unlink(p);
    } else {
        p = file->ops->load_page(file, page, for_read, error);
        if (!p)
            return nullptr;
        p->number = page;
    }
    file_push(file, p);
    global_push(p);
    if (!for_read)
        p->flags |= vfile_page_changed;
    return p->data;
}

vfile_page* vfile_page_alloc()
{
    if (vfile_page* p = cache.free) {
        cache.free = p->next;
        return fresh(p);
    }
    if (cache.count < cache.limit) {
        auto* p = static_cast<vfile_page*>(mem_alloc_core(sizeof(vfile_page), nullptr, nullptr, 0, vfile_page_key));
        if (p) {
            cache.count++;
            return fresh(p);
        }
    }
    vfile_page* p = cache.tail;
    if (!p)
        return nullptr;
    if (p->flags & vfile_page_changed) {
        if (!p->owner->ops->write_back(p))
            return nullptr;
        p->flags &= ~uint32_t(vfile_page_changed);
    }
    global_unlink(p);
    file_unlink(p);
    return fresh(p);
}

void vfile_page_free(vfile_page* page)
{
    page->next = cache.free;
    cache.free = page;
}

void vfile_release_pages(vfile* file)
{
    while (vfile_page* p = file->pages) {
        file_unlink(p);
        global_unlink(p);
        vfile_page_free(fresh(p));
    }
    file->ops->close_backing(file);
    file->ops->free_record(file);
}

namespace {

// Walks a range that fits a page's span at a time, the file's status '9'
// meanwhile: `step(data, n)` is given the span's bytes in its page (a page
// is made for writing; for reading, a page without data gives null) and
// answers false to stop. Answers whether every span was taken; only then
// is the status '0'.
template <class Step>
bool each_span(vfile* file, uint32_t position, uint32_t length, int for_read, Step step)
{
    set_status(file, '9');
    uint64_t at = position;
    for (uint64_t left = length; left;) {
        uint32_t n = step_of(at, left);
        uint32_t error;
        uint8_t* data = vfile_page_get(file, page_of(at), for_read, &error);
        if (!data && (!for_read || error))
            return false;
        if (!step(data ? data + offset_of(at) : nullptr, n))
            return false;
        at += n;
        left -= n;
    }
    set_status(file, '0');
    return true;
}

} // namespace

int vfile_read(vfile* file, uint32_t position, uint32_t length, void* destination)
{
    if (!fits(position, length))
        return 1;
    auto* out = static_cast<uint8_t*>(destination);
    bool done = each_span(file, position, length, 1, [&](const uint8_t* data, uint32_t n) {
        if (data)
            memcpy(out, data, n);
        out += n;
        return true;
    });
    return done ? 0 : 1;
}

int vfile_write(vfile* file, uint32_t position, uint32_t length, const void* source)
{
    if (!fits(position, length))
        return 1;
    auto* in = static_cast<const uint8_t*>(source);
    bool done = each_span(file, position, length, 0, [&](uint8_t* data, uint32_t n) {
        memcpy(data, in, n);
        in += n;
        return true;
    });
    return done ? 0 : 1;
}

int vfile_copy(vfile* source, uint32_t position, const vfile_target* target)
{
    vfile* to = target->file;
    if (!fits(position, target->length) || !fits(target->position, target->length))
        return 0;
    set_status(source, '9');
    set_status(to, '9');
    // Within one file a target above an overlapping source is copied from
    // the end down, so no byte is overwritten before it is read.
    uint64_t length = target->length;
    bool downward = source == to && target->position > position && target->position < position + length;
    uint64_t from_at = position, to_at = target->position;
    for (uint64_t left = length; left;) {
        uint32_t n;
        if (downward) {
            n = back_step_of(from_at + left, left);
            n = back_step_of(to_at + left, n);
        } else {
            n = step_of(from_at, left);
            n = step_of(to_at, n);
        }
        uint64_t from_chunk = downward ? from_at + left - n : from_at;
        uint64_t to_chunk = downward ? to_at + left - n : to_at;
        uint32_t error;
        // The source page is the most recent, so getting the target page
        // (a limit of two at least) never evicts it.
        const uint8_t* from = vfile_page_get(source, page_of(from_chunk), 1, &error);
        if (from) {
            uint8_t* into = vfile_page_get(to, page_of(to_chunk), 0, &error);
            if (!into)
                return 0;
            memmove(into + offset_of(to_chunk), from + offset_of(from_chunk), n);
        } else if (error) {
            return 0;
        }
        if (!downward) {
            from_at += n;
            to_at += n;
        }
        left -= n;
    }
    set_status(source, '0');
    set_status(to, '0');
    return 1;
}

int vfile_copy_in(vfile* file, uint32_t position, uint32_t length, FILE* stream)
{
    if (!fits(position, length) || !stream)
        return 0;
    return each_span(file, position, length, 0,
                     [&](uint8_t* data, uint32_t n) { return fread(data, 1, n, stream) == n; });
}

int vfile_copy_out(vfile* file, uint32_t position, uint32_t length, FILE* stream)
{
    static const uint8_t zeros[vfile_page_size] = {};
    if (!fits(position, length) || !stream)
        return 0;
    return each_span(file, position, length, 1,
                     [&](const uint8_t* data, uint32_t n) { return fwrite(data ? data : zeros, 1, n, stream) == n; });
}

void vfile_cache_term()
{
    while (vfile_page* p = cache.head) {
        cache.head = p->next;
        if (p->owner)
            p->owner->pages = nullptr;
        mem_free_core(p, nullptr, 0);
    }
    while (vfile_page* p = cache.free) {
        cache.free = p->next;
        mem_free_core(p, nullptr, 0);
    }
    cache.tail = nullptr;
    cache.count = 0;
}

void vfile_cache_set_limit(uint32_t pages) { cache.limit = pages < vfile_limit_least ? vfile_limit_least : pages; }
uint32_t vfile_cache_limit() { return cache.limit; }
uint32_t vfile_cache_page_count() { return cache.count; }
