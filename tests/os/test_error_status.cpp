// Win32 codes become the run-time's status numbers; a code without one is
// 35, traced when the file-system or API trace asks at level 2 or below,
// and handed to the unmapped-error callback.
#include <gtest/gtest.h>
#include <string.h>
#include <vector>
#include "os/error_status.h"
#include "support/fake_tracer_session.h"

TEST(ErrorStatus, EveryCodeOfTheTableHasItsStatus)
{
    // Several codes share a status: 2 and 110 both give 20. The whole code is looked up, not its
    // low half: 87 gives 14, but 524375, which is 0x80000 + 87, has its own status 8.
    struct { uint32_t code, status; } cases[] = {
        {0, 0},    {1, 14},   {6, 14},   {87, 14},   {2, 20},    {110, 20}, {3, 22},   {4, 18},  {18, 18},
        {5, 2},    {12, 2},   {7, 7},    {9, 7},     {8, 21},    {19, 28},  {21, 15},  {1117, 15},
        {32, 9},   {33, 9},   {167, 9},  {55, 19},   {64, 19},   {1231, 19}, {59, 32}, {121, 32},
        {109, 25}, {111, 11}, {112, 29}, {123, 12},  {206, 12},  {183, 6},  {267, 16}, {524375, 8},
    };
    for (auto& c : cases)
        EXPECT_EQ(os_error_status(c.code), c.status) << c.code;
}

namespace {
// At namespace scope because the callback is a plain function that receives nothing but the code.
std::vector<uint32_t> told;
void remember(uint32_t code) { told.push_back(code); }
}

TEST(ErrorStatus, AnUnmappedCodeReachesTheCallback)
{
    told.clear();
    os_unmapped_error_callback = remember;
    EXPECT_EQ(os_error_status(9999), 35u);
    // 18 alone is mapped, but with 0x20000000 added it is not. The callback gets the full value,
    // with that bit still in it.
    EXPECT_EQ(os_error_status(0x20000000u | 18), 35u);   // an errno the table did not know
    EXPECT_EQ(os_error_status(2), 20u);                  // mapped codes are not told
    os_unmapped_error_callback = nullptr;
    // Without a callback the status is still 35, and the list below keeps just its two codes.
    EXPECT_EQ(os_error_status(9999), 35u);
    EXPECT_EQ(told, (std::vector<uint32_t>{9999, 0x20000000u | 18}));
}

TEST(ErrorStatus, AnUnmappedCodeIsTracedOnlyUnderItsFlagsAndLevel)
{
    // Either property is enough, and both together still give one event. The level has to be 2 or
    // lower, and MEMORY doesn't help even at level 0.
    struct { const char* properties; uint32_t level; bool traced; } cases[] = {
        {"FSYS", 2, true}, {"API", 1, true}, {"FSYS", 3, false}, {"MEMORY", 0, false}, {"API,FSYS", 0, true},
    };
    for (auto& c : cases) {
        fake_tracer_session s;
        ASSERT_NE(s.fake, nullptr);
        s.start(c.level, c.properties);
        // Counted from here, so events written by the session's start don't matter.
        uint32_t before = s.fake->emitted;
        EXPECT_EQ(os_error_status(9999), 35u);
        ASSERT_EQ(s.fake->emitted - before, c.traced ? 1u : 0u) << c.properties << " " << c.level;
        if (!c.traced)
            continue;
        const fake_event& e = s.last();
        EXPECT_EQ(e.event, 0x36u);
        EXPECT_EQ(e.level, 2u);
        ASSERT_EQ(e.count, 3u);   // the sub-event, the code, its text
        EXPECT_EQ(e.items[1].type, tarnrun_item_value);
        EXPECT_EQ(e.items[1].word, 9999u);
        EXPECT_EQ(e.items[2].type, tarnrun_item_text);
        EXPECT_STREQ(e.items[2].text, "System error 9999");
    }
}

// Rows marked false pass a status number directly, and 20 gives 0x390D. Rows marked true go
// through the Win32 table first: 2 becomes 20 and then 0x390D, and the unmapped 9999 becomes 35
// and then 0x39C7. Numbers past 35 share 0x39C8, checked with 36 and with the largest 32-bit
// value, so a large number must not be used as an index.
TEST(ErrorStatus, FileStatusOfStatusNumbersAndWin32Codes)
{
    struct row {
        bool win32;
        uint32_t code;
        uint32_t file_status;
    };
    const row rows[] = {
        {false, 0, 0x3900},  {false, 1, 0x39BE},  {false, 20, 0x390D}, {false, 35, 0x39C7},
        {false, 36, 0x39C8}, {false, 0xFFFFFFFFu, 0x39C8},
        {true, 2, 0x390D},   {true, 183, 0x3924}, {true, 32, 0x3941},  {true, 112, 0x3907},
        {true, 267, 0x3915}, {true, 9999, 0x39C7},
    };
    for (const row& r : rows)
        EXPECT_EQ(r.win32 ? os_error_file_status(r.code) : os_error_to_status(r.code), r.file_status)
            << (r.win32 ? "win32 " : "status ") << r.code;
}
