// Message files: the reader's checks, the cache, the insert formatter, the
// CBL_NLS routines and the run-time's own texts.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>
#include <fstream>
#include <thread>
#include <string>
#include <vector>
#include "iface/rts_messages.h"
#include "kernel/message_files.h"
#include "kernel/message_routines.h"
#include "kernel/run_time_errors.h"
#include "os/library_attach.h"
#include "os/os_startup.h"

namespace {

using texts = std::vector<std::string>;

// A message file image: the header, the set table, the index and the texts.
std::string image_of(const std::vector<texts>& sets)
{
    // All numbers are big-endian. The 20-byte header is followed by a 2-byte set count and two
    // zero bytes, so the set table starts at 24, with 6 bytes for each set: index offset (4) and
    // message count (2).
    std::string out(msg_header, msg_header_length);
    auto be = [&](uint32_t v, int bytes) {
        for (int i = bytes - 1; i >= 0; --i)
            out += char(v >> (8 * i));
    };
    be(uint32_t(sets.size()), 2);
    be(0, 2);
    uint32_t index = 24 + 6 * uint32_t(sets.size());
    // The texts follow the last index, so their start is only known once all index sizes are
    // added. With sets of two and one messages the indexes start at 24 + 12 = 36 and the texts at
    // 36 + 8 + 4 = 48.
    uint32_t text = index;
    for (const auto& s : sets)
        text += 4 * uint32_t(s.size());
    for (const auto& s : sets) {
        be(index, 4);
        be(uint32_t(s.size()), 2);
        index += 4 * uint32_t(s.size());
    }
    // This loop and the one that appends the texts must walk the sets in the same order, because
    // the offsets are running totals of the text sizes.
    for (const auto& s : sets)
        for (const auto& t : s) {
            // The length takes one byte and the offset three, so a text longer than 255 bytes
            // would lose the upper part of its length. No terminator is stored; the length alone
            // ends a text.
            be(uint32_t(t.size()), 1);
            be(text, 3);
            text += uint32_t(t.size());
        }
    for (const auto& s : sets)
        for (const auto& t : s)
            out += t;
    return out;
}

void write_file(const std::string& path, const std::string& data)
{
    // The stream is a temporary that closes at the end of the statement, so the data has reached
    // the file before a caller opens it.
    std::ofstream(path, std::ios::binary) << data;
}

std::string build_directory()
{
    std::string library = TARNRUN_LIBRARY;
    // Keeps the trailing slash, which the installation directory needs in front of a file name.
    // Without any slash rfind gives npos, npos + 1 wraps to 0 and the result is empty.
    return library.substr(0, library.rfind('/') + 1);
}

struct handle_t {
    uint8_t b[4];
};

int open_file(const std::string& name, handle_t* handle)
{
    // The routine takes the name's length through a one-byte field, so a path of 256 characters or
    // more would wrap here.
    uint8_t length = uint8_t(name.size());
    return CBL_NLS_OPEN_MSG_FILE(name.c_str(), &length, handle->b);
}

// Reads one message through an open handle and returns the routine's status. size counts the text
// area only: the buffer starts with two more bytes that tell the routine this size, and the text
// comes back behind them.
int read_message(const handle_t& handle, int set, int message, std::string* text, uint32_t size = 100,
                 const uint8_t* inserts = nullptr)
{
    std::vector<uint8_t> buffer(size + 2);
    buffer[0] = uint8_t(size >> 8);
    buffer[1] = uint8_t(size);
    uint8_t numbers[4] = {uint8_t(set >> 8), uint8_t(set), uint8_t(message >> 8), uint8_t(message)};
    int status = CBL_NLS_READ_MSG(handle.b, numbers, buffer.data(), inserts);
    // With a size of 0 the vector ends right after the two length bytes, so there is no text to
    // look at.
    if (text && size > 0)
        *text = reinterpret_cast<char*>(buffer.data() + 2);
    return status;
}

// An inserts block: a 2-byte count and the pointers.
std::vector<uint8_t> insert_block(const std::vector<const char*>& inserts)
{
    // The pointers start at offset 2, which is not aligned for them, hence memcpy instead of an
    // assignment. The block holds only the addresses, so the strings must outlive it; the tests
    // pass literals.
    std::vector<uint8_t> block(2 + inserts.size() * sizeof(char*));
    block[0] = uint8_t(inserts.size() >> 8);
    block[1] = uint8_t(inserts.size());
    for (size_t i = 0; i < inserts.size(); ++i)
        memcpy(block.data() + 2 + i * sizeof(char*), &inserts[i], sizeof(char*));
    return block;
}

// Gives each test its own temporary directory and an empty message file cache, and puts the
// installation directory pointer back afterwards.
class MessageFiles : public ::testing::Test {
  protected:
    void SetUp() override
    {
        // In this style a death test starts the program anew and runs the test again up to the
        // EXPECT_EXIT, so the child has its own temporary directory and shares no cache with the
        // parent.
        GTEST_FLAG_SET(death_test_style, "threadsafe");
        // mkdtemp writes the final name into the pattern, so it has to be a writable array and not
        // a pointer to a literal.
        char pattern[] = "/tmp/msgfilesXXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir = std::string(pattern) + "/";
        saved_directory = os_module_directory_ptr;
        msg_files_tidy();
    }
    void TearDown() override
    {
        msg_files_tidy();
        // The pointer may still lead into the installation string, which dies with the fixture, so
        // it must be restored before then.
        os_module_directory_ptr = saved_directory;
        std::string command = "rm -rf '" + dir + "'";
        EXPECT_EQ(system(command.c_str()), 0);
    }
    std::string plant(const std::string& name, const std::string& data)
    {
        write_file(dir + name, data);
        return dir + name;
    }
    void use_installation(const std::string& path)
    {
        // The run-time gets a pointer into this member and not a copy of the path. An assignment
        // may move the string's buffer, so the pointer is taken again after each one.
        installation = path;
        os_module_directory_ptr = installation.data();
    }
    std::string dir, installation;
    char* saved_directory = nullptr;
};

} // namespace

TEST_F(MessageFiles, AHeaderThatDiffersInAnyCheckedByteIsABadFile)
{
    std::string good = image_of({{"one"}});
    uint32_t image;
    EXPECT_EQ(msg_file_open(plant("good.msg", good).c_str(), false, false, &image), 0);
    // 19 bytes is one short of the header, so the file is refused for its length although each
    // byte present is right.
    EXPECT_EQ(msg_file_open(plant("short.msg", good.substr(0, 19)).c_str(), false, false, &image), 405);
    // Flips one bit in each of these header bytes. Offset 16 is not in the list, so the test makes
    // no statement about it.
    for (int offset : {0, 15, 17, 18, 19}) {
        std::string bad = good;
        bad[offset] ^= 0x20;
        std::string name = "bad" + std::to_string(offset) + ".msg";
        EXPECT_EQ(msg_file_open(plant(name, bad).c_str(), false, false, &image), 405) << offset;
    }
    // A file that cannot be found answers 13, which keeps it apart from the 405 of a file that is
    // there but is no message file.
    EXPECT_EQ(msg_file_open((dir + "absent.msg").c_str(), false, false, &image), 13);
}

TEST_F(MessageFiles, ANamedPipeIsNotAMessageFileAndDoesNotBlock)
{
    std::string path = dir + "pipe.msg";
    ASSERT_EQ(mkfifo(path.c_str(), 0600), 0);
    // Opening a pipe for reading normally waits for a writer. If that happened, the alarm would
    // kill the child by signal, which is not exit code 0, so the test fails instead of hanging.
    EXPECT_EXIT(
        {
            alarm(10);
            uint32_t image;
            _exit(msg_file_open(path.c_str(), false, false, &image) == 13 ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

TEST_F(MessageFiles, SetsAndMessagesOutsideTheFileAreRefused)
{
    handle_t h;
    ASSERT_EQ(open_file(plant("app.msg", image_of({{"first", "second"}, {"other"}})), &h), 0);
    std::string text;
    EXPECT_EQ(read_message(h, 1, 2, &text), 0);
    EXPECT_EQ(text, "second");
    EXPECT_EQ(read_message(h, 2, 1, &text), 0);
    EXPECT_EQ(text, "other");
    // Set and message numbers start at 1, so 0 is as wrong as one past the last. A bad set answers
    // 401, a bad message in a good set 402.
    EXPECT_EQ(read_message(h, 0, 1, nullptr), 401);
    EXPECT_EQ(read_message(h, 3, 1, nullptr), 401);
    EXPECT_EQ(read_message(h, 1, 0, nullptr), 402);
    EXPECT_EQ(read_message(h, 1, 3, nullptr), 402);
    EXPECT_EQ(CBL_NLS_CLOSE_MSG_FILE(h.b), 0);
}

TEST_F(MessageFiles, CorruptOffsetsAreCaughtWithoutReadingOutsideTheImage)
{
    std::string good = image_of({{"abc"}});   // set entry at 24, index at 30, text at 34
    // The good image is 37 bytes long. An index at 0x22 = 34 needs bytes 34 to 37 and so misses
    // the end by one; a text length of 255 at offset 34 would end at 289. Only the set table is
    // checked by the open, since 0x7fff sets need far more than 37 bytes; the other faults show
    // when a message is read. The byte strings carry explicit lengths because some contain zeros.
    struct corruption {
        const char* what;
        size_t at;
        std::string bytes;
        int open_status, read_status;
    } cases[] = {
        {"set table beyond the end", 20, std::string("\x7f\xff", 2), 405, 0},
        {"index beyond the end", 24, std::string("\x00\xff\xff\xff", 4), 0, 401},
        {"index across the end", 24, std::string("\x00\x00\x00\x22", 4), 0, 401},
        {"text beyond the end", 31, std::string("\x7f\xff\xff", 3), 0, 402},
        {"text across the end", 30, std::string("\xff", 1), 0, 402},
    };
    for (const auto& c : cases) {
        std::string data = good;
        data.replace(c.at, c.bytes.size(), c.bytes);
        handle_t h;
        // The position in the table gives each case its own file name, so no case can be answered
        // from a cached image of an earlier one.
        std::string name = std::string("corrupt") + std::to_string(&c - cases) + ".msg";
        int status = open_file(plant(name, data), &h);
        EXPECT_EQ(status, c.open_status) << c.what;
        if (status == 0) {
            EXPECT_EQ(read_message(h, 1, 1, nullptr), c.read_status) << c.what;
            EXPECT_EQ(CBL_NLS_CLOSE_MSG_FILE(h.b), 0);
        }
    }
}

TEST_F(MessageFiles, OpeningTwiceSharesOneHandleThatNeedsTwoCloses)
{
    std::string path = plant("twice.msg", image_of({{"x"}}));
    handle_t a, b;
    ASSERT_EQ(open_file(path, &a), 0);
    ASSERT_EQ(open_file(path, &b), 0);
    // The second open answers the same handle and counts one more user. The first close therefore
    // leaves the file readable, the second ends the handle, and a third finds nothing to close.
    EXPECT_EQ(memcmp(a.b, b.b, 4), 0);
    EXPECT_EQ(CBL_NLS_CLOSE_MSG_FILE(a.b), 0);
    EXPECT_EQ(read_message(a, 1, 1, nullptr), 0);
    EXPECT_EQ(CBL_NLS_CLOSE_MSG_FILE(a.b), 0);
    EXPECT_EQ(CBL_NLS_CLOSE_MSG_FILE(a.b), 404);
    EXPECT_EQ(read_message(a, 1, 1, nullptr), 404);

    uint8_t length = 0;
    // An empty name answers 13 like a missing file, while a name length of 1 answers 403, the same
    // status as a buffer with no room for text.
    EXPECT_EQ(CBL_NLS_OPEN_MSG_FILE("x", &length, a.b), 13);
    length = 1;
    EXPECT_EQ(CBL_NLS_OPEN_MSG_FILE("x", &length, a.b), 403);
    ASSERT_EQ(open_file(path, &a), 0);
    // The text "x" is one byte long, yet a buffer of size 1 is refused.
    EXPECT_EQ(read_message(a, 1, 1, nullptr, 1), 403);
    EXPECT_EQ(CBL_NLS_CLOSE_MSG_FILE(a.b), 0);
}

// A closed file's handle stays dead, also when the next file opened takes
// the freed file's memory: reads and closes through it answer 404 and the
// other file stays open.
TEST_F(MessageFiles, AClosedHandleNeverReachesTheNextFile)
{
    handle_t first, second;
    ASSERT_EQ(open_file(plant("first.msg", image_of({{"one"}})), &first), 0);
    ASSERT_EQ(CBL_NLS_CLOSE_MSG_FILE(first.b), 0);
    ASSERT_EQ(open_file(plant("second.msg", image_of({{"two"}})), &second), 0);
    // If the two handles were equal, the checks below would reach the second file and the stale
    // close would shut it.
    EXPECT_NE(memcmp(first.b, second.b, 4), 0);
    std::string text;
    EXPECT_EQ(read_message(first, 1, 1, &text), 404);
    EXPECT_EQ(CBL_NLS_CLOSE_MSG_FILE(first.b), 404);
    EXPECT_EQ(read_message(second, 1, 1, &text), 0);
    EXPECT_EQ(text, "two");
    EXPECT_EQ(CBL_NLS_CLOSE_MSG_FILE(second.b), 0);
}

TEST_F(MessageFiles, TheSixthUnpinnedFileEvictsTheLeastRecentlyUsedUnpinnedOne)
{
    handle_t pinned;
    std::string pinned_path = plant("pinned.msg", image_of({{"p"}}));
    // A file opened through the handle routine stays pinned until it is closed, so it must survive
    // the eviction although it is the oldest entry.
    ASSERT_EQ(open_file(pinned_path, &pinned), 0);
    std::vector<std::string> paths;
    char text[16];
    for (int i = 0; i < 6; ++i)
        paths.push_back(plant("u" + std::to_string(i) + ".msg", image_of({{"u" + std::to_string(i)}})));
    // Reading by name leaves the file cached without pinning it. After this loop the cache holds
    // five unpinned files and the pinned one, six in all.
    for (int i = 0; i < 5; ++i)
        ASSERT_EQ(msg_file_read_named(paths[i].c_str(), false, 1, 1, text, sizeof text), 0);
    // Using the first again makes the second the least recently used.
    ASSERT_EQ(msg_file_read_named(paths[0].c_str(), false, 1, 1, text, sizeof text), 0);
    EXPECT_EQ(msg_cache_count(), 6);
    ASSERT_EQ(msg_file_read_named(paths[5].c_str(), false, 1, 1, text, sizeof text), 0);
    EXPECT_STREQ(text, "u5");
    EXPECT_EQ(msg_cache_count(), 6);
    // u0 was used again, so u1 is the oldest unpinned file when u5 arrives. It gives up its place
    // and the count stays at six.
    EXPECT_FALSE(msg_cache_holds(paths[1].c_str()));
    EXPECT_TRUE(msg_cache_holds(paths[0].c_str()));
    EXPECT_TRUE(msg_cache_holds(pinned_path.c_str()));
    EXPECT_EQ(read_message(pinned, 1, 1, nullptr), 0);
    // Pinning more files does not evict anything.
    handle_t more;
    ASSERT_EQ(open_file(plant("more.msg", image_of({{"m"}})), &more), 0);
    // Five unpinned files and two pinned ones: pinned files do not count towards the limit of
    // five.
    EXPECT_EQ(msg_cache_count(), 7);
    EXPECT_EQ(CBL_NLS_CLOSE_MSG_FILE(more.b), 0);
    EXPECT_EQ(CBL_NLS_CLOSE_MSG_FILE(pinned.b), 0);
}

TEST_F(MessageFiles, InsertsAreStringsTakenInOrderOrByPosition)
{
    handle_t h;
    ASSERT_EQ(open_file(plant("fmt.msg", image_of({{"%1$s-%2$s", "%d", "[%s|%s] 100%%", "%2$s%1$s", "%17$s"}})),
                        &h),
              0);
    auto one = insert_block({"a"});
    auto two = insert_block({"a", "bb"});
    std::string text;
    // An insert the block does not hold becomes empty text, so "%1$s-%2$s" with only "a" gives
    // "a-".
    EXPECT_EQ(read_message(h, 1, 1, &text, 100, one.data()), 0);
    EXPECT_EQ(text, "a-");
    // Inserts are string pointers, so a %d has nothing it could print and the whole message is
    // refused. Position 17, tried below, gets the same 406.
    EXPECT_EQ(read_message(h, 1, 2, &text, 100, one.data()), 406);
    EXPECT_EQ(read_message(h, 1, 3, &text, 100, two.data()), 0);
    EXPECT_EQ(text, "[a|bb] 100%");
    EXPECT_EQ(read_message(h, 1, 4, &text, 100, two.data()), 0);
    EXPECT_EQ(text, "bba");
    EXPECT_EQ(read_message(h, 1, 5, &text, 100, two.data()), 406);
    // Five bytes hold four characters and the terminator. The caller gets 403 and still finds the
    // start of the text, properly ended, in the buffer.
    EXPECT_EQ(read_message(h, 1, 3, &text, 5, two.data()), 403);
    EXPECT_EQ(text, "[a|b");
    // Without inserts the text is copied as it is, cut to the buffer.
    EXPECT_EQ(read_message(h, 1, 2, &text, 100), 0);
    EXPECT_EQ(text, "%d");
    EXPECT_EQ(CBL_NLS_CLOSE_MSG_FILE(h.b), 0);
}

TEST_F(MessageFiles, GetMessageBuildsTheNameAndReturnsTheLength)
{
    plant("app.txt", image_of({{"hello %s"}}));
    // Each field is a 2-byte big-endian number, which is why the test sets and reads the low byte
    // at [1]. The returned length leaves out the terminator: "hello world" gives 11.
    nls_get_parameters p = {{0, 1}, {0, 1}, {0, 40}, {0, 0}, {0, 1}};
    char buffer[40];
    auto inserts = insert_block({"world"});
    std::string base = dir + "app";
    EXPECT_EQ(CBL_NLS_GET_MSG(base.c_str(), "", "txt", &p, buffer, inserts.data()), 0);
    EXPECT_STREQ(buffer, "hello world");
    EXPECT_EQ(p.returned_length[1], 11);
    // A directory is joined in front; without the inserts flag the text is copied.
    p.flags[1] = 0;
    // The trailing slash is cut off so that the routine has to put the separator between directory
    // and name itself.
    std::string directory = dir.substr(0, dir.size() - 1);
    EXPECT_EQ(CBL_NLS_GET_MSG("app", directory.c_str(), "txt", &p, buffer, inserts.data()), 0);
    EXPECT_STREQ(buffer, "hello %s");
    EXPECT_EQ(p.returned_length[1], 8);
    EXPECT_EQ(CBL_NLS_GET_MSG("", "", "txt", &p, buffer, nullptr), 405);
    p.buffer_length[1] = 1;
    EXPECT_EQ(CBL_NLS_GET_MSG(base.c_str(), "", "txt", &p, buffer, nullptr), 403);
}

TEST_F(MessageFiles, ApplicationTextsComeFromMsgElseLng)
{
    plant("only.lng", image_of({{"from lng"}}));
    // The caller passes the name without an extension. The .msg file is tried first and the .lng
    // file only serves when there is none; with neither the answer is null.
    EXPECT_STREQ(_kQgetmsg((dir + "only").c_str(), 1), "from lng");
    plant("both.msg", image_of({{"from msg"}}));
    plant("both.lng", image_of({{"from lng"}}));
    EXPECT_STREQ(_kQgetmsg((dir + "both").c_str(), 1), "from msg");
    EXPECT_EQ(_kQgetmsg((dir + "none").c_str(), 1), nullptr);
    // A long text is cut to the thread's slot.
    plant("long.msg", image_of({{std::string(200, 'x')}}));
    EXPECT_EQ(strlen(_kQgetmsg((dir + "long").c_str(), 1)), size_t(msg_slot_text_max));
}

TEST_F(MessageFiles, EachThreadHasItsOwnWorkSlot)
{
    plant("mine.msg", image_of({{"main thread"}}));
    plant("theirs.msg", image_of({{"other thread"}}));
    // The result points into the calling thread's slot and is kept on purpose across the other
    // thread's call, to show that this call does not overwrite it.
    const char* mine = _kQgetmsg((dir + "mine").c_str(), 1);
    ASSERT_STREQ(mine, "main thread");
    std::string seen;
    // The text is copied inside the thread, while the slot it comes from still belongs to a living
    // thread.
    std::thread([&] { seen = _kQgetmsg((dir + "theirs").c_str(), 1); }).join();
    EXPECT_EQ(seen, "other thread");
    EXPECT_STREQ(mine, "main thread");
}

TEST_F(MessageFiles, PrintedApplicationTextsTakeOnlyStringInserts)
{
    plant("prt.msg", image_of({{"%2$s, %1$s\n", "%d %s\n"}}));
    std::string base = dir + "prt";
    testing::internal::CaptureStderr();
    // The positions pick the inserts, so "two" is printed ahead of "one". In message 2 the %d
    // rules out formatting altogether, and even its %s stays as written.
    _kQprtmsg(base.c_str(), 1, "one", "two");
    _kQprtmsg(base.c_str(), 2, "ignored");   // not a string conversion: the text as it is
    _kQprtmsg(base.c_str(), 3);              // no such message: nothing
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "two, one\n%d %s\n");
}

TEST_F(MessageFiles, LocaleNamesAndTheRunTimeFilesSearchedOnlyWhereTheyBelong)
{
    char path[64];
    // An unknown language number falls back to the default directory instead of failing. The
    // directory names are not uniform: nb-NO has a hyphen, en_US an underscore.
    msg_lang_path(10, "rts.msg", path, sizeof path);
    EXPECT_STREQ(path, "lang/nb-NO/rts.msg");
    msg_lang_path(99, "rts.msg", path, sizeof path);
    EXPECT_STREQ(path, "lang/default/rts.msg");
    msg_lang_path(1, "x", path, sizeof path);
    EXPECT_STREQ(path, "lang/en_US/x");

    // Runs in a child because chdir changes the whole process. The same name is opened twice, as
    // an application file and as a run-time file, and only the first may find the one in the
    // current directory.
    EXPECT_EXIT(
        {
            // A planted ./rts.msg is not the run-time's; an application may read it.
            write_file(dir + "rts.msg", image_of({{"planted"}}));
            use_installation(dir + "empty/");
            if (chdir(dir.c_str()) != 0)
                _exit(2);
            uint32_t image;
            int application = msg_file_open("rts.msg", true, false, &image);
            int status = msg_file_open("rts.msg", false, true, &image);
            _exit(status == 13 && application == 0 ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");

    // The installation's lang/default directory, then the installation itself.
    ASSERT_EQ(system(("mkdir -p '" + dir + "lang/default'").c_str()), 0);
    write_file(dir + "lang/default/rts.err", image_of({{"one", "from lang"}}));
    write_file(dir + "app2.msg", image_of({{"beside"}}));
    use_installation(dir);
    char text[msg_slot_text_max + 1];
    // Returns 1 when the text was found. For a number past the end it returns 0 and still clears
    // the buffer, so a caller never sees the previous text.
    EXPECT_EQ(kQt_rt_error_message(2, text), 1);
    EXPECT_STREQ(text, "from lang");
    EXPECT_EQ(kQt_rt_error_message(3, text), 0);
    EXPECT_STREQ(text, "");
    // The name has no directory and the test does not run inside dir, so the file can only be
    // found through the installation directory.
    EXPECT_EQ(msg_file_read_named("app2.msg", false, 1, 1, text, sizeof text), 0);
    EXPECT_STREQ(text, "beside");
}

TEST_F(MessageFiles, RunTimeMessagesFromTheFileKeepTheirDefaultsConversions)
{
    // Message n of these routines is entry n + 1 of the file, which is why set[10] serves number
    // 10. Number 10 keeps the built-in %03d and is taken; number 12 would turn a %d into %s, so
    // the built-in text stays. The pointers are compared while all three are in use, so each
    // number needs its own slot, and a second request returns the same one.
    EXPECT_EXIT(
        {
            std::vector<std::string> set(70);
            set[10] = "Nine/%03d (old)";             // message 10: the default has %03d
            set[12] = "[%s]";                        // message 12: the default has %d
            set[5] = std::string(200, 'y');          // message 5: no conversions
            write_file(dir + "rts.msg", image_of({set}));
            use_installation(dir);
            const char* ten = _kQgetrtsmsg(10);
            const char* twelve = _kQgetrtsmsg(12);
            const char* five = _kQgetrtsmsg(5);
            bool ok = strcmp(ten, "Nine/%03d (old)") == 0 && strcmp(twelve, rts_builtin_messages[12]) == 0 &&
                      strlen(five) == msg_slot_text_max && five[0] == 'y' && _kQgetrtsmsg(10) == ten;
            // The tidy lets the slots and files go; the next use reads again.
            msg_files_tidy();
            rt_messages_tidy();
            ok = ok && strcmp(_kQgetrtsmsg(10), "Nine/%03d (old)") == 0;
            _exit(ok ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

TEST_F(MessageFiles, TheBuiltErrorFileGivesRaisedErrorsARealText)
{
    // Uses the rts.err that the build puts beside the library, so the test fails if that file is
    // missing.
    use_installation(build_directory());
    char text[msg_slot_text_max + 1];
    EXPECT_EQ(kQt_rt_error_message(105, text), 1);
    EXPECT_STREQ(text, "There is not enough memory for the request");
    EXPECT_EQ(kQt_rt_error_message(999, text), 0);
    EXPECT_STREQ(text, "");
    EXPECT_EXIT(
        {
            use_installation(build_directory());
            kQt_execerr(252);
        },
        ::testing::ExitedWithCode(32), "error code: 252, pc=0, call=1, seg=0\nThe run-time's memory has been damaged \n");
}

// The user's locale chooses the language directory: with LANG=de_DE.UTF-8
// a raised error takes its text from lang/de_DE/rts.err in the configured
// message directory.
TEST_F(MessageFiles, TheLocalesLanguageDirectoryGivesARaisedErrorItsText)
{
    // Error numbers start at 1 in the file, so error 252 is texts[251]. LC_ALL and LC_MESSAGES go
    // before LANG by the usual locale rules and must be unset. The directory is a static string
    // because a lambda that captures nothing has to reach it. The installation is an empty place,
    // so the text can only come from the configured directory; exit codes 2 and 3 mark a failed
    // setup.
    EXPECT_EXIT(
        {
            std::vector<std::string> texts(253);
            texts[251] = "Der Speicher ist beschädigt";
            if (system(("mkdir -p '" + dir + "lang/de_DE'").c_str()) != 0)
                _exit(2);
            write_file(dir + "lang/de_DE/rts.err", image_of({texts}));
            unsetenv("LC_ALL");
            unsetenv("LC_MESSAGES");
            unsetenv("COBLANG");
            setenv("LANG", "de_DE.UTF-8", 1);
            if (os_locale_init() != 8)
                _exit(3);
            msg_files_tidy();
            static std::string configured;
            configured = dir;
            msg_configured_directory = [] { return configured.c_str(); };
            use_installation(dir + "empty/");
            kQt_execerr(252);
        },
        ::testing::ExitedWithCode(32), "error code: 252, pc=0, call=1, seg=0\nDer Speicher ist beschädigt");
}

TEST(MessageFormat, ConversionsMatchOnlyWhenTheSameInTheSameOrder)
{
    // Only the conversions count, not the text around them: %% is not one, and %03d differs from
    // %3d because the zero changes the output.
    struct {
        const char* a;
        const char* b;
        bool same;
    } cases[] = {
        {"%d items", "items: %d", true}, {"%s %d", "%d %s", false}, {"100%%", "none", true},
        {"%03d", "%3d", false},          {"%s", "%s %s", false},    {"plain", "", true},
    };
    for (const auto& c : cases)
        EXPECT_EQ(msg_conversions_match(c.a, c.b), c.same) << c.a << " / " << c.b;
    // The answer is the larger of the inserts taken in order (one here) and the highest position
    // named (3). A conversion that does not take a string gives -1.
    EXPECT_EQ(msg_format_inserts_needed("%s %3$s"), 3);
    EXPECT_EQ(msg_format_inserts_needed("%x"), -1);
}
