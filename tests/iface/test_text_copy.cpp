// Built-in run-time messages, the cut-and-mark copy and the COBOL text copy.
#include <gtest/gtest.h>
#include <string.h>
#include <string>
#include "iface/rts_messages.h"
#include "iface/text_copy.h"

TEST(RtsMessages, BuiltInTextsAndAbsentNumbers)
{
    EXPECT_STREQ(_kQgetrtsmsg(13), "\n%s error : file '%s'\nerror code: %s, pc=%X, call=%d, seg=%d\n");
    EXPECT_STREQ(_kQgetrtsmsg(15), "%d      error message text not found ");
    EXPECT_STREQ(_kQgetrtsmsg(34), "...");
    EXPECT_STREQ(_kQgetrtsmsg(36), "(in x\"%X\" routine)");
    EXPECT_STREQ(_kQgetrtsmsg(28), "Press any key to continue...\n");
    EXPECT_STREQ(_kQgetrtsmsg(64), "bad link");
    EXPECT_STREQ(_kQgetrtsmsg(0), "tarnrun");
    // 17 lies between numbers that have a text, so a gap inside the range answers null just as -1
    // and 70 do.
    EXPECT_EQ(_kQgetrtsmsg(17), nullptr);
    EXPECT_EQ(_kQgetrtsmsg(-1), nullptr);
    EXPECT_EQ(_kQgetrtsmsg(70), nullptr);
}

TEST(CopyWithRtsMessage, FitsWholeOrIsCutAndMarked)
{
    // Eight bytes hold seven characters and the NUL. A marked cut keeps four characters, three
    // dots and the NUL; with the mark off it keeps seven.
    char t[8];
    struct { const char* source; int mark; const char* want; } cases[] = {
        {"short", 1, "short"},
        {"123456", 1, "123456"},
        {"1234567", 1, "1234..."},     // fills the target: cut, so that a filled buffer is marked
        {"12345678", 1, "1234..."},
        {"abcdefghijkl", 0, "abcdefg"},
        {"", 1, ""},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.source);
        // Old contents are overwritten, so a missing NUL can't be hidden by the case before.
        memset(t, 'Z', sizeof t);
        EXPECT_EQ(copy_with_rts_message(t, c.source, sizeof t, c.mark), t);
        EXPECT_STREQ(t, c.want);
    }
    // Source and target are the same eight bytes with no NUL among them. The copy must find the
    // cut within that size and work in place.
    char same[8] = {'a', 'b', 'c', 'd', 'e', 'f', 'g', 'h'};
    copy_with_rts_message(same, same, sizeof same, 1);
    EXPECT_STREQ(same, "abcd...");
    // Three bytes can't take the dots and a NUL, so the target is left untouched. It has no NUL
    // either, hence the comparison by length.
    char tiny[3] = {'x', 'y', 'z'};
    copy_with_rts_message(tiny, "long text", sizeof tiny, 1);   // no room for the mark
    EXPECT_EQ(std::string(tiny, 3), "xyz");
}

TEST(CopyWithRtsMessage, ReadsNoFurtherThanTheSourcesNul)
{
    // The source ends at the end of its allocation: the sanitizer build
    // catches any read past it.
    char* source = new char[4];
    // Four bytes, so that the NUL is copied too.
    memcpy(source, "abc", 4);
    char t[64];
    copy_with_rts_message(t, source, sizeof t, 1);
    EXPECT_STREQ(t, "abc");
    delete[] source;
}

TEST(CobTextToCstr, StopsAtSpaceOrNulAndRefusesWhatDoesNotFit)
{
    char t[300];
    EXPECT_EQ(cob_text_to_cstr("AB CD", 5, t, -1, 0), 2);
    EXPECT_STREQ(t, "AB");
    EXPECT_EQ(cob_text_to_cstr("XYZ\0Q", 5, t, -1, 0), 3);
    EXPECT_STREQ(t, "XYZ");
    // The length ends the source here, before any space or NUL.
    EXPECT_EQ(cob_text_to_cstr("ABCDEF", 4, t, 10, 0), 4);
    EXPECT_STREQ(t, "ABCD");
    // Unlike the copy above, this one does not cut: six letters for a room of 4 give 0 and an
    // empty text.
    EXPECT_EQ(cob_text_to_cstr("ABCDEF", 6, t, 4, 0), 0);
    EXPECT_STREQ(t, "");
    // A room of -1 is not unlimited: 300 letters are still refused.
    std::string letters(300, 'L');
    EXPECT_EQ(cob_text_to_cstr(letters.c_str(), 300, t, -1, 0), 0);
    EXPECT_STREQ(t, "");
    // With a room of 0 not even the NUL may be written, so the K survives.
    t[0] = 'K';
    EXPECT_EQ(cob_text_to_cstr("AB", 2, t, 0, 0), 0);
    EXPECT_EQ(t[0], 'K');
}
