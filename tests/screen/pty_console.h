// A console on a pty: the terminal side becomes standard input and output
// of a forked child, which runs the test's body there; the test process
// keeps the controlling side, collects what the child wrote, and types the
// keys once the child says it is ready (after it has set raw mode, so the
// line discipline leaves them alone).
#pragma once
#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <signal.h>
#include <termios.h>
#include <unistd.h>
#include <algorithm>
#include <string>
#include <utility>
#include <vector>
#include "platform/pty.h"

struct pty_console {
    plat_pty pty{};
    int terminal = -1;
    int ready_pipe[2] = {-1, -1};
    std::string output;

    pty_console(unsigned short rows = 30, unsigned short columns = 100)
    {
        if (plat_pty_open(&pty) != 0)
            return;
        terminal = open(pty.path, O_RDWR | O_NOCTTY | O_CLOEXEC);
        struct winsize size = {rows, columns, 0, 0};
        if (terminal >= 0)
            ioctl(terminal, TIOCSWINSZ, &size);
        if (pipe(ready_pipe) != 0)
            ready_pipe[0] = ready_pipe[1] = -1;
    }
    ~pty_console()
    {
        for (int fd : ready_pipe)
            if (fd >= 0)
                close(fd);
        if (terminal >= 0)
            close(terminal);
        plat_pty_close(&pty);
    }
    bool usable() const { return terminal >= 0 && ready_pipe[0] >= 0; }
    bool raw() const { return plat_pty_is_raw(terminal); }

    // In the child: the keys may come now.
    void ready() const
    {
        char c = 1;
        (void)!write(ready_pipe[1], &c, 1);
    }

    // Runs `body` in a child on the terminal; answers its exit code, or -1
    // when it did not end within `ms`, -2 when a signal ended it.
    template <class Body>
    int run(Body body, const std::string& keys = "", int ms = 5000)
    {
        output.clear();
        pid_t pid = fork();
        if (pid == 0) {
            dup2(terminal, 0);
            dup2(terminal, 1);
            _exit(body());
        }
        bool typed = keys.empty();
        int status = 0;
        for (int waited = 0; waited < ms; ++waited) {
            struct pollfd p[2] = {{pty.control, POLLIN, 0}, {ready_pipe[0], POLLIN, 0}};
            poll(p, 2, 1);
            char buffer[4096];
            if (p[0].revents & POLLIN) {
                ssize_t n = read(pty.control, buffer, sizeof buffer);
                if (n > 0)
                    output.append(buffer, size_t(n));
            }
            if (p[1].revents & POLLIN) {
                (void)!read(ready_pipe[0], buffer, 1);
                if (!typed) {
                    (void)!write(pty.control, keys.data(), keys.size());
                    typed = true;
                }
            }
            if (waitpid(pid, &status, WNOHANG) == pid) {
                drain();
                return WIFEXITED(status) ? WEXITSTATUS(status) : -2;
            }
        }
        kill(pid, SIGKILL);
        waitpid(pid, &status, 0);
        return -1;
    }

    void drain()
    {
        for (;;) {
            struct pollfd p = {pty.control, POLLIN, 0};
            if (poll(&p, 1, 20) <= 0 || !(p.revents & POLLIN))
                return;
            char buffer[4096];
            ssize_t n = read(pty.control, buffer, sizeof buffer);
            if (n <= 0)
                return;
            output.append(buffer, size_t(n));
        }
    }
};

// A compiled terminal description with only the named keys' strings: the
// legacy form (16-bit numbers) or the extended one (32-bit numbers).
inline std::string terminfo_entry(bool extended, const std::vector<std::pair<int, std::string>>& strings)
{
    auto put16 = [](std::string& out, int v) {
        out += char(v & 0xFF);
        out += char((v >> 8) & 0xFF);
    };
    const std::string names = "test|a test terminal";
    int count = 0;
    for (auto& s : strings)
        count = std::max(count, s.first + 1);
    std::string table;
    std::vector<int> offsets(size_t(count), -1);
    for (auto& s : strings) {
        offsets[size_t(s.first)] = int(table.size());
        table += s.second;
        table += '\0';
    }
    std::string out;
    put16(out, extended ? 01036 : 0432);
    put16(out, int(names.size() + 1));
    put16(out, 1);     // one boolean
    put16(out, 2);     // two numbers
    put16(out, count);
    put16(out, int(table.size()));
    out += names;
    out += '\0';
    out += char(1);    // the boolean
    if (out.size() & 1)
        out += '\0';
    for (int i = 0; i < 2; ++i) {
        put16(out, 80);
        if (extended)
            put16(out, 0);
    }
    for (int o : offsets)
        put16(out, o);
    return out + table;
}
