// Shared by the floating-point item tests: calling a real entry with a
// generated-code frame, reading the floating form back, and the mainframe
// format switched on for the length of a test.
#pragma once
#include <gtest/gtest.h>
#include <math.h>
#include <string.h>
#include "entry_harness_support.h"
#include "gencode/float_form.h"
#include "iface/environment.h"
#include "kernel/floating_point_format.h"
#include "gencode/float_ibm_ieee.h"
#include "support/gen_frame.h"
#include "tests/gencode/oracle_support.h"

inline reg_result call(const char* code, test_gen_frame& f, reg_set in)
{
    const entry_row* r = find_row(code);
    EXPECT_NE(r, nullptr) << code;
    EXPECT_FALSE(r->pending) << code;
    in.ebp = uint32_t(uintptr_t(f.fp()));
    reg_result out{};
    reg_harness_call(r->stub, &in, &out, 4);
    EXPECT_EQ(out.regs.esi, in.esi) << code;
    EXPECT_EQ(out.regs.edi, in.edi) << code;
    EXPECT_EQ(out.regs.ebp, in.ebp) << code;
    EXPECT_EQ(out.esp_after, out.esp_at_call) << code;
    return out;
}

inline uint32_t address(const void* p) { return uint32_t(uintptr_t(p)); }

inline uint32_t first_word(const dec_acc& a)
{
    uint32_t w;
    memcpy(&w, &a, sizeof w);
    return w;
}

// The mainframe format for the length of one test.
struct mainframe_format {
    explicit mainframe_format(bool on)
    {
        cobputenv(on ? "MAINFRAME_FLOATING_POINT=true" : "MAINFRAME_FLOATING_POINT=false");
        rt_float_format_init();
    }
    ~mainframe_format()
    {
        cobputenv("MAINFRAME_FLOATING_POINT=false");
        rt_float_format_init();
    }
};

// Fills an accumulator with a pattern, so that a load must write what it owns.
inline void dirty(dec_acc& a) { memset(&a, 0xA5, sizeof a); }
