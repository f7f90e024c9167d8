// CBL_MEMCK over mappings of known protection.
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>
#include "os/memory_check.h"

namespace {

void store_be(uint8_t* p, uint32_t v)
{
    p[0] = uint8_t(v >> 24);
    p[1] = uint8_t(v >> 16);
    p[2] = uint8_t(v >> 8);
    p[3] = uint8_t(v);
}

uint32_t load_be(const uint8_t* p) { return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3]; }

// Three pages with the protections given, unmapped at the end.
struct pages {
    explicit pages(int first, int second, int third)
    {
        base = static_cast<uint8_t*>(mmap(nullptr, 3 * size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0));
        EXPECT_NE(base, MAP_FAILED);
        mprotect(base, size, first);
        mprotect(base + size, size, second);
        mprotect(base + 2 * size, size, third);
    }
    ~pages() { munmap(base, 3 * size); }
    uint8_t* page(int n) const { return base + n * size; }
    const uint32_t size = uint32_t(sysconf(_SC_PAGESIZE));
    uint8_t* base;
};

struct memck_case {
    const char* what;
    int prot[3];
    int start_page;
    uint32_t asked_pages;
    int answer;
    int32_t stored_pages;   // -1: the length is left as it was
};

const int rw = PROT_READ | PROT_WRITE, rwx = PROT_READ | PROT_WRITE | PROT_EXEC, ro = PROT_READ, none = PROT_NONE;

const memck_case cases[] = {
    {"two writable pages before a no-access page", {rw, rw, none}, 0, 3, 0, 2},
    {"a writable neighbour of other protection still counts", {rw, rwx, none}, 0, 3, 0, 2},
    {"a read-only region does not reach into the next", {ro, rw, none}, 0, 2, 0, 1},
    {"a range that fits", {rw, rw, none}, 0, 2, 0, -1},
    {"at the no-access page", {rw, rw, none}, 2, 1, 1, -1},
};

} // namespace

TEST(MemoryCheck, AnswersTheAccessibleLength)
{
    for (const memck_case& c : cases) {
        SCOPED_TRACE(c.what);
        pages p(c.prot[0], c.prot[1], c.prot[2]);
        void* address = p.page(c.start_page);
        uint8_t length[4];
        store_be(length, c.asked_pages * p.size);
        EXPECT_EQ(CBL_MEMCK(&address, length), c.answer);
        uint32_t expected = c.stored_pages < 0 ? c.asked_pages * p.size : uint32_t(c.stored_pages) * p.size;
        EXPECT_EQ(load_be(length), expected);
    }
}

TEST(MemoryCheck, AnUnmappedAddressAnswersOne)
{
    pages p(PROT_READ | PROT_WRITE, PROT_READ | PROT_WRITE, PROT_READ | PROT_WRITE);
    void* gone = p.page(1);
    munmap(gone, p.size);
    uint8_t length[4] = {0, 0, 0x10, 0};
    EXPECT_EQ(CBL_MEMCK(&gone, length), 1);
    EXPECT_EQ(load_be(length), 0x1000u);
}
