// SIGPIPE held for one write on the calling thread.
#include "platform/pipe_signal.h"
#include <errno.h>
#include <pthread.h>
#include <time.h>

plat_pipe_signal_held::plat_pipe_signal_held()
{
    sigemptyset(&only_);
    sigaddset(&only_, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &only_, &old_);
    sigset_t pending;
    sigpending(&pending);
    // Asked before the write, so that pipe_broke can tell an older SIGPIPE from the write's own.
    was_pending_ = sigismember(&pending, SIGPIPE);
}

plat_pipe_signal_held::~plat_pipe_signal_held() { pthread_sigmask(SIG_SETMASK, &old_, nullptr); }

void plat_pipe_signal_held::pipe_broke()
{
    if (was_pending_)
        return;
    int saved = errno;
    timespec none = {0, 0};
    // The zero timeout makes this a poll: with no SIGPIPE pending it ends at once with EAGAIN.
    while (sigtimedwait(&only_, nullptr, &none) < 0 && errno == EINTR) {
    }
    errno = saved;
}
