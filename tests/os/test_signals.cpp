// The signal layer inside the test process: the console control handler's
// cases, its busy entry, regime 1 with a host handler, the default
// callbacks' errors and the guarded reset.
#include <gtest/gtest.h>
#include <signal.h>
#include <string.h>
#include <atomic>
#include <string>
#include "kernel/thread_data.h"
#include "kernel/tunables.h"
#include "os/library_attach.h"
#include "os/signals.h"
#include "support/raise_captured.h"

namespace {

std::atomic<int> calls;
int answer = 1;
int last_signal;

int counting(int signal, int)
{
    calls.fetch_add(1);
    last_signal = signal;
    return answer;
}

void set_regime(uint32_t index, uint32_t value)
{
    rt_tunable_store(rt_tunables_block, &rt_tunable_table[tn_signal_regime], index, value);
}

// The console table's entries 21 and 22 count their calls; the run-time's
// initialisation word and the interrupt-key word are the fixture's.
class ConsoleHandler : public ::testing::Test {
protected:
    uint32_t init_word = 3;
    const uint32_t* saved_init = nullptr;

    void SetUp() override
    {
        saved_init = os_hooks.init_word;
        os_hooks.init_word = &init_word;
        os_signal_set_callback(os_sigbreak, counting);
        os_signal_set_callback(os_sigabrt, counting);
        calls = 0;
        answer = 1;
        last_signal = 0;
        os_interrupt_key_state = 0;
    }
    void TearDown() override
    {
        os_hooks.init_word = saved_init;
        os_interrupt_key_state = 0;
        set_regime(os_sigbreak, 0);
        os_signal_set_callback(os_sigbreak, os_signal_default_callback(os_sigbreak));
        os_signal_set_callback(os_sigabrt, os_signal_default_callback(os_sigabrt));
    }
};

TEST_F(ConsoleHandler, EventsByStateAndCallback)
{
    struct row {
        const char* what;
        uint32_t event;
        uint32_t init;
        uint32_t state;
        uint32_t regime21;
        int callback_answer;
        int result;
        int calls;
        int entry;
        uint32_t state_after;
    } rows[] = {
        {"Ctrl+C handled", os_console_ctrl_c, 3, 0, 0, 1, 1, 1, 21, 0},
        {"Ctrl+Break handled", os_console_ctrl_break, 3, 0, 0, 1, 1, 1, 21, 0},
        {"close handled", os_console_close, 3, 0, 0, 1, 1, 1, 22, 0},
        {"shut-down handled", os_console_shutdown, 3, 0, 0, 1, 1, 1, 22, 0},
        {"Ctrl+C not handled", os_console_ctrl_c, 3, 0, 0, 0, 0, 1, 21, 0},
        {"close not handled", os_console_close, 3, 0, 0, 0, 0, 1, 22, 0},
        {"log-off always passed on", os_console_logoff, 3, 0, 0, 1, 0, 0, 0, 0},
        {"before initialisation swallowed", os_console_ctrl_c, 0, 0, 0, 1, 1, 0, 0, 0},
        {"close before initialisation swallowed", os_console_close, 0, 0, 0, 1, 1, 0, 0, 0},
        {"held by 0x08", os_console_ctrl_c, 3, 0x08, 0, 1, 1, 0, 0, 0x09},
        {"held by 0x20", os_console_ctrl_break, 3, 0x20, 0, 1, 1, 0, 0, 0x21},
        {"held, already recorded", os_console_ctrl_c, 3, 0x21, 0, 1, 1, 0, 0, 0x21},
        {"held but not a break: close still runs", os_console_close, 3, 0x20, 0, 1, 1, 1, 22, 0x20},
        {"SIGBREAK left alone", os_console_ctrl_c, 3, 0, 2, 1, 0, 0, 0, 0},
        {"SIGBREAK left alone, held", os_console_ctrl_c, 3, 0x20, 2, 1, 0, 0, 0, 0x20},
    };
    for (const row& r : rows) {
        init_word = r.init;
        os_interrupt_key_state = r.state;
        set_regime(os_sigbreak, r.regime21);
        answer = r.callback_answer;
        calls = 0;
        last_signal = 0;
        EXPECT_EQ(os_console_ctrl_handler(r.event), r.result) << r.what;
        EXPECT_EQ(calls.load(), r.calls) << r.what;
        EXPECT_EQ(last_signal, r.entry) << r.what;
        EXPECT_EQ(os_interrupt_key_state.load(), r.state_after) << r.what;
    }
}

TEST_F(ConsoleHandler, NullCallbackPassesTheEventOn)
{
    os_signal_set_callback(os_sigabrt, nullptr);
    EXPECT_EQ(os_console_ctrl_handler(os_console_close), 0);
}

int nested_result = -1;
int nested(int, int)
{
    calls.fetch_add(1);
    nested_result = os_console_ctrl_handler(os_console_ctrl_c);   // the entry is busy now
    return 1;
}

TEST_F(ConsoleHandler, EventForABusyEntryCountsAsHandled)
{
    os_signal_set_callback(os_sigbreak, nested);
    EXPECT_EQ(os_console_ctrl_handler(os_console_ctrl_c), 1);
    EXPECT_EQ(nested_result, 1);
    EXPECT_EQ(calls.load(), 1);   // the inner event did not run the callback
    // The flag is clear again afterwards.
    EXPECT_EQ(os_console_ctrl_handler(os_console_ctrl_c), 1);
    EXPECT_EQ(calls.load(), 2);
}

int guarded_inside = -1;
int reset_inside(int, int)
{
    guarded_inside = os_signal_reset_guarded(1);
    return 1;
}

TEST_F(ConsoleHandler, GuardedResetIsRefusedWhileAnAsynchronousSignalIsInItsHandler)
{
    os_signal_set_callback(os_sigbreak, reset_inside);
    os_console_ctrl_handler(os_console_ctrl_c);
    EXPECT_EQ(guarded_inside, 0);
    EXPECT_EQ(os_signal_reset_guarded(1), 1);
    EXPECT_EQ(os_signal_reset_guarded(0), 1);
}

// Regime 1: a handler the host already has stays; the console signals are
// never taken; both get regime 2.
TEST(SignalRegime, OneLeavesAHostHandlerAloneAndMarksTheSignal)
{
    struct sigaction host, before, after;
    memset(&host, 0, sizeof host);
    host.sa_handler = [](int) {};
    sigaction(SIGFPE, &host, &before);
    for (int s : {0, 2, 8, 21, 22})
        set_regime(uint32_t(s), s == 0 ? 0 : 1);
    os_signal_thread_init(0);
    sigaction(SIGFPE, nullptr, &after);
    EXPECT_EQ(after.sa_handler, host.sa_handler);
    for (int s : {2, 8, 21, 22})
        EXPECT_EQ(rt_tunable_value(tn_signal_regime, uint32_t(s)), 2u) << s;
    EXPECT_TRUE(os_signal_ignored(os_sigfpe));
    EXPECT_FALSE(os_signal_ignored(os_sigill));
    for (int s : {2, 8, 21, 22})
        set_regime(uint32_t(s), 0);
    sigaction(SIGFPE, &before, nullptr);
}

TEST(SignalRegime, ElementZeroAppliesToEverySignal)
{
    set_regime(0, 2);
    EXPECT_EQ(os_signal_regime(os_sigsegv), 2u);
    EXPECT_TRUE(os_signal_ignored(os_sigterm));
    set_regime(0, 0);
    set_regime(os_sigterm, 2);
    EXPECT_EQ(os_signal_regime(os_sigsegv), 0u);
    EXPECT_EQ(os_signal_regime(os_sigterm), 2u);
    set_regime(os_sigterm, 0);
}

TEST(SignalDefaults, DefaultTableByNumber)
{
    os_signal_callback term = os_signal_default_callback(os_sigterm);
    ASSERT_NE(term, nullptr);
    for (int s : {2, 15, 21, 22})
        EXPECT_EQ(os_signal_default_callback(s), term) << s;
    for (int s : {4, 8, 11})
        EXPECT_NE(os_signal_default_callback(s), nullptr) << s;
    for (int s : {0, 1, 3, 5, 6, 7, 9, 10, 12, 13, 14, 16, 17, 18, 19, 20, 23})
        EXPECT_EQ(os_signal_default_callback(s), nullptr) << s;
}

TEST(SignalDefaults, FaultCallbacksRaiseTheirErrors)
{
    rt_thread_area* area = rt_thread_area_current();
    area->memory_fault_count = 0;
    std::string first = raise_captured([] { os_signal_default_callback(os_sigsegv)(os_sigsegv, 0); });
    EXPECT_NE(first.find("114"), std::string::npos) << first;
    EXPECT_NE(first.find("(Signal 11)"), std::string::npos) << first;
    EXPECT_EQ(area->memory_fault_count, 1u);
    std::string second = raise_captured([] { os_signal_default_callback(os_sigsegv)(os_sigsegv, 0); });
    EXPECT_NE(second.find("114"), std::string::npos) << second;
    EXPECT_EQ(second.find("Signal"), std::string::npos) << second;
    EXPECT_EQ(area->memory_fault_count, 2u);
    EXPECT_EQ(os_signal_reset(), area);
    EXPECT_EQ(area->memory_fault_count, 0u);

    std::string ill = raise_captured([] { os_signal_default_callback(os_sigill)(os_sigill, 0); });
    EXPECT_NE(ill.find("115"), std::string::npos) << ill;
    EXPECT_NE(ill.find("(Signal 4)"), std::string::npos) << ill;
    std::string fpe = raise_captured([] { os_signal_default_callback(os_sigfpe)(os_sigfpe, 0); });
    EXPECT_NE(fpe.find("162"), std::string::npos) << fpe;
    EXPECT_EQ(fpe.find("Signal"), std::string::npos) << fpe;
}

TEST(SignalDefaults, ErrorModeWordFollowsTheErrorModeByte)
{
    uint8_t (*saved)() = os_signal_kernel.error_mode;
    struct row {
        uint8_t byte;
        uint32_t word;
    } rows[] = {{0, 0x8000}, {1, 0x8001}, {2, 0x8002}, {3, 0x8003}};
    static uint8_t current;
    os_signal_kernel.error_mode = [] { return current; };
    for (const row& r : rows) {
        current = r.byte;
        os_error_mode_proc(nullptr);
        EXPECT_EQ(os_error_mode_word, r.word);
    }
    os_signal_kernel.error_mode = saved;
}

} // namespace
