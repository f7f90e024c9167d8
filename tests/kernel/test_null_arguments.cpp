// Exported routines given null where they expect an argument: each answers
// its own parameter error (the status of a missing name, handle, number or
// buffer), never a crash, also when the rest of the call would succeed.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>
#include <fstream>
#include <string>
#include "kernel/message_files.h"
#include "kernel/message_routines.h"
#include "memory/memory.h"

namespace {

// A message file of one set holding the one message "hello".
std::string one_message_file()
{
    std::string image(msg_header, msg_header_length);
    const char tail[] = {0, 1, 0, 0,         // one set
                         0, 0, 0, 30, 0, 1,  // its index at 30, one message
                         5, 0, 0, 34};       // 5 bytes at 34
    image.append(tail, sizeof tail);
    return image + "hello";
}

std::string path;   // the fixture's message file

class NullArguments : public ::testing::Test {
  protected:
    void SetUp() override
    {
        char pattern[] = "/tmp/nullargsXXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir = pattern;
        path = dir + "/one.msg";
        std::ofstream(path, std::ios::binary) << one_message_file();
        msg_files_tidy();
    }
    void TearDown() override
    {
        msg_files_tidy();
        EXPECT_EQ(system(("rm -rf '" + dir + "'").c_str()), 0);
    }
    std::string dir;
};

struct null_case {
    const char* what;
    int (*call)();
    int expected;
};

uint8_t length_of_path() { return uint8_t(path.size()); }

const null_case cases[] = {
    {"kQ_get_dynmem without an area", [] { return kQ_get_dynmem(nullptr); }, 1009},
    {"CBL_NLS_OPEN_MSG_FILE without a name",
     [] {
         uint8_t length = 8, handle[4];
         return CBL_NLS_OPEN_MSG_FILE(nullptr, &length, handle);
     },
     msg_status_bad_file},
    {"CBL_NLS_OPEN_MSG_FILE without a name length",
     [] {
         uint8_t handle[4];
         return CBL_NLS_OPEN_MSG_FILE(path.c_str(), nullptr, handle);
     },
     msg_status_bad_file},
    {"CBL_NLS_OPEN_MSG_FILE without a handle",
     [] {
         uint8_t length = length_of_path();
         return CBL_NLS_OPEN_MSG_FILE(path.c_str(), &length, nullptr);
     },
     msg_status_bad_handle},
    {"CBL_NLS_READ_MSG without a handle",
     [] {
         uint8_t numbers[4] = {0, 1, 0, 1}, buffer[16] = {0, 14};
         return CBL_NLS_READ_MSG(nullptr, numbers, buffer, nullptr);
     },
     msg_status_bad_handle},
    {"CBL_NLS_READ_MSG without numbers",
     [] {
         uint8_t length = length_of_path(), handle[4], buffer[16] = {0, 14};
         CBL_NLS_OPEN_MSG_FILE(path.c_str(), &length, handle);
         return CBL_NLS_READ_MSG(handle, nullptr, buffer, nullptr);
     },
     msg_status_no_message},
    {"CBL_NLS_READ_MSG without a buffer",
     [] {
         uint8_t length = length_of_path(), handle[4], numbers[4] = {0, 1, 0, 1};
         CBL_NLS_OPEN_MSG_FILE(path.c_str(), &length, handle);
         return CBL_NLS_READ_MSG(handle, numbers, nullptr, nullptr);
     },
     msg_status_too_small},
    {"CBL_NLS_GET_MSG without parameters",
     [] {
         char buffer[16];
         return CBL_NLS_GET_MSG(path.c_str(), nullptr, nullptr, nullptr, buffer, nullptr);
     },
     msg_status_too_small},
    {"CBL_NLS_GET_MSG without a buffer",
     [] {
         tarnrun_nls_get_parameters p = {{0, 1}, {0, 1}, {0, 16}, {0, 0}, {0, 0}};
         return CBL_NLS_GET_MSG(path.c_str(), nullptr, nullptr, &p, nullptr, nullptr);
     },
     msg_status_too_small},
    {"CBL_NLS_CLOSE_MSG_FILE without a handle", [] { return CBL_NLS_CLOSE_MSG_FILE(nullptr); },
     msg_status_bad_handle},
    {"kQt_rt_error_message without a destination", [] { return kQt_rt_error_message(1, nullptr); }, 0},
};

} // namespace

TEST_F(NullArguments, EachExportedRoutineAnswersItsParameterError)
{
    // The calls succeed with the null replaced: the file is there and readable.
    tarnrun_nls_get_parameters p = {{0, 1}, {0, 1}, {0, 16}, {0, 0}, {0, 0}};
    char text[16];
    ASSERT_EQ(CBL_NLS_GET_MSG(path.c_str(), nullptr, nullptr, &p, text, nullptr), 0);
    EXPECT_STREQ(text, "hello");
    for (const null_case& c : cases)
        EXPECT_EQ(c.call(), c.expected) << c.what;
}
