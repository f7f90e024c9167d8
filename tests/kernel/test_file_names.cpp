// File-name records: splits into directory, base name and extension (with
// the splitter's class-2 names kept whole as directories), where the text
// lives, folding and variants, composing, and the free list.
#include <gtest/gtest.h>
#include <string.h>
#include <string>
#include "kernel/file_name_records.h"

namespace {

// The parts are read by pointer and length. A null pointer gives "<null>", so a missing part is
// not mistaken for an empty one.
std::string part(const char* p, uint32_t n) { return p ? std::string(p, n) : std::string("<null>"); }

} // namespace

TEST(FileNameSplit, DirectoryBaseExtensionAndRest)
{
    // The extension starts after the last dot, so "a.b.c" gives "a.b" and "c". A name that ends in
    // a dot gets "." as its extension, which tells it from a name with none. The rest is
    // everything behind the directory. The marks apply only to a bare name: "12" behind "d/" and
    // "12.3" have none, while "7" is both all digits and one character.
    struct { const char* text; uint32_t flags; const char* directory; const char* base; const char* extension;
             const char* rest; uint32_t marks; } cases[] = {
        {"C:\\dir\\prog.cbl", 0, "C:\\dir\\", "prog", "cbl", "prog.cbl", 0},
        {"/usr/lib/prog.gnt", 0, "/usr/lib/", "prog", "gnt", "prog.gnt", 0},
        {"sub\\prog", 0, "sub\\", "prog", "", "prog", 0},
        {"prog", 0, "", "prog", "", "prog", 0},
        {"a.b.c", 0, "", "a.b", "c", "a.b.c", 0},
        {"name.", 0, "", "name", ".", "name.", 0},
        {"12345", 0, "", "12345", "", "12345", rt_fname_all_digits},
        {"7", 0, "", "7", "", "7", rt_fname_all_digits | rt_fname_one_character},
        {"x", 0, "", "x", "", "x", rt_fname_one_character},
        {"12.3", 0, "", "12", "3", "12.3", 0},
        {"d/12", 0, "d/", "12", "", "12", 0},
        {"C:x", 0, "C:", "x", "", "x", 0},
        // the splitter's class-2 names are whole directory parts
        {"<sort x", 0, "<sort x", "", "", "", 0},
        {">out.txt", 0, ">out.txt", "", "", "", 0},
        {"|lpr -P x", 0, "|lpr -P x", "", "", "", 0},
        {"<echo hi", 0, "<echo hi", "", "", "", 0},
        {"PRN", 0, "PRN", "", "", "", 0},
        {"LPT1:", 0, "LPT1:", "", "", "", 0},
        {":CI", 0, ":CI", "", "", "", 0},
        {"\\CON", 0, "\\CON", "", "", "", 0},
        // split as if the name ended with "."
        {"a.b", rt_fname_no_extension, "", "a.b", "", "a.b", 0},
        {"dir/5", rt_fname_no_extension, "dir/", "5", "", "5", 0},
        {"9", rt_fname_no_extension, "", "9", "", "9", rt_fname_all_digits | rt_fname_one_character},
    };
    for (auto& c : cases) {
        // The 99 must be replaced: a parse that succeeds has to write 0, not leave the error
        // alone.
        uint32_t error = 99;
        // A length of -1 means that the text ends at its NUL.
        rt_fname* r = rt_fname_parse(c.text, -1, &error, rt_fname_is_split | c.flags);
        ASSERT_NE(r, nullptr) << c.text;
        EXPECT_EQ(error, 0u);
        EXPECT_EQ(part(r->head.directory, r->head.directory_length), c.directory) << c.text;
        EXPECT_EQ(part(r->base, r->base_length), c.base) << c.text;
        EXPECT_EQ(part(r->extension, r->extension_length), c.extension) << c.text;
        EXPECT_EQ(part(r->head.rest, r->head.rest_length), c.rest) << c.text;
        // Other flags may be set as well, so only the two marks are compared.
        EXPECT_EQ(r->head.flags & (rt_fname_all_digits | rt_fname_one_character), c.marks) << c.text;
        EXPECT_TRUE(r->head.flags & rt_fname_is_split);
        EXPECT_STREQ(r->head.directory, c.directory);   // each part is its own string
        rt_fname_release(r);
    }
}

TEST(FileNameParse, ShortNamesLiveInTheRecordLongerOnesAreCopied)
{
    // The two lengths on either side of the limit: 31 characters and a NUL take 32 bytes and stay
    // in the record, one character more needs a block.
    std::string name31(31, 'a'), name32(32, 'b');
    uint32_t error;
    rt_fname* r = rt_fname_parse(name31.c_str(), -1, &error, 0);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->head.text, r->inline_text);
    EXPECT_FALSE(r->head.flags & rt_fname_owned_text);
    EXPECT_EQ(r->head.text_length, 31u);
    // The same record is parsed again, so it passes from its inline text to a block and, with the
    // next short name, back. The owned flag has to follow each time.
    EXPECT_TRUE(rt_fname_reparse(r, name32.c_str(), -1, 0));
    EXPECT_NE(r->head.text, r->inline_text);
    EXPECT_TRUE(r->head.flags & rt_fname_owned_text);
    EXPECT_EQ(std::string(r->head.text), name32);
    // A length cuts the text; the rest of the source is never read.
    EXPECT_TRUE(rt_fname_reparse(r, "prog.cbl-and-more", 8, rt_fname_is_split));
    EXPECT_STREQ(r->head.text, "prog.cbl");
    EXPECT_FALSE(r->head.flags & rt_fname_owned_text);
    EXPECT_EQ(part(r->extension, r->extension_length), "cbl");
    rt_fname_release(r);
}

TEST(FileNameParse, FailuresSetTheErrorAndAnswerNull)
{
    uint32_t error = 0;
    // The two errors are kept apart: 104 for an empty name that the flags refuse, 4 for a name
    // that cannot be split.
    EXPECT_EQ(rt_fname_parse("", -1, &error, rt_fname_refuse_empty), nullptr);
    EXPECT_EQ(error, 104u);
    rt_fname* empty = rt_fname_parse("", -1, &error, 0);
    ASSERT_NE(empty, nullptr);   // without flag 0x200 an empty name is a name
    EXPECT_EQ(empty->head.text_length, 0u);
    rt_fname_release(empty);
    EXPECT_EQ(rt_fname_parse("", -1, &error, rt_fname_is_split), nullptr);   // but it has no parts
    EXPECT_EQ(error, 4u);
    EXPECT_EQ(rt_fname_parse("a<b", -1, &error, rt_fname_is_split), nullptr);   // no valid parts
    EXPECT_EQ(error, 4u);
    rt_fname* r = rt_fname_parse("a<b", -1, &error, 0);   // parsed, not split
    ASSERT_NE(r, nullptr);
    // A split that fails answers 0 and notes the error in the record. The record stays with the
    // caller, who can parse it again and must still release it.
    EXPECT_EQ(rt_fname_split(r), 0);
    EXPECT_EQ(r->error, 4u);
    // Unlike the first parse, a reparse has no error argument, so its failure is found in the
    // record.
    EXPECT_EQ(rt_fname_reparse(r, "", -1, rt_fname_refuse_empty), 0);
    EXPECT_EQ(r->error, 104u);
    rt_fname_release(r);
}

TEST(FileNameParse, ACobolTextEndsAtItsFirstUnquotedSpace)
{
    uint32_t error;
    const char field[] = "\"my prog.cbl\" trailing     ";
    // The length leaves out the literal's NUL, as a COBOL field has none. The quotes are dropped,
    // the space between them is kept, and the text ends at the space after the closing quote.
    rt_fname* r = rt_fname_parse(field, int(sizeof field - 1), &error, rt_fname_cobol_text | rt_fname_is_split);
    ASSERT_NE(r, nullptr);
    EXPECT_STREQ(r->head.text, "my prog.cbl");
    EXPECT_EQ(part(r->base, r->base_length), "my prog");
    rt_fname_release(r);
}

TEST(FileNameFold, FoldedCopyAndVariants)
{
    uint32_t error;
    // Only the fold is asked for, but it works on the base name, so the split is done along with
    // it.
    rt_fname* r = rt_fname_parse("dir/Prog.Cbl", -1, &error, rt_fname_folded);
    ASSERT_NE(r, nullptr);
    EXPECT_TRUE(r->head.flags & rt_fname_is_split);
    EXPECT_STREQ(r->folded, "PROG");
    // Set because "PROG" is not the same as "Prog". A name already in capitals leaves it clear, as
    // "UPPER" does below.
    EXPECT_TRUE(r->head.flags & rt_fname_fold_differs);
    EXPECT_STREQ(r->base, "Prog");   // the base itself is left alone
    ASSERT_TRUE(rt_fname_variants(r));
    EXPECT_STREQ(r->upper_base, "PROG");
    EXPECT_STREQ(r->upper_extension, "CBL");
    EXPECT_STREQ(r->lower_base, "prog");
    EXPECT_STREQ(r->lower_extension, "cbl");
    EXPECT_TRUE(r->head.flags & rt_fname_has_variants);
    // A spare copy keeps the case.
    ASSERT_TRUE(rt_fname_reparse(r, "Mixed.Ext", -1, rt_fname_spare_copy));
    EXPECT_STREQ(r->folded, "Mixed");
    // A spare copy sets the folded flag as well as its own, so the folded flag alone does not mean
    // capitals. The mark of a differing fold left by the first name must be gone.
    EXPECT_EQ(r->head.flags & (rt_fname_folded | rt_fname_spare_copy | rt_fname_fold_differs),
              uint32_t(rt_fname_folded | rt_fname_spare_copy));
    ASSERT_TRUE(rt_fname_reparse(r, "UPPER", -1, rt_fname_folded));
    EXPECT_FALSE(r->head.flags & rt_fname_fold_differs);
    // Variants of names that fill their buffer: no extension, a dot marker, an appended dot.
    struct { const char* text; uint32_t flags; const char* upper; const char* upper_ext; } cases[] = {
        {"abcdef", 0, "ABCDEF", ""}, {"abc.", 0, "ABC", "."}, {"x.y", rt_fname_no_extension, "X.Y", ""},
        {"\xe9t\xe9.c", 0, "\xc9T\xc9", "C"},   // Windows-1252 letters fold too
    };
    for (auto& c : cases) {
        // One record serves all the cases, so the variants have to be made anew each time. "abc."
        // keeps its "." marker as the extension, and "x.y" without an extension is folded whole as
        // a base.
        ASSERT_TRUE(rt_fname_reparse(r, c.text, -1, rt_fname_has_variants | c.flags)) << c.text;
        EXPECT_STREQ(r->upper_base, c.upper);
        EXPECT_STREQ(r->upper_extension, c.upper_ext);
    }
    rt_fname_release(r);
}

TEST(FileNamePrepare, OnlyTheLowByteAsksForWork)
{
    uint32_t error;
    // The flag for refusing empty names is 0x200, above the low byte, so the text is stored but
    // not split.
    rt_fname* r = rt_fname_parse("a/b.c", -1, &error, rt_fname_refuse_empty);   // low byte 0: nothing
    ASSERT_NE(r, nullptr);
    EXPECT_FALSE(r->head.flags & rt_fname_is_split);
    EXPECT_TRUE(rt_fname_prepare(r, 0x100));
    EXPECT_FALSE(r->head.flags & rt_fname_is_split);
    // 0x10 asks for the split and no more: the fold stays undone, as the last check shows.
    EXPECT_TRUE(rt_fname_prepare(r, 0x10));   // any other low bit: the split
    EXPECT_TRUE(r->head.flags & rt_fname_is_split);
    EXPECT_FALSE(r->head.flags & rt_fname_folded);
    rt_fname_release(r);
}

TEST(FileNameCompose, IntoTheCallersBufferOrABlockOfItsOwn)
{
    uint32_t error = 99;
    char buffer[260];
    // With no record given a new one is made. The "/" and the "." are put in between the parts, as
    // neither "dir" nor "gnt" brings its own.
    rt_fname* r = rt_fname_compose(nullptr, buffer, "dir", "prog", "gnt", &error, rt_fname_is_split);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(error, 0u);
    EXPECT_STREQ(buffer, "dir/prog.gnt");
    EXPECT_STREQ(r->head.text, "dir/prog.gnt");
    EXPECT_EQ(part(r->head.directory, r->head.directory_length), "dir/");
    // One-letter directories are directories.
    EXPECT_EQ(rt_fname_compose(r, nullptr, "a", "x", "gnt", &error, rt_fname_is_split), r);
    EXPECT_STREQ(r->head.text, "a/x.gnt");
    strcpy(buffer, "untouched");
    // An empty extension adds no dot. The flag is only a request here: the record does not carry
    // it afterwards.
    EXPECT_EQ(rt_fname_compose(r, buffer, "b", "y", "", &error, rt_fname_owned_text), r);
    EXPECT_STREQ(buffer, "untouched");   // flag 0x100: a block of its own
    EXPECT_STREQ(r->head.text, "b/y");
    EXPECT_FALSE(r->head.flags & rt_fname_owned_text);
    // The null answer does not release the record. The error is given both through the argument
    // and in the record, and the caller still has to release it.
    EXPECT_EQ(rt_fname_compose(r, buffer, "d", "a<b", "", &error, rt_fname_is_split), nullptr);
    EXPECT_EQ(error, 4u);
    EXPECT_EQ(r->error, 4u);
    rt_fname_release(r);
}

TEST(FileNameCompose, ACobolTextFlagIsAConsistencyFailure)
{
    // In this style the child runs the test program afresh, not as a plain fork of the running
    // process.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            uint32_t error;
            rt_fname_compose(nullptr, nullptr, "d", "b", "e", &error, rt_fname_cobol_text);
        },
        ::testing::ExitedWithCode(32), "");
}

TEST(FileNameRecords, ReleasedRecordsAreReused)
{
    uint32_t error;
    // The temporary string is gone after this statement. The name is too long for the record and
    // is split, so the record goes back with a block and flags that its next user must not see.
    rt_fname* a = rt_fname_parse(std::string(40, 'x').c_str(), -1, &error, rt_fname_is_split);
    rt_fname_release(a);
    // Earlier tests may have left records on the list, so the count is only known to be at least
    // 1, and the next check is relative to it.
    uint32_t waiting = rt_fname_free_count();
    EXPECT_GE(waiting, 1u);
    rt_fname* b = rt_fname_parse("short", -1, &error, 0);
    // The record released last is handed out first.
    EXPECT_EQ(b, a);
    EXPECT_EQ(rt_fname_free_count(), waiting - 1);
    EXPECT_FALSE(b->head.flags & (rt_fname_is_split | rt_fname_owned_text));
    // A record used again looks like a new one: the parts of the earlier split are gone, not left
    // pointing at the old text.
    EXPECT_EQ(b->base, nullptr);
    rt_fname_release(b);
    // A null record is accepted, so a caller may release the answer of a failed parse without a
    // test.
    rt_fname_release(nullptr);
}
