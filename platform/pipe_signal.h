// A write that survives a pipe without a reader: SIGPIPE is blocked on the
// calling thread while the write runs, and one the write raised is taken
// off the thread again, unless one was pending already.
#pragma once
#include <signal.h>

class plat_pipe_signal_held {
  public:
    plat_pipe_signal_held();
    ~plat_pipe_signal_held();
    plat_pipe_signal_held(const plat_pipe_signal_held&) = delete;
    plat_pipe_signal_held& operator=(const plat_pipe_signal_held&) = delete;

    // The write met a pipe without a reader: takes its SIGPIPE off the thread.
    void pipe_broke();

  private:
    sigset_t only_;
    sigset_t old_;
    bool was_pending_ = false;
};
