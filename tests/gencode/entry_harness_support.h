// Shared by the register-entry tests: a frame of generated code for EBP, the
// protocol's view of the registers a routine receives, and row look-up.
#pragma once
#include <stdint.h>
#include <string.h>
#include "gencode/entry_rows.h"
#include "gencode/register_harness.h"

// EBP of generated code points into `words`; the word 0x1C below EBP holds W,
// the end of the 0x80-byte work area, whose slot B (W-16, W-12) holds the
// save words (EBX, then EDX).
struct fake_frame {
    alignas(16) uint8_t work[0x80];
    uint32_t words[16];

    fake_frame()
    {
        memset(work, 0, sizeof work);
        memset(words, 0, sizeof words);
        words[1] = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(work + sizeof work));
    }
    uint32_t ebp() const { return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(&words[8])); }
    uint32_t save_ebx() const { return word_at(0x70); }
    uint32_t save_edx() const { return word_at(0x74); }
    void set_save_words(uint32_t ebx, uint32_t edx)
    {
        memcpy(work + 0x70, &ebx, 4);
        memcpy(work + 0x74, &edx, 4);
    }
    uint32_t word_at(unsigned offset) const
    {
        uint32_t v;
        memcpy(&v, work + offset, 4);
        return v;
    }
};
static_assert(offsetof(fake_frame, words) == 0x80);

// EBX, ECX and EDX as the routine sees them: after the preset or the swap.
struct entry_inputs {
    uint32_t ebx, ecx, edx;
};

inline entry_inputs inputs_after_preset(const entry_row& r, const reg_set& in)
{
    entry_inputs v{in.ebx, in.ecx, in.edx};
    switch (r.preset) {
    case preset_ebx_zero: v.ebx = 0; break;
    case preset_ebx_ecx: v.ebx = v.ecx; break;
    case preset_edx_20: v.edx = 20; break;
    case preset_ecx_20: v.ecx = 20; break;
    case preset_none: break;
    }
    if (r.swap) {
        v.ecx += v.ebx;
        v.ebx = 0u - v.ebx;
    }
    return v;
}

inline uint32_t argument_value(entry_reg reg, const reg_set& in, const entry_inputs& v)
{
    switch (reg) {
    case reg_eax: return in.eax;
    case reg_ebx: return v.ebx;
    case reg_ecx: return v.ecx;
    case reg_edx: return v.edx;
    case reg_esi: return in.esi;
    case reg_edi: return in.edi;
    case reg_ebp: return in.ebp;
    case reg_ecx_lo: return v.ecx & 0xFFFFu;
    case reg_ecx_hi: return v.ecx >> 16;
    }
    return 0;
}

inline const entry_row* find_row(const char* code)
{
    for (unsigned i = 0; i < entry_row_count; i++)
        if (strcmp(entry_rows[i].code, code) == 0)
            return &entry_rows[i];
    return nullptr;
}

// Branch conditions of the compiled code, read from EFLAGS.
inline bool jb(uint32_t f) { return f & flag_cf; }
inline bool ja(uint32_t f) { return !(f & flag_cf) && !(f & flag_zf); }
inline bool je(uint32_t f) { return f & flag_zf; }
inline bool jl(uint32_t f) { return !(f & flag_sf) != !(f & flag_of); }
inline bool jg(uint32_t f) { return !(f & flag_zf) && !(f & flag_sf) == !(f & flag_of); }

// Calls the mock-bound copy of an entry. The mock returns `ret_eax`, a junk
// EDX, flags that contradict the result, and new save words.
struct mock_call {
    reg_result out;
    mock_state mock;
};

constexpr uint32_t initial_save_ebx = 0x0B0B0B0Bu, initial_save_edx = 0x0D0D0D0Du;
constexpr uint32_t routine_save_ebx = 0x5A5A0001u, routine_save_edx = 0x5A5A0002u;
constexpr uint32_t routine_edx = 0xEDEDEDEDu;

inline mock_call call_mock(const entry_row& r, fake_frame& frame, reg_set in, uint32_t ret_eax, uint32_t skew = 4)
{
    frame.set_save_words(initial_save_ebx, initial_save_edx);
    memset(&gencode_mock, 0, sizeof gencode_mock);
    gencode_mock.ret_eax = ret_eax;
    gencode_mock.ret_edx = routine_edx;
    int32_t v = static_cast<int32_t>(ret_eax);
    uint32_t wrong = v < 0 ? 0u : v > 0 ? (flag_cf | flag_sf) : 0u;
    gencode_mock.eflags_out = 0x202u | wrong;
    gencode_mock.new_save_ebx = routine_save_ebx;
    gencode_mock.new_save_edx = routine_save_edx;
    mock_call c{};
    reg_harness_call(r.mock, &in, &c.out, skew);
    c.mock = gencode_mock;
    return c;
}
