// The packed loads' fast paths (packed_load_i386.S) against the C++
// loads they hand over to: the same accumulators, byte for byte, and the
// same E answered, for every size, leading-zero count, nibble start, sign
// nibble and alignment. Items sit at either edge of a page fenced by
// unreadable pages, so a read outside an item faults.
#include <gtest/gtest.h>
#include <string.h>
#include <string>
#include <vector>
#include "gencode/packed_load_i386.h"
#include "gencode_routines.h"
#include "platform/memory.h"
#include "tests/gencode/acc_value_support.h"

namespace {

using packed_load = uint32_t (*)(uint8_t*, uint32_t, uint32_t, char*);

// A fast path, its C++ load, the accumulator it loads and the sign nibbles
// it reads as negative.
struct load_pair {
    const char* name;
    packed_load fast, general;
    int accumulator;
    std::string negative_nibbles;
};
const load_pair loads[] = {
    {"3702", tmc_3702, tmc_3702_general, 1, "BD"}, {"3712", tmc_3712, tmc_3712_general, 2, "BD"},
    {"3741", tmc_3741, tmc_3741_general, 1, "D"},  {"3751", tmc_3751, tmc_3751_general, 2, "D"},
    {"3704", tmc_3704, tmc_3704_general, 1, ""},   {"3714", tmc_3714, tmc_3714_general, 2, ""},
};

// A readable page between two unreadable ones.
struct fenced_page {
    size_t page = plat_page_size();
    uint8_t* base = static_cast<uint8_t*>(plat_vm_reserve(3 * page));

    fenced_page()
    {
        if (base != nullptr && !plat_vm_protect(base + page, page, plat_vm_read | plat_vm_write))
            base = nullptr;
    }
    ~fenced_page()
    {
        if (base != nullptr)
            plat_vm_release(base, 3 * page);
    }
    fenced_page(const fenced_page&) = delete;
    fenced_page& operator=(const fenced_page&) = delete;

    uint8_t* first() { return base + page; }
    uint8_t* last() { return base + 2 * page; }
};

// The item's bytes from its nibbles, most significant first.
std::vector<uint8_t> packed_bytes(const std::vector<uint8_t>& nibbles)
{
    std::vector<uint8_t> bytes(nibbles.size() / 2);
    for (size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = static_cast<uint8_t>(nibbles[2 * i] << 4 | nibbles[2 * i + 1]);
    return bytes;
}

// What a load leaves: its answer and both accumulators of a frame whose
// accumulators held `before`.
struct outcome {
    uint32_t answer;
    dec_acc acc1, acc2;
};

outcome run(packed_load load, uint8_t* end, uint32_t count, uint32_t alignment, const dec_acc& before)
{
    test_gen_frame f;
    f.work.acc1 = before;
    f.work.acc2 = before;
    outcome o;
    o.answer = load(end, count, alignment, f.fp());
    o.acc1 = f.work.acc1;
    o.acc2 = f.work.acc2;
    return o;
}

std::string hex(const void* p, size_t n)
{
    static const char digits[] = "0123456789abcdef";
    std::string s;
    for (size_t i = 0; i < n; ++i) {
        const uint8_t b = static_cast<const uint8_t*>(p)[i];
        s += digits[b >> 4];
        s += digits[b & 15];
    }
    return s;
}

// Accumulators before a load: a left-over decimal value, and a floating
// form with every stopping status.
dec_acc leftover(int which)
{
    dec_acc a;
    memset(&a, 0xAB, sizeof a);
    if (which == 1) {
        a.kind = acc_kind_floating | acc_kind_negative;
        a.status = acc_status_stops_arithmetic;
    }
    return a;
}

struct FencedItems : ::testing::Test {
    fenced_page page;

    void SetUp() override { ASSERT_NE(page.base, nullptr); }

    // The item at the page's end and at its start: fast path and C++ load
    // leave the same, each time.
    void expect_same(const std::vector<uint8_t>& bytes, uint32_t alignment, const std::string& where)
    {
        const size_t n = bytes.size();
        uint8_t* const at_end = page.last() - n;
        uint8_t* const at_start = page.first();
        for (uint8_t* item : {at_end, at_start}) {
            memset(page.first(), 0x99, page.page);
            if (n != 0)
                memcpy(item, bytes.data(), n);
            for (const load_pair& l : loads) {
                for (int before = 0; before < 2; ++before) {
                    const outcome fast = run(l.fast, item + n, static_cast<uint32_t>(n), alignment, leftover(before));
                    const outcome general =
                        run(l.general, item + n, static_cast<uint32_t>(n), alignment, leftover(before));
                    const std::string what = std::string(l.name) + " " + where + ", item " + hex(bytes.data(), n) +
                                             (item == at_end ? " at the page end" : " at the page start") +
                                             ", alignment " + std::to_string(alignment);
                    EXPECT_EQ(fast.answer, general.answer) << what;
                    EXPECT_EQ(hex(&fast.acc1, sizeof(dec_acc)), hex(&general.acc1, sizeof(dec_acc))) << what;
                    EXPECT_EQ(hex(&fast.acc2, sizeof(dec_acc)), hex(&general.acc2, sizeof(dec_acc))) << what;
                }
            }
        }
    }
};

} // namespace

// Every size the fast path takes and the sizes around it, every count of
// leading zero digits (so every nibble start in every byte of a word), every
// sign nibble: digits with inner zeros, and all nines.
TEST_F(FencedItems, EverySizeLeadingZeroCountAndSignNibbleAsTheGeneralLoad)
{
    for (int bytes = 1; bytes <= 22; ++bytes) {
        for (int zeros = 0; zeros < 2 * bytes; ++zeros) {
            for (unsigned sign = 0; sign <= 0x0F; ++sign) {
                for (int nines = 0; nines < 2; ++nines) {
                    std::vector<uint8_t> nibbles(2 * bytes, 0);
                    for (int i = zeros; i < 2 * bytes - 1; ++i)
                        nibbles[i] = static_cast<uint8_t>(nines ? 9 : (i + sign) % 5 == 4 ? 0 : 1 + (i * 7 + zeros) % 9);
                    nibbles[2 * bytes - 1] = static_cast<uint8_t>(sign);
                    const std::string where = std::to_string(bytes) + " bytes, " + std::to_string(zeros) + " zeros";
                    expect_same(packed_bytes(nibbles), 18, where);
                }
            }
        }
    }
}

// E is the alignment plus the digit count, kept to 16 bits as the C++ load
// keeps it, whatever the alignment.
TEST_F(FencedItems, AnyAlignmentAsTheGeneralLoad)
{
    const uint32_t alignments[] = {0, 1, 19, 20, 21, 40, 0x7FFF, 0x8000, 0xFFFF, 0x10000, 0x12345678, 0xFFFFFFFF};
    const std::vector<std::vector<uint8_t>> items = {
        {0x5C},
        {0x0D},
        {0x12, 0x3D},
        {0x01, 0x23, 0x4B},
        {0x12, 0x34, 0x56, 0x7C},
        {0x00, 0x00, 0x00, 0x0C},
        {0x00, 0x00, 0x01, 0x2D},
        {0x01, 0x23, 0x45, 0x67, 0x8C},
        {0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x01, 0x23, 0x45, 0x67, 0x89, 0x01, 0x23, 0x4D},
        {0x98, 0x76, 0x54, 0x32, 0x10, 0x98, 0x76, 0x54, 0x32, 0x10, 0x98, 0x76, 0x54, 0x32, 0x10, 0x98, 0x76,
         0x54, 0x32, 0x1B},
    };
    for (const std::vector<uint8_t>& item : items)
        for (uint32_t a : alignments)
            expect_same(item, a, "");
}

// No bytes and more than 20 go on in the C++ load; so does every size
// there, with a long run of leading zero bytes before a short value.
TEST_F(FencedItems, ItemsHandedOverLoadAsTheGeneralLoad)
{
    expect_same({}, 20, "empty");
    for (int bytes : {21, 22, 23, 30, 40}) {
        for (int lead : {0, 1, bytes - 20, bytes - 3, bytes - 1}) {
            std::vector<uint8_t> item(bytes, 0x00);
            for (int i = lead; i < bytes; ++i)
                item[i] = static_cast<uint8_t>(0x10 * (1 + i % 9) + i % 10);
            item[bytes - 1] = static_cast<uint8_t>((item[bytes - 1] & 0xF0) | 0x0D);
            expect_same(item, 18, std::to_string(bytes) + " bytes");
        }
    }
}

// The value itself, for the cases the fast path treats apart: items of 1-4
// bytes, odd and even starts below and above a word, odd starts with the
// digits in 8, 16 and 20 bytes, the sign byte alone; negative by each
// load's own sign rule.
TEST(PackedLoadFastPath, LeavesTheItemsValue)
{
    struct row {
        std::vector<uint8_t> bytes;
        const char* magnitude;
        uint32_t exponent;
    } rows[] = {
        {{0x7C}, "7", 32768},
        {{0x7D}, "7", 32768},
        {{0x0D}, "0", 0},
        {{0x00}, "0", 0},
        {{0x04, 0x3D}, "43", 32769},
        {{0x04, 0x3B}, "43", 32769},
        {{0x04, 0x3A}, "43", 32769},
        {{0x04, 0x3F}, "43", 32769},
        {{0x00, 0x0B}, "0", 0},
        {{0x00, 0x01, 0x2E}, "12", 32769},
        {{0x12, 0x34, 0x56, 0x7D}, "1234567", 32774},
        {{0x00, 0x00, 0x00, 0x00, 0x5D}, "5", 32767 + 1},
        {{0x00, 0x00, 0x00, 0x00, 0x0D}, "0", 0},
        {{0x00, 0x00, 0x00, 0x00, 0x00}, "0", 0},
        {{0x00, 0x00, 0x00, 0x00, 0x01, 0x2C}, "12", 32769},
        {{0x00, 0x00, 0x00, 0x01, 0x23, 0x45, 0x67, 0x8B}, "12345678", 32775},
        {{0x00, 0x00, 0x00, 0x12, 0x34, 0x56, 0x78, 0x9B}, "123456789", 32776},
        {{0x01, 0x23, 0x45, 0x67, 0x89, 0x01, 0x23, 0x45, 0x67, 0x89, 0x01, 0x23, 0x45, 0x67, 0x89, 0x01, 0x23,
          0x45, 0x67, 0x8C},
         "12345678901234567890123456789012345678", 32767 + 38},
        {{0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x01, 0x23, 0x45, 0x67, 0x89, 0x01, 0x23, 0x4D},
         "12345678901234", 32767 + 14},
        {{0x01, 0x23, 0x45, 0x67, 0x89, 0x01, 0x23, 0x45, 0x67, 0x8D}, "123456789012345678", 32767 + 18},
        {{0x00, 0x00, 0x09, 0x87, 0x65, 0x43, 0x21, 0x09, 0x87, 0x65, 0x43, 0x21, 0x09, 0x87, 0x65, 0x43, 0x2B},
         "9876543210987654321098765432", 32767 + 28},
        {{0x01, 0x23, 0x45, 0x67, 0x89, 0x01, 0x23, 0x45, 0x67, 0x89, 0x01, 0x23, 0x45, 0x67, 0x89, 0x01, 0x23,
          0x4B},
         "1234567890123456789012345678901234", 32767 + 34},
    };
    for (const row& r : rows) {
        std::vector<uint8_t> item = r.bytes;
        for (const load_pair& l : loads) {
            test_gen_frame f;
            memset(&f.work.acc1, 0xAB, sizeof(dec_acc));
            memset(&f.work.acc2, 0xAB, sizeof(dec_acc));
            const uint32_t e = l.fast(item.data() + item.size(), static_cast<uint32_t>(item.size()), 20, f.fp());
            const dec_acc& a = l.accumulator == 1 ? f.work.acc1 : f.work.acc2;
            const char sign = "0123456789ABCDEF"[item.back() & 0x0F];
            const bool negative =
                r.exponent != 0 && l.negative_nibbles.find(sign) != std::string::npos;
            const std::string what = std::string(l.name) + " " + hex(item.data(), item.size());
            EXPECT_EQ(acc_text(&a), (negative ? "-" : "") + std::string(r.magnitude)) << what;
            EXPECT_EQ(a.exponent, r.exponent) << what;
            EXPECT_EQ(e, r.exponent) << what;
            EXPECT_EQ(a.status, 0) << what;
            EXPECT_EQ(a.kind, negative ? 0x41 : 0x01) << what;
        }
    }
}
