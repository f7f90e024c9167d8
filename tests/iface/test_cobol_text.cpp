// COBOL text to strings and back, with the quoting and escape tunables, the
// C interface's conversion, directory names in place and search lists.
#include <gtest/gtest.h>
#include <string.h>
#include <string>
#include <vector>
#include "iface/cobol_text.h"
#include "iface/filename_settings.h"
#include "iface/text_copy.h"

using namespace std::string_literals;

namespace {

// Points the tunables at the case's values for the life of the object.
struct tunables_set {
    filename_tunables values;
    const filename_tunables* saved = filename_tunables_now;
    tunables_set(char quote, char escape, bool devices) : values{quote, escape, uint8_t(devices), 0}
    {
        filename_tunables_now = &values;
    }
    ~tunables_set() { filename_tunables_now = saved; }
};

struct text_case {
    std::string source;
    int capacity;
    int flags;
    int result;
    std::string target;
};

void check_text_cases(const std::vector<text_case>& cases)
{
    for (auto& c : cases) {
        SCOPED_TRACE(c.source + " flags " + std::to_string(c.flags));
        char t[300];
        memset(t, 'Z', sizeof t);
        EXPECT_EQ(cob_text_to_cstr(c.source.data(), int(c.source.size()), t, c.capacity, c.flags), c.result);
        EXPECT_STREQ(t, c.target.c_str());
    }
}

TEST(CobTextToCstr, QuotedSectionsAndDefaultCapacity)
{
    check_text_cases({
        {"AB CD", -1, 0, 2, "AB"},
        {"\"AB CD\"", -1, 0, 7, "AB CD"},
        {"\"A\"\"B\"", -1, 0, 6, "A\"B"},
        {"\"AB", -1, 0, 0, "AB"},                    // unclosed: 0, characters kept
        {"\"\"x", -1, 0, 3, "x"},                    // an empty quoted section
        {"AB\"C D\"E F", -1, 0, 8, "ABC DE"},
        {"\"A\0B\""s, -1, 0, 0, "A"},                 // NUL ends the text inside quotes too
        {"A B\0C"s, -1, cobol_text_copy_all, 5, "A BC"},   // copy-all, NUL escape: the NUL is dropped
        {"ABCDEF", 4, 0, 0, ""},                     // no room: no name
        {"ABC", 4, 0, 3, "ABC"},
        {std::string(300, 'L'), -1, 0, 0, ""},
    });
}

TEST(CobTextToCstr, MeasureAndCapacityZeroWriteNothing)
{
    char t[8] = "KKKKKKK";
    EXPECT_EQ(cob_text_to_cstr("AB", 2, t, 0, 0), 0);
    EXPECT_STREQ(t, "KKKKKKK");
    EXPECT_EQ(cob_text_to_cstr("\"a b\" c", 7, t, 0, cobol_text_measure), 5);
    EXPECT_EQ(cob_text_to_cstr(std::string(280, 'x').c_str(), 280, nullptr, 0, cobol_text_measure), 280);
    EXPECT_STREQ(t, "KKKKKKK");
}

TEST(CobTextToCstr, NegativeSizesOtherThanMinusOneTouchNothing)
{
    // Only -1 stands for the 260-byte default; any other negative size
    // leaves no room (the sanitizer build sees a write past the one byte).
    for (int size : {-2, -100}) {
        SCOPED_TRACE(size);
        char* one = new char[1];
        one[0] = 'q';
        EXPECT_EQ(cob_text_to_cstr("abc", 3, one, size, 0), 0);
        EXPECT_EQ(one[0], 'q');
        EXPECT_EQ(filename_trim_length("abc", -1, one, size), -1);
        EXPECT_EQ(one[0], 'q');
        delete[] one;
    }
}

TEST(CobTextToCstr, SearchAnswersTheFirstUnquotedMember)
{
    struct { const char* source; const char* set; int result; } cases[] = {
        {"DIR/NAME", "./", 3},
        {"\"A/B\"/C", "./", 5},
        {"name.ext", "./", 4},
        {"plain", "./", 5},        // none: the bytes walked
        {"a b/c", "/", 1},         // an unquoted space ends the walk
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.source);
        char set[8];
        memcpy(set, c.set, strlen(c.set));
        EXPECT_EQ(cob_text_to_cstr(c.source, int(strlen(c.source)), set, int(strlen(c.set)), cobol_text_search),
                  c.result);
        EXPECT_EQ(memcmp(set, c.set, strlen(c.set)), 0);
    }
    char set[] = "/";
    EXPECT_EQ(cob_text_to_cstr("a/b", 3, set, 0, cobol_text_search), 0);
}

TEST(CobTextToCstr, ChangedQuoteAndEscapeCharacters)
{
    tunables_set quote_apostrophe('\'', '^', true);
    check_text_cases({
        {"'my file' x", -1, 0, 9, "my file"},
        {"\"a b\"", -1, 0, 2, "\"a"},              // '"' is an ordinary character now
        {"a^ b c", -1, 0, 4, "a b"},                // an escaped space does not end the name
        {"^'x^'", -1, 0, 5, "'x'"},
        {"ab^", -1, 0, 3, "ab^"},                   // an escape at the end stays
    });
}

TEST(FilenameTrimLength, QuotesWhatNeedsItAndRefusesWhatDoesNotFit)
{
    struct { const char* name; int field_length; int result; std::string field; } cases[] = {
        {"my file", -1, 9, "\"my file\" "},
        {"a\"b", -1, 6, "\"a\"\"b\" "},
        {"abc", 3, 3, "abc"},             // exactly filled: no space after it
        {"abc", 5, 3, "abc "},
        {"abc", 2, -1, " "},
        {"", 4, 0, " "},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        char field[270];
        memset(field, '#', sizeof field);
        EXPECT_EQ(filename_trim_length(c.name, -1, field, c.field_length), c.result);
        EXPECT_EQ(std::string(field, c.field.size()), c.field);
        EXPECT_EQ(field[c.field.size()], '#');   // the rest of the field is left alone
    }
    char field[4] = {'#', '#', '#', '#'};
    EXPECT_EQ(filename_trim_length("abc", -1, field, 0), 0);
    EXPECT_EQ(field[0], '#');
    EXPECT_EQ(filename_trim_length("abcdef", 2, field, 4), 2);   // the length shortens the name
    EXPECT_EQ(std::string(field, 3), "ab ");
    std::string long_name(259, 'n');
    char big[261];
    EXPECT_EQ(filename_trim_length(long_name.c_str(), -1, big, -1), 259);
    EXPECT_EQ(big[259], ' ');
    long_name += 'n';
    EXPECT_EQ(filename_trim_length(long_name.c_str(), -1, big, -1), -1);
}

TEST(FilenameTrimLength, ChangedTunablesRoundTrip)
{
    tunables_set escaped('\'', '^', true);
    char field[32];
    memset(field, '#', sizeof field);
    EXPECT_EQ(filename_trim_length("it's^x", -1, field, 20), 10);
    EXPECT_EQ(std::string(field, 11), "'it''s^^x' ");
    char back[32];
    EXPECT_EQ(cob_text_to_cstr(field, 20, back, -1, 0), 10);
    EXPECT_STREQ(back, "it's^x");
}

TEST(CobfilenameConvert, StatusesOfBothDirections)
{
    char t[300];
    int length = 10;
    memset(t, '#', sizeof t);
    EXPECT_EQ(cobfilename_convert(1, "ab", 0, t, &length), 0);
    EXPECT_EQ(length, 2);
    EXPECT_EQ(std::string(t, 4), "ab #");
    length = 1;
    EXPECT_EQ(cobfilename_convert(1, "ab", 0, t, &length), 40);
    EXPECT_EQ(length, 2);
    length = 2;
    memset(t, '#', sizeof t);
    EXPECT_EQ(cobfilename_convert(1, "ab", 0, t, &length), 0);
    EXPECT_EQ(std::string(t, 3), "ab#");
    length = 10;
    EXPECT_EQ(cobfilename_convert(1, "ab", 3, t, &length), 20);
    length = 0;
    EXPECT_EQ(cobfilename_convert(1, "ab", 0, t, &length), 20);
    length = 300;
    EXPECT_EQ(cobfilename_convert(1, std::string(260, 'x').c_str(), 0, t, &length), 50);
    EXPECT_EQ(cobfilename_convert(2, "ab", 0, t, &length), 10);
    EXPECT_EQ(cobfilename_convert(-1, "ab", 0, t, &length), 10);

    length = 20;
    EXPECT_EQ(cobfilename_convert(0, "\"a b\"  ", 7, t, &length), 0);
    EXPECT_EQ(length, 3);
    EXPECT_STREQ(t, "a b");
    length = 3;
    EXPECT_EQ(cobfilename_convert(0, "abcd  ", 6, t, &length), 40);
    EXPECT_EQ(length, 7);
    length = 20;
    EXPECT_EQ(cobfilename_convert(0, "\"abc", 4, t, &length), 30);
    EXPECT_EQ(cobfilename_convert(0, "abc", 0, t, &length), 20);
    EXPECT_EQ(cobfilename_convert(0, "    ", 4, t, &length), 20);   // blank: names nothing
    EXPECT_EQ(length, 20);
    EXPECT_EQ(cobfilename_convert(0, "abc", 3, t, nullptr), 20);
    length = 0;
    EXPECT_EQ(cobfilename_convert(0, "abc", 3, t, &length), 20);
}

TEST(DirectoryToInternal, RewritesInPlace)
{
    struct { std::string buffer; int result; const char* name; } cases[] = {
        {"  C:\\X    ", 0, "C:\\X"},
        {"\"my dir\"  ", 0, "my dir"},
        {"a;b       ", 0, "a"},
        {"\"a;b\"     ", 0, "a"},   // ';' ends the name inside quotes too
        {"dir\0      "s, 0, "dir"},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.buffer);
        std::string b = c.buffer;
        ASSERT_EQ(b.size(), 10u);
        EXPECT_EQ(kQ_directory_to_internal(10, b.data()), c.result);
        EXPECT_STREQ(b.c_str(), c.name);
    }
    std::string letters = "abcdefghij";
    EXPECT_EQ(kQ_directory_to_internal(10, letters.data()), -1);
    EXPECT_EQ(letters, "abcdefghij");
    std::string blank(10, ' ');
    EXPECT_EQ(kQ_directory_to_internal(10, blank.data()), -1);
    std::string long_name(300, 'd');
    long_name += ' ';
    EXPECT_EQ(kQ_directory_to_internal(int(long_name.size()), long_name.data()), -1);
    EXPECT_EQ(long_name.size(), 301u);
}

TEST(DirectoryToInternal, SizesBelowOneTouchNothing)
{
    for (int size : {0, -1, -260}) {
        SCOPED_TRACE(size);
        char* one = new char[1];   // the sanitizer build sees any access beyond it
        one[0] = 'q';
        EXPECT_EQ(kQ_directory_to_internal(size, one), -1);
        EXPECT_EQ(one[0], 'q');
        delete[] one;
    }
}

struct list_step {
    std::string entry;
    uint32_t state;
};

std::vector<list_step> walk(const char* list, int size, uint32_t first_state = 0)
{
    std::vector<list_step> steps;
    const char* cursor = list;
    uint32_t state = first_state;
    for (int i = 0; i < 8 && !(state & path_list_exhausted); ++i) {
        char target[300] = {};
        path_list_next(&cursor, target, size, &state);
        steps.push_back({target, state});
    }
    return steps;
}

TEST(PathListNext, WalksEntriesQuotesAndEnds)
{
    struct { const char* list; int size; uint32_t first_state; std::vector<list_step> want; } cases[] = {
        {"a;\"b;c\";d", 260, 0, {{"a", 0}, {"b", 0x200}, {"c", 0}, {"d", 0x100}, {"d", 0x101}}},
        {"x;", 260, 0, {{"x", 0x102}, {"x", 0x103}}},
        {"", 260, 0, {{"", 0x102}, {"", 0x103}}},
        {"  a b ;c", 260, 0, {{"a b ", 0}, {"c", 0x100}, {"c", 0x101}}},
        {"a b;c", 260, path_list_space_ends, {{"a", 0x108}, {"a", 0x109}}},
        {"\"q\"\"r\";s", 260, 0, {{"q\"r", 0}, {"s", 0x100}, {"s", 0x101}}},
        {"abcdef;gh", 4, 0, {{"def", 0x4}, {"gh", 0x100}, {"gh", 0x101}}},   // did not fit: skipped by the caller
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.list);
        auto got = walk(c.list, c.size, c.first_state);
        ASSERT_EQ(got.size(), c.want.size());
        for (size_t i = 0; i < got.size(); ++i) {
            SCOPED_TRACE(i);
            EXPECT_EQ(got[i].state, c.want[i].state);
            if (!(got[i].state & path_list_exhausted)) {
                EXPECT_EQ(got[i].entry, c.want[i].entry);
            }
        }
    }
}

TEST(PathListNext, ChangedQuoteAndEscapeCharacters)
{
    tunables_set quote_apostrophe('\'', '^', true);
    auto got = walk("'a;b'^;c;\"d e\"", 260);
    std::vector<list_step> want = {{"a", 0x200}, {"b;c", 0}, {"\"d e\"", 0x100}, {"", 0x101}};
    ASSERT_EQ(got.size(), want.size());
    for (size_t i = 0; i + 1 < got.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(got[i].entry, want[i].entry);
        EXPECT_EQ(got[i].state, want[i].state);
    }
    EXPECT_EQ(got.back().state, want.back().state);
    std::string dir = " 'x y'^'z ";
    EXPECT_EQ(kQ_directory_to_internal(int(dir.size()), dir.data()), 0);
    EXPECT_STREQ(dir.c_str(), "x y'z");
}

TEST(PathListNext, LongEntriesAreCutAt259AndSmallSizesTouchNothing)
{
    std::string list = std::string(300, 'p') + ";q";
    const char* cursor = list.c_str();
    uint32_t state = 0;
    char target[1000];
    path_list_next(&cursor, target, sizeof target, &state);
    EXPECT_TRUE(state & path_list_did_not_fit);
    EXPECT_LT(strlen(target), 260u);
    path_list_next(&cursor, target, sizeof target, &state);
    EXPECT_STREQ(target, "q");

    for (int size : {0, -1}) {
        SCOPED_TRACE(size);
        char* one = new char[1];
        one[0] = 'k';
        const char* c2 = "ab;cd";
        uint32_t s2 = 0;
        path_list_next(&c2, one, size, &s2);
        EXPECT_EQ(one[0], 'k');
        EXPECT_TRUE(s2 & path_list_did_not_fit);
        EXPECT_STREQ(c2, "cd");   // the walk still moves on
        delete[] one;
    }
}

}  // namespace
