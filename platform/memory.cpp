/*
 * Wraps the system's page mapping calls and answers questions about the address space. Reserving,
 * committing, protecting and releasing go straight to the kernel, and no record of the ranges is
 * kept, so callers must remember each address and size. The two queries share one walk over
 * /proc/self/maps, which is read afresh on each call and hands every parsed mapping to a visitor
 * that can stop it early.
 */
#include "memory.h"
#include <malloc.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/mman.h>
#include <unistd.h>

namespace {

// Where the count of free space starts; addresses below it are never counted as free.
constexpr uintptr_t lowest_mappable = 0x10000;

int prot_of(uint32_t access)
{
    int prot = PROT_NONE;
    if (access & plat_vm_read)
        prot |= PROT_READ;
    if (access & plat_vm_write)
        prot |= PROT_WRITE;
    if (access & plat_vm_execute)
        prot |= PROT_EXEC;
    return prot;
}

// Reads one line of /proc/self/maps: "start-end perms ...".
bool parse_line(const char* line, plat_vm_region* out)
{
    char* p = nullptr;
    unsigned long long start = strtoull(line, &p, 16);
    // strtoull stops at the first character that is not a hex digit, which in a mapping line must
    // be the dash.
    if (*p != '-')
        return false;
    unsigned long long end = strtoull(p + 1, &p, 16);
    if (*p != ' ' || end <= start)
        return false;
    const char* perms = p + 1;
    out->start = uintptr_t(start);
    // In a 32-bit process an end of 0x100000000 would be cut to 0, so it is held at the highest
    // address instead.
    out->end = end > UINTPTR_MAX ? UINTPTR_MAX : uintptr_t(end);
    uint32_t access = plat_vm_none;
    if (perms[0] == 'r')
        access |= plat_vm_read;
    if (perms[1] == 'w')
        access |= plat_vm_write;
    if (perms[2] == 'x')
        access |= plat_vm_execute;
    out->access = access;
    return true;
}

// Calls `visit` for each mapping in address order until it answers false.
template <class Visit> bool walk_map(Visit visit)
{
    FILE* f = fopen("/proc/self/maps", "re");
    if (!f)
        return false;
    char line[512];
    bool line_start = true;
    // A line over 511 characters arrives in pieces, and only the first piece is parsed.
    while (fgets(line, sizeof line, f)) {
        bool whole = strchr(line, '\n') != nullptr;
        plat_vm_region r;
        bool parsed = line_start && parse_line(line, &r);
        line_start = whole;   // the rest of a long line (a long path) is not a new mapping
        if (parsed && !visit(r))
            break;
    }
    fclose(f);
    return true;
}

} // namespace

uint32_t plat_page_size()
{
    long n = sysconf(_SC_PAGESIZE);
    return n > 0 ? uint32_t(n) : 4096u;
}

void* plat_vm_reserve(size_t bytes)
{
    // PROT_NONE with MAP_NORESERVE claims addresses without setting swap aside; access must be
    // granted before use.
    void* p = mmap(nullptr, bytes, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    return p == MAP_FAILED ? nullptr : p;
}

void* plat_vm_commit(size_t bytes)
{
    void* p = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    return p == MAP_FAILED ? nullptr : p;
}

bool plat_vm_protect(void* address, size_t bytes, uint32_t access)
{
    return mprotect(address, bytes, prot_of(access)) == 0;
}

void plat_vm_release(void* address, size_t bytes)
{
    if (address)
        munmap(address, bytes);
}

bool plat_vm_region_of(uintptr_t address, plat_vm_region* out)
{
    bool found = false;
    walk_map([&](const plat_vm_region& r) {
        if (address < r.start)
            return false;   // in a gap: the map is in address order
        // The end is exclusive, so an address equal to it belongs to the next mapping or a gap.
        if (address < r.end) {
            *out = r;
            found = true;
            return false;
        }
        return true;
    });
    return found;
}

uint64_t plat_vm_free_total()
{
    uint64_t total = 0;
    uintptr_t next = lowest_mappable;
    bool read = walk_map([&](const plat_vm_region& r) {
        // With next at 0x10000, a mapping from 0x20000 to 0x30000 adds 0x10000 free bytes and
        // moves next to 0x30000.
        if (r.start > next)
            total += r.start - next;
        // A mapping that ends below next must not pull it back, or space would be counted wrongly.
        if (r.end > next)
            next = r.end;
        return true;
    });
    return read ? total : 0;
}

void plat_heap_trim() { malloc_trim(0); }
