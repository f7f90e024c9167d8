// A range counts as usable up to the end of the mapping that holds its
// address, and on through following mappings that adjoin it, as long as
// each is writable.
#include "os/memory_check.h"
#include "platform/byte_order.h"
#include "platform/memory.h"

namespace {


void store_be(uint8_t* p, uint32_t v)
{
    p[0] = uint8_t(v >> 24);
    p[1] = uint8_t(v >> 16);
    p[2] = uint8_t(v >> 8);
    p[3] = uint8_t(v);
}

} // namespace

int CBL_MEMCK(void* const* address, uint8_t* length)
{
    if (!address || !length)
        return 1;
    uintptr_t start = reinterpret_cast<uintptr_t>(*address);
    plat_vm_region r;
    if (!plat_vm_region_of(start, &r) || r.access == plat_vm_none)
        return 1;
    uint64_t wanted = be32(length);
    uint64_t have = r.end - start;
    while (have < wanted && (r.access & plat_vm_write)) {
        plat_vm_region next;
        if (!plat_vm_region_of(r.end, &next) || next.start != r.end || !(next.access & plat_vm_write))
            break;
        r = next;
        have = r.end - start;
    }
    if (have < wanted)
        store_be(length, uint32_t(have));
    return 0;
}
