// Named segments: shared segments (shared_segment.h, which gives the
// lifetime rules) of the caller's size, zeroed when made, under names of
// their own space.
#include "named_mapping.h"
#include "shared_segment.h"
#include <new>
#include <string.h>

namespace {

constexpr size_t object_name_max = plat_segment_name_max;

} // namespace

struct plat_mapping {
    plat_segment segment;
};

namespace {

// Takes over the segment: it belongs to the new handle on success and is released here when memory
// fails, so callers have nothing to undo.
plat_named_result new_handle(const plat_segment& segment, plat_mapping** out)
{
    auto* m = new (std::nothrow) plat_mapping;
    if (!m) {
        plat_segment_release(segment, false, false);
        return plat_named_failed;
    }
    m->segment = segment;
    *out = m;
    return plat_named_ok;
}

} // namespace

// Builds the ordinary object name and inserts an "m" before its "l" or "g", which keeps segments
// apart from events and mutexes of the same name.
bool plat_named_mapping_object_name(const char* name, char* out, size_t size, plat_named_share share)
{
    char base[object_name_max + 1], probe[object_name_max + 1];
    // The probe uses the same share, so its owner and scope part is exactly as long as that of the
    // real name.
    if (!plat_named_object_name(name, base, sizeof base, share) ||
        !plat_named_object_name("Local\\x", probe, sizeof probe, share))
        return false;
    // For uid 1000 without a scope the probe is "/tarnrun-1000-l-x", 17 characters, so the prefix
    // is 14 and "/tarnrun-1000-g-Foo" becomes "/tarnrun-1000-mg-Foo".
    size_t prefix = strlen(probe) - 3;   // "/tarnrun-<uid>-[<scope>-]" before "l-x"
    size_t n = strlen(base);
    // The extra letter makes the name n + 1 characters, and n + 2 bytes with its NUL.
    if (n + 1 > object_name_max || n + 2 > size)
        return false;
    memcpy(out, base, prefix);
    out[prefix] = 'm';
    memcpy(out + prefix + 1, base + prefix, n - prefix + 1);
    return true;
}

plat_named_result plat_named_mapping_create(const char* name, size_t size, plat_mapping** out,
                                            plat_named_share share)
{
    // The group is settled before the name is looked at, so a share without a usable group answers
    // refused and not bad name.
    long group = plat_segment_share_group(share);
    if (group == plat_segment_no_group)
        return plat_named_refused;
    char object_name[object_name_max + 1];
    if (!out || size == 0 || !plat_named_mapping_object_name(name, object_name, sizeof object_name, share))
        return plat_named_bad_name;
    plat_segment segment;
    // No callback fills the segment in: its contents are the caller's, who starts from zeroed
    // bytes.
    plat_named_result r = plat_segment_create(object_name, size, nullptr, nullptr, &segment, group);
    if (r != plat_named_ok)
        return r;
    return new_handle(segment, out);
}

plat_named_result plat_named_mapping_open(const char* name, plat_mapping** out, plat_named_share share)
{
    long group = plat_segment_share_group(share);
    if (group == plat_segment_no_group)
        return plat_named_refused;
    char object_name[object_name_max + 1];
    if (!out || !plat_named_mapping_object_name(name, object_name, sizeof object_name, share))
        return plat_named_bad_name;
    // At its own size, with owner and mode checked again once it is made.
    plat_segment segment;
    plat_named_result r = plat_segment_open(object_name, {0, true, nullptr, nullptr, group}, &segment);
    if (r != plat_named_ok)
        return r;
    return new_handle(segment, out);
}

void plat_named_mapping_close(plat_mapping* mapping)
{
    if (!mapping)
        return;
    // Named objects pass true here when a live thread still owns the mutex inside; a plain mapping
    // has no such record to keep mapped.
    plat_segment_close(mapping->segment, false);
    delete mapping;
}

// The handle must not be null, and the address is good only until the handle is closed.
void* plat_named_mapping_address(const plat_mapping* mapping) { return mapping->segment.view; }
size_t plat_named_mapping_size(const plat_mapping* mapping) { return mapping->segment.size; }

int plat_named_mapping_descriptor(const plat_mapping* mapping) { return mapping->segment.fd; }
