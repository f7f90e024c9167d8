// The documented cases of the register entries, against the recording mocks.
#include <gtest/gtest.h>
#include "gencode/entry_harness_support.h"

namespace {

// An unknown code is recorded as a failure, yet the first table row is still returned, because a
// reference has to refer to something. The checks that follow then run on the wrong entry, so read
// the first message and disregard the rest.
const entry_row& row(const char* code)
{
    const entry_row* r = find_row(code);
    EXPECT_NE(r, nullptr) << code;
    return r ? *r : entry_rows[0];
}

// The values differ from one another, so a register that lands in the wrong argument or result is
// noticed. EBP belongs to the frame passed in, and the same frame must go to call_mock.
reg_set some_registers(const fake_frame& frame)
{
    return reg_set{0xAAAA0001u, 0xBBBB0002u, 0xCCCC0003u, 0xDDDD0004u, 0x55550005u, 0xEEEE0006u, frame.ebp()};
}

TEST(EntryCases, ClassTestSetsZeroFlagExactlyForZeroAndKeepsEdx)
{
    fake_frame frame;
    reg_set in = some_registers(frame);
    // 0x80000000 has only its top bit set, so an entry that tested just the low part of the result
    // would wrongly report zero.
    for (uint32_t ret : {0u, 1u, 5u, 0x80000000u}) {
        mock_call c = call_mock(row("0101"), frame, in, ret);
        EXPECT_EQ(je(c.out.eflags), ret == 0) << ret;
        EXPECT_EQ(c.out.regs.edx, in.edx) << "the routine returned EDX " << routine_edx;
        EXPECT_EQ(c.out.regs.eax, ret);
    }
}

// Doubling makes one result serve both kinds of branch. 0xFFFFFFFF added to itself gives
// 0xFFFFFFFE with a carry out and the sign bit set, so JB and JL are both taken; 1 gives 2 with
// neither, so JA and JG are.
TEST(EntryCases, ComparisonDoublesThreeWayResultForSignedAndUnsignedBranches)
{
    fake_frame frame;
    reg_set in = some_registers(frame);
    struct {
        uint32_t ret, eax;
        bool below, less, equal, above, greater;
    } cases[] = {
        {0xFFFFFFFFu, 0xFFFFFFFEu, true, true, false, false, false},
        {0u, 0u, false, false, true, false, false},
        {1u, 2u, false, false, false, true, true},
    };
    for (const auto& k : cases) {
        mock_call c = call_mock(row("0701"), frame, in, k.ret);
        uint32_t f = c.out.eflags;
        EXPECT_EQ(c.out.regs.eax, k.eax);
        EXPECT_EQ(jb(f), k.below) << "JB for " << static_cast<int32_t>(k.eax);
        EXPECT_EQ(jl(f), k.less) << "JL for " << static_cast<int32_t>(k.eax);
        EXPECT_EQ(je(f), k.equal) << "JE for " << static_cast<int32_t>(k.eax);
        EXPECT_EQ(ja(f), k.above) << "JA for " << static_cast<int32_t>(k.eax);
        EXPECT_EQ(jg(f), k.greater) << "JG for " << static_cast<int32_t>(k.eax);
    }
}

// Entry 1001 runs with an arbitrary EBX and 1002 with EBX already zero; the routine must not be
// able to tell the two calls apart.
TEST(EntryCases, PresetZeroLengthDifferenceActsAsTheNextMemberWithEbxZero)
{
    fake_frame frame;
    reg_set any = some_registers(frame);
    reg_set zero = any;
    zero.ebx = 0;
    mock_call a = call_mock(row("1001"), frame, any, 0x77u);
    mock_call b = call_mock(row("1002"), frame, zero, 0x77u);
    EXPECT_EQ(a.mock.routine, b.mock.routine);
    for (unsigned i = 0; i < 4; i++)
        EXPECT_EQ(a.mock.args[i], b.mock.args[i]) << "argument " << i + 1;
    // The caller's EBX is 0xBBBB0002 here, so a zero in the fourth argument can only come from the
    // preset.
    EXPECT_EQ(a.mock.args[3], 0u);
    EXPECT_EQ(a.out.regs.eax, b.out.regs.eax);
    EXPECT_EQ(a.out.regs.ebx, any.ebx) << "the preset entry puts EBX back";
}

TEST(EntryCases, LengthSwapPassesSumAndNegatedDifferenceToThePreviousMember)
{
    fake_frame frame;
    reg_set in = some_registers(frame);
    // With ECX = 4 and EBX = 2 the routine must get 4 + 2 = 6 as its third argument and -2 as its
    // fourth. Both differ from the inputs, so passing the registers straight through fails.
    in.ecx = 4;
    in.ebx = 2;
    mock_call swap = call_mock(row("1503"), frame, in, 0x100u);
    mock_call prev = call_mock(row("1502"), frame, in, 0x100u);
    EXPECT_EQ(swap.mock.routine, prev.mock.routine);
    EXPECT_EQ(swap.mock.args[0], in.esi);
    EXPECT_EQ(swap.mock.args[1], in.edi);
    EXPECT_EQ(swap.mock.args[2], 6u);
    EXPECT_EQ(static_cast<int32_t>(swap.mock.args[3]), -2);
    EXPECT_EQ(swap.out.regs.ebx, 2u) << "the swap entry puts EBX back";
    EXPECT_EQ(swap.out.regs.eax, 0x100u);
}

TEST(EntryCases, SplitCountPresetPassesLowHalfThenHighHalfAndTwenty)
{
    fake_frame frame;
    reg_set in = some_registers(frame);
    // ECX becomes 0x00050003: the low half, 3, is the third argument and the high half, 5, the
    // fourth. The fifth is the preset's 20 in place of EDX, and the sixth is the frame pointer.
    in.ecx = (5u << 16) | 3u;
    mock_call preset = call_mock(row("4601"), frame, in, 9u);
    mock_call next = call_mock(row("4602"), frame, in, 9u);
    EXPECT_EQ(preset.mock.routine, next.mock.routine);
    const uint32_t want[] = {in.esi, in.edi, 3u, 5u, 20u, in.ebp};
    for (unsigned i = 0; i < 6; i++)
        EXPECT_EQ(preset.mock.args[i], want[i]) << "argument " << i + 1;
    EXPECT_EQ(next.mock.args[4], in.edx) << "without the preset EDX is passed as it is";
}

TEST(EntryCases, RegisterHeldEntryWritesSaveWordsAndReturnsTheirNewContents)
{
    fake_frame frame;
    reg_set in = some_registers(frame);
    mock_call c = call_mock(row("7901"), frame, in, 0u);
    // The mock notes the save words as it finds them, then stores values of its own there. The
    // first two checks thus cover what was written before the call, the last two what was loaded
    // after it.
    EXPECT_EQ(c.mock.save_ebx, in.ebx);
    EXPECT_EQ(c.mock.save_edx, in.edx);
    EXPECT_EQ(c.out.regs.ebx, routine_save_ebx);
    EXPECT_EQ(c.out.regs.edx, routine_save_edx);
}

TEST(EntryCases, ThreeLoadEntriesShareOneRoutine)
{
    fake_frame frame;
    reg_set in = some_registers(frame);
    mock_call to_ebx = call_mock(row("5101"), frame, in, 1234u);
    mock_call to_edx = call_mock(row("5110"), frame, in, 1234u);
    mock_call from_edi = call_mock(row("5119"), frame, in, 1234u);
    // Entry 5102 is the control: it has to reach a different routine, otherwise the equalities
    // below would also hold for a mock that reported one routine for every entry.
    mock_call other = call_mock(row("5102"), frame, in, 1234u);
    EXPECT_EQ(to_ebx.mock.routine, to_edx.mock.routine);
    EXPECT_EQ(to_ebx.mock.routine, from_edi.mock.routine);
    EXPECT_NE(to_ebx.mock.routine, other.mock.routine);

    EXPECT_EQ(to_ebx.mock.args[0], in.esi);
    EXPECT_EQ(to_ebx.out.regs.ebx, 1234u);
    EXPECT_EQ(to_ebx.out.regs.edx, in.edx);

    EXPECT_EQ(to_edx.mock.args[0], in.esi);
    EXPECT_EQ(to_edx.out.regs.edx, 1234u);
    EXPECT_EQ(to_edx.out.regs.ebx, in.ebx);

    // This entry differs from 5110 only in its source: the address comes from EDI instead of ESI,
    // and the result still goes to EDX.
    EXPECT_EQ(from_edi.mock.args[0], in.edi);
    EXPECT_EQ(from_edi.out.regs.edx, 1234u);
}

} // namespace
