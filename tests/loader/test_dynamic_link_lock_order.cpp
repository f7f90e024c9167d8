// The run-time's locks and the dynamic loader's: a thread that loads a
// library built for the run-time holds the dynamic loader's lock while the
// library's constructor attaches it (the load table's bracket, the module
// lock). Whatever another thread does meanwhile with the loaded modules
// (the loaded-library locator, the late binder, a module-bound entry's
// resolver) must not hold those locks while it waits for the dynamic
// loader, or neither thread goes on.
#include <gtest/gtest.h>
#include <dlfcn.h>
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>
#include <functional>
#include <string>
#include "loader/dynamic_link_loader.h"
#include "loader/module_bind.h"
#include "loader/parsed_names.h"
#include "support/side_thread.h"
#include "support/watchdog.h"

namespace {

const std::string slow_library = std::string(TARNRUN_SO_INFO_DIR) + "slowinit.so";
const std::string info_library = std::string(TARNRUN_SO_INFO_DIR) + "soinfo_good.so";

struct scenario {
    const char* name;
    std::function<void()> before;   // in the child, before the slow load starts
    std::function<bool()> during;   // on another thread while the constructor waits
};

bool locate_missing()
{
    ld_name name{};
    if (ld_name_parse(&name, "NO_SUCH_SLOW_NAME") != 0)
        return false;
    ld_result r{};
    return ld_loaded_library_locate(rt_thread_area_current(), &name, 0, &r) == nullptr;
}

bool bind_missing() { return ld_module_bind(nullptr, "no_such_slow_symbol", nullptr, nullptr, 0) == nullptr; }

void load_info_library()
{
    ld_result r{};
    if (!ld_dll_load(rt_thread_area_current(), info_library.c_str(), "SOINFO", &r))
        _exit(3);
}

bool resolve_bound_entry()
{
    // The library's entry table names this entry in another module.
    ld_entry* e = ld_lookup(rt_thread_area_current(), "fixture_add", nullptr, ld_request_by_name);
    return e && reinterpret_cast<int (*)(int, int)>(e->address)(40, 2) == 42;
}

// In a child: the slow load on one thread, the scenario on another while
// the constructor waits; exits 7 when both went on and the library was
// attached.
[[noreturn]] void run_child(const scenario& s)
{
    exit_after_ms(8000);
    s.before();
    int signal_pipe[2], wait_pipe[2];
    if (pipe(signal_pipe) != 0 || pipe(wait_pipe) != 0)
        _exit(2);
    char spec[64];
    snprintf(spec, sizeof spec, "%d:%d:%lx", signal_pipe[1], wait_pipe[0],
             static_cast<unsigned long>(reinterpret_cast<uintptr_t>(&_kQdllinit)));
    setenv("SLOW_INIT", spec, 1);
    void* handle = nullptr;
    side_thread loader([&] { handle = dlopen(slow_library.c_str(), RTLD_NOW | RTLD_LOCAL); });
    char byte = 0;
    if (read(signal_pipe[0], &byte, 1) != 1)
        _exit(4);
    // The constructor runs, inside the dynamic loader's lock.
    bool answered = false;
    side_thread other([&] { answered = s.during(); });
    usleep(200 * 1000);   // the other thread reaches the dynamic loader
    if (write(wait_pipe[1], &byte, 1) != 1)
        _exit(5);
    bool loaded = loader.finished_within(4000);
    bool went_on = other.finished_within(4000);
    if (!loaded || !went_on)
        _exit(6);
    ld_modules_lock();
    bool recorded = handle && ld_module_of_handle(handle);
    ld_modules_unlock();
    _exit(answered && recorded ? 7 : 1);
}

} // namespace

TEST(DynamicLinkLockOrder, NoThreadWaitsForTheDynamicLoaderWhileHoldingTheModuleLocks)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const scenario scenarios[] = {
        {"loaded-library locator", [] {}, locate_missing},
        {"late binder", load_info_library, bind_missing},
        {"module-bound resolver", load_info_library, resolve_bound_entry},
    };
    for (const auto& s : scenarios) {
        SCOPED_TRACE(s.name);
        EXPECT_EXIT(run_child(s), ::testing::ExitedWithCode(7), "");
    }
}
