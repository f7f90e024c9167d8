// Shared by the class-test, move and compare tests: items written as hex
// ("F1 40 F3"), placed in buffers of exactly their size so that the address
// sanitizer sees any byte read or written outside them, and entries called
// through their real stubs with a test frame for EBP.
#pragma once
#include <gtest/gtest.h>
#include <stdint.h>
#include <stdlib.h>
#include <memory>
#include <string>
#include <vector>
#include "gencode/entry_harness_support.h"
#include "support/gen_frame.h"

inline std::vector<uint8_t> hex_bytes(const char* hex)
{
    std::vector<uint8_t> v;
    for (const char* p = hex; *p;) {
        if (*p == ' ') {
            ++p;
            continue;
        }
        const char pair[3] = {p[0], p[1], 0};
        v.push_back(static_cast<uint8_t>(strtoul(pair, nullptr, 16)));
        p += 2;
    }
    return v;
}

// A heap block of exactly the item's bytes (one byte is allocated for an
// empty item, but the item's end is its start).
struct exact_item {
    std::unique_ptr<uint8_t[]> bytes;
    size_t size;

    explicit exact_item(const std::vector<uint8_t>& v) : bytes(new uint8_t[v.empty() ? 1 : v.size()]), size(v.size())
    {
        for (size_t i = 0; i < v.size(); ++i)
            bytes[i] = v[i];
    }
    explicit exact_item(size_t n, uint8_t fill = 0xEE) : bytes(new uint8_t[n == 0 ? 1 : n]), size(n)
    {
        for (size_t i = 0; i < n; ++i)
            bytes[i] = fill;
    }
    uint8_t* start() { return bytes.get(); }
    uint8_t* end() { return bytes.get() + size; }
    std::vector<uint8_t> contents() const { return std::vector<uint8_t>(bytes.get(), bytes.get() + size); }
};

inline uint32_t addr(const void* p) { return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(p)); }

// Calls the library's entry `code` (built, not pending) with the registers given.
inline reg_result call_entry(const char* code, const reg_set& in)
{
    const entry_row* r = find_row(code);
    reg_result out{};
    if (r == nullptr) {
        ADD_FAILURE() << "no entry " << code;
        return out;
    }
    EXPECT_FALSE(r->pending) << code;
    reg_harness_call(r->stub, &in, &out, 4);
    EXPECT_EQ(out.regs.esi, in.esi) << code;
    EXPECT_EQ(out.regs.edi, in.edi) << code;
    EXPECT_EQ(out.regs.ebp, in.ebp) << code;
    EXPECT_EQ(out.esp_after, out.esp_at_call) << code;
    if (r->edx_kept) {
        EXPECT_EQ(out.regs.edx, in.edx) << code << ": EDX kept";
    }
    return out;
}
