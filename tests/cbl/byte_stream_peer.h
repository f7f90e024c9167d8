// The test's side of the second process (tests/probes/byte_stream_peer.cpp):
// started with pipes to its stdin and stdout, asked one line at a time.
#pragma once
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>
#include <optional>
#include <string>

extern char** environ;

class byte_stream_peer {
  public:
    byte_stream_peer()
    {
        int in[2], out[2];
        if (pipe(in) != 0 || pipe(out) != 0)
            return;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, in[0], 0);
        posix_spawn_file_actions_adddup2(&actions, out[1], 1);
        posix_spawn_file_actions_addclose(&actions, in[1]);
        posix_spawn_file_actions_addclose(&actions, out[0]);
        char* argv[] = {const_cast<char*>(TARNRUN_BYTE_STREAM_PEER), nullptr};
        if (posix_spawn(&pid_, TARNRUN_BYTE_STREAM_PEER, &actions, nullptr, argv, environ) != 0)
            pid_ = -1;
        posix_spawn_file_actions_destroy(&actions);
        ::close(in[0]);
        ::close(out[1]);
        to_ = in[1];
        from_ = out[0];
        fcntl(to_, F_SETFD, FD_CLOEXEC);
        fcntl(from_, F_SETFD, FD_CLOEXEC);
    }
    ~byte_stream_peer()
    {
        if (to_ >= 0)
            ::close(to_);
        if (from_ >= 0)
            ::close(from_);
        if (pid_ > 0) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
    }
    byte_stream_peer(const byte_stream_peer&) = delete;
    byte_stream_peer& operator=(const byte_stream_peer&) = delete;

    bool started() const { return pid_ > 0; }

    void send(const std::string& line)
    {
        std::string l = line + "\n";
        if (::write(to_, l.data(), l.size()) != ssize_t(l.size()))
            broken_ = true;
    }
    // The next answer line, or nothing within the time.
    std::optional<std::string> reply(int ms = 5000)
    {
        for (;;) {
            size_t nl = pending_.find('\n');
            if (nl != std::string::npos) {
                std::string line = pending_.substr(0, nl);
                pending_.erase(0, nl + 1);
                return line;
            }
            pollfd p = {from_, POLLIN, 0};
            if (poll(&p, 1, ms) <= 0)
                return std::nullopt;
            char buffer[256];
            ssize_t n = ::read(from_, buffer, sizeof buffer);
            if (n <= 0)
                return std::nullopt;
            pending_.append(buffer, size_t(n));
        }
    }
    // One command and its numeric answer; -9999 when none came.
    long ask(const std::string& line)
    {
        send(line);
        std::optional<std::string> r = reply();
        return r ? strtol(r->c_str(), nullptr, 10) : -9999;
    }
    // An open: its status, and the handle number through `id`.
    long open(const std::string& verb, const std::string& path, int access, int deny, long* id = nullptr)
    {
        send(verb + " " + path + " " + std::to_string(access) + " " + std::to_string(deny));
        std::optional<std::string> r = reply();
        if (!r)
            return -9999;
        char* end = nullptr;
        long status = strtol(r->c_str(), &end, 10);
        if (id)
            *id = strtol(end, nullptr, 10);
        return status;
    }
    // Ends the process without closing anything; answers once it has gone.
    bool exit_now()
    {
        send("exit");
        int status = 0;
        bool gone = waitpid(pid_, &status, 0) == pid_;
        pid_ = -1;
        return gone;
    }

  private:
    pid_t pid_ = -1;
    int to_ = -1, from_ = -1;
    std::string pending_;
    bool broken_ = false;
};
