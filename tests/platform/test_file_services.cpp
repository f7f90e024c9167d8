// The disk's system services: errno to Win32 codes, name patterns, file
// times, share markers and locks between open files.
#include <gtest/gtest.h>
#include <algorithm>
#include <errno.h>
#include <string.h>
#include "platform/file_services.h"
#include "platform/file_times.h"
#include "platform/win32_errors.h"
#include "support/temp_directory.h"

// Checks the platform layer's file calls against the Win32 error numbers and rules they reproduce.
// The first tests touch little or no disk state: an errno, a pattern or a time goes in and the
// answer is compared with a table or a hand-worked value. The later ones fill a temp_directory, go
// through plat_files_system and compare the code it returns. The share and lock tests hold several
// descriptors of one file open at once, so the order of opens, locks and closes is what they
// really test.
TEST(Win32Errors, EveryErrnoOfTheTableHasItsCode)
{
    // Several errnos fold onto one code, so the mapping cannot be reversed: EACCES, EPERM and
    // EISDIR all become 5.
    struct { int error; uint32_t code; } cases[] = {
        {0, 0}, {ENOENT, 2}, {ENOTDIR, 3}, {EMFILE, 4}, {ENFILE, 4}, {EACCES, 5}, {EPERM, 5}, {EISDIR, 5},
        {EBADF, 6}, {ENOMEM, 8}, {EROFS, 19}, {EBUSY, 32}, {ETXTBSY, 32}, {EPIPE, 109}, {ENOSPC, 112},
        {EEXIST, 183}, {ENAMETOOLONG, 206}, {EINVAL, 87},
    };
    for (auto& c : cases)
        EXPECT_EQ(plat_win32_from_errno(c.error), c.code) << strerror(c.error);
    // Anything else is marked so that it is never taken for a real code.
    EXPECT_EQ(plat_win32_from_errno(EXDEV), 0x20000000u | EXDEV);
    // The mark is bit 29. EXDEV is 18 on Linux, the same number a search returns when nothing
    // matches, so unmarked it would read as the end of a listing.
    EXPECT_EQ(plat_win32_from_errno(EAGAIN), 0x20000000u | EAGAIN);
}

TEST(Win32Errors, AMissingDirectoryOnThePathIsThree)
{
    temp_directory dir;
    // Only ENOENT is refined by looking at the path. The directory of "missing" exists, so it
    // stays 2; "nodir" does not, so the next one is 3. A bare name has no directory part to miss,
    // and EACCES stays 5 although "nodir" is absent.
    EXPECT_EQ(plat_win32_from_errno_at(ENOENT, dir.at("missing").c_str()), 2u);
    EXPECT_EQ(plat_win32_from_errno_at(ENOENT, dir.at("nodir/missing").c_str()), 3u);
    EXPECT_EQ(plat_win32_from_errno_at(ENOENT, "bare-name"), 2u);
    EXPECT_EQ(plat_win32_from_errno_at(EACCES, dir.at("nodir/x").c_str()), 5u);
}

TEST(Win32Errors, TextsNameTheCodeOrTheSystemError)
{
    char text[128];
    // The mark is taken off again to find the system's own text; an unmarked code without a text
    // gets its number instead.
    EXPECT_STREQ(plat_error_text(0x20000000u | EXDEV, text, sizeof text), strerror(EXDEV));
    EXPECT_STREQ(plat_error_text(9999, text, sizeof text), "System error 9999");
    // Four bytes hold three characters and the terminator, so a long text is cut, never written
    // past the buffer.
    char small[4];
    EXPECT_STREQ(plat_error_text(9999, small, sizeof small), "Sys");
}

TEST(NamePatterns, StarQuestionMarkAndStarDotStar)
{
    // Matching is case-sensitive and must reach the end of the name, so "*.cbl" rejects
    // "prog.cbl.bak". A star may stand for nothing, a question mark needs exactly one character,
    // and "*.*" also takes names without a dot.
    struct { const char* pattern; const char* name; bool match; } cases[] = {
        {"*.*", "noextension", true}, {"*.*", ".hidden", true}, {"*", "anything.at.all", true},
        {"*.cbl", "prog.cbl", true},  {"*.cbl", "prog.CBL", false}, {"*.cbl", "prog.cbl.bak", false},
        {"p?og.*", "prog.x", true},   {"p?og.*", "pog.x", false},   {"a*b*c", "aXXbYYc", true},
        {"a*b*c", "aXXbYY", false},   {"exact", "exact", true},     {"exact", "Exact", false},
        {"*", "", true},              {"?", "", false},             {"**x", "abx", true},
    };
    for (auto& c : cases)
        EXPECT_EQ(plat_name_matches(c.pattern, c.name), c.match) << c.pattern << " " << c.name;
}

TEST(FileTimes, UnixTimesDosDatesAndFields)
{
    // 2024-02-29 13:45:58 UTC
    uint64_t t = plat_filetime_from_unix(1709214358, 500);
    // File times count 100 ns ticks from 1601; the large constant is the distance to 1970. The 500
    // ns passed in add 5 ticks, which the way back to whole seconds drops.
    EXPECT_EQ(t, 116444736000000000ull + 1709214358ull * 10000000 + 5);
    EXPECT_EQ(plat_filetime_to_unix(t), 1709214358);
    plat_civil_time c;
    plat_filetime_fields(t, &c);
    EXPECT_EQ(c.year, 2024);
    EXPECT_EQ(c.month, 2);
    EXPECT_EQ(c.day, 29);
    EXPECT_EQ(c.hour, 13);
    EXPECT_EQ(c.minute, 45);
    EXPECT_EQ(c.second, 58);
    EXPECT_EQ(c.weekday, 4);   // a Thursday
    uint16_t date, time;
    ASSERT_TRUE(plat_dos_date_time(t, &date, &time));
    // Years count from 1980: 44 << 9 | 2 << 5 | 29 is 22621. Seconds are kept in steps of two, so
    // 58 is stored as 29.
    EXPECT_EQ(date, (2024 - 1980) << 9 | 2 << 5 | 29);
    EXPECT_EQ(time, 13 << 11 | 45 << 5 | 29);
    // Before 1980 there is no DOS date.
    EXPECT_FALSE(plat_dos_date_time(plat_filetime_from_unix(0, 0), &date, &time));
    // A negative Unix time is still a positive tick count from 1601. Weekdays count from Sunday as
    // 0, so this Wednesday is 3.
    plat_filetime_fields(plat_filetime_from_unix(-86400, 0), &c);   // the day before 1970
    EXPECT_EQ(c.year, 1969);
    EXPECT_EQ(c.day, 31);
    EXPECT_EQ(c.weekday, 3);
}

namespace {

// The descriptor starts at -1, so a refused open shows in the result as well as in the code.
int open_file(const std::string& path, uint32_t flags, uint32_t* code)
{
    int fd = -1;
    *code = plat_files_system.open(path.c_str(), flags, &fd);
    return fd;
}

} // namespace

// Two descriptors of one process are two open files: their markers and
// locks meet as those of two processes would.
TEST(ShareMarkers, OpensAreAdmittedOrRefusedByWhatTheyDeny)
{
    temp_directory dir;
    std::string path = dir.file("shared", "data");
    const uint32_t r = plat_open_read, w = plat_open_write, dr = plat_open_deny_read, dw = plat_open_deny_write;
    // The check runs both ways. In {r | dw, w} the second open wants what the first denies; in {w,
    // r | dw} it denies what the first already has. Both give 32. In {w | dr, w} nobody reads, so
    // denying reads hurts no one.
    struct { uint32_t first, second, code; } cases[] = {
        {r, r, 0},            {r | dw, r, 0},       {r | dw, w, 32},   {r | dr | dw, r, 32},
        {w, r | dw, 32},      {r, w | dr, 32},      {r | w, r | w, 0}, {w | dr, w, 0},
        {r | dr | dw, w | r, 32},
    };
    for (auto& c : cases) {
        uint32_t code;
        int a = open_file(path, c.first, &code);
        ASSERT_EQ(code, 0u);
        int b = open_file(path, c.second, &code);
        EXPECT_EQ(code, c.code) << std::hex << c.first << " then " << c.second;
        EXPECT_EQ(b >= 0, c.code == 0);
        if (b >= 0)
            plat_files_system.close(b);
        // Left open, this descriptor's markers would refuse opens of the next case.
        plat_files_system.close(a);
    }
    // Once the first is closed its markers are gone.
    uint32_t code;
    int a = open_file(path, r | dr | dw, &code);
    plat_files_system.close(a);
    int b = open_file(path, r, &code);
    EXPECT_EQ(code, 0u);
    plat_files_system.close(b);
}

TEST(ShareMarkers, ARefusedReplacingOpenLeavesTheFileAlone)
{
    temp_directory dir;
    std::string path = dir.file("kept", "precious");
    uint32_t code;
    int a = open_file(path, plat_open_read | plat_open_deny_write, &code);
    ASSERT_EQ(code, 0u);
    // Replacing empties the file, so the markers have to be checked before that happens; otherwise
    // the content would be lost even though the open answers 32.
    int b = open_file(path, plat_open_write | plat_open_replace, &code);
    EXPECT_EQ(code, 32u);
    EXPECT_LT(b, 0);
    EXPECT_EQ(dir.read("kept"), "precious");
    plat_files_system.close(a);
}

TEST(FileLocks, AnotherOpenFileIsRefusedUntilReleased)
{
    temp_directory dir;
    std::string path = dir.file("locks", "0123456789");
    uint32_t code;
    int a = open_file(path, plat_open_read | plat_open_write, &code);
    int b = open_file(path, plat_open_read | plat_open_write, &code);
    int ro = open_file(path, plat_open_read, &code);
    ASSERT_GE(b, 0);
    // Locks bytes 10 to 14, all past the end of the ten-byte file: a lock may cover bytes that do
    // not exist yet.
    EXPECT_EQ(plat_files_system.lock(a, 10, 5, plat_lock_take), 0u);
    EXPECT_EQ(plat_files_system.lock(b, 12, 1, plat_lock_take), 33u);
    EXPECT_EQ(plat_files_system.lock(ro, 12, 1, plat_lock_take), 33u);   // a reader's lock meets it too
    // 10 + 5 = 15 is the first byte after the locked range, so ranges that merely touch do not
    // collide.
    EXPECT_EQ(plat_files_system.lock(b, 15, 1, plat_lock_take), 0u);
    EXPECT_EQ(plat_files_system.lock(a, 10, 5, plat_lock_release), 0u);
    EXPECT_EQ(plat_files_system.lock(b, 12, 1, plat_lock_take), 0u);
    EXPECT_EQ(plat_files_system.lock(a, 0, 0, plat_lock_take), 87u);
    // plat_lock_top is the last byte that can be locked: two bytes from there run over the end,
    // one byte still fits.
    EXPECT_EQ(plat_files_system.lock(a, plat_lock_top, 2, plat_lock_take), 87u);
    EXPECT_EQ(plat_files_system.lock(a, plat_lock_top, 1, plat_lock_take), 0u);
    for (int fd : {a, b, ro})
        plat_files_system.close(fd);
}

TEST(FileServices, DirectoriesAreNotOpenedAndMissingPathsAreTold)
{
    temp_directory dir;
    uint32_t code;
    EXPECT_LT(open_file(dir.path, plat_open_read, &code), 0);
    EXPECT_EQ(code, 5u);
    EXPECT_LT(open_file(dir.at("none"), plat_open_read, &code), 0);
    EXPECT_EQ(code, 2u);
    EXPECT_LT(open_file(dir.at("none/deeper"), plat_open_read, &code), 0);
    EXPECT_EQ(code, 3u);
    // The file does not exist either, so 87 instead of 2 shows that flags asking for no access are
    // refused before the path counts.
    EXPECT_LT(open_file(dir.at("x"), 0, &code), 0);
    EXPECT_EQ(code, 87u);
    plat_file_facts st;
    EXPECT_EQ(plat_files_system.stat(dir.path.c_str(), &st), 0u);
    EXPECT_EQ(st.kind, plat_file_directory);
}

TEST(FileServices, ASearchListsMatchingEntriesAndEnds)
{
    temp_directory dir;
    dir.file("a.cbl", "12345");
    dir.file("b.cbl");
    dir.file("c.txt");
    void* search = nullptr;
    plat_dir_entry e;
    std::vector<std::string> names;
    // find_first already delivers an entry, so the body handles it before find_next is called; a
    // nonzero code ends the loop.
    for (uint32_t code = plat_files_system.find_first(dir.path.c_str(), "*.cbl", &search, &e); code == 0;
         code = plat_files_system.find_next(search, &e)) {
        names.push_back(e.name);
        if (names.back() == "a.cbl") {
            EXPECT_EQ(e.status.size, 5u);
        }
    }
    plat_files_system.find_close(search);
    // A directory lists its entries in no fixed order.
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"a.cbl", "b.cbl"}));
    // The variable still holds the closed handle here, so the null below shows that a search
    // without matches resets it and leaves nothing to close.
    EXPECT_EQ(plat_files_system.find_first(dir.path.c_str(), "*.cob", &search, &e), 18u);
    EXPECT_EQ(search, nullptr);
    EXPECT_EQ(plat_files_system.find_first(dir.at("none").c_str(), "*", &search, &e), 3u);
}
