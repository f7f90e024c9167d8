// Display, unpacked and packed items to 32-bit binary through their entries:
// every sign convention, EBCDIC zones, and items too long for 32 bits.
#include <gtest/gtest.h>
#include "gencode/direct_oracle.h"

namespace {

// Calls the entry with EAX = the item and ECX = n; EDX must survive.
uint32_t convert(const char* code, const std::vector<uint8_t>& bytes, uint32_t n)
{
    const entry_row* r = find_row(code);
    EXPECT_NE(r, nullptr) << code;
    EXPECT_FALSE(r && r->pending) << code;
    if (!r || r->pending)
        return 0;
    guarded_item it(bytes);
    fake_frame frame;
    reg_set in{it.start_word(), 0xB0B0B0B0u, n, 0xEDED1234u, 0x51515151u, 0xD1D1D1D1u, frame.ebp()};
    reg_result out{};
    reg_harness_call(r->stub, &in, &out, 4);
    EXPECT_EQ(out.regs.edx, in.edx) << code << ": EDX kept";
    EXPECT_EQ(out.regs.ebx, in.ebx) << code;
    EXPECT_TRUE(it.guards_intact()) << code;
    return out.regs.eax;
}

} // namespace

TEST(ToInt32Oracle, EveryEntryAndSignConvention)
{
    for (const char* code : {"3001", "3002", "3003", "3004", "3005", "3006", "3102", "3104", "3106", "3107", "3201",
                             "3203", "3204"}) {
        for (const oracle_fields& f : oracle_rows("direct_int32.txt", code)) {
            ASSERT_EQ(f.size(), 3u);
            EXPECT_EQ(convert(code, hex_bytes(f[1]), hex_u32(f[0])), hex_u32(f[2]))
                << code << " n=" << f[0] << " item " << f[1];
        }
    }
}

TEST(ToInt32, DocumentedExamples)
{
    struct {
        const char* code;
        std::vector<uint8_t> item;
        uint32_t n;
        int32_t want;
    } cases[] = {
        {"3002", {0x31, 0x32, 0x73}, 3, -123},
        {"3002", {0x31, 0x32, 0x33}, 3, 123},
        {"3201", {0x12, 0x3B}, 2, -123},
        {"3204", {0x12, 0x3B}, 2, 123},
        {"3203", {0x01, 0x23}, 2, 123},
        {"3102", {'1', '2', 'L'}, 3, -123},          // overpunch: 'L' is -3
        {"3104", {'A', '2', '3'}, 3, 123},           // 'A' is +1
        {"3106", {'1', '2', 0x43}, 3, -123},         // plus-0x10: 0x43 is -3
        {"3106", {'1', '2', 0x23}, 3, -123},         // minus-0x10: 0x23 is -3
        {"3107", {0x21, '2', '3'}, 3, -123},
        {"3003", {'1', '2', '3', '-'}, 3, -123},
        {"3005", {0x60, 0xF1, 0xF2, 0xF3}, 3, -123}, // EBCDIC minus
        {"3006", {1, 2, 3, 0x0D}, 3, -123},
        {"3001", {1, 2, 3}, 3, 123},                 // unpacked digits
        {"3001", {'4', '2', '9', '4', '9', '6', '7', '2', '9', '7'}, 10, 1},   // 4294967297 wraps to 1
    };
    for (auto& c : cases)
        EXPECT_EQ(static_cast<int32_t>(convert(c.code, c.item, c.n)), c.want) << c.code << " " << show(c.item);
}

// A count of 0 reads no digit and gives 0.
TEST(ToInt32, NoDigitsIsZero)
{
    for (const char* code : {"3001", "3002", "3004", "3102", "3104", "3106", "3107", "3201", "3203", "3204"})
        EXPECT_EQ(convert(code, {}, 0), 0u) << code;
}
