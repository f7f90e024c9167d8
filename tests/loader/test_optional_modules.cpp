// The late binder and the forwarders of optional modules, with fake
// support modules in a directory the tests name as the run-time's: the
// XML forwarders bind all seven routines at once, a missing module gives
// 164 (XML) or 173 (usage reports), the debugger's switch handler installs
// a fake debugger, and the mainframe-dialect loader binds late.
#include <gtest/gtest.h>
#include "kernel/tunables.h"
#include <string>
#include "kernel/debugger_notice.h"
#include "kernel/thread_data.h"
#include "loader/debugger_modules.h"
#include "loader/module_bind.h"
#include "loader/optional_forwarders.h"
#include "os/library_attach.h"
#include "os/module_loading.h"
#include "platform/named_objects.h"
#include "support/raise_captured.h"
#include "support/temp_directory.h"
#include "tarnrun/tarnrun.h"

namespace {

char fake_dir[] = TARNRUN_FAKE_SUPPORT_DIR;

// The run-time's directory is the fakes' (or another) while it lives; the
// binder forgets everything it bound at its end.
struct support_scope {
    char* saved = os_module_directory_ptr;
    explicit support_scope(char* dir) { os_module_directory_ptr = dir; }
    ~support_scope()
    {
        ld_support_modules_tidy();
        ld_module_bind_tidy();
        os_module_directory_ptr = saved;
    }
};

int* calls_of(const char* module)
{
    std::string path = std::string(fake_dir) + module;
    return static_cast<int*>(ld_module_bind(path.c_str(), "fake_calls", nullptr, nullptr, 0));
}

TEST(LateBinder, SkipsTheCallersOwnAddressAndRaisesAsAsked)
{
    support_scope scope(fake_dir);
    std::string xml = std::string(fake_dir) + "kqxml.so";
    void* cell = nullptr;
    void* found = ld_module_bind(xml.c_str(), "CBL_XMLIO", nullptr, &cell, 0);
    ASSERT_NE(found, nullptr);
    EXPECT_EQ(cell, found);
    // Already loaded: found without a module name, but never as the caller itself.
    EXPECT_EQ(ld_module_bind(nullptr, "CBL_XMLIO", nullptr, nullptr, 0), found);
    EXPECT_EQ(ld_module_bind(nullptr, "CBL_XMLIO", found, nullptr, 0), nullptr);
    EXPECT_EQ(ld_module_bind(xml.c_str(), "CBL_XMLIO", found, nullptr, 0), nullptr);
    EXPECT_EQ(ld_module_bind(xml.c_str(), "absent", nullptr, nullptr, 0), nullptr);
    static std::string module;
    module = xml;
    std::string m = raise_captured([] { ld_module_bind(module.c_str(), "absent", nullptr, nullptr, 0x02); });
    EXPECT_NE(m.find("error code: 164,"), std::string::npos) << m;
    EXPECT_NE(m.find("file '" + module + "'"), std::string::npos) << m;
    module = std::string(fake_dir) + "absent.so";
    EXPECT_EQ(ld_module_bind(module.c_str(), "x", nullptr, nullptr, 0), nullptr);
    m = raise_captured([] { ld_module_bind(module.c_str(), "x", nullptr, nullptr, 0x04); });
    EXPECT_NE(m.find("error code: 164,"), std::string::npos) << m;
    module = TARNRUN_MODULE_NEEDS_DEPENDENCY;
    m = raise_captured([] { ld_module_bind(module.c_str(), "x", nullptr, nullptr, 0x04); });
    EXPECT_NE(m.find("error code: 174,"), std::string::npos) << m;
    // The tidy step clears the cells it handed out.
    ld_module_bind_tidy();
    EXPECT_EQ(cell, nullptr);
}

typedef int (*forwarder)(int, int);

TEST(OptionalForwarders, TheXmlForwardersBindAllSevenOnce)
{
    support_scope scope(fake_dir);
    const forwarder xml[] = {
        reinterpret_cast<forwarder>(&CBL_XMLIO),           reinterpret_cast<forwarder>(&CBL_XMLIO_INTERFACE),
        reinterpret_cast<forwarder>(&CBL_XMLPARSE_INTERFACE), reinterpret_cast<forwarder>(&CBL_XMLPARSE_EXCEPTION),
        reinterpret_cast<forwarder>(&CBL_XMLP_INIT),        reinterpret_cast<forwarder>(&CBL_XMLP_NEXTEVENT),
        reinterpret_cast<forwarder>(&CBL_XMLP_CLOSE),
    };
    void* const* cells = ld_optional_forward_cells();
    EXPECT_EQ(xml[4](1, 2), 503);
    for (uint32_t i = 0; i < ld_forward_xml_count; ++i)
        EXPECT_NE(cells[i], nullptr) << i;
    // Bound: they no longer need the module's directory.
    char elsewhere[] = "/tmp/tarnrun-no-such-dir/";
    os_module_directory_ptr = elsewhere;
    for (int i = 0; i < 7; ++i)
        EXPECT_EQ(xml[i](i, 10), 100 * (i + 1) + i + 10) << i;
    os_module_directory_ptr = fake_dir;
    int* calls = calls_of("kqxml.so");
    ASSERT_NE(calls, nullptr);
    EXPECT_EQ(calls[4], 2);
    EXPECT_EQ(calls[0], 1);
}

TEST(OptionalForwarders, AMissingXmlModuleGives164AndAMissingUsageModule173)
{
    temp_directory empty;
    static std::string dir;
    dir = empty.path + "/";
    support_scope scope(dir.data());
    std::string m = raise_captured([] { CBL_XMLP_INIT(1, 2); });
    EXPECT_NE(m.find("error code: 164,"), std::string::npos) << m;
    EXPECT_NE(m.find("kqxml.so"), std::string::npos) << m;
    EXPECT_EQ(CBL_CEIP_USAGE(1), 173);
    EXPECT_EQ(CBL_CEIP_EXTERNAL_USAGE(2, 3), 173);
    // An unknown run-time directory loads nothing at all.
    os_module_directory_ptr = nullptr;
    m = raise_captured([] { CBL_XMLIO(1, 2); });
    EXPECT_NE(m.find("error code: 164,"), std::string::npos) << m;
    EXPECT_EQ(CBL_CEIP_USAGE(1), 173);
}

TEST(OptionalForwarders, UsageReportsReachTheirModule)
{
    support_scope scope(fake_dir);
    EXPECT_EQ(reinterpret_cast<int (*)(int)>(&CBL_CEIP_USAGE)(41), 42);
    EXPECT_EQ(reinterpret_cast<int (*)(int, int)>(&CBL_CEIP_EXTERNAL_USAGE)(6, 7), 42);
}

TEST(DebuggerModule, TheSwitchHandlerInstallsTheDebuggerWhenCobtravIsSet)
{
    support_scope scope(fake_dir);
    cobputenv("COBTRAV=");
    EXPECT_FALSE(ld_debugger_switch_handler());
    cobputenv("COBTRAV=1");
    EXPECT_TRUE(ld_debugger_switch_handler());
    cobputenv("COBTRAV=");
    int* calls = calls_of("kqdebug.so");
    ASSERT_NE(calls, nullptr);
    EXPECT_EQ(calls[0], 1);
    auto interrupt_break = reinterpret_cast<int (*)()>(ld_debugger_interrupt_break());
    ASSERT_NE(interrupt_break, nullptr);
    EXPECT_EQ(interrupt_break(), 33);
    EXPECT_EQ(ld_debugger_interrupt_break(), reinterpret_cast<void*>(interrupt_break));
    EXPECT_EQ(calls[2], 1);   // located once
    EXPECT_EQ(calls[1], 0);
    ld_support_modules_tidy();
    EXPECT_EQ(calls[1], 1);   // the shut-down call, once
    ld_support_modules_tidy();
    EXPECT_EQ(calls[1], 1);
}

TEST(DebuggerModule, WithoutTheModuleNothingIsInstalledOrCalled)
{
    temp_directory empty;
    static std::string dir;
    dir = empty.path + "/";
    support_scope scope(dir.data());
    cobputenv("COBTRAV=1");
    EXPECT_FALSE(ld_debugger_switch_handler());
    cobputenv("COBTRAV=");
    EXPECT_EQ(ld_debugger_interrupt_break(), nullptr);
}

// Besides "COBTRAV", the run-time's debugger switch and a debugger that
// waits to attach (its shared mutex, a named object of this user) each
// install the debugger.
TEST(DebuggerModule, TheDebuggerSwitchAndAWaitingDebuggerInstallIt)
{
    support_scope scope(fake_dir);
    cobputenv("COBTRAV=");
    int* calls = calls_of("kqdebug.so");
    ASSERT_NE(calls, nullptr);
    int before = calls[0];
    uint8_t& switch_a = rt_tunables_block[tn_at_switch_bytes];
    const uint8_t levels = switch_a;
    switch_a = levels | rt_debugger_switch_bit;
    EXPECT_TRUE(ld_debugger_switch_handler());
    switch_a = levels & uint8_t(~rt_debugger_switch_bit);
    EXPECT_EQ(calls[0], before + 1);
    EXPECT_FALSE(ld_debugger_switch_handler());
    ASSERT_TRUE(plat_named_set_scope("ldgaps"));
    plat_named* mutex = nullptr;
    ASSERT_EQ(plat_named_mutex_create("Global\\COBTRAV_SHMMUTEX_V00", plat_named_create_new, &mutex, nullptr,
                                      plat_named_debug_group),
              plat_named_ok);
    EXPECT_TRUE(ld_debugger_switch_handler());
    EXPECT_EQ(calls[0], before + 2);
    plat_named_close(mutex);
    EXPECT_FALSE(ld_debugger_switch_handler());
    plat_named_set_scope("");
}

// The dynamic attach: the debugger hook is the dynamic-install routine
// after start-up; its first call attaches the debugger, which replaces the
// hook, and the event goes on to the debugger's hook. Without the module
// the hook held before comes back and the answer is -1.
namespace {
int hook_before(void*, uint32_t, uint32_t, const char*, uint32_t, uint32_t, uint32_t) { return 5; }
uint32_t debugger_saw;
int hook_of_debugger(void*, uint32_t event, uint32_t, const char*, uint32_t, uint32_t, uint32_t)
{
    debugger_saw = event;
    return 7;
}
void replace_hook() { rt_debugger.call_hook = hook_of_debugger; }
} // namespace

TEST(DebuggerModule, TheDynamicInstallAttachesTheDebuggerAndHandsTheEventOn)
{
    rt_debugger_call saved = rt_debugger.call_hook;
    {
        temp_directory empty;
        static std::string dir;
        dir = empty.path + "/";
        support_scope scope(dir.data());
        rt_debugger.call_hook = hook_before;
        ld_debugger_start();
        EXPECT_EQ(rt_debugger.call_hook, &ld_debugger_dynamic_install);
        EXPECT_EQ(rt_debugger.call_hook(nullptr, 512, 0, nullptr, 0, 255, 0), -1);
        EXPECT_EQ(rt_debugger.call_hook, &hook_before);
    }
    {
        support_scope scope(fake_dir);
        int* calls = calls_of("kqdebug.so");
        ASSERT_NE(calls, nullptr);
        auto probe = static_cast<void (**)()>(ld_module_bind((std::string(fake_dir) + "kqdebug.so").c_str(),
                                                             "fake_dyninst_probe", nullptr, nullptr, 0));
        ASSERT_NE(probe, nullptr);
        *probe = replace_hook;
        int before = calls[4];
        ld_debugger_start();
        debugger_saw = 0;
        EXPECT_EQ(rt_debugger.call_hook(nullptr, 512, 0, nullptr, 0, 255, 0), 7);
        EXPECT_EQ(debugger_saw, 512u);
        EXPECT_EQ(calls[4], before + 1);
        EXPECT_EQ(rt_debugger.call_hook, &hook_of_debugger);
        // A debugger that leaves the hook as it was: -1, the kept hook back.
        *probe = nullptr;
        rt_debugger.call_hook = hook_before;
        ld_debugger_start();
        EXPECT_EQ(rt_debugger.call_hook(nullptr, 512, 0, nullptr, 0, 255, 0), -1);
        EXPECT_EQ(rt_debugger.call_hook, &hook_before);
    }
    rt_debugger.call_hook = saved;
}

TEST(MainframeLoader, BindsLateAndAsksToBeReplaced)
{
    support_scope scope(fake_dir);
    rt_thread_area* area = rt_thread_area_current();
    ld_result result{};
    area->loader_late_bound = nullptr;
    EXPECT_EQ(ld_mainframe_loader(area, nullptr, 0, &result), nullptr);
    EXPECT_EQ(result.status, ld_status_late_bound);
    EXPECT_EQ(result.error, 0u);
    std::string path = std::string(fake_dir) + "kq390.so";
    EXPECT_EQ(area->loader_late_bound, ld_module_bind(path.c_str(), "kQt_ld_390_load", nullptr, nullptr, 0));
    area->loader_late_bound = nullptr;
    int* calls = calls_of("kq390.so");
    ld_support_modules_tidy();
    EXPECT_EQ(calls[1], 1);   // kQt_ld_390_deinit at shut-down
    ld_module_bind_tidy();

    temp_directory empty;
    static std::string dir;
    dir = empty.path + "/";
    os_module_directory_ptr = dir.data();
    ld_result none{};
    EXPECT_EQ(ld_mainframe_loader(area, nullptr, 0, &none), nullptr);
    EXPECT_EQ(none.status, 0u);
    EXPECT_EQ(area->loader_late_bound, nullptr);
}

} // namespace
