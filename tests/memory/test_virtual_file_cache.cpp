// The virtual-file page cache: reads and writes across pages, the
// least-recently-used replacement with its write-backs, copies, stream
// transfers, the return conventions and ranges past 2^32.
#include <gtest/gtest.h>
#include <stdio.h>
#include <string>
#include <vector>
#include "memory/memory.h"
#include "memory/vfile_support.h"

using Calls = std::vector<std::string>;

TEST_F(VirtualFiles, TheLimitDefaultsTo64PagesAndNeverFallsBelowTwo)
{
    EXPECT_EQ(vfile_cache_limit(), 64u);
    for (uint32_t asked : {0u, 1u}) {
        vfile_cache_set_limit(asked);
        EXPECT_EQ(vfile_cache_limit(), 2u);
    }
    vfile_cache_set_limit(3);
    EXPECT_EQ(vfile_cache_limit(), 3u);
}

TEST_F(VirtualFiles, AReadAcrossAPageEndTakesTheRestFromTheNextPage)
{
    uint8_t status = 'x';
    memory_vfile f(&status);
    f.fill(0, 0x00);
    f.fill(1, 0x80);
    uint8_t out[10];
    ASSERT_EQ(vfile_read(&f.common, 0xFFFA, sizeof out, out), 0);
    const uint8_t want[10] = {0xFA, 0xFB, 0xFC, 0xFD, 0xFE, 0xFF, 0x80, 0x81, 0x82, 0x83};
    EXPECT_EQ(0, memcmp(out, want, sizeof want));
    EXPECT_EQ(f.calls, (Calls{"load 0", "load 1"}));
    EXPECT_EQ(status, '0');
}

TEST_F(VirtualFiles, PagesWithoutDataLeaveTheDestinationAsItWas)
{
    memory_vfile f;
    f.fill(1, 0x40);
    std::vector<uint8_t> out(vfile_page_size + 4, 0xAA);
    ASSERT_EQ(vfile_read(&f.common, 0xFFFC, 8, out.data()), 0);
    const uint8_t want[8] = {0xAA, 0xAA, 0xAA, 0xAA, 0x40, 0x41, 0x42, 0x43};
    EXPECT_EQ(0, memcmp(out.data(), want, sizeof want));
    // A page without data takes no cache page.
    EXPECT_EQ(vfile_cache_page_count(), 1u);
}

TEST_F(VirtualFiles, TheLeastRecentlyUsedChangedPageIsWrittenBackBeforeReuse)
{
    vfile_cache_set_limit(2);
    memory_vfile f;
    f.fill(1, 0x10);
    f.fill(2, 0x20);
    f.fill(3, 0x30);
    const uint8_t mark[3] = {7, 8, 9};
    ASSERT_EQ(vfile_write(&f.common, 5, 3, mark), 0);        // page 0, changed
    uint8_t b;
    ASSERT_EQ(vfile_read(&f.common, 0x10000, 1, &b), 0);     // page 1
    ASSERT_EQ(vfile_read(&f.common, 0x20000, 1, &b), 0);     // page 2 takes page 0's place
    // Page 2's load takes its cache page from page 0, written back first
    // with the bytes written to it.
    EXPECT_EQ(f.calls, (Calls{"load 0", "load 1", "load 2", "back 0"}));
    EXPECT_EQ(0, memcmp(f.store[0].data() + 5, mark, 3));
    // An unchanged page goes without a write-back.
    ASSERT_EQ(vfile_read(&f.common, 0x30000, 1, &b), 0);
    EXPECT_EQ(f.calls.back(), "load 3");
    EXPECT_EQ(f.calls.size(), 5u);
    EXPECT_EQ(vfile_cache_page_count(), 2u);
    // Page 0 comes back as it was written.
    uint8_t again[3];
    ASSERT_EQ(vfile_read(&f.common, 5, 3, again), 0);
    EXPECT_EQ(0, memcmp(again, mark, 3));
}

TEST_F(VirtualFiles, AFailingWriteBackGivesNoPage)
{
    vfile_cache_set_limit(2);
    uint8_t status = 0;
    memory_vfile f(&status);
    uint8_t b = 1;
    ASSERT_EQ(vfile_write(&f.common, 0, 1, &b), 0);
    ASSERT_EQ(vfile_write(&f.common, 0x10000, 1, &b), 0);
    f.fail_back = true;
    EXPECT_EQ(vfile_page_alloc(), nullptr);
    EXPECT_EQ(vfile_write(&f.common, 0x20000, 1, &b), 1);
    EXPECT_EQ(status, '9');
    // Nothing was lost: both pages are still cached and changed.
    f.fail_back = false;
    f.calls.clear();
    uint8_t got = 0;
    ASSERT_EQ(vfile_read(&f.common, 0x10000, 1, &got), 0);
    EXPECT_EQ(got, 1);
    EXPECT_TRUE(f.calls.empty());
}

TEST_F(VirtualFiles, ACopyCrossingPagesOnBothSidesGivesTheSameBytes)
{
    vfile_cache_set_limit(2);
    uint8_t from_status = 'x', to_status = 'x';
    memory_vfile from(&from_status), to(&to_status);
    for (uint32_t p = 0; p < 5; p++)
        from.fill(p, uint8_t(p * 37));
    ASSERT_EQ(vfile_copy(&from.common, 100, std::data({vfile_target{&to.common, 60000, 200000}})), 1);
    EXPECT_EQ(from_status, '0');
    EXPECT_EQ(to_status, '0');
    std::vector<uint8_t> a(200000), b(200000);
    ASSERT_EQ(vfile_read(&from.common, 100, 200000, a.data()), 0);
    ASSERT_EQ(vfile_read(&to.common, 60000, 200000, b.data()), 0);
    EXPECT_EQ(a, b);
}

TEST_F(VirtualFiles, EachOperationAnswersByItsOwnConvention)
{
    vfile_cache_set_limit(2);
    memory_vfile good, bad;
    good.fill(0, 1);
    bad.fill(0, 1);
    bad.fail_load = true;
    uint8_t buffer[16] = {};
    FILE* sink = tmpfile();
    ASSERT_NE(sink, nullptr);
    FILE* empty = tmpfile();
    ASSERT_NE(empty, nullptr);
    struct {
        const char* what;
        int answer;
        int want;
    } cases[] = {
        {"read done", vfile_read(&good.common, 0, 16, buffer), 0},
        {"read failed", vfile_read(&bad.common, 0, 16, buffer), 1},
        {"write done", vfile_write(&good.common, 0, 16, buffer), 0},
        {"write failed", vfile_write(&bad.common, 0, 16, buffer), 1},
        {"copy done", vfile_copy(&good.common, 0, std::data({vfile_target{&good.common, 0x10000, 16}})), 1},
        {"copy from a failing file", vfile_copy(&bad.common, 0, std::data({vfile_target{&good.common, 0, 16}})), 0},
        {"copy to a failing file", vfile_copy(&good.common, 0, std::data({vfile_target{&bad.common, 0, 16}})), 0},
        {"copy out done", vfile_copy_out(&good.common, 0, 16, sink), 1},
        {"copy out failed", vfile_copy_out(&bad.common, 0, 16, sink), 0},
        {"copy in done", (rewind(sink), vfile_copy_in(&good.common, 0x20000, 16, sink)), 1},
        {"copy in from an ended stream", vfile_copy_in(&good.common, 0, 16, empty), 0},
        {"copy in failed", (rewind(sink), vfile_copy_in(&bad.common, 0, 16, sink)), 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.answer, c.want) << c.what;
    fclose(sink);
    fclose(empty);
}

TEST_F(VirtualFiles, StreamTransfersMoveThePagesBytes)
{
    memory_vfile f;
    f.fill(1, 0x33);
    FILE* s = tmpfile();
    ASSERT_NE(s, nullptr);
    // The tail of page 0 has no data and goes out as zeros.
    ASSERT_EQ(vfile_copy_out(&f.common, 0xFFFE, 4, s), 1);
    rewind(s);
    uint8_t got[4] = {};
    ASSERT_EQ(fread(got, 1, 4, s), 4u);
    const uint8_t want[4] = {0, 0, 0x33, 0x34};
    EXPECT_EQ(0, memcmp(got, want, 4));
    rewind(s);
    ASSERT_EQ(vfile_copy_in(&f.common, 0x2FFFF, 4, s), 1);
    uint8_t back[4] = {};
    ASSERT_EQ(vfile_read(&f.common, 0x2FFFF, 4, back), 0);
    EXPECT_EQ(0, memcmp(back, want, 4));
    fclose(s);
}

TEST_F(VirtualFiles, ARangePast4GiBIsRefusedBeforeAnythingIsTouched)
{
    uint8_t status = 'x';
    memory_vfile f(&status), g(&status);
    FILE* s = tmpfile();
    ASSERT_NE(s, nullptr);
    uint8_t buffer[32];
    memset(buffer, 0xAA, sizeof buffer);
    struct {
        const char* what;
        int answer;
        int want;
    } cases[] = {
        {"read", vfile_read(&f.common, 0xFFFFFFF0, 0x11, buffer), 1},
        {"write", vfile_write(&f.common, 0xFFFFFFF0, 0x11, buffer), 1},
        {"write of a huge length", vfile_write(&f.common, 0x10, 0xFFFFFFFF, buffer), 1},
        {"copy from", vfile_copy(&f.common, 0xFFFFFFFF, std::data({vfile_target{&g.common, 0, 2}})), 0},
        {"copy to", vfile_copy(&f.common, 0, std::data({vfile_target{&g.common, 0xFFFFFFFF, 2}})), 0},
        {"copy in", vfile_copy_in(&f.common, 0xFFFFFFF0, 0x11, s), 0},
        {"copy out", vfile_copy_out(&f.common, 0xFFFFFFF0, 0x11, s), 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.answer, c.want) << c.what;
    EXPECT_TRUE(f.calls.empty());
    EXPECT_TRUE(g.calls.empty());
    EXPECT_EQ(status, 'x');
    EXPECT_EQ(buffer[0], 0xAA);
    EXPECT_EQ(ftell(s), 0);
    // A range that ends exactly at 2^32 is whole.
    EXPECT_EQ(vfile_write(&f.common, 0xFFFFFFF0, 0x10, buffer), 0);
    EXPECT_EQ(f.calls, (Calls{"load 65535"}));
    fclose(s);
}

TEST_F(VirtualFiles, ReleasingAFileDropsItsPagesUnwrittenAndEndsIt)
{
    memory_vfile f;
    memory_vfile other;
    uint8_t b = 5;
    ASSERT_EQ(vfile_write(&f.common, 0, 1, &b), 0);
    ASSERT_EQ(vfile_write(&f.common, 0x10000, 1, &b), 0);
    ASSERT_EQ(vfile_write(&other.common, 0, 1, &b), 0);
    vfile_release_pages(&f.common);
    EXPECT_TRUE(f.closed);
    EXPECT_TRUE(f.freed);
    EXPECT_EQ(f.common.pages, nullptr);
    EXPECT_EQ(f.calls, (Calls{"load 0", "load 1"}));
    EXPECT_EQ(vfile_cache_page_count(), 3u);
    // The freed pages are used again before any new one is made.
    ASSERT_EQ(vfile_write(&other.common, 0x10000, 1, &b), 0);
    ASSERT_EQ(vfile_write(&other.common, 0x20000, 1, &b), 0);
    EXPECT_EQ(vfile_cache_page_count(), 3u);
    uint8_t got = 0;
    ASSERT_EQ(vfile_read(&other.common, 0, 1, &got), 0);
    EXPECT_EQ(got, 5);
    vfile_cache_term();
    EXPECT_EQ(vfile_cache_page_count(), 0u);
    EXPECT_EQ(other.common.pages, nullptr);
}

TEST_F(VirtualFiles, TheManagersShutDownFreesThePagesAndFilesLoadThemAgain)
{
    memory_vfile f;
    f.fill(0, 0x21);
    uint8_t b = 0;
    ASSERT_EQ(vfile_read(&f.common, 3, 1, &b), 0);
    ASSERT_EQ(vfile_cache_page_count(), 1u);
    mem_term();
    EXPECT_EQ(vfile_cache_page_count(), 0u);
    EXPECT_EQ(f.common.pages, nullptr);
    mem_init();
    b = 0;
    ASSERT_EQ(vfile_read(&f.common, 3, 1, &b), 0);
    EXPECT_EQ(b, 0x24);
    EXPECT_EQ(f.calls, (Calls{"load 0", "load 0"}));
}

TEST_F(VirtualFiles, ACopyWithinOneFileGivesTheSourcesBytesWhereverTheRangesOverlap)
{
    vfile_cache_set_limit(2);
    struct {
        uint32_t from, to, length;
    } cases[] = {
        {100, 60000, 200000},     // the target above, overlapping across pages
        {60000, 100, 200000},     // the target below
        {0x1FFF0, 0x1FFF8, 40},   // within a page end
        {0x10000, 0x50000, 70000},   // apart
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.to);
        memory_vfile f;
        for (uint32_t p = 0; p < 8; p++)
            f.fill(p, uint8_t(p * 53 + 1));
        std::vector<uint8_t> want(c.length), got(c.length);
        ASSERT_EQ(vfile_read(&f.common, c.from, c.length, want.data()), 0);
        ASSERT_EQ(vfile_copy(&f.common, c.from, std::data({vfile_target{&f.common, c.to, c.length}})), 1);
        ASSERT_EQ(vfile_read(&f.common, c.to, c.length, got.data()), 0);
        EXPECT_EQ(got, want);
    }
}
