// Buffered streams over the chain (modes, lines longer than the buffer,
// carriage returns, the end mark, seeks) and file-name templates.
#include <gtest/gtest.h>
#include <regex>
#include <string.h>
#include <string>
#include <unistd.h>
#include "kernel/file_name_expand.h"
#include "kernel/file_streams.h"
#include "kernel/file_system_chain.h"
#include "kernel/load_table_file_system.h"
#include "kernel/tunables.h"
#include "memory/memory.h"
#include "os/disk_files.h"
#include "support/temp_directory.h"

// Each stream test writes known bytes into a temporary directory, opens them through the chain by
// path, and checks the returned pointer together with the status word. That word starts at 99, so
// an open that leaves it unwritten cannot pass for a success with 0. The template tests need no
// file: they expand into fixed buffers and compare the text. Process-wide state changes in one
// place, the core_filename tunable, which the last test sets and then sets back to 0.
TEST(FileStreams, ModesAndTheirStatuses)
{
    temp_directory dir;
    std::string path = dir.file("m", "x");
    // The order of the letters counts: "rb+" opens, while "r+b" has the same letters and gives 14.
    struct { const char* mode; uint32_t status; } cases[] = {
        {"r", 0}, {"rb", 0}, {"r+", 0}, {"rb+", 0}, {"w", 0}, {"wb+", 0},
        {"rw", 14}, {"r+b", 14}, {"", 14}, {"a", 14}, {"rbb", 14}, {"wx", 14},
    };
    for (auto& c : cases) {
        uint32_t status = 99;
        fs_stream* s = fs_stream_open(path.c_str(), c.mode, &status);
        EXPECT_EQ(status, c.status) << c.mode;
        EXPECT_EQ(s != nullptr, c.status == 0) << c.mode;
        // The refused modes arrive here with a null stream, so the close has to accept null.
        fs_stream_close(s);
    }
    uint32_t status = 99;
    EXPECT_EQ(fs_stream_open(dir.at("none").c_str(), "r", &status), nullptr);
    EXPECT_EQ(status, 20u);
    fs_stream* w = fs_stream_open(path.c_str(), "w", &status);   // "w" empties the file
    fs_stream_close(w);
    EXPECT_EQ(dir.read("m"), "");
    // The file exists, so the 14 comes from the null mode and not from the name.
    EXPECT_EQ(fs_stream_open(path.c_str(), nullptr, &status), nullptr);
    EXPECT_EQ(status, 14u);
}

TEST(FileStreams, ALongLineIsReadInPiecesOfTheBuffer)
{
    temp_directory dir;
    std::string line(300, 'a');
    // The letters cycle with period 26, so a piece taken from a wrong offset shows: the second
    // piece starts at 99, and 99 % 26 = 21 makes its first letter 'v'.
    for (size_t i = 0; i < line.size(); i++)
        line[i] = char('a' + i % 26);
    std::string path = dir.file("long", line + "\nnext\n");
    fs_stream* s = fs_stream_open(path.c_str(), "r", nullptr);
    ASSERT_NE(s, nullptr);
    char buffer[100];
    std::string got;
    // One byte of the 100 goes to the terminator, so a full piece holds 99 characters and no line
    // feed.
    ASSERT_NE(fs_stream_gets(s, buffer, sizeof buffer), nullptr);
    EXPECT_EQ(strlen(buffer), 99u);
    EXPECT_EQ(std::string(buffer), line.substr(0, 99));
    ASSERT_NE(fs_stream_gets(s, buffer, sizeof buffer), nullptr);
    EXPECT_EQ(std::string(buffer), line.substr(99, 99));
    ASSERT_NE(fs_stream_gets(s, buffer, sizeof buffer), nullptr);
    EXPECT_EQ(std::string(buffer), line.substr(198, 99));
    // Three pieces took 297 of the 300 letters, which leaves "lmn" and the line feed.
    ASSERT_NE(fs_stream_gets(s, buffer, sizeof buffer), nullptr);
    EXPECT_EQ(std::string(buffer), line.substr(297) + "\n");
    ASSERT_NE(fs_stream_gets(s, buffer, sizeof buffer), nullptr);
    EXPECT_STREQ(buffer, "next\n");
    EXPECT_EQ(fs_stream_gets(s, buffer, sizeof buffer), nullptr);
    fs_stream_close(s);
}

TEST(FileStreams, CarriageReturnsAndTheEndMark)
{
    temp_directory dir;
    // An end mark after a line feed must not add an empty line, and an empty file gives no line at
    // all.
    struct { const char* bytes; const char* mode; std::vector<std::string> lines; } cases[] = {
        {"one\r\ntwo\r\n", "r", {"one\n", "two\n"}},
        {"one\r\ntwo\r\n", "rb", {"one\r\n", "two\r\n"}},
        {"last\x1a", "r", {"last"}},
        {"line\n\x1a", "r", {"line\n"}},
        {"in\x1amiddle\n", "r", {"in\x1amiddle\n"}},   // only a final 26 is the end mark
        {"", "r", {}},
    };
    for (auto& c : cases) {
        std::string path = dir.file("cr", c.bytes);
        fs_stream* s = fs_stream_open(path.c_str(), c.mode, nullptr);
        ASSERT_NE(s, nullptr);
        std::vector<std::string> lines;
        char buffer[64];
        // The buffer is longer than any line in the table, so each call gives one whole line.
        while (fs_stream_gets(s, buffer, sizeof buffer))
            lines.push_back(buffer);
        EXPECT_EQ(lines, c.lines) << c.mode << " " << c.bytes;
        fs_stream_close(s);
    }
}

TEST(FileStreams, CharactersPeekItemsAndSeeks)
{
    temp_directory dir;
    std::string path = dir.file("chars", "ab\r\ncdefgh");
    fs_stream* s = fs_stream_open(path.c_str(), "r", nullptr);
    ASSERT_NE(s, nullptr);
    // The peek tells whether the end is reached, 0 for no and 1 for yes; it does not give the
    // character.
    EXPECT_EQ(fs_stream_peek(s), 0);
    EXPECT_EQ(fs_stream_getc(s), 'a');   // the peeked character comes again
    EXPECT_EQ(fs_stream_getc(s), 'b');
    EXPECT_EQ(fs_stream_getc(s), '\n');  // the carriage return is dropped
    char items[8] = {};
    // Six bytes are left, so the fourth item asked for is not there and the count falls short.
    EXPECT_EQ(fs_stream_read(s, items, 2, 4), 3u);   // three whole items of two, then the end
    EXPECT_EQ(std::string(items, 6), "cdefgh");
    EXPECT_EQ(fs_stream_getc(s), -1);
    EXPECT_EQ(fs_stream_peek(s), 1);
    // Offsets count the file's bytes, including the dropped carriage return: 'c' is at 4 although
    // only three characters came before it. The seek also has to undo the end state reached above.
    EXPECT_EQ(fs_stream_seek(s, 4, 0), 0);
    EXPECT_EQ(fs_stream_getc(s), 'c');
    EXPECT_EQ(fs_stream_rewind(s), 0);
    EXPECT_EQ(fs_stream_getc(s), 'a');
    EXPECT_EQ(fs_stream_read(s, items, 0, 4), 0u);
    fs_stream_close(s);
}

TEST(FileStreams, OpenOnOneInstance)
{
    temp_directory dir;
    std::string path = dir.file("one", "x\n");
    fs_mount h = {};
    ASSERT_EQ(fs_first(&h, ""), &h);   // the load-table file system takes names without a directory first,
    EXPECT_EQ(h.record, &rt_ldtfs_record);
    ASSERT_EQ(fs_next(&h, nullptr, ""), &h);   // then the disk, for the current directory
    EXPECT_EQ(h.record, &os_disk_record);
    uint32_t status = 99;
    fs_stream* s = fs_stream_open_on(&h, path.c_str(), "r", &status);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(status, 0u);
    EXPECT_EQ(fs_stream_getc(s), 'x');
    fs_stream_close(s);
    EXPECT_EQ(fs_stream_open_on(&h, dir.at("no").c_str(), "r", &status), nullptr);
    EXPECT_EQ(status, 20u);
    // This path does exist, so the 14 comes from the mode; h stays usable after the failed open
    // before it.
    EXPECT_EQ(fs_stream_open_on(&h, path.c_str(), "rw", &status), nullptr);
    EXPECT_EQ(status, 14u);
    fs_release(&h);
}

TEST(FileNameExpand, PercentSequences)
{
    char out[260];
    std::string pid = std::to_string(getpid());
    // A process number of 0 stands for the calling process.
    rt_fname_expand("%p_%d_%%", nullptr, 0, out, sizeof out);
    EXPECT_TRUE(std::regex_match(out, std::regex(pid + "_(19|20)[0-9]{6}_%"))) << out;
    // A number other than 0 is printed as given.
    rt_fname_expand("core.%p.%t", nullptr, 4242, out, sizeof out);
    EXPECT_TRUE(std::regex_match(out, std::regex("core\\.4242\\.[0-2][0-9][0-5][0-9][0-6][0-9]"))) << out;
    // An unknown letter and a lone percent sign at the end are copied unchanged.
    rt_fname_expand("%f-%x%", nullptr, 0, out, sizeof out);
    EXPECT_STREQ(out, "test_kernel-%x%");   // this process's first argument, without directory
    rt_fname_expand("%f", nullptr, uint32_t(getpid()), out, sizeof out);
    EXPECT_STREQ(out, "test_kernel");        // the process's executable
    // No running process is expected to have this number, so the name falls back to a fixed word.
    rt_fname_expand("%f", nullptr, 0x7FFFFFF0, out, sizeof out);
    EXPECT_STREQ(out, "unknown");
}

TEST(FileNameExpand, FallbacksAndLimits)
{
    char out[260];
    rt_fname_expand(nullptr, "cblcore", 0, out, sizeof out);
    EXPECT_STREQ(out, "cblcore");   // no template and no core_filename
    // An empty template counts as given and yields empty text; only null leads to the fallbacks.
    rt_fname_expand("", nullptr, 0, out, sizeof out);
    EXPECT_STREQ(out, "");
    char small[6];
    rt_fname_expand("abcdefgh", nullptr, 0, small, sizeof small);
    EXPECT_STREQ(small, "abcde");
    // Two dates need 16 characters, so the cut falls inside an expanded value, not just in literal
    // text.
    rt_fname_expand("%d%d", nullptr, 0, small, sizeof small);
    EXPECT_EQ(strlen(small), 5u);
    std::string many(300, 'n');
    rt_fname_expand(many.c_str(), nullptr, 0, out, sizeof out);
    EXPECT_EQ(strlen(out), 259u);
    const rt_tunable* t = rt_tunable_find("core_filename");
    ASSERT_NE(t, nullptr);
    // The run-time's block keeps copies in blocks of its own key.
    char* value = static_cast<char*>(mem_alloc_core(8, nullptr, nullptr, 0, mem_key_tunable_text));
    // Seven characters and the terminator fill the 8 bytes exactly; a longer template needs a
    // larger block.
    strcpy(value, "dump_%p");
    ASSERT_EQ(rt_tunable_store(rt_tunables_block, t, 0, uintptr_t(value)), 0);
    // The stored template now wins over the "cblcore" fallback, and its %p takes the 77.
    rt_fname_expand(nullptr, "cblcore", 77, out, sizeof out);
    EXPECT_STREQ(out, "dump_77");
    rt_tunable_store(rt_tunables_block, t, 0, 0);
}
