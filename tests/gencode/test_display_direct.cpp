// Display and packed items moved, compared, added and subtracted directly,
// through their entries: ASCII and EBCDIC zones, every sign kind, extra
// high-order digits on either side, and zero results that must be positive.
#include <gtest/gtest.h>
#include "gencode/direct_oracle.h"

namespace {

std::vector<uint8_t> s(const char* text) { return {text, text + strlen(text)}; }

} // namespace

TEST(DisplayOracle, MovesFillSkipAndNormalize)
{
    run_direct_table("direct_display.txt", {"2201", "2202", "2205", "2206", "2203", "2204"});
}

TEST(DisplayOracle, ComparisonsUnsignedAndTrailingSign)
{
    run_direct_table("direct_display.txt", {"2302", "2306", "2401", "2402", "2405", "2406"});
}

TEST(DisplayOracle, UnsignedAdditionAndAbsoluteDifference)
{
    run_direct_table("direct_display.txt", {"2501", "2502", "2509", "2510", "2601", "2602", "2603", "2609", "2610",
                                            "2611"});
}

TEST(DisplayOracle, SignedAdditionAndSubtraction)
{
    run_direct_table("direct_display.txt", {"2701", "2702", "2703", "2704", "2705", "2706", "2709", "2710", "2711",
                                            "2712", "2713", "2714"});
}

TEST(PackedOracle, Comparisons) { run_direct_table("direct_packed.txt", {"2801", "2802"}); }

TEST(PackedOracle, AdditionAndSubtraction)
{
    run_direct_table("direct_packed.txt", {"2901", "2902", "2903", "2904", "2905", "2906", "2907", "2908", "2909",
                                           "2910", "2911", "2912"});
}

TEST(DisplayDirect, DocumentedExamples)
{
    run_entry("2201", "ss", 3, 2, 0, s("123"), s("xxxxx"), s("00123"));
    run_entry("2201", "ss", 3, -1, 0, s("123"), s("xx"), s("23"));
    run_entry("2202", "ss", 3, 0, 2, s("123"), s("xxxxx"), s("12300"));
    run_entry("2204", "ss", 3, 3, 0, {0x31, 0x32, 0x73}, s("xxx"), s("123"));
    run_entry("2203", "ss", 3, 4, 0, {0x71, 0x32, 0x73}, s("xxxx"), {0x30, 0x31, 0x32, 0x73});
    run_entry("2402", "ss", 3, 3, 0, s("000"), {0x30, 0x30, 0x70}, {0x30, 0x30, 0x70}, "00000000");   // +0 = -0
    run_entry("2602", "ee", 3, 0, 0, s("005"), s("003"), s("002"));
    run_entry("2705", "ee", 1, 0, 0, s("5"), s("3"), {0x72});            // 3 - 5 = -2
    run_entry("2702", "ee", 1, 0, 0, {0x75}, s("5"), s("0"));            // 5 + -5 = +0
    run_entry("2713", "ee", 1, 0, 0, {0xF5}, {0xC5}, {0xC0});            // EBCDIC: zero is zone C
    run_entry("2710", "ee", 1, 1, 0, {0xD7}, {0xF0, 0xC3}, {0xF0, 0xD4}); // 3 + -7 = -4
}

TEST(PackedDirect, DocumentedExamples)
{
    run_entry("2908", "ee", 1, 0, 0, {0x5D}, {0x3C}, {0x2D});   // +3 + -5 = -2
    run_entry("2908", "ee", 1, 0, 0, {0x2C}, {0x2D}, {0x0C});   // -2 + +2 = +0
    run_entry("2905", "ee", 1, 0, 0, {0x5C}, {0x3F}, {0x2F});   // unsigned: |3 - 5|, F kept
    run_entry("2802", "ee", 1, 2, 0, {0x0D}, {0x00, 0x0C}, {0x00, 0x0C}, "00000000");   // -0 = +0
    run_entry("2802", "ee", 1, 1, 0, {0x1D}, {0x0C}, {0x0C}, "00000002");               // 0 > -1
}

// Lengths below zero count as zero: nothing outside the items is touched.
TEST(DisplayDirect, EmptyAndNegativeLengths)
{
    run_entry("2201", "ss", 3, -5, 0, s("123"), {}, {});
    run_entry("2202", "ss", 0, 2, -1, {}, s("xx"), s("00"));           // no trailing digits for t < 0
    run_entry("2204", "ss", 2, 0, 0, s("12"), {}, {});
    run_entry("2502", "ee", 2, -3, 0, s("12"), {}, {});
    run_entry("2702", "ee", 0, 1, 0, {}, {0x75}, {0x75});   // -5 + nothing stays -5
    run_entry("2402", "ss", 0, 1, 0, {}, {0x70}, {0x70}, "00000000");   // empty against -0
    run_entry("2911", "ee", 1, -2, 0, {0x1C}, {}, {});
    run_entry("2802", "ee", 0, 1, 0, {}, {0x1D}, {0x1D}, "FFFFFFFE");  // empty (0) against -1
}
