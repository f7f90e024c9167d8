// String conversion: the worker's pairs, Base64, the size query, and the C
// and COBOL entries.
#include <gtest/gtest.h>
#include <string>
#include "iface/string_convert.h"
#include "kernel/base64.h"
#include "platform/code_pages.h"

namespace {

using bytes = std::string;

// What one conversion came to: the worker's answer and its bytes. out stays empty when the size
// query itself is refused.
struct result {
    int answer;
    bytes out;
};

// The size query, then the conversion into exactly that much room.
result run(const bytes& in, uint32_t from, uint32_t to)
{
    // A null target with a capacity of 0 makes this first call a pure size query. A pair or text
    // refused here returns at once, so the error tests below see the query's answer and never
    // reach the second call.
    uint32_t n = 0;
    int answer = string_convert_worker(in.data(), uint32_t(in.size()), from, nullptr, &n, to, 0);
    if (answer != string_ok)
        return {answer, {}};
    // One byte more than the length, so that an empty result still has a real byte for the target
    // to point at.
    bytes out(n + 1, '#');
    // A capacity of 0 would turn the second call into another size query. An empty result is
    // therefore offered 1 byte, and the worker has to set the capacity back to 0 for the
    // comparison below to hold.
    uint32_t capacity = n ? n : 1;
    answer = string_convert_worker(in.data(), uint32_t(in.size()), from, out.data(), &capacity, to, 0);
    EXPECT_EQ(capacity, n) << "the size query and the conversion agree";
    // Keeps what the conversion reported and drops the spare byte, so a wrong length shows up as a
    // wrong text.
    out.resize(capacity);
    return {answer, out};
}

} // namespace

// The prefix length n doubles as the index into the expected texts: 4 takes "foob", which needs
// one whole group and one padded group, "Zm9vYg==". Lengths 0 to 5 cover each kind of padding,
// both with and without a whole group before it.
TEST(StringConvert, BinaryThroughBase64AndBackForLengthsZeroToFive)
{
    const bytes plain = "foobar";
    const char* text[] = {"", "Zg==", "Zm8=", "Zm9v", "Zm9vYg==", "Zm9vYmE="};
    for (size_t n = 0; n <= 5; ++n) {
        SCOPED_TRACE(n);
        result e = run(plain.substr(0, n), string_binary, string_base64);
        EXPECT_EQ(e.answer, 0);
        EXPECT_EQ(e.out, text[n]);
        result d = run(e.out, string_base64, string_binary);
        EXPECT_EQ(d.answer, 0);
        EXPECT_EQ(d.out, plain.substr(0, n));
        // The EBCDIC form is checked by its round trip in the loop. That alone would pass if both
        // directions shared a wrong table, so the bytes for "foo" are pinned once after the loop.
        result ee = run(plain.substr(0, n), string_binary, string_base64_ebcdic);
        result de = run(ee.out, string_base64_ebcdic, string_binary);
        EXPECT_EQ(de.out, plain.substr(0, n));
    }
    EXPECT_EQ(run("foo", string_binary, string_base64_ebcdic).out, "\xE9\x94\xF9\xA5");   // "Zm9v" in CCSID 037
}

TEST(StringConvert, Base64ErrorsAndUnsupportedPairs)
{
    // "Zm9v!mFy" has eight characters, two whole groups, so its length is fine and the '!' alone
    // is at fault. The other rows are pairs the worker has no route for, whatever the text holds.
    struct {
        const char* name;
        bytes in;
        uint32_t from, to;
        int answer;
    } cases[] = {
        {"a foreign character", "Zm9v!mFy", string_base64, string_binary, string_not_base64},
        {"a group cut short answers 1 here", "Zm9", string_base64, string_binary, string_too_small},
        {"6 to 3", "Zm9v", string_base64, string_ansi, string_unsupported},
        {"0 to 6", "foo", string_utf8, string_base64, string_unsupported},
        {"8 to 0", "foo", string_binary, string_utf8, string_unsupported},
        {"6 to 7", "Zm9v", string_base64, string_base64_ebcdic, string_unsupported},
        {"an encoding past 8", "foo", 9, string_utf8, string_unsupported},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(run(c.in, c.from, c.to).answer, c.answer);
    }
    uint32_t n = 0;
    // For the same three characters the decoder answers rt_base64_invalid while the worker answers
    // string_too_small. Both answers are pinned, so a change in the decoder's codes can't silently
    // change what the worker's callers get.
    EXPECT_EQ(rt_base64_decode("Zm9", 3, nullptr, &n, 0), rt_base64_invalid);   // the decoder itself: 5
}

TEST(StringConvert, TextEncodingsMeetThroughTheirBaseForms)
{
    // The UTF-16 texts are given with their length, because a string built from a bare literal
    // ends at the first zero byte. Literals such as "\xC3\xA9" "A" are split because a hex escape
    // swallows each hex digit that follows it: joined up, the A would become part of the escape.
    struct {
        const char* name;
        bytes in;
        uint32_t from, to;
        bytes out;
    } cases[] = {
        {"UTF-8 to UTF-16LE", "\xC3\xA9", string_utf8, string_utf16_le, bytes("\xE9\x00", 2)},
        {"UTF-8 to UTF-16BE", "\xC3\xA9", string_utf8, string_utf16_be, bytes("\x00\xE9", 2)},
        {"UTF-16BE to UTF-8", bytes("\x00\xE9\x00" "A", 4), string_utf16_be, string_utf8, "\xC3\xA9" "A"},
        {"UTF-16BE to UTF-16LE", bytes("\x00\xE9", 2), string_utf16_be, string_utf16_le, bytes("\xE9\x00", 2)},
        {"UTF-8 to EBCDIC through ANSI", "A\xC3\xA9" "0", string_utf8, string_ebcdic, "\xC1\x51\xF0"},
        {"EBCDIC to UTF-8", "\xC1\x51\xF0", string_ebcdic, string_utf8, "A\xC3\xA9" "0"},
        {"EBCDIC to UTF-16BE", "\xC1", string_ebcdic, string_utf16_be, bytes("\x00" "A", 2)},
        {"ANSI to OEM", "\xE9", string_ansi, string_oem, "\x82"},
        {"same encoding is a copy", "\xFF\x00\x01", string_ebcdic, string_ebcdic, "\xFF\x00\x01"},
        {"EBCDIC to ANSI is the table alone", "\x21", string_ebcdic, string_ansi, "\x81"},
        {"ANSI to EBCDIC keeps a byte 1252 leaves undefined", "\x81", string_ansi, string_ebcdic, "\x21"},
        {"an empty text", "", string_utf8, string_utf16_be, ""},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        result r = run(c.in, c.from, c.to);
        EXPECT_EQ(r.answer, 0);
        EXPECT_EQ(r.out, c.out);
    }
}

TEST(StringConvert, ACapacityOfZeroAsksForTheLengthForEveryPair)
{
    // Each length is what the whole result needs: three letters take 6 bytes in UTF-16, "foo"
    // takes 4 in Base64, and "Zm8=" decodes to the 2 bytes "fo".
    struct {
        bytes in;
        uint32_t from, to, length;
    } cases[] = {
        {"abc", string_utf8, string_utf8, 3},      {"abc", string_utf8, string_utf16_be, 6},
        {"abc", string_ebcdic, string_ansi, 3},    {"foo", string_binary, string_base64, 4},
        {"Zm8=", string_base64, string_binary, 2},
    };
    for (auto& c : cases) {
        // Labels a failure with the two encodings as digits, source first: binary to Base64 shows
        // as 86.
        SCOPED_TRACE(c.from * 10 + c.to);
        // Seven marks and a NUL. The target is a real buffer here, unlike in run, so the capacity
        // of 0 alone must make the call a query, and a stray write would spoil a mark.
        char target[8] = "#######";
        uint32_t n = 0;
        EXPECT_EQ(string_convert_worker(c.in.data(), uint32_t(c.in.size()), c.from, target, &n, c.to, 0), 0);
        EXPECT_EQ(n, c.length);
        EXPECT_EQ(bytes(target), "#######");
        // One byte short of the need, for example 5 for the UTF-16 row. The worker has to refuse
        // before it writes anything, since the marks are compared again.
        n = c.length - 1;
        EXPECT_EQ(string_convert_worker(c.in.data(), uint32_t(c.in.size()), c.from, target, &n, c.to, 0),
                  string_too_small);
        EXPECT_EQ(bytes(target), "#######");
    }
}

TEST(StringConvert, TheCobolEntryReadsComp5AndWritesTheComp_xLengthOnlyOnSuccess)
{
    // The source length, encodings and flags go in by address as native integers. The target
    // length is four separate bytes, the highest first, so a small value sits in length[3].
    const uint32_t source_length = 3, from = string_binary, to = string_base64, flags = 0;
    char target[8] = {};
    uint8_t length[4] = {0, 0, 0, 3};   // too small for "Zm9v"
    EXPECT_EQ(CBL_STRING_CONVERT("foo", &source_length, &from, target, length, &to, &flags), 1);
    // The refusal leaves the 3 as it was and does not report the 4 bytes needed. A caller learns
    // the need from a call with a length of zero, as at the end of this test.
    EXPECT_EQ(length[3], 3);
    EXPECT_EQ(target[0], 0);
    length[3] = 8;
    EXPECT_EQ(CBL_STRING_CONVERT("foo", &source_length, &from, target, length, &to, &flags), 0);
    EXPECT_EQ(length[0] | length[1] | length[2], 0);
    EXPECT_EQ(length[3], 4);
    EXPECT_EQ(bytes(target, 4), "Zm9v");
    uint8_t query[4] = {0, 0, 0, 0};
    EXPECT_EQ(CBL_STRING_CONVERT("foo", &source_length, &from, target, query, &to, &flags), 0);
    EXPECT_EQ(query[3], 4);
}

TEST(StringConvert, TheCEntryReportsTheBytesProduced)
{
    char target[4];
    // On entry n is the room, 4 bytes, and on return the bytes written, 2.
    unsigned int n = sizeof target;
    EXPECT_EQ(cobstringconvert("\xC3\xA9", 2, string_utf8, target, &n, string_utf16_be, 0), 0);
    EXPECT_EQ(n, 2u);
    EXPECT_EQ(bytes(target, 2), bytes("\x00\xE9", 2));
    EXPECT_EQ(cobstringconvert("a", 1, string_utf8, target, nullptr, string_utf16_le, 0), string_unsupported);
}

TEST(StringConvert, SingleToDoubleByteNeedsADoubleByteOemPage)
{
    // A recognisable value, so that the refusal under a single-byte page can be seen to leave the
    // caller's variable alone.
    unsigned short form = 0x1234;
    EXPECT_EQ(cobconvertsbtodb('A', &form), -1);   // OEM 437
    EXPECT_EQ(form, 0x1234);
    // Remembered and put back at the end, because the setting outlives this test: the ANSI to OEM
    // row above, for one, expects 82 for E9, which holds for page 437 but not for 932.
    int oem = plat_oem_code_page();
    ASSERT_TRUE(plat_oem_set_code_page(932));
    struct {
        unsigned char c;
        uint8_t first, second;
    } cases[] = {{0, 0, 0}, {127, 0xFF, 0xFF}, {255, 0xFF, 0xFF}, {'A', ' ', ' '}};
    for (auto& c : cases) {
        // Starts as ones so that the row for 0 proves a write. Looking at the two bytes one by one
        // keeps the expectation free of the machine's byte order.
        uint8_t out[2] = {1, 1};
        EXPECT_EQ(cobconvertsbtodb(c.c, reinterpret_cast<unsigned short*>(out)), 0);
        EXPECT_EQ(out[0], c.first);
        EXPECT_EQ(out[1], c.second);
    }
    plat_oem_set_code_page(oem);
}
