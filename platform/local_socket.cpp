/*
 * Carries whole messages between processes of one machine over Unix sockets. Opening a server
 * makes a listener and a pipe; accepting and receiving both poll their socket beside the pipe's
 * read end, so one wake ends either wait. A client connects by path, and from then on each end
 * sends on a plain descriptor, with no server record involved. The server record must have been
 * through its open call before the other calls use it, since that sets the descriptors and the
 * path that closing relies on.
 */
#include "platform/local_socket.h"
#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <stdio.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

// Refuses a path that leaves no room for its NUL: with a 108-byte sun_path, 107 characters is the
// longest accepted.
bool fill_address(sockaddr_un* a, const char* path)
{
    memset(a, 0, sizeof *a);
    a->sun_family = AF_UNIX;
    if (strlen(path) >= sizeof a->sun_path)
        return false;
    strcpy(a->sun_path, path);
    return true;
}

// 1 readable, 0 woken, -1 failed.
int wait_readable(plat_local_server* server, int fd)
{
    pollfd fds[2] = {{fd, POLLIN, 0}, {server->wake_read, POLLIN, 0}};
    for (;;) {
        int n = poll(fds, 2, -1);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return -1;
        // The wake-up is tested first, so it wins over waiting data. Its byte is never read out of
        // the pipe, so later waits see it as well.
        if (fds[1].revents)
            return 0;
        // Also reached when poll reports an error or hang-up on fd; the accept or receive that
        // follows then tells the caller.
        return 1;
    }
}

// Makes the directory with mode 0700 when it is missing; false unless it is
// then a directory of the calling user that no one else can reach.
bool private_directory(const char* path)
{
    // An existing entry is no failure here, but it must still pass the checks below.
    if (mkdir(path, 0700) != 0 && errno != EEXIST)
        return false;
    struct stat st;
    if (lstat(path, &st) != 0 || !S_ISDIR(st.st_mode))
        return false;   // a symbolic link is not followed: lstat sees the link
    // Any group or other bit fails the test: mode 0750 leaves 050 after the mask.
    return st.st_uid == geteuid() && (st.st_mode & 077) == 0;
}

} // namespace

uint32_t plat_user_id() { return uint32_t(geteuid()); }

bool plat_local_socket_path(const char* base, const char* name, char* out, size_t size)
{
    char directory[sizeof(sockaddr_un::sun_path)];
    int n = base ? snprintf(directory, sizeof directory, "%s/tarnrun", base)
                 : snprintf(directory, sizeof directory, "/tmp/tarnrun-%u", unsigned(geteuid()));
    if (n < 0 || size_t(n) >= sizeof directory)
        return false;
    // The result must fit both the caller's buffer and a socket address, so the smaller size
    // rules.
    size_t room = size < sizeof directory ? size : sizeof directory;
    n = snprintf(out, room, "%s/%s", directory, name);
    if (n < 0 || size_t(n) >= room)
        return false;
    // Comes last, so that a path that does not fit leaves no directory behind.
    return private_directory(directory);
}

bool plat_local_server_open(plat_local_server* server, const char* path)
{
    sockaddr_un a;
    // Set before anything can fail, so that closing after a failed open touches no descriptor or
    // file that is not the server's.
    server->listener = server->wake_read = server->wake_write = -1;
    server->path[0] = '\0';
    if (!fill_address(&a, path) || strlen(path) >= sizeof server->path)
        return false;
    int wake[2];
    if (pipe2(wake, O_CLOEXEC) != 0)
        return false;
    server->wake_read = wake[0];
    server->wake_write = wake[1];
    server->listener = socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
    struct stat st;
    // Only a socket is removed; any other kind of file stays, and bind then fails on it.
    if (lstat(path, &st) == 0 && S_ISSOCK(st.st_mode))
        unlink(path);
    if (server->listener < 0 || bind(server->listener, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
        // The stored path is still empty here, so closing does not unlink a file this server did
        // not bind.
        plat_local_server_close(server);
        return false;
    }
    // The name now belongs to this server, so from here on closing removes it.
    strcpy(server->path, path);
    // The mode is set before listen, because clients cannot connect until the socket listens.
    if (chmod(path, 0600) != 0 || listen(server->listener, 4) != 0) {
        plat_local_server_close(server);
        return false;
    }
    return true;
}

void plat_local_server_close(plat_local_server* server)
{
    int* fds[] = {&server->listener, &server->wake_read, &server->wake_write};
    for (int* fd : fds)
        if (*fd >= 0) {
            close(*fd);
            *fd = -1;
        }
    if (server->path[0])
        unlink(server->path);
    server->path[0] = '\0';
}

void plat_local_server_wake(plat_local_server* server)
{
    char byte = 1;
    ssize_t n;
    do
        n = write(server->wake_write, &byte, 1);
    while (n < 0 && errno == EINTR);
}

plat_local_result plat_local_accept(plat_local_server* server, int* connection)
{
    for (;;) {
        int r = wait_readable(server, server->listener);
        if (r <= 0)
            return r == 0 ? plat_local_woken : plat_local_failed;
        int c = accept4(server->listener, nullptr, nullptr, SOCK_CLOEXEC);
        if (c >= 0) {
            *connection = c;
            return plat_local_ok;
        }
        // An interrupted call or a client that gave up before being accepted is no fault of the
        // listener, so the wait starts again.
        if (errno != EINTR && errno != ECONNABORTED && errno != EAGAIN)
            return plat_local_failed;
    }
}

bool plat_local_peer_user(int connection, uint32_t* user)
{
    ucred cred;
    socklen_t len = sizeof cred;
    // The kernel recorded these credentials when the connection was made. Accepting does not
    // compare them with anyone, so that is left to the caller.
    if (getsockopt(connection, SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0 || len != sizeof cred)
        return false;
    *user = uint32_t(cred.uid);
    return true;
}

plat_local_result plat_local_receive(plat_local_server* server, int connection, void* buffer, size_t size,
                                     size_t* length)
{
    int r = wait_readable(server, connection);
    if (r <= 0)
        return r == 0 ? plat_local_woken : plat_local_failed;
    ssize_t n;
    // MSG_TRUNC makes recv answer the message's full length even when it was cut: 300 bytes into a
    // 256-byte buffer gives 300, so compare the length with size before using the data.
    do
        n = recv(connection, buffer, size, MSG_TRUNC);
    while (n < 0 && errno == EINTR);
    if (n < 0)
        return plat_local_failed;
    if (n == 0)
        return plat_local_closed;
    *length = size_t(n);
    return plat_local_ok;
}

bool plat_local_send(int connection, const void* data, size_t length)
{
    ssize_t n;
    // MSG_NOSIGNAL turns a vanished peer into a failed call instead of a SIGPIPE that could end
    // the process.
    do
        n = send(connection, data, length, MSG_NOSIGNAL);
    while (n < 0 && errno == EINTR);
    return n == ssize_t(length);
}

void plat_local_close(int connection)
{
    if (connection >= 0)
        close(connection);
}

int plat_local_connect(const char* path)
{
    sockaddr_un a;
    if (!fill_address(&a, path))
        return -1;
    int c = socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
    if (c >= 0 && connect(c, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
        close(c);
        c = -1;
    }
    return c;
}
