// Record locks of disk files and the table of regions each file holds. A
// region is recorded only once the system has granted it, and every
// recorded region is released before the file's descriptor is closed.
#include "os/disk_files.h"
#include "os/error_status.h"
#include "platform/file_services.h"
#include "platform/win32_errors.h"

namespace {

constexpr uint64_t zero_length_shift = 0x40000000ull;
constexpr uint64_t zero_length_shift_large = 0x4000000000000000ull;   // 2^62

uint64_t join(uint32_t low, uint32_t high) { return uint64_t(high) << 32 | low; }

struct lock_range {
    uint64_t offset;
    uint64_t length;
};

// The bytes a request stands for: the whole-file byte or range, or a
// zero-length record lock moved up to one byte of its own.
lock_range range_of(const disk_file* f, uint64_t offset, uint64_t length, uint32_t flags)
{
    bool large = f->mode & fs_large_file;
    uint32_t lock_mode = os_disk_setting_value(os_disk_lock_mode);
    if (flags & fs_lock_whole_file) {
        if (large)
            return {plat_lock_top, 1};
        return lock_mode == 0 ? lock_range{0, 0x3FFFFFFF} : lock_range{0x7FFFFFFF, 1};
    }
    if (length == 0 && lock_mode != 2)
        return {offset + (large ? zero_length_shift_large : zero_length_shift), 1};
    return {offset, length};
}

bool contains(const disk_region& r, uint64_t byte)
{
    uint64_t start = join(r.offset_low, r.offset_high);
    return byte >= start && byte - start < join(r.length_low, r.length_high);
}

// Newest first, for the lock's "already held" test.
bool held_here(const disk_file* f, uint64_t byte)
{
    for (int32_t i = f->newest; i >= 0; i = f->regions[i].previous)
        if (contains(f->regions[i], byte))
            return true;
    return false;
}

void chain_free(disk_file* f, uint32_t from)
{
    for (uint32_t i = f->capacity; i-- > from;) {
        f->regions[i].next = f->free_head;
        f->free_head = int32_t(i);
    }
}

bool record(disk_file* f, const lock_range& r)
{
    if (f->free_head < 0) {
        uint32_t capacity = f->capacity + disk_region_step;
        auto* grown = static_cast<disk_region*>(disk_realloc(f->regions, capacity * sizeof(disk_region)));
        if (!grown)
            return false;
        uint32_t old = f->capacity;
        f->regions = grown;
        f->capacity = capacity;
        chain_free(f, old);
    }
    int32_t i = f->free_head;
    disk_region& e = f->regions[i];
    f->free_head = e.next;
    e.previous = f->newest;
    e.next = -1;
    e.offset_low = uint32_t(r.offset);
    e.offset_high = uint32_t(r.offset >> 32);
    e.length_low = uint32_t(r.length);
    e.length_high = uint32_t(r.length >> 32);
    if (f->newest >= 0)
        f->regions[f->newest].next = i;
    else
        f->oldest = i;
    f->newest = i;
    f->count++;
    uint64_t last = r.offset + r.length - 1;
    if (last > f->highest_locked)
        f->highest_locked = last;
    return true;
}

void unlink(disk_file* f, int32_t i)
{
    disk_region& e = f->regions[i];
    if (e.previous >= 0)
        f->regions[e.previous].next = e.next;
    else
        f->oldest = e.next;
    if (e.next >= 0)
        f->regions[e.next].previous = e.previous;
    else
        f->newest = e.previous;
    e.previous = -1;
    e.next = f->free_head;
    f->free_head = i;
    f->count--;
}

// Step 7 of a lock, and the unlock's errors: a file system without locks
// takes none silently.
int refused(disk_file* f, uint32_t code)
{
    if (code == win32_invalid_function || code == win32_invalid_handle) {
        f->head.status = fs_status_ok;
        return 0;
    }
    if (code == win32_lock_violation) {
        f->head.status = os_error_status(code);
        return 1;
    }
    f->head.status = fs_status_unmapped;
    return 2;
}

uint32_t take(const disk_file* f, const lock_range& r, uint32_t request)
{
    if (r.length == 0)
        return win32_success;   // nothing to lock
    return plat_files.lock(f->handle, r.offset, r.length, request);
}

} // namespace

int disk_lock(fs_open_file* file, uint32_t offset_low, uint32_t offset_high, uint32_t length_low,
              uint32_t length_high, uint32_t flags)
{
    auto* f = reinterpret_cast<disk_file*>(file);
    bool whole = flags & fs_lock_whole_file;
    lock_range r = range_of(f, join(offset_low, offset_high), join(length_low, length_high), flags);
    if (!whole && r.length && held_here(f, r.offset)) {
        f->head.status = fs_status_ok;
        return 3;
    }
    uint32_t code = take(f, r, plat_lock_take);
    if (code != win32_success && !(flags & fs_lock_wait)) {
        plat_files.pause(0);
        code = take(f, r, plat_lock_take);
    }
    if (code != win32_success && (flags & fs_lock_wait)) {
        if (os_disk_setting_value(os_disk_use_lock_wait)) {
            code = take(f, r, plat_lock_take | plat_lock_wait);
        } else {
            for (uint32_t refusals = 1; code == win32_lock_violation; refusals++) {
                if (refusals % 15 == 0)
                    plat_files.pause(1);
                code = take(f, r, plat_lock_take);
            }
        }
    }
    if (code != win32_success)
        return refused(f, code);
    if (flags & fs_lock_test) {
        take(f, r, plat_lock_release);
    } else if (!whole && r.length && !record(f, r)) {
        // A lock that cannot be recorded could never be released by a
        // release-all: it is given back at once.
        take(f, r, plat_lock_release);
        f->head.status = fs_status_no_memory;
        return 2;
    }
    f->head.status = fs_status_ok;
    return 0;
}

int disk_unlock(fs_open_file* file, uint32_t offset_low, uint32_t offset_high, uint32_t length_low,
                uint32_t length_high, uint32_t flags, int all)
{
    auto* f = reinterpret_cast<disk_file*>(file);
    if (all) {
        disk_regions_release_all(f, false);
        f->head.status = fs_status_ok;
        return 0;
    }
    lock_range r = range_of(f, join(offset_low, offset_high), join(length_low, length_high), flags);
    // The system releases a range nobody holds without a word: the table
    // tells whether this file holds it. Whole-file locks are not recorded.
    int32_t held = -1;
    if (!(flags & fs_lock_whole_file) && r.length) {
        for (int32_t i = f->oldest; i >= 0 && held < 0; i = f->regions[i].next)
            if (contains(f->regions[i], r.offset))
                held = i;
        if (held < 0) {
            f->head.status = fs_status_ok;
            return 1;
        }
    }
    uint32_t code = take(f, r, plat_lock_release);
    if (code != win32_success)
        return refused(f, code);
    if (held >= 0)
        unlink(f, held);
    f->head.status = fs_status_ok;
    return 0;
}

// A region the system refuses to release is dropped all the same: the
// descriptor's close releases it in the end.
void disk_regions_release_all(disk_file* f, bool closing)
{
    for (int32_t i = f->oldest; i >= 0; i = f->regions[i].next) {
        const disk_region& e = f->regions[i];
        take(f, {join(e.offset_low, e.offset_high), join(e.length_low, e.length_high)}, plat_lock_release);
    }
    f->count = 0;
    f->newest = f->oldest = -1;
    f->free_head = -1;
    f->highest_locked = 0;
    if (closing) {
        disk_free(f->regions);
        f->regions = nullptr;
        f->capacity = 0;
    } else {
        chain_free(f, 0);
    }
}
