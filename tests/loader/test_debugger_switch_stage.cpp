// Start-up installs the debugger through the switch stage: the debugger's
// switch handler is a switch observer, told once when the switches are
// first applied, with a fake debugger module in the run-time's directory.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <string>
#include "kernel/run_time_switches.h"
#include "loader/debugger_modules.h"
#include "loader/module_bind.h"
#include "os/library_attach.h"
#include "tarnrun/tarnrun.h"

namespace {

char fake_dir[] = TARNRUN_FAKE_SUPPORT_DIR;

int* debugger_calls()
{
    std::string path = std::string(fake_dir) + "kqdebug.so";
    return static_cast<int*>(ld_module_bind(path.c_str(), "fake_calls", nullptr, nullptr, 0));
}

TEST(DebuggerSwitchStage, WithCobtravSetStartUpInstallsTheDebuggerOnce)
{
    char* saved = os_module_directory_ptr;
    cobtidy();
    os_module_directory_ptr = fake_dir;
    setenv("COBTRAV", "1", 1);
    cobinit();   // the start-up list registers the handler; the switch stage tells it
    int* calls = debugger_calls();
    ASSERT_NE(calls, nullptr);
    EXPECT_EQ(calls[0], 1);
    // It left the observers after its one call: later applications leave it alone.
    rt_switch_string("B");
    rt_switch_apply(rt_switch_programmable);
    EXPECT_EQ(calls[0], 1);
    EXPECT_EQ(calls[1], 0);   // not shut down yet
    unsetenv("COBTRAV");
    cobtidy();                // shuts it down and lets the module go
    os_module_directory_ptr = saved;
    cobinit();
}

} // namespace
