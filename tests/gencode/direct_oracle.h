// Runs the rows of the direct-operation oracle tables (tools/gen_direct_oracles.py)
// through the library's real entries: the items sit between guard bytes, the
// registers come from the row, and the destination, the source, the guards,
// EAX, EDX and (for comparisons) the flags are checked.
#pragma once
#include <gtest/gtest.h>
#include <stdint.h>
#include <string>
#include <vector>
#include "gencode/entry_harness_support.h"
#include "gencode/oracle_support.h"

inline std::vector<uint8_t> hex_bytes(const std::string& s)
{
    std::vector<uint8_t> b;
    if (s == "-")
        return b;
    for (size_t i = 0; i + 1 < s.size(); i += 2)
        b.push_back(static_cast<uint8_t>(strtoul(s.substr(i, 2).c_str(), nullptr, 16)));
    return b;
}

// An item between guard bytes that no routine may touch.
struct guarded_item {
    enum : size_t { guard = 24 };
    enum : uint8_t { guard_byte = 0xA5 };
    std::vector<uint8_t> buf;
    size_t length;

    explicit guarded_item(const std::vector<uint8_t>& bytes)
        : buf(bytes.size() + 2 * guard, guard_byte), length(bytes.size())
    {
        std::copy(bytes.begin(), bytes.end(), buf.begin() + guard);
    }
    uint8_t* start() { return buf.data() + guard; }
    uint8_t* end() { return start() + length; }
    uint32_t start_word() { return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(start())); }
    uint32_t end_word() { return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(end())); }
    std::vector<uint8_t> bytes() const { return {buf.begin() + guard, buf.begin() + guard + length}; }
    bool guards_intact() const
    {
        for (size_t i = 0; i < guard; i++)
            if (buf[i] != guard_byte || buf[guard + length + i] != guard_byte)
                return false;
        return true;
    }
};

inline std::string show(const std::vector<uint8_t>& b)
{
    static const char digits[] = "0123456789ABCDEF";
    std::string s;
    for (uint8_t x : b) {
        s += digits[x >> 4];
        s += digits[x & 15];
    }
    return s.empty() ? "-" : s;
}

// A register token of a row: hex, s+N / d+N (ESI or EDI plus N), or '-'.
inline bool token_matches(const std::string& t, uint32_t value, uint32_t esi, uint32_t edi)
{
    if (t == "-")
        return true;
    if (t[0] == 's' || t[0] == 'd')
        return value == (t[0] == 's' ? esi : edi) + static_cast<uint32_t>(strtol(t.c_str() + 1, nullptr, 10));
    return value == hex_u32(t);
}

// Fields: ENTRY ADDR ECX EBX EDX SOURCE DEST WANT EAX EDX_OUT (the tag is the entry).
inline void run_direct_row(const std::string& code, const oracle_fields& f)
{
    ASSERT_EQ(f.size(), 9u) << code;
    const entry_row* r = find_row(code.c_str());
    ASSERT_NE(r, nullptr) << code;
    ASSERT_FALSE(r->pending) << code;
    guarded_item src(hex_bytes(f[4])), dst(hex_bytes(f[5]));
    const std::vector<uint8_t> src_before = src.bytes(), want = hex_bytes(f[6]);
    const bool by_end = f[0] == "ee";
    fake_frame frame;
    reg_set in{0xEAEAEAEAu, hex_u32(f[2]), hex_u32(f[1]), hex_u32(f[3]),
               by_end ? src.end_word() : src.start_word(), by_end ? dst.end_word() : dst.start_word(), frame.ebp()};
    reg_result out{};
    reg_harness_call(r->stub, &in, &out, 4);
    const std::string where = code + " " + f[1] + " " + f[2] + " " + f[4] + " " + f[5];
    EXPECT_EQ(show(dst.bytes()), show(want)) << where;
    EXPECT_EQ(show(src.bytes()), show(src_before)) << where << ": the source changed";
    EXPECT_TRUE(src.guards_intact() && dst.guards_intact()) << where << ": a byte outside the items changed";
    EXPECT_TRUE(token_matches(f[7], out.regs.eax, in.esi, in.edi)) << where << " EAX " << std::hex << out.regs.eax
                                                                   << " want " << f[7];
    EXPECT_TRUE(token_matches(f[8], out.regs.edx, in.esi, in.edi)) << where << " EDX " << std::hex << out.regs.edx
                                                                   << " want " << f[8];
    EXPECT_EQ(out.regs.esi, in.esi) << where;
    EXPECT_EQ(out.regs.edi, in.edi) << where;
    if (r->result == result_doubled) {
        const int32_t v = static_cast<int32_t>(out.regs.eax);
        EXPECT_EQ(jb(out.eflags) && jl(out.eflags), v < 0) << where << ": less";
        EXPECT_EQ(je(out.eflags), v == 0) << where << ": equal";
        EXPECT_EQ(ja(out.eflags) && jg(out.eflags), v > 0) << where << ": greater";
    }
}

// Every row of `file` whose entry is one of `codes`.
inline void run_direct_table(const char* file, std::initializer_list<const char*> codes)
{
    for (const char* code : codes)
        for (const oracle_fields& f : oracle_rows(file, code))
            run_direct_row(code, f);
}

// One call of an entry given by hand, checked as a table row is.
using item_bytes = std::vector<uint8_t>;
inline void run_entry(const char* code, const char* addr, int32_t ecx, int32_t ebx, int32_t edx, const item_bytes& src,
                      const item_bytes& dst, const item_bytes& want, const char* eax = "-", const char* edx_out = "-")
{
    char w[3][16];
    snprintf(w[0], sizeof w[0], "%08X", unsigned(ecx));
    snprintf(w[1], sizeof w[1], "%08X", unsigned(ebx));
    snprintf(w[2], sizeof w[2], "%08X", unsigned(edx));
    run_direct_row(code, {addr, w[0], w[1], w[2], show(src), show(dst), show(want), eax, edx_out});
}
