// The 64-bit slot families through their real entries: the operands come
// from registers and the frame's work area, the results go back to the
// slots, the save words, EDX or the flags.
#include <gtest/gtest.h>
#include "entry_harness_support.h"
#include "support/gen_frame.h"

namespace {

uint64_t get(const work_slot& s) { return (uint64_t(s.high) << 32) | s.low; }
void put(work_slot& s, uint64_t v)
{
    s.low = uint32_t(v);
    s.high = uint32_t(v >> 32);
}

reg_result call(const char* code, test_gen_frame& f, uint32_t ecx, uint32_t ebx = 0, uint32_t edx = 0)
{
    const entry_row* r = find_row(code);
    EXPECT_NE(r, nullptr) << code;
    EXPECT_FALSE(r->pending) << code;
    reg_set in{0xA0A0A0A0u, ebx, ecx, edx, 0x51515151u, 0xD1D1D1D1u, uint32_t(uintptr_t(f.fp()))};
    reg_result out{};
    reg_harness_call(r->stub, &in, &out, 4);
    EXPECT_EQ(out.regs.esi, in.esi) << code;
    EXPECT_EQ(out.regs.edi, in.edi) << code;
    EXPECT_EQ(out.regs.ebp, in.ebp) << code;
    EXPECT_EQ(out.esp_after, out.esp_at_call) << code;
    return out;
}

} // namespace

TEST(SlotEntries, ScalingWorksOnTheNamedSlot)
{
    struct { const char* code; uint32_t n; uint64_t a, b, c, want_a, want_b, want_c; } cases[] = {
        {"6201", 3, 12, 5, 7, 12000, 5, 7},                 // A x 10^n
        {"6203", 2, 12, 5, 7, 12, 5, 700},                  // C x 10^n
        {"6304", 2, 1, 12345, 9, 1, 45, 9},                 // B mod 10^n
        {"6308", 2, 1, 12345, 9, 1, 123, 9},                // B / 10^n
        {"6312", 2, 1, 12350, 9, 1, 124, 9},                // B / 10^n, halves up
        {"6310", 1, 1, uint64_t(-25), 9, 1, uint64_t(-2), 9},  // signed, toward zero
    };
    for (auto& c : cases) {
        test_gen_frame f;
        put(f.work.slot_a, c.a);
        put(f.work.slot_b, c.b);
        put(f.work.slot_c, c.c);
        // Slot B entries take their operand from EDX:EBX through the save words.
        reg_result out = call(c.code, f, c.n, uint32_t(c.b), uint32_t(c.b >> 32));
        EXPECT_EQ(get(f.work.slot_a), c.want_a) << c.code;
        EXPECT_EQ(get(f.work.slot_c), c.want_c) << c.code;
        if (c.code[1] == '3' && (c.code[3] - '0') % 2 == 0) {   // even 63xx members reload EDX:EBX
            EXPECT_EQ((uint64_t(out.regs.edx) << 32) | out.regs.ebx, c.want_b) << c.code;
        } else {
            EXPECT_EQ(get(f.work.slot_b), c.want_b) << c.code;
        }
    }
}

TEST(SlotEntries, MultiplyAndDivideWithTheDivisionByZeroFlag)
{
    test_gen_frame f;
    put(f.work.slot_a, 6);
    reg_result out = call("6501", f, 0, 7, 0);            // B := A x B
    EXPECT_EQ((uint64_t(out.regs.edx) << 32) | out.regs.ebx, 42u);

    put(f.work.slot_a, 5);
    out = call("6601", f, 0, 42, 0);                       // B := B / A
    EXPECT_EQ((uint64_t(out.regs.edx) << 32) | out.regs.ebx, 8u);
    EXPECT_TRUE(out.eflags & flag_zf);                     // 0: no division by zero

    put(f.work.slot_a, 0);
    out = call("6601", f, 0, 42, 0);
    EXPECT_EQ((uint64_t(out.regs.edx) << 32) | out.regs.ebx, 42u);   // B unchanged
    EXPECT_FALSE(out.eflags & flag_zf);
}

TEST(SlotEntries, RootOfEdx)
{
    struct { uint32_t x, root; } cases[] = {{0, 0}, {15, 3}, {16, 4}, {0xFFFFFFFFu, 65535}};
    for (auto& c : cases) {
        test_gen_frame f;
        reg_result out = call("8601", f, 0, 0x1234, c.x);
        EXPECT_EQ(out.regs.edx, c.root) << c.x;
        EXPECT_EQ(out.regs.ebx, 0x1234u);
    }
}
