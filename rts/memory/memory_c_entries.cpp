// The memory manager's entries for C callers and COBOL programs.
#include "memory/memory_internal.h"
#include "kernel/run_time_errors.h"

namespace {

// Checks the arguments of outside callers, hands them to the core routines without a chain, and
// turns a null block into a status and, when asked, a run-time error.
enum : uint32_t {
    c_flag_zero = 0x1,
    c_flag_raise = 0x2,
    c_flags = c_flag_zero | c_flag_raise,
};

void set_status(int* status, int value)
{
    if (status)
        *status = value;
}

} // namespace

// Keys of C callers: 0 (the first of them) or 0x8000-0xFFFF.
bool mem_c_key(uint32_t key, uint32_t* out)
{
    // Keys from 1 up to the first C key are refused, as are keys above 0xFFFF, which
    // mem_alloc_core would otherwise cut to 16 bits.
    if (key != 0 && (key < mem_key_c_first || key > 0xFFFF))
        return false;
    *out = key ? key : mem_key_c_first;
    return true;
}

// A C entry's result: status 1000 without a block, and error 105 when asked.
void* mem_c_result(void* block, uint32_t flags, int* status)
{
    if (block) {
        set_status(status, mem_ok);
        return block;
    }
    // Stored before the error is raised, so the caller's status is set even if raising does not
    // return.
    set_status(status, mem_failure);
    if (flags & c_flag_raise)
        kQt_execerr(mem_error_no_memory);
    return nullptr;
}

void* cobmemalloc(uint32_t length, uint32_t flags, uint32_t key, int* status)
{
    uint32_t k;
    if ((flags & ~c_flags) || !mem_c_key(key, &k)) {
        set_status(status, mem_bad_argument);
        return nullptr;
    }
    return mem_c_result(mem_alloc_core(length, nullptr, nullptr, flags & c_flag_zero, k), flags, status);
}

void cobmemfree(void* data)
{
    if (reinterpret_cast<uintptr_t>(data) & 3)
        return;
    // With no chain head given, a chained block is refused as an invalid request.
    mem_free_core(data, nullptr, 1);
}

void* cobmemrealloc(void* data, uint32_t length, uint32_t flags, int* status)
{
    // A null block is a bad argument here, not a request for a new one.
    if ((flags & ~c_flags) || !data || (reinterpret_cast<uintptr_t>(data) & 3)) {
        set_status(status, mem_bad_argument);
        return nullptr;
    }
    return mem_c_result(mem_realloc_core(data, length, flags & c_flag_zero), flags, status);
}

int kQ_get_dynmem(uint8_t* area)
{
    if (!area)
        return mem_bad_argument;
    uint32_t n = mem_bytes_in_use();
    // Most significant byte first whatever the machine's order: 0x00012345 is stored as 00 01 23
    // 45.
    area[0] = uint8_t(n >> 24);
    area[1] = uint8_t(n >> 16);
    area[2] = uint8_t(n >> 8);
    area[3] = uint8_t(n);
    return 0;
}

void* KQregetblk(void* data, uint32_t new_length) { return mem_realloc_core(data, new_length, 0); }
