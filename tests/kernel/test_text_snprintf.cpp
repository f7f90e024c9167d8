// The bounded formatter: conversions, the %p form, refusals and bounds.
#include <gtest/gtest.h>
#include <string.h>
#include <string>
#include "kernel/text_snprintf.h"

namespace {
// Formats through the va_list entry, as the run-time's callers do with message texts.
int format(char* buffer, size_t size, const char* text, ...)
{
    va_list args;
    va_start(args, text);
    int n = text_vsnprintf(buffer, size, text, args);
    va_end(args);
    return n;
}
} // namespace

TEST(TextSnprintf, ConversionsMatchTheCLibraryExceptPointers)
{
    char b[128];
    // The count leaves out the terminator: 23 characters from the conversions and 8 bars make 31.
    EXPECT_EQ(text_snprintf(b, sizeof b, "%d|%5d|%-4u|%03d|%X|%x|%c|%s|%%", -7, 42, 3u, 9, 0xABCu, 255u, 'q', "hi"), 31);
    EXPECT_STREQ(b, "-7|   42|3   |009|ABC|ff|q|hi|%");
    // The length modifiers narrow the values: 300 - 256 = 44 for %hhd and 70000 - 65536 = 4464 for
    // %hu.
    EXPECT_EQ(text_snprintf(b, sizeof b, "%lld %hhd %hu %.2s", -5000000000LL, 300, 70000, "abc"), 22);
    EXPECT_STREQ(b, "-5000000000 44 4464 ab");
    // A pointer prints as eight upper-case digits with no prefix of its own: 5 + 8 = 13
    // characters.
    EXPECT_EQ(text_snprintf(b, sizeof b, "addr=%p", reinterpret_cast<void*>(0x00ab12cd)), 13);
    EXPECT_STREQ(b, "addr=00AB12CD");
    EXPECT_EQ(text_snprintf(b, sizeof b, "handle=0x%p", static_cast<void*>(nullptr)), 17);
    EXPECT_STREQ(b, "handle=0x00000000");
    // Volatile keeps the compiler from seeing a constant null passed to %s.
    const char* volatile none = nullptr;
    EXPECT_EQ(text_snprintf(b, sizeof b, "%s", none), 0);
}

TEST(TextSnprintf, RefusesWritesToMemoryAndWidthsFromArguments)
{
    char b[64];
    int written = 0;
    struct { const char* format; } cases[] = {{"ab%n"}, {"%*d"}, {"%.*s"}, {"%f"}, {"trailing %"}, {"%ln"}, {"%hhn"}};
    for (auto& c : cases) {
        SCOPED_TRACE(c.format);
        // The first argument is a valid address, so a %n that was obeyed would change written.
        EXPECT_EQ(format(b, sizeof b, c.format, &written, 5, "x"), -1);
        EXPECT_EQ(written, 0);
    }
}

TEST(TextSnprintf, NeverWritesPastItsSize)
{
    char b[16];
    memset(b, 'Z', sizeof b);
    // Size 8 holds seven characters and the terminator, so the number is dropped. The answer is
    // -1, not the length 12 that the C library would give.
    EXPECT_EQ(text_snprintf(b, 8, "%s-%d", "abcdef", 12345), -1);
    EXPECT_STREQ(b, "abcdef-");
    EXPECT_EQ(b[8], 'Z');
    // With size 0 not even a terminator is written; b[0] is still the 'a' of the call before.
    EXPECT_EQ(text_snprintf(b, 0, "x"), -1);
    EXPECT_EQ(b[0], 'a');
    EXPECT_EQ(text_snprintf(b, 8, "1234567"), 7);
    std::string long_text(600, 'w');
    char big[256];
    EXPECT_EQ(text_snprintf(big, sizeof big, "(%s)", long_text.c_str()), -1);
    EXPECT_EQ(strlen(big), 255u);
}
