// The binary configuration buffer: the hand-checked layout, sizing, every
// type through the walk, the walk's callbacks, key filters, and buffers
// that are cut short or damaged.
#include <gtest/gtest.h>
#include <string>
#include <vector>
#include "iface/config_support.h"

namespace {

void put_word(std::vector<uint8_t>& b, size_t word, uint32_t v)
{
    b[4 * word] = uint8_t(v >> 24);
    b[4 * word + 1] = uint8_t(v >> 16);
    b[4 * word + 2] = uint8_t(v >> 8);
    b[4 * word + 3] = uint8_t(v);
}

// A block with a name, every type, an array, a long value and two keys.
void fill_everything(tarnrun_cf_block* b)
{
    ASSERT_EQ(kQ_cf_key_create(b, 3, "tunables"), 0);
    ASSERT_EQ(kQ_cf_key_create(b, 1, nullptr), 0);
    ASSERT_EQ(set_integer(b, 3, 7, nullptr, 0xDEADBEEF), 0);
    ASSERT_EQ(set_text(b, 3, 8, "text", "some text"), 0);
    ASSERT_EQ(set_byte(b, 3, 9, "char", tarnrun_cf_char, 'q'), 0);
    ASSERT_EQ(set_byte(b, 3, -1, "bool", tarnrun_cf_boolean, 1), 0);
    for (int32_t i = 0; i < 9; i++)   // 18 body words: the record needs a length word
        ASSERT_EQ(set_integer(b, 3, 10, "long", uint32_t(100 + i), i), 0);
    ASSERT_EQ(set_text(b, 1, -1, "PATH_X", "/bin:/usr/bin", tarnrun_cf_envvar), 0);
}

const std::vector<std::string> everything_walked = {
    "block blk",
    "key 1 -",
    "value 1 -1 PATH_X -1 40 /bin:/usr/bin",
    "key 3 tunables",
    "value 3 10 long 0 00 100", "value 3 10 long 1 00 101", "value 3 10 long 2 00 102",
    "value 3 10 long 3 00 103", "value 3 10 long 4 00 104", "value 3 10 long 5 00 105",
    "value 3 10 long 6 00 106", "value 3 10 long 7 00 107", "value 3 10 long 8 00 108",
    "value 3 -1 bool -1 30 1",
    "value 3 9 char -1 20 113",
    "value 3 8 text -1 10 some text",
    "value 3 7 - -1 00 3735928559",
};

} // namespace

TEST(ConfigBuffer, AnUnnamedBlockWithOneValueHasTheHandCheckedLayout)
{
    block_scope b;
    ASSERT_EQ(kQ_cf_key_create(b, 0, nullptr), 0);
    ASSERT_EQ(set_integer(b, 0, 5, nullptr, 7), 0);
    EXPECT_EQ(words_of(buffer_of(b)), "00090006 80000000 00000000 00110003 00000000 00010001 00000005 00000007 "
                                      "00010000 80001000");
}

TEST(ConfigBuffer, TheSizeIsWhatIsWrittenAndEveryTypeComesBackThroughTheWalk)
{
    block_scope b("blk");
    fill_everything(b);
    int status = -1;
    uint32_t size = kQ_cf_block_getsize(b, nullptr, &status);
    EXPECT_EQ(status, 0);
    std::vector<uint8_t> buffer(size + 16, 0xEE);
    ASSERT_EQ(kQ_cf_block_write_buffer(b, buffer.data(), nullptr), 0);
    for (size_t i = size; i < buffer.size(); i++)
        ASSERT_EQ(buffer[i], 0xEE) << "written past the size at " << i;
    EXPECT_EQ(words_of(std::vector<uint8_t>(buffer.begin() + size - 8, buffer.begin() + size)), "00010000 80001000");
    walk_log log;
    EXPECT_EQ(log.walk(buffer.data()), 0);
    EXPECT_EQ(log.lines, everything_walked);
    walk_log sized;
    EXPECT_EQ(sized.walk(buffer.data(), size), 0);
    EXPECT_EQ(sized.lines, everything_walked);
}

TEST(ConfigBuffer, AKeyFilterChoosesTheKeysAndAnEmptyBlockHasNoBuffer)
{
    block_scope b("blk");
    fill_everything(b);
    const int32_t only_1[] = {1, -1}, none_such[] = {9, -1}, empty[] = {-1};
    walk_log log;
    std::vector<uint8_t> buffer = buffer_of(b, only_1);
    EXPECT_EQ(log.walk(buffer.data()), 0);
    EXPECT_EQ(log.lines, (std::vector<std::string>{"block blk", "key 1 -", "value 1 -1 PATH_X -1 40 /bin:/usr/bin"}));
    EXPECT_EQ(buffer_of(b, empty), buffer_of(b));
    int status = -1;
    EXPECT_EQ(kQ_cf_block_getsize(b, none_such, &status), 0u);
    EXPECT_EQ(status, 0);
    block_scope unset;
    ASSERT_EQ(kQ_cf_key_create(unset, 3, nullptr), 0);
    EXPECT_EQ(kQ_cf_block_getsize(unset, nullptr, &status), 0u);
    uint8_t untouched[4] = {1, 2, 3, 4};
    EXPECT_EQ(kQ_cf_block_write_buffer(unset, untouched, nullptr), 0);
    EXPECT_EQ(untouched[0], 1);
    EXPECT_EQ(kQ_cf_block_getsize(nullptr, nullptr, &status), 0u);
    EXPECT_EQ(status, 200);
}

TEST(ConfigBuffer, TheCallbacksSkipEnterAndStop)
{
    block_scope b("blk");
    fill_everything(b);
    std::vector<uint8_t> buffer = buffer_of(b);
    struct { int block, key, value; int32_t stop_at; int result; size_t lines; } cases[] = {
        {0, 0, 0, -1, 0, everything_walked.size()},
        {-1, 0, 0, -1, 0, 1},        // the block skipped
        {7, 0, 0, -1, 7, 1},         // the block's answer ends the walk
        {0, 1, 0, -1, 0, 3},         // both keys skipped
        {0, 0, 42, 9, 42, 15},       // the value "char" stops the walk
    };
    for (auto& c : cases) {
        walk_log log;
        log.block_answer = c.block;
        log.key_answer = c.key;
        log.value_answer = c.value;
        log.stop_at_value = c.stop_at;
        EXPECT_EQ(log.walk(buffer.data()), c.result) << c.block << c.key << c.value;
        EXPECT_EQ(log.lines.size(), c.lines) << c.block << c.key << c.value;
    }
    EXPECT_EQ(kQ_cf_buffer_walk(buffer.data(), nullptr, nullptr, nullptr, nullptr), 0);
}

// A buffer read from a file is bounded by the file's size: cut anywhere, the
// walk ends with 0 where the records run out or 200 inside a record, and
// never reads past the cut (ASan checks each copy of exactly that size).
TEST(ConfigBuffer, ACutBufferEndsWithZeroOr200AndIsNeverReadPastItsEnd)
{
    block_scope b("blk");
    fill_everything(b);
    std::vector<uint8_t> whole = buffer_of(b);
    for (size_t cut = 1; cut <= whole.size(); cut++) {
        std::vector<uint8_t> part(whole.begin(), whole.begin() + cut);
        walk_log log;
        int rc = log.walk(part.data(), uint32_t(part.size()));
        size_t usable = cut / 4 * 4;   // a part word is not read
        if (usable == whole.size() || usable == whole.size() - 8 || usable == 0)
            EXPECT_EQ(rc, 0) << cut;
        else
            EXPECT_EQ(rc, 200) << cut;
    }
}

TEST(ConfigBuffer, DamagedRecordsAndStringsGive200)
{
    block_scope b("blk");
    ASSERT_EQ(kQ_cf_key_create(b, 3, nullptr), 0);
    ASSERT_EQ(set_text(b, 3, 8, "t", "abc"), 0);
    std::vector<uint8_t> good = buffer_of(b);
    ASSERT_EQ(words_of(good), "000D000A 80000000 00000000 00000003 00110004 00000003 00050011 00000008 00000004 "
                              "00000006 626C6B00 74006162 63000000 00010000 80001000");
    struct { size_t word; uint32_t value; const char* what; } damages[] = {
        {2, 12, "the block's name beyond the strings"},
        {3, 10, "a string table larger than the block"},
        {8, 12, "a name offset at the end of the strings"},
        {9, 0x100, "a text offset beyond the strings"},
        {6, 0x00050051, "a value of an unknown type"},
        {6, 0x00250011, "an array value with an odd body"},
        {6, 0x00050012, "a scalar with two datum words"},
        {4, 0x00010004, "a value where a key belongs"},
        {6, 0x00150011, "a key inside a key"},
        {4, 0x0011000E, "a key longer than its block"},
        {0, 0x000D000F, "a length word that says more than there is"},
    };
    for (auto& d : damages) {
        std::vector<uint8_t> bad = good;
        put_word(bad, d.word, d.value);
        walk_log log;
        EXPECT_EQ(log.walk(bad.data()), 200) << d.what;
        EXPECT_EQ(log.walk(bad.data(), uint32_t(bad.size())), 200) << d.what;
    }
    std::vector<uint8_t> no_nul = good;
    for (size_t i = 4 * 11 + 1; i < 4 * 13; i++)   // "t" and "abc" lose their NULs
        no_nul[i] = 'x';
    walk_log log;
    EXPECT_EQ(log.walk(no_nul.data()), 200);

    std::vector<uint8_t> not_a_block = good;
    put_word(not_a_block, 1, 0x12345678);
    EXPECT_EQ(kQ_cf_buffer_walk(not_a_block.data(), nullptr, nullptr, nullptr, nullptr), 200);
    EXPECT_EQ(kQ_cf_buffer_walk(nullptr, nullptr, nullptr, nullptr, nullptr), 200);

    // Records of other negative ids are skipped by their length.
    std::vector<uint8_t> skipped = {0x00, 0x01, 0x00, 0x01, 0x80, 0x00, 0x20, 0x00, 0xAB, 0xCD, 0xEF, 0x01};
    skipped.insert(skipped.end(), good.begin(), good.end());
    walk_log after_skip;
    EXPECT_EQ(after_skip.walk(skipped.data(), uint32_t(skipped.size())), 0);
    EXPECT_EQ(after_skip.lines, (std::vector<std::string>{"block blk", "key 3 -", "value 3 8 t -1 10 abc"}));
}
