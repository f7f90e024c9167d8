// The library's own entries: entries whose routine is not built yet raise
// run-time error 200, and built routines work through their entries from a
// stack that is only 4-byte aligned.
#include <gtest/gtest.h>
#include <string.h>
#include <unistd.h>
#include <string>
#include <vector>
#include "gencode/entry_harness_support.h"
#include "gencode/entry_pending.h"

namespace {

// The code of the first pending entry of each family; "none" when nothing is pending.
std::vector<std::string> first_pending_of_each_family()
{
    std::vector<std::string> out;
    for (unsigned i = 0; i < gencode_pending_count; i++) {
        const char* code = gencode_pending_codes[i];
        if (out.empty() || out.back().compare(0, 2, code, 2) != 0)
            out.push_back(code);
    }
    if (out.empty())
        out.push_back("none");
    return out;
}

void call_entry_and_exit(void (*entry)())
{
    fake_frame frame;
    reg_set in{1, 2, 3, 4, 5, 6, frame.ebp()};
    reg_result out;
    reg_harness_call(entry, &in, &out, 4);
    _exit(0);
}

class PendingEntry : public testing::TestWithParam<std::string> {};

TEST_P(PendingEntry, RaisesError200)
{
    if (GetParam() == "none")
        GTEST_SKIP() << "every routine of the entry table is built";
    const entry_row* r = find_row(GetParam().c_str());
    ASSERT_NE(r, nullptr);
    ASSERT_TRUE(r->pending);
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(call_entry_and_exit(r->stub), testing::ExitedWithCode(32), "error code: 200,");
}

INSTANTIATE_TEST_SUITE_P(Families, PendingEntry, testing::ValuesIn(first_pending_of_each_family()),
                         [](const testing::TestParamInfo<std::string>& p) { return p.param; });

TEST(PendingEntries, ListHasEveryPendingRowAndNoOther)
{
    unsigned n = 0;
    for (unsigned i = 0; i < entry_row_count; i++) {
        if (!entry_rows[i].pending)
            continue;
        ASSERT_LT(n, gencode_pending_count);
        EXPECT_STREQ(gencode_pending_codes[n], entry_rows[i].code);
        n++;
    }
    EXPECT_EQ(n, gencode_pending_count);
    EXPECT_STREQ(gencode_pending_codes[gencode_pending_count], "");
}

// Slot B square root: the value goes in through EDX:EBX (save words), the
// root comes back there; the routine uses SSE, so it runs at every 4-byte
// misalignment of the stack.
TEST(BuiltEntries, SlotSquareRootFromAMisalignedStack)
{
    const entry_row* r = find_row("8602");
    ASSERT_NE(r, nullptr);
    if (r->pending)
        GTEST_SKIP() << "the routine of _kQ8602 is not built yet";
    struct {
        uint64_t x, root;
    } cases[] = {
        {0, 0},
        {15, 3},
        {16, 4},
        {(1ull << 53) + 1, 94906265},
        {0xFFFFFFFFFFFFFFFFull, 4294967295ull},
        {0xFFFFFFFE00000001ull, 4294967295ull},
        {0xFFFFFFFE00000000ull, 4294967294ull},
        {(1ull << 52), 1ull << 26},
        {(1ull << 52) - 1, (1ull << 26) - 1},
    };
    for (uint32_t skew : {0u, 4u, 8u, 12u}) {
        for (const auto& k : cases) {
            fake_frame frame;
            reg_set in{0xA0A0A0A0u, static_cast<uint32_t>(k.x), 7u, static_cast<uint32_t>(k.x >> 32),
                       0x51515151u, 0xD1D1D1D1u, frame.ebp()};
            reg_result out;
            reg_harness_call(r->stub, &in, &out, skew);
            uint64_t got = (static_cast<uint64_t>(out.regs.edx) << 32) | out.regs.ebx;
            EXPECT_EQ(got, k.root) << "sqrt " << k.x << " at skew " << skew;
            EXPECT_EQ(frame.save_ebx(), out.regs.ebx);
            EXPECT_EQ(frame.save_edx(), out.regs.edx);
            EXPECT_EQ(out.regs.esi, in.esi);
            EXPECT_EQ(out.regs.edi, in.edi);
            EXPECT_EQ(out.regs.ebp, in.ebp);
            EXPECT_EQ(out.esp_after, out.esp_at_call);
        }
    }
}

} // namespace
