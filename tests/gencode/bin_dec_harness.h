// Calls the register entries of the binary-decimal and register-decimal
// families with their operands in the registers the entry's row names, and
// checks what every entry must leave alone.
#pragma once
#include <gtest/gtest.h>
#include <stdint.h>
#include <string>
#include <vector>
#include "entry_harness_support.h"
#include "support/gen_frame.h"

constexpr uint32_t junk_ebx = 0x0BADB0B0u, junk_edx = 0x0EDEDEDEu;

inline uint32_t address_word(const void* p) { return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(p)); }

// Every entry whose routine is the one of `code` (the code itself, the
// members of its group), presets left out.
inline std::vector<const entry_row*> entries_sharing(const char* code)
{
    std::vector<const entry_row*> rows;
    const entry_row* lead = find_row(code);
    EXPECT_NE(lead, nullptr) << code;
    if (lead == nullptr)
        return rows;
    for (unsigned i = 0; i < entry_row_count; i++)
        if (entry_rows[i].routine == lead->routine && entry_rows[i].preset == preset_none && !entry_rows[i].swap)
            rows.push_back(&entry_rows[i]);
    return rows;
}

// Calls the entry with `operands` in its argument registers, first argument
// first (EBP is the frame's and not among them; the halves of ECX take one
// operand each); EBX and EDX start as given unless an operand goes there.
inline reg_result run_entry(const entry_row& r, test_gen_frame& f, const std::vector<uint32_t>& operands,
                            uint32_t ebx = junk_ebx, uint32_t edx = junk_edx)
{
    EXPECT_FALSE(r.pending) << r.code;
    reg_set in{0xA0A0A0A0u, ebx, 0xCCCCCCCCu, edx, 0x51515151u, 0xD1D1D1D1u, address_word(f.fp())};
    size_t k = 0;
    for (unsigned i = 0; i < r.arg_count; i++) {
        const entry_reg reg = r.args[i];
        if (reg == reg_ebp)
            continue;
        const uint32_t v = k < operands.size() ? operands[k] : 0;
        ++k;
        switch (reg) {
        case reg_eax: in.eax = v; break;
        case reg_ebx: in.ebx = v; break;
        case reg_ecx: in.ecx = v; break;
        case reg_ecx_lo: in.ecx = (in.ecx & 0xFFFF0000u) | (v & 0xFFFFu); break;
        case reg_ecx_hi: in.ecx = (in.ecx & 0xFFFFu) | v << 16; break;
        case reg_edx: in.edx = v; break;
        case reg_esi: in.esi = v; break;
        case reg_edi: in.edi = v; break;
        default: ADD_FAILURE() << r.code << ": unexpected argument register"; break;
        }
    }
    EXPECT_EQ(k, operands.size()) << r.code;
    reg_result out{};
    reg_harness_call(r.stub, &in, &out, 4);
    EXPECT_EQ(out.regs.esi, in.esi) << r.code;
    EXPECT_EQ(out.regs.edi, in.edi) << r.code;
    EXPECT_EQ(out.regs.ebp, in.ebp) << r.code;
    EXPECT_EQ(out.esp_after, out.esp_at_call) << r.code;
    if (r.edx_kept) {
        EXPECT_EQ(out.regs.edx, in.edx) << r.code;
    }
    if (r.result != result_ebx && !r.reload) {
        EXPECT_EQ(out.regs.ebx, in.ebx) << r.code;
    }
    return out;
}

// The 32-bit result of an entry, wherever its row puts it.
inline uint32_t result_word(const entry_row& r, const reg_result& out)
{
    switch (r.result) {
    case result_ebx: return out.regs.ebx;
    case result_edx: return out.regs.edx;
    default: return out.regs.eax;
    }
}

inline uint64_t reloaded_pair(const reg_result& out) { return uint64_t{out.regs.edx} << 32 | out.regs.ebx; }

inline std::vector<uint8_t> hex_bytes(const std::string& s)
{
    std::vector<uint8_t> v;
    if (s == "-")
        return v;
    for (size_t i = 0; i + 1 < s.size(); i += 2)
        v.push_back(static_cast<uint8_t>(std::stoul(s.substr(i, 2), nullptr, 16)));
    return v;
}

// An item inside guard bytes, addressed by its end.
struct guarded_item {
    enum : size_t { guard = 16 };
    std::vector<uint8_t> bytes;
    size_t length;

    guarded_item(const std::vector<uint8_t>& content, size_t len, uint8_t fill)
        : bytes(len + 2 * guard, 0xEE), length(len)
    {
        for (size_t i = 0; i < len; ++i)
            bytes[guard + i] = i < content.size() ? content[i] : fill;
    }
    uint8_t* end() { return bytes.data() + guard + length; }
    std::vector<uint8_t> content() const
    {
        return std::vector<uint8_t>(bytes.begin() + guard, bytes.begin() + guard + static_cast<long>(length));
    }
    bool guards_intact() const
    {
        for (size_t i = 0; i < guard; ++i)
            if (bytes[i] != 0xEE || bytes[guard + length + i] != 0xEE)
                return false;
        return true;
    }
};

inline std::string hex_string(const std::vector<uint8_t>& v)
{
    static const char digits[] = "0123456789abcdef";
    std::string s;
    for (uint8_t b : v) {
        s += digits[b >> 4];
        s += digits[b & 15];
    }
    return s.empty() ? "-" : s;
}
