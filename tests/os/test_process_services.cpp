// The OS layer's process services: environment, directories, full paths,
// the executable's siblings, file access, temporary files, the OS
// information block, the time-zone offset, system texts and UUIDs.
#include <gtest/gtest.h>
#include <errno.h>
#include <stdlib.h>
#include <string.h>
#include <string>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>
#include "os/os_startup.h"
#include "os/process_services.h"
#include "platform/win32_errors.h"

namespace {

// Runs a test in a fresh directory of its own, the current directory.
class InScratchDirectory : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A failed assertion in SetUp keeps the test body from running, but TearDown still runs,
        // so the old directory is noted before anything changes.
        char here[4096];
        ASSERT_NE(getcwd(here, sizeof here), nullptr);
        previous = here;
        // mkdtemp writes the chosen name over the six X's, so the pattern must be a writable array
        // and not a string literal.
        char pattern[] = "/tmp/ossvc_XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        scratch = pattern;
        ASSERT_EQ(chdir(scratch.c_str()), 0);
    }
    void TearDown() override
    {
        // The process steps out before the removal; otherwise the next test would start in a
        // directory that no longer exists.
        ASSERT_EQ(chdir(previous.c_str()), 0);
        ASSERT_EQ(system(("rm -rf '" + scratch + "'").c_str()), 0);
    }
    std::string previous, scratch;
};

// Answers an empty string when getcwd fails, which no comparison with a real path can match.
std::string current_directory()
{
    char here[4096];
    return getcwd(here, sizeof here) ? here : "";
}

} // namespace

TEST(ProcessServices, SetenvSetsRemovesAndReportsAFailedSet)
{
    EXPECT_EQ(os_setenv("OSSVC_ONE", "value"), 0);
    EXPECT_STREQ(getenv("OSSVC_ONE"), "value");
    // A null value means removal, so the variable must be gone afterwards and not merely empty.
    EXPECT_EQ(os_setenv("OSSVC_ONE", nullptr), 0);
    EXPECT_EQ(getenv("OSSVC_ONE"), nullptr);
    EXPECT_EQ(os_setenv("OSSVC_ONE", nullptr), 0) << "removing an unset variable";
    EXPECT_EQ(os_setenv("BAD=NAME", "x"), -1) << "the environment refuses the name";
    EXPECT_EQ(os_setenv("", "x"), -1);
    EXPECT_EQ(os_setenv(nullptr, "x"), -1);
}

TEST(ProcessServices, GetenvUpperTriesTheNameThenItsUpperCase)
{
    setenv("OSSVC_UPPER", "big", 1);
    setenv("ossvc_lower", "small", 1);
    // The fallback goes one way only: "ossvc_upper" is not set and finds OSSVC_UPPER, but
    // OSSVC_LOWER finds nothing although ossvc_lower is set.
    const struct {
        const char* name;
        const char* value;
    } cases[] = {{"OSSVC_UPPER", "big"}, {"ossvc_upper", "big"}, {"ossvc_lower", "small"},
                 {"OSSVC_LOWER", nullptr}, {"", nullptr}, {"OSSVC_NONE", nullptr}};
    for (const auto& c : cases) {
        char* v = os_getenv_upper(c.name);
        if (c.value)
            EXPECT_STREQ(v, c.value) << c.name;
        else
            EXPECT_EQ(v, nullptr) << c.name;
        // Also called with null for the names that were not found, so the release has to accept
        // null.
        os_env_value_free(v);
    }
    // A value of 3000 characters shows that the answer is not cut to a short fixed buffer.
    std::string longer(3000, 'v');
    setenv("OSSVC_LONG", longer.c_str(), 1);
    char* v = os_getenv_upper("ossvc_long");
    EXPECT_EQ(v ? std::string(v) : "", longer);
    os_env_value_free(v);
    unsetenv("OSSVC_UPPER");
    unsetenv("ossvc_lower");
    unsetenv("OSSVC_LONG");
}

TEST_F(InScratchDirectory, CwdOfDriveAnswersTheDirectoryOnlyForTheBlankDrive)
{
    // The text carries its length in byte 0 and its characters from byte 1. The 0xAA filling makes
    // any byte written beyond the answer visible.
    uint8_t text[300];
    memset(text, 0xAA, sizeof text);
    text[0] = 1, text[1] = ' ';
    ASSERT_EQ(os_cwd_of_drive(text), 0);
    std::string here = current_directory();
    EXPECT_EQ(text[0], here.size());
    EXPECT_EQ(std::string(reinterpret_cast<char*>(text + 1), text[0]), here);
    // With a directory of 17 characters, bytes 1 to 17 hold it, byte 18 is the NUL and byte 19
    // must still be 0xAA.
    EXPECT_EQ(text[1 + text[0]], 0);
    EXPECT_EQ(text[2 + text[0]], 0xAA) << "nothing after the NUL";

    text[0] = 1, text[1] = 'C';
    EXPECT_EQ(os_cwd_of_drive(text), 1) << "no lettered drive exists";
    EXPECT_EQ(os_current_drive(), -1);
    EXPECT_EQ(os_set_drive('C'), -1);
}

TEST_F(InScratchDirectory, CwdOfDriveRefusesADirectoryOfMoreThan255Characters)
{
    // Grow the directory until it passes 255 characters.
    std::string part(60, 'd');
    // Each round adds 61 characters, a slash and 60 letters: from 17 the length goes 78, 139, 200,
    // 261 and the loop ends. A one-byte length cannot express 261, while the 300-byte buffer would
    // have had room for it.
    while (current_directory().size() <= 255) {
        ASSERT_EQ(mkdir(part.c_str(), 0700), 0);
        ASSERT_EQ(chdir(part.c_str()), 0);
    }
    uint8_t text[300];
    memset(text, 0xAA, sizeof text);
    text[0] = 1, text[1] = ' ';
    EXPECT_EQ(os_cwd_of_drive(text), 1);
    // Bytes 0 and 1 are the request itself, so byte 2 is the first that an answer would have
    // changed.
    EXPECT_EQ(text[2], 0xAA) << "nothing is written";
}

TEST_F(InScratchDirectory, DirectoriesAreMadeChangedAndRemoved)
{
    EXPECT_EQ(os_make_dir("sub"), 0);
    EXPECT_EQ(os_make_dir("sub"), -1);
    // errno is looked at directly after the failing call, before another call can replace it.
    EXPECT_EQ(errno, EEXIST);
    EXPECT_EQ(os_change_dir("sub"), 0);
    EXPECT_EQ(current_directory(), scratch + "/sub");
    // The text has a length of 2 and no NUL after it, so the service must go by the length byte.
    uint8_t text[] = {2, '.', '.'};
    EXPECT_EQ(os_set_cwd_text(text), 0);
    EXPECT_EQ(current_directory(), scratch);
    EXPECT_EQ(os_change_dir("missing"), -1);
    EXPECT_EQ(errno, ENOENT);
    EXPECT_EQ(os_remove_dir("sub"), 0);
    EXPECT_EQ(os_remove_dir("sub"), -1);

    // Four bytes cannot hold the path. The error depends on who supplies the buffer: ERANGE for
    // the caller's own, ENOMEM when the service is to allocate one of that size.
    char small[4];
    EXPECT_EQ(os_getcwd(small, sizeof small), nullptr);
    EXPECT_EQ(errno, ERANGE);
    EXPECT_EQ(os_getcwd(nullptr, 4), nullptr);
    EXPECT_EQ(errno, ENOMEM);
    EXPECT_EQ(os_getcwd(small, 0), nullptr);
    // With a null buffer and enough room the service allocates the answer, and the caller must
    // give it back.
    char* made = os_getcwd(nullptr, 4096);
    EXPECT_STREQ(made, scratch.c_str());
    os_env_value_free(made);
}

TEST_F(InScratchDirectory, FullPathsAreFormedLexically)
{
    // The first name drops "." and lets ".." take away "b", which leaves a/c. Backslashes count as
    // slashes, ".." at the root stays at the root, and an empty or null name means the current
    // directory. The last row expects the first four characters of the scratch path, "/tmp".
    const struct {
        const char* name;
        std::string path;
    } cases[] = {
        {"a/./b/../c", scratch + "/a/c"}, {"a\\b\\c", scratch + "/a/b/c"}, {"\\x\\y", "/x/y"},
        {"/x/../..", "/"},                {"/x//y/", "/x/y"},              {".", scratch},
        {"", scratch},                    {nullptr, scratch},              {"..", scratch.substr(0, 4)},
    };
    for (const auto& c : cases) {
        char* p = os_full_path(c.name);
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(std::string(p), c.path) << (c.name ? c.name : "(null)");
        os_env_value_free(p);
    }
    // Following the link would lead to /usr and its parent "/"; working on the text alone cancels
    // "link" against "..".
    ASSERT_EQ(symlink("/usr", "link"), 0);
    char* p = os_full_path("link/..");
    EXPECT_EQ(std::string(p), scratch) << "no link is followed";
    os_env_value_free(p);
}

TEST(ProcessServices, ExeSiblingPathNeedsAnExistingFileThatFits)
{
    os_startup();
    std::string exe = std::string(os_exe_directory()) + "/" + os_caption();
    std::string sibling = exe + ".ossvc";
    FILE* f = fopen(sibling.c_str(), "w");
    ASSERT_NE(f, nullptr);
    fclose(f);
    char* p = os_exe_sibling_path(".ossvc");
    EXPECT_EQ(p ? std::string(p) : "", sibling);
    os_env_value_free(p);
    unlink(sibling.c_str());
    EXPECT_EQ(os_exe_sibling_path(".ossvc"), nullptr) << "no such file";
    std::string overlong(300, 'x');
    EXPECT_EQ(os_exe_sibling_path(overlong.c_str()), nullptr) << "does not fit in 260 bytes";
    // The suffix fills the limit exactly, counting the NUL: with a limit of 260 and a path of 60
    // characters it has 199, and 60 + 199 + 1 = 260. The null answer therefore comes from the
    // missing file, not from the length.
    std::string exact(os_path_limit - exe.size() - 1, 'y');
    EXPECT_EQ(os_exe_sibling_path(exact.c_str()), nullptr) << "fits, but does not exist";
}

TEST_F(InScratchDirectory, FileAccessKnowsMissingAndReadOnlyFiles)
{
    FILE* f = fopen("plain", "w");
    fclose(f);
    f = fopen("locked", "w");
    fclose(f);
    ASSERT_EQ(chmod("locked", 0444), 0);
    // Mode 0 asks for existence, 2 for writing and 4 for reading, as with access().
    const struct {
        const char* name;
        int mode, answer;
    } cases[] = {{"plain", 0, 0}, {"plain", 2, 0}, {"locked", 0, 0}, {"locked", 4, 0},
                 {"locked", 2, -1}, {"missing", 0, -1}};
    for (const auto& c : cases)
        EXPECT_EQ(os_file_access(c.name, c.mode), c.answer) << c.name << " " << c.mode;
}

TEST_F(InScratchDirectory, TempNamesAreNewOwnerOnlyFilesThatDiffer)
{
    char first[os_path_limit], second[os_path_limit];
    ASSERT_EQ(os_temp_name(first, "_hp"), 0);
    ASSERT_EQ(os_temp_name(second, "_hp"), 0);
    EXPECT_STRNE(first, second);
    for (const char* name : {first, second}) {
        EXPECT_EQ(strncmp(name, "_hp", 3), 0) << name;
        // Three characters of prefix and six more make nine.
        EXPECT_EQ(strlen(name), 9u) << name;
        struct stat st;
        // lstat does not follow links, so a symbolic link could not pass for the regular file.
        ASSERT_EQ(lstat(name, &st), 0) << "the file is left in place";
        EXPECT_TRUE(S_ISREG(st.st_mode));
        EXPECT_EQ(st.st_mode & 0777, 0600u);
    }
    EXPECT_EQ(os_temp_name(first, "dir/x"), 1) << "only in the current directory";
    // A refusal also empties the buffer, so the earlier name in it cannot be mistaken for a new
    // one.
    EXPECT_EQ(first[0], 0);
    std::string overlong(300, 'p');
    EXPECT_EQ(os_temp_name(first, overlong.c_str()), 1);
}

TEST(ProcessServices, InfoFillSetsItsBytesAndLeavesTheOthers)
{
    uint8_t block[28];
    memset(block, 0xAA, sizeof block);
    ASSERT_EQ(os_info_fill(block), 0);
    EXPECT_EQ(block[2], 131);
    EXPECT_EQ(block[3], 0x0A);
    EXPECT_EQ(block[4], 0x80);
    // The two bytes form one number, high byte first: 1 and 181 give 256 + 181 = 437.
    EXPECT_EQ(block[11] << 8 | block[12], 437);
    EXPECT_TRUE(block[13] == 0 || block[13] == 5);
    for (int i : {0, 1, 7, 8, 14, 15, 20, 27})
        EXPECT_EQ(block[i], 0xAA) << "byte " << i;
    EXPECT_GT(block[6], 0) << "the kernel's major version";
}

TEST(ProcessServices, TimeZoneOffsetFollowsTz)
{
    const char* saved = getenv("TZ");
    // The value is copied because the setenv calls below may invalidate the pointer from getenv.
    std::string keep = saved ? saved : "";
    const struct {
        const char* tz;
        // TZ counts hours west of UTC as positive, the answer counts east as positive: EST5 gives
        // -5 * 60 = -300 and IST-5:30 gives 5 * 60 + 30 = 330.
        int32_t minutes;
    } cases[] = {{"EST5", -300}, {"UTC", 0}, {"IST-5:30", 330}};
    for (const auto& c : cases) {
        setenv("TZ", c.tz, 1);
        // No row expects 12345, so an answer that was never written shows up.
        int32_t minutes = 12345;
        EXPECT_EQ(os_tz_offset(&minutes), 0u) << c.tz;
        EXPECT_EQ(minutes, c.minutes) << c.tz;
    }
    if (saved)
        setenv("TZ", keep.c_str(), 1);
    else
        unsetenv("TZ");
    // The C library keeps its own copy of the zone, which has to follow the restored variable.
    tzset();
}

TEST(ProcessServices, SystemMessagesAreTheTextsOfTheCodesErrno)
{
    const struct {
        uint32_t code;
        int error;
    } cases[] = {{win32_file_not_found, ENOENT}, {win32_access_denied, EACCES},
                 {win32_from_errno_flag | EXDEV, EXDEV}};
    for (const auto& c : cases) {
        char* text = os_system_message(c.code);
        ASSERT_NE(text, nullptr) << c.code;
        EXPECT_STREQ(text, strerror(c.error));
        os_local_free(text);
    }
    EXPECT_EQ(os_system_message(0x1234567), nullptr) << "a code of no errno";
    EXPECT_EQ(os_system_message(win32_from_errno_flag | 4000), nullptr) << "an errno without a text";
}

TEST(ProcessServices, UuidsAreRandomVersionFour)
{
    uint8_t a[16], b[16];
    ASSERT_EQ(os_uuid4(a), 0);
    ASSERT_EQ(os_uuid4(b), 0);
    EXPECT_NE(memcmp(a, b, 16), 0);
    for (const uint8_t* u : {a, b}) {
        // The high half of byte 6 is the version, and the top two bits of byte 8 are the variant,
        // binary 10, so byte 8 lies between 0x80 and 0xBF.
        EXPECT_EQ(u[6] >> 4, 4);
        EXPECT_EQ(u[8] >> 6, 2);
    }
    EXPECT_EQ(os_uuid4(nullptr), 181);
}

TEST(ProcessServices, ProcessIdAndWrites)
{
    EXPECT_EQ(os_process_id(), uint32_t(getpid()));
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    EXPECT_EQ(os_write_fd(fds[1], "hello", 5), 5);
    // The zeroed buffer is longer than the five bytes read, which leaves a NUL behind them for the
    // string comparison.
    char got[8] = {};
    EXPECT_EQ(read(fds[0], got, sizeof got), 5);
    EXPECT_STREQ(got, "hello");
    close(fds[0]);
    close(fds[1]);
    // Nothing may open a descriptor between the close and this write, or the number could be in
    // use again.
    EXPECT_EQ(os_write_fd(fds[1], "x", 1), -1) << "a closed descriptor";
}
