// Base64 in ASCII and in EBCDIC.
#include <gtest/gtest.h>
#include <string>
#include "kernel/base64.h"
#include "kernel/codeset_tables.h"

namespace {

using bytes = std::string;

// Encodes in two calls: the first has no output and sets n to the length needed, the second fills
// a buffer with that much room. An error in the first call is returned with out unchanged.
int encode(const bytes& in, bytes* out, int ebcdic = 0)
{
    uint32_t n = 0;
    int answer = rt_base64_encode(in.data(), uint32_t(in.size()), nullptr, &n, ebcdic);
    if (answer)
        return answer;
    // The filler is outside the Base64 alphabet, so a character left unwritten shows up in the
    // comparison.
    out->assign(n + 1, '#');
    answer = rt_base64_encode(in.data(), uint32_t(in.size()), out->data(), &n, ebcdic);
    out->resize(n);
    return answer;
}

// Works in two calls as encode does. Invalid text is already refused by the sizing call, so out
// keeps what it held.
int decode(const bytes& in, bytes* out, int ebcdic = 0)
{
    uint32_t n = 0;
    int answer = rt_base64_decode(in.data(), uint32_t(in.size()), nullptr, &n, ebcdic);
    if (answer)
        return answer;
    out->assign(n + 1, '#');
    answer = rt_base64_decode(in.data(), uint32_t(in.size()), out->data(), &n, ebcdic);
    out->resize(n);
    return answer;
}

bytes to_ebcdic(const bytes& s)
{
    bytes e = s;
    // The cast to uint8_t comes before the indexing because a plain char may be signed, and a byte
    // above 0x7F would then index before the table.
    for (char& c : e)
        c = char(rt_ascii_to_ebcdic_037()[uint8_t(c)]);
    return e;
}

} // namespace

TEST(Base64, EncodingPadsAndDecodingGivesTheBytesBack)
{
    // "foo" is 66 6F 6F, in groups of six bits 25, 38, 61, 47, which gives Z, m, 9, v. The last
    // row yields 0, 15, 63, 62 and so reaches both symbols, / and +; its length is explicit
    // because the text starts with a zero byte.
    struct {
        bytes plain, text;
    } cases[] = {
        {"", ""}, {"f", "Zg=="}, {"fo", "Zm8="}, {"foo", "Zm9v"}, {"foob", "Zm9vYg=="}, {"fooba", "Zm9vYmE="},
        {"foobar", "Zm9vYmFy"}, {bytes("\0\xFF\xFE", 3), "AP/+"},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.text);
        bytes out;
        EXPECT_EQ(encode(c.plain, &out), 0);
        EXPECT_EQ(out, c.text);
        EXPECT_EQ(decode(c.text, &out), 0);
        EXPECT_EQ(out, c.plain);
        // The ebcdic flag concerns the text side alone: the plain bytes are the same in both
        // forms.
        EXPECT_EQ(encode(c.plain, &out, 1), 0);
        EXPECT_EQ(out, to_ebcdic(c.text));
        EXPECT_EQ(decode(to_ebcdic(c.text), &out, 1), 0);
        EXPECT_EQ(out, c.plain);
    }
}

TEST(Base64, LineEndsAreSkippedAndAnythingElseOutsideTheAlphabetIsInvalid)
{
    struct {
        const char* name;
        bytes text;
        int ebcdic, answer;
        bytes plain;
    } cases[] = {
        {"a line feed inside", "Zm9v\nYmFy", 0, 0, "foobar"},
        {"carriage return and line feed", "Zm\r\n9v\r\n", 0, 0, "foo"},
        {"a blank inside", "Zm9v YmFy", 0, 5, ""},
        {"a group cut short", "Zm9", 0, 5, ""},
        {"padding before the end", "Zg==Zm9v", 0, 5, ""},
        {"padding alone", "====", 0, 5, ""},
        {"padding in the second place", "Z===", 0, 5, ""},
        {"data after one pad", "Zm=v", 0, 5, ""},
        {"a line feed after the padding", "Zg==\n", 0, 0, "f"},
        {"EBCDIC new-line skipped", to_ebcdic("Zm9v") + "\x15" + to_ebcdic("YmFy"), 1, 0, "foobar"},
        {"ASCII text read as EBCDIC", "Zm9v", 1, 5, ""},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        bytes out;
        EXPECT_EQ(decode(c.text, &out, c.ebcdic), c.answer);
        // After a refusal there is no output to compare.
        if (c.answer == 0) {
            EXPECT_EQ(out, c.plain);
        }
    }
    // Five characters less the carriage return and line feed leave three.
    EXPECT_EQ(rt_base64_significant("Zm\r\n9", 5, 0), 3u);
}

TEST(Base64, ASmallOutputIsNotWrittenAndAnEmptyInputNeedsNothing)
{
    char out[8] = "#######";
    // Room for 3 where 4 are needed: n comes back as the length required, and the first byte shows
    // that no partial output was written.
    uint32_t n = 3;
    EXPECT_EQ(rt_base64_encode("foo", 3, out, &n, 0), rt_base64_too_small);
    EXPECT_EQ(n, 4u);
    EXPECT_EQ(out[0], '#');
    n = 2;
    EXPECT_EQ(rt_base64_decode("Zm9v", 4, out, &n, 0), rt_base64_too_small);
    EXPECT_EQ(n, 3u);
    EXPECT_EQ(out[0], '#');
    n = 8;
    EXPECT_EQ(rt_base64_encode("", 0, out, &n, 0), 0);
    EXPECT_EQ(n, 0u);
    // The largest input whose text still has a 32-bit length, and one past it.
    n = 0;
    // 3221225469 is 3 * 1073741823, so the text takes 4 * 1073741823 = 4294967292 characters. The
    // null input works because a sizing call needs only the length.
    EXPECT_EQ(rt_base64_encode(nullptr, 3221225469u, nullptr, &n, 0), 0);
    EXPECT_EQ(n, 4294967292u);
    n = 0;
    // This input starts group 1073741825, whose text would take 4294967300 characters, more than
    // 32 bits can hold.
    EXPECT_EQ(rt_base64_encode(nullptr, 3221225473u, nullptr, &n, 0), rt_base64_too_small);
}
