// Every register entry, run through the harness against the recording mocks:
// what its routine receives, what the entry hands back and what it keeps.
#include <gtest/gtest.h>
#include <stdio.h>
#include <stdlib.h>
#include <string>
#include <vector>
#include "gencode/entry_harness_support.h"

namespace {

// Registers that tell each other apart, with the top bit of both ECX halves
// set so that sign extension of a half shows.
reg_set row_inputs(unsigned i, const fake_frame& frame)
{
    reg_set in;
    in.eax = 0xA0000000u + i;
    // Each register also changes with the row number, so a value left over from the previous row
    // does not pass for the current one. The steps of EBX, ECX and EDX leave their lowest digits
    // as they are.
    in.ebx = 0xB0000007u + 0x100u * i;
    // Row 1 gives 0x80058013, with halves 0x8005 and 0x8013. The low half keeps its top bit up to
    // row 2047; beyond that it would carry into the high half.
    in.ecx = 0x80058003u + 0x10u * i;
    in.edx = 0xD00000D1u + 0x1000u * i;
    in.esi = 0x51000000u + i;
    in.edi = 0xD1000000u + i;
    in.ebp = frame.ebp();
    return in;
}

// Results the mock returns: the three-way results and byte differences for
// the entries that hand back flags, one value for the others.
std::vector<uint32_t> results_for(const entry_row& r)
{
    // Negative, zero and positive results are needed to reach each branch outcome. Doubling 200 or
    // -200 gives 400 or -400, far from signed overflow, so the sign flag stays meaningful.
    if (r.result == result_doubled)
        return {0xFFFFFFFFu, 0u, 1u, 0u - 200u, 200u};
    if (r.result == result_flags)
        return {0u, 7u, 0u - 7u};
    return {0x12345678u};
}

// Counts the words an entry has on the stack for its own use when it calls the routine: saved
// registers plus arguments. An entry that keeps EDX and passes two arguments has 0 + 1 + 2 = 3.
// The caller adds 2 for the return addresses of the two nested calls.
unsigned words_pushed(const entry_row& r)
{
    // Swaps and these two presets overwrite EBX before the call, so the caller's value has to be
    // pushed first. The remaining presets add no word.
    bool keeps_ebx = r.swap || r.preset == preset_ebx_zero || r.preset == preset_ebx_ecx;
    return (keeps_ebx ? 1 : 0) + (r.edx_kept ? 1 : 0) + r.arg_count;
}

TEST(EntryProtocol, RoutineReceivesTheRowsRegistersInOrder)
{
    fake_frame frame;
    for (unsigned i = 0; i < entry_row_count; i++) {
        const entry_row& r = entry_rows[i];
        SCOPED_TRACE(std::string("_kQ") + r.code);
        reg_set in = row_inputs(i, frame);
        mock_call c = call_mock(r, frame, in, 1u);
        // Expected arguments are worked out from the registers as the preset leaves them, not from
        // the raw inputs; for rows with a preset the two differ.
        entry_inputs v = inputs_after_preset(r, in);
        // This stops the test at once, since the recorded arguments mean nothing unless the
        // routine ran exactly once.
        ASSERT_EQ(c.mock.calls, 1u);
        EXPECT_EQ(c.mock.routine, r.routine);
        for (unsigned a = 0; a < r.arg_count; a++)
            EXPECT_EQ(c.mock.args[a], argument_value(r.args[a], in, v)) << "argument " << a + 1;
        EXPECT_EQ(c.mock.ebp, in.ebp) << "the frame pointer reaches the routine unchanged";
        // the entry pushes only what it keeps and the arguments
        EXPECT_EQ(c.out.esp_at_call - c.mock.esp, 4u * (words_pushed(r) + 2));
    }
}

TEST(EntryProtocol, PresetsAndSwapsReachTheirNeighboursRoutine)
{
    fake_frame frame;
    for (unsigned i = 0; i < entry_row_count; i++) {
        const entry_row& r = entry_rows[i];
        if (r.preset == preset_none && !r.swap)
            continue;
        SCOPED_TRACE(std::string("_kQ") + r.code);
        // A swap entry leads to the member one lower and a preset entry to the one one higher:
        // 1503 looks up 1502, and 1001 looks up 1002.
        int member = atoi(r.code + 2) + (r.swap ? -1 : 1);
        char code[5];
        // The precision takes just the two family digits, and the padding keeps members below ten
        // at two digits. Four digits and the terminator fill the buffer exactly.
        snprintf(code, sizeof code, "%.2s%02d", r.code, member);
        const entry_row* n = find_row(code);
        ASSERT_NE(n, nullptr);
        reg_set in = row_inputs(i, frame);
        mock_call a = call_mock(r, frame, in, 1u);
        mock_call b = call_mock(*n, frame, in, 1u);
        EXPECT_EQ(a.mock.routine, b.mock.routine) << "and _kQ" << code;
    }
}

TEST(EntryProtocol, ResultsGoWhereTheRowSays)
{
    fake_frame frame;
    for (unsigned i = 0; i < entry_row_count; i++) {
        const entry_row& r = entry_rows[i];
        SCOPED_TRACE(std::string("_kQ") + r.code);
        reg_set in = row_inputs(i, frame);
        for (uint32_t ret : results_for(r)) {
            mock_call c = call_mock(r, frame, in, ret);
            const reg_set& o = c.out.regs;
            // The doubling wraps at 32 bits, so 0xFFFFFFFF is expected back as 0xFFFFFFFE, which
            // is -2.
            EXPECT_EQ(o.eax, r.result == result_doubled ? 2u * ret : ret);
            if (r.result == result_edx) {
                EXPECT_EQ(o.edx, ret);
            }
            if (r.result == result_ebx) {
                EXPECT_EQ(o.ebx, ret);
            }
            // Reloading entries hand back what the routine left in the save words, whatever it
            // returned in EAX.
            if (r.reload) {
                EXPECT_EQ(o.ebx, routine_save_ebx);
                EXPECT_EQ(o.edx, routine_save_edx);
            }
            // The second word can be seen in EDX only when the entry puts nothing else there;
            // keeping EDX, reloading it or moving the result into it each replaces that word.
            if (r.returns_pair && !r.edx_kept && !r.reload && r.result != result_edx) {
                EXPECT_EQ(o.edx, routine_edx) << "the routine's second word passes through in EDX";
            }
            int32_t s = static_cast<int32_t>(ret);
            uint32_t f = c.out.eflags;
            // These rows promise zero and sign alone. The carry-based branches are checked just
            // for doubled results, where the addition sets the carry.
            if (r.result == result_flags) {
                EXPECT_EQ(je(f), s == 0) << "result " << s;
                EXPECT_EQ((f & flag_sf) != 0, s < 0) << "result " << s;
            }
            if (r.result == result_doubled) {
                EXPECT_EQ(jb(f), s < 0) << "result " << s;
                EXPECT_EQ(jl(f), s < 0) << "result " << s;
                EXPECT_EQ(je(f), s == 0) << "result " << s;
                EXPECT_EQ(ja(f), s > 0) << "result " << s;
                EXPECT_EQ(jg(f), s > 0) << "result " << s;
            }
        }
    }
}

TEST(EntryProtocol, KeptRegistersAndSaveWords)
{
    fake_frame frame;
    for (unsigned i = 0; i < entry_row_count; i++) {
        const entry_row& r = entry_rows[i];
        SCOPED_TRACE(std::string("_kQ") + r.code);
        reg_set in = row_inputs(i, frame);
        mock_call c = call_mock(r, frame, in, 3u);
        entry_inputs v = inputs_after_preset(r, in);
        const reg_set& o = c.out.regs;
        EXPECT_EQ(o.esi, in.esi);
        EXPECT_EQ(o.edi, in.edi);
        EXPECT_EQ(o.ebp, in.ebp);
        // In the two excluded cases EBX carries a result, so its old value is meant to be lost.
        if (r.result != result_ebx && !r.reload) {
            EXPECT_EQ(o.ebx, in.ebx) << "EBX is kept, presets and swaps included";
        }
        if (r.edx_kept) {
            EXPECT_EQ(o.edx, in.edx);
        }
        if (r.save_words) {
            // The save words must hold the values after the preset, because the routine reads its
            // operands there. Comparing with the raw inputs would fail for a row that both presets
            // a register and writes the save words.
            EXPECT_EQ(c.mock.save_ebx, v.ebx) << "save words written before the call";
            EXPECT_EQ(c.mock.save_edx, v.edx);
        } else {
            EXPECT_EQ(c.mock.save_ebx, initial_save_ebx) << "save words left alone";
            EXPECT_EQ(c.mock.save_edx, initial_save_edx);
        }
        // nothing is written into the save words after the call
        EXPECT_EQ(frame.save_ebx(), routine_save_ebx);
        EXPECT_EQ(frame.save_edx(), routine_save_edx);
    }
}

TEST(EntryProtocol, StackBalancedWhenCalledFromAStackAt4Mod16)
{
    fake_frame frame;
    for (unsigned i = 0; i < entry_row_count; i++) {
        const entry_row& r = entry_rows[i];
        SCOPED_TRACE(std::string("_kQ") + r.code);
        mock_call c = call_mock(r, frame, row_inputs(i, frame), 0u, 4);
        // Confirms that the harness really produced the misaligned stack; without it the balance
        // check could pass on an aligned one.
        EXPECT_EQ(c.out.esp_at_call % 16, 4u);
        // An unchanged ESP shows that the entry removed every argument and saved register it had
        // pushed.
        EXPECT_EQ(c.out.esp_after, c.out.esp_at_call);
    }
}

} // namespace
