// Pipes for a child's standard streams: both ends close-on-exec, and a
// spawn that puts them on the child's descriptors 0 and 1.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <string>
#include <unistd.h>
#include "platform/child_processes.h"
#include "platform/pipes.h"

TEST(Pipes, BothEndsAreCloseOnExec)
{
    int ends[2];
    ASSERT_EQ(plat_pipe_make(ends), 0);
    for (int fd : ends) {
        EXPECT_GE(fd, 0);
        EXPECT_TRUE(fcntl(fd, F_GETFD) & FD_CLOEXEC);
    }
    ASSERT_EQ(write(ends[1], "a", 1), 1);
    char c = 0;
    EXPECT_EQ(read(ends[0], &c, 1), 1);
    EXPECT_EQ(c, 'a');
    close(ends[0]);
    close(ends[1]);
}

TEST(Pipes, ASpawnPutsThemOnTheChildsStandardInputAndOutputOnly)
{
    int input[2], output[2];
    ASSERT_EQ(plat_pipe_make(input), 0);
    ASSERT_EQ(plat_pipe_make(output), 0);
    const char* argv[] = {"cat", nullptr};
    plat_spawn_request request{"/bin/cat", argv, nullptr, nullptr};
    request.stdin_fd = input[0];
    request.stdout_fd = output[1];
    uint32_t pid = 0;
    int error = 0;
    ASSERT_EQ(plat_spawn(&request, &pid, &error), plat_spawn_ok) << error;
    close(input[0]);
    close(output[1]);
    ASSERT_EQ(write(input[1], "ping", 4), 4);
    // The child holds no copy of the write end: closing ours ends its input.
    close(input[1]);
    std::string got;
    char buffer[16];
    ssize_t n;
    while ((n = read(output[0], buffer, sizeof buffer)) > 0)
        got.append(buffer, size_t(n));
    close(output[0]);
    EXPECT_EQ(got, "ping");
    int code = -1;
    EXPECT_EQ(plat_child_wait(pid, &code), plat_child_exited);
    EXPECT_EQ(code, 0);
}
