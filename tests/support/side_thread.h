// A thread for tests that must see another thread block and go on.
// The body runs at once; finished_within() polls for its end. A body that
// is still blocked when the test ends is asked to end by a kill (it ends at
// its wait in the platform layer), so a failing test does not hang.
#pragma once
#include <atomic>
#include <functional>
#include <memory>
#include "platform/clock.h"
#include "platform/thread.h"

class side_thread {
  public:
    explicit side_thread(std::function<void()> body) : run_(std::make_shared<state>())
    {
        run_->body = std::move(body);
        auto* keep = new std::shared_ptr<state>(run_);
        if (plat_thread_create(0, &side_thread::trampoline, keep, &handle_, nullptr) != 0) {
            delete keep;
            handle_ = nullptr;
        }
    }
    side_thread(const side_thread&) = delete;
    side_thread& operator=(const side_thread&) = delete;

    ~side_thread()
    {
        if (!handle_)
            return;
        if (plat_thread_wait(handle_, 0) != 0) {
            plat_thread_kill(handle_);
            plat_thread_wait(handle_, 2000);
        }
        plat_thread_close(handle_);
    }

    bool started() const { return handle_ != nullptr; }
    bool finished() const { return run_->done.load(); }

    bool finished_within(int ms) const
    {
        uint64_t end = plat_tick_ms() + uint64_t(ms);
        while (!finished()) {
            if (plat_tick_ms() >= end)
                return false;
            plat_thread_wait(handle_, 2);
        }
        return true;
    }

  private:
    struct state {
        std::function<void()> body;
        std::atomic<bool> done{false};
    };

    static int trampoline(void* p)
    {
        std::unique_ptr<std::shared_ptr<state>> keep(static_cast<std::shared_ptr<state>*>(p));
        (*keep)->body();
        (*keep)->done = true;
        return 0;
    }

    std::shared_ptr<state> run_;
    plat_thread* handle_ = nullptr;
};

inline void nap_ms(int ms)
{
    plat_thread* self = plat_thread_self();
    plat_thread_wait(self, ms);
    plat_thread_close(self);
}

// Polls a condition that another thread will make true.
template <class Pred>
bool eventually(Pred pred, int ms = 2000)
{
    uint64_t end = plat_tick_ms() + uint64_t(ms);
    while (!pred()) {
        if (plat_tick_ms() >= end)
            return false;
        nap_ms(1);
    }
    return true;
}
