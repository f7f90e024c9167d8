// The tracer module is loaded from the library's directory, its slots are
// reached through the forwarders, and a missing module is error 164 only
// when tracing was asked for.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <chrono>
#include <string>
#include <thread>
#include <sys/wait.h>
#include "iface/environment.h"
#include "kernel/trace.h"
#include "os/library_attach.h"
#include "support/fake_tracer_session.h"

namespace {

// One signature for every forwarder, so a single loop can call them all. The table casts each
// entry to it.
typedef int (*forwarder4)(uint32_t, const char*, const char*, const char*);

struct forwarder_row {
    const char* name;
    forwarder4 entry;
    uint32_t slot;
};

// The slots match the fake module's answers, which are 0x100 plus the slot. Slot 12 is left out
// because CBL_CTF_TRACER_NOTIFY does more than forward, and slot 15 is reached through
// os_ctf_service; both are tested on their own.
const forwarder_row forwarders[] = {
    {"CBL_CTF_COMP_PROPERTY_GET", reinterpret_cast<forwarder4>(&CBL_CTF_COMP_PROPERTY_GET), 0},
    {"CBL_CTF_COMP_PROPERTY_SET", reinterpret_cast<forwarder4>(&CBL_CTF_COMP_PROPERTY_SET), 3},
    {"CBL_CTF_DEST", reinterpret_cast<forwarder4>(&CBL_CTF_DEST), 4},
    {"CBL_CTF_EMITTER", reinterpret_cast<forwarder4>(&CBL_CTF_EMITTER), 5},
    {"CBL_CTF_EMITTER_PROPERTY_GET", reinterpret_cast<forwarder4>(&CBL_CTF_EMITTER_PROPERTY_GET), 6},
    {"CBL_CTF_EMITTER_PROPERTY_SET", reinterpret_cast<forwarder4>(&CBL_CTF_EMITTER_PROPERTY_SET), 7},
    {"CBL_CTF_LEVEL", reinterpret_cast<forwarder4>(&CBL_CTF_LEVEL), 8},
    {"CBL_CTF_TRACE", reinterpret_cast<forwarder4>(&CBL_CTF_TRACE), 9},
    {"CBL_CTF_TRACER_GET", reinterpret_cast<forwarder4>(&CBL_CTF_TRACER_GET), 10},
    {"CBL_CTF_TRACER_LEVEL_GET", reinterpret_cast<forwarder4>(&CBL_CTF_TRACER_LEVEL_GET), 11},
    {"cobctf_trace", reinterpret_cast<forwarder4>(&cobctf_trace), 13},
    {"cobctf_tracer_notify", reinterpret_cast<forwarder4>(&cobctf_tracer_notify), 14},
};

// Keeps the low 32 bits of a pointer, which is the width in which the fake logs its arguments.
uint32_t word(const void* p) { return uint32_t(uintptr_t(p)); }

struct run_result {
    int code;
    std::string out;
};

// Runs a shell command and gathers its output with the error stream merged in. The pipe is read to
// its end before pclose, since a child blocked on a full pipe would never finish. The code is -1
// when the command could not be started or did not exit normally, for example when a signal ended
// it.
run_result run(const std::string& command)
{
    FILE* p = popen((command + " 2>&1").c_str(), "r");
    run_result r{-1, ""};
    if (!p)
        return r;
    char buf[512];
    while (fgets(buf, sizeof buf, p))
        r.out += buf;
    int status = pclose(p);
    r.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return r;
}

} // namespace

TEST(DynamicTrace, BeforeTheStartEveryForwarderAnswersZeroAndNothingLoads)
{
    fake_tracer_session s;
    ASSERT_NE(s.fake, nullptr) << dlerror();
    for (auto& f : forwarders)
        EXPECT_EQ(f.entry(1, "a", "b", "c"), 0) << f.name;
    int block = 0;
    EXPECT_EQ(CBL_CTF_TRACER_NOTIFY(0, &block), 0);
    // Setting the server flag before any start is allowed and must not load the module.
    os_ctf_server_trace_set(1);
    // The service call answers -1 here, where the forwarders answer 0.
    EXPECT_EQ(os_ctf_service(1, 2), -1);
    EXPECT_FALSE(os_ctf_module_loaded());
    EXPECT_EQ(s.fake->calls, 0u);
}

TEST(DynamicTrace, ForwardersPassTheirArgumentsToTheirSlots)
{
    fake_tracer_session s;
    os_ctf_start(false, 0, 0xFFFFFFFFu);   // not asked for: the first use loads
    EXPECT_FALSE(os_ctf_module_loaded());
    const char *a = "a", *b = "b", *c = "c";
    // This first use triggers the load and already reaches slot 8, hence 0x108.
    EXPECT_EQ(CBL_CTF_LEVEL(0, a, b, c), 0x108);
    EXPECT_TRUE(os_ctf_module_loaded());
    EXPECT_STREQ(s.fake->last_component, "KQ.RTS");   // the load registered the component
    for (auto& f : forwarders) {
        uint32_t calls = s.fake->calls;
        EXPECT_EQ(f.entry(0x11, a, b, c), int(0x100 + f.slot)) << f.name;
        ASSERT_EQ(s.fake->calls, calls + 1) << f.name;
        // The log is a ring of 64 entries. The count taken before the call is the new entry's
        // index, so with 70 earlier calls it would be entry 6.
        const fake_call& call = s.fake->log[calls % 64];
        EXPECT_EQ(call.slot, f.slot) << f.name;
        uint32_t want[4] = {0x11, word(a), word(b), word(c)};
        for (int i = 0; i < 4; i++)
            EXPECT_EQ(call.args[i], want[i]) << f.name << " argument " << i;
    }
    EXPECT_EQ(os_ctf_service(3, 4), 0x10F);
}

// A forwarder on another thread while the first use loads the module waits
// for the load and reaches the module; one the module calls from its own
// start reaches it too.
TEST(DynamicTrace, AForwarderCalledDuringTheFirstLoadReachesTheModule)
{
    fake_tracer_session s;
    // Static because the two hooks are lambdas without captures and can reach only variables of
    // static duration.
    static std::thread other;
    static int from_other, from_inside;
    from_other = from_inside = 0;
    s.fake->on_table = [] {
        other = std::thread([] { from_other = CBL_CTF_LEVEL(0, "a", "b", "c"); });
        // Holds the load open long enough for the other thread to call in while the module is not
        // ready yet.
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    };
    s.fake->on_start = [] { from_inside = CBL_CTF_DEST(0, "d", nullptr, nullptr); };
    os_ctf_start(false, 0, 0xFFFFFFFFu);
    EXPECT_EQ(CBL_CTF_COMP_PROPERTY_SET(0, "c", "p", "v"), 0x103);   // the first use loads
    // The join must come before from_other is read, and before the static thread object is used or
    // destroyed.
    other.join();
    EXPECT_EQ(from_other, 0x108);
    EXPECT_EQ(from_inside, 0x104);
    // Three callers met during one load, and the module was started only once.
    EXPECT_EQ(s.fake->starts, 1u);
}

TEST(DynamicTrace, AnActiveStartGetsTheSavedSettingsAndTheServerFlag)
{
    // An answer of 1 from the module's start makes it active and it receives the settings. With 0
    // it is loaded and started, but gets none of them.
    struct row {
        uint32_t start_answer;
        uint32_t settings_calls;
    } rows[] = {{1, 1}, {0, 0}};
    for (auto& r : rows) {
        fake_tracer_session s;
        s.fake->start_answer = r.start_answer;
        // Given before the start, so it has to be kept and handed over as the third setting, 6,
        // once the module is active.
        os_ctf_server_trace_set(6);
        os_ctf_start(true, 0x12, 0x34);
        EXPECT_EQ(s.fake->starts, 1u);
        EXPECT_EQ(os_ctf_active(), r.start_answer != 0);
        for (int i = 0; i < 3; i++)
            EXPECT_EQ(s.fake->setting_calls[i], r.settings_calls) << "slot " << 34 + i;
        if (r.settings_calls) {
            EXPECT_EQ(s.fake->settings[0], 0x12u);
            EXPECT_EQ(s.fake->settings[1], 0x34u);
            EXPECT_EQ(s.fake->settings[2], 6u);
        }
        os_ctf_server_trace_set(9);   // reaches slot 36 only while active
        // While active, the start and this change make two calls of slot 36. An inactive module
        // still has none.
        EXPECT_EQ(s.fake->setting_calls[2], 2 * r.settings_calls);
        os_ctf_stop();
        EXPECT_EQ(s.fake->stops, 1u);
        // After the stop a change no longer reaches the module, so the count stays where it was.
        os_ctf_server_trace_set(0);
        EXPECT_EQ(s.fake->setting_calls[2], 2 * r.settings_calls);
    }
}

TEST(DynamicTrace, AnAttachToAProgramThatIsNotLoadedIsUndoneAndAnswersFive)
{
    fake_tracer_session s;
    s.start();
    // The address of a local variable, which belongs to no loaded program.
    int not_a_program = 0;
    tarnrun_tracer_notice notice{0x51, &not_a_program};
    EXPECT_EQ(CBL_CTF_TRACER_NOTIFY(0, &notice), 5);
    ASSERT_GE(s.fake->calls, 2u);
    // The last two log entries show the order: the module is told of the attach first (0), the
    // program is then not found, and a detach (1) with the same notice takes it back. The caller
    // gets 5 and no registration remains.
    const fake_call& attach = s.fake->log[(s.fake->calls - 2) % 64];
    const fake_call& detach = s.fake->log[(s.fake->calls - 1) % 64];
    EXPECT_EQ(attach.slot, 12u);
    EXPECT_EQ(attach.args[0], 0u);
    EXPECT_EQ(detach.slot, 12u);
    EXPECT_EQ(detach.args[0], 1u);
    EXPECT_EQ(detach.args[1], word(&notice));
    EXPECT_EQ(os_ctf_registration_count(), 0u);
    // A refused attach answers the module's result and is not undone.
    s.fake->notify_answer = 7;
    uint32_t calls = s.fake->calls;
    EXPECT_EQ(CBL_CTF_TRACER_NOTIFY(0, &notice), 7);
    EXPECT_EQ(s.fake->calls, calls + 1);
    // A detach of nothing attached only tells the module.
    EXPECT_EQ(CBL_CTF_TRACER_NOTIFY(1, &notice), 0);
    // A null notice gets the module's refusal 7 first. Only when the module accepts does the
    // missing program turn the answer into 5.
    EXPECT_EQ(CBL_CTF_TRACER_NOTIFY(0, nullptr), 7);
    s.fake->notify_answer = 0;
    EXPECT_EQ(CBL_CTF_TRACER_NOTIFY(0, nullptr), 5);
}

TEST(DynamicTrace, StartAndStopStepsWriteTheirEvents)
{
    fake_tracer_session s;
    s.fake->start_answer = 1;
    s.fake->level = 0;
    // A non-empty value asks for tracing, so the start loads the module at once without waiting
    // for a first use. It is emptied at the end so that later tests in this process begin unasked.
    cobputenv("KQTRACE_CONFIG=on");
    rt_trace_facility_start();
    ASSERT_TRUE(os_ctf_module_loaded());
    ASSERT_EQ(s.fake->emitted, 2u);
    EXPECT_EQ(s.fake->events[0].event, 128u);
    EXPECT_EQ(s.fake->events[1].event, 74u);
    EXPECT_STREQ(s.fake->events[1].items[1].text, "9.0.0.147");
    rt_trace_facility_stop();
    // The third event is written by the stop, so it must go out before the module is unloaded.
    EXPECT_EQ(s.fake->events[2].event, 131u);
    EXPECT_EQ(s.fake->stops, 1u);
    EXPECT_FALSE(os_ctf_module_loaded());
    // With the module gone, the level pointer must lead to a value of the library's own, not to
    // the level 0 set in the fake.
    EXPECT_EQ(*rt_trace_level_ptr, 0xFFFFFFFFu);
    cobputenv("KQTRACE_CONFIG=");
}

// A fresh process loads a copy of the library from a directory of its own,
// with or without a tracer module beside it.
TEST(DynamicTrace, AMissingModuleEndsStartUpOnlyWhenTracingIsAsked)
{
    // mkdtemp writes the final name over the X characters, so this has to be a writable array.
    char dir[] = "/tmp/tarnrun-trace-XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    std::string d = dir;
    ASSERT_EQ(run("cp " + std::string(TARNRUN_LIBRARY) + " " + d + "/").code, 0);
    std::string lib = d + "/libtarnrun.so";
    // The order matters: the last row copies the module into the directory and nothing removes it
    // between rows, so the rows without a module must come first. An empty variable and an unset
    // one both count as not asking.
    struct row {
        const char* environment;
        bool module_beside;
        int exit_code;
        const char* output;
    } rows[] = {
        {"KQTRACE_CONFIG=on", false, 32, "164"},
        {"KQTRACE_CONFIG=", false, 0, "ok\n"},
        {"-u KQTRACE_CONFIG", false, 0, "ok\n"},
        {"KQTRACE_CONFIG=on", true, 0, "ok\n"},
    };
    for (auto& r : rows) {
        if (r.module_beside) {
            ASSERT_EQ(run("cp " + fake_tracer_path() + " " + d + "/tracemod.so").code, 0);
        }
        run_result got = run(std::string("env ") + r.environment + " " + TARNRUN_LOAD_PROBE + " " + lib);
        EXPECT_EQ(got.code, r.exit_code) << r.environment << ": " << got.out;
        // Looks for the text anywhere in the output, as the error number may stand among other
        // words.
        EXPECT_NE(got.out.find(r.output), std::string::npos) << r.environment << ": " << got.out;
    }
    run("rm -rf " + d);
}

TEST(DynamicTrace, WithoutTheModuleAndUnaskedTheBuiltInTableAnswers)
{
    fake_tracer_session s;
    char dir[] = "/tmp/tarnrun-nomodule-XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    // The module's name is appended directly to the directory, so the slash at the end is needed.
    std::string empty = std::string(dir) + "/";
    char* saved = os_module_directory_ptr;
    // Points into the local string, so the saved pointer has to be put back before the test
    // returns.
    os_module_directory_ptr = empty.data();
    cobputenv("KQTRACE_CONFIG=");
    os_ctf_start(false, 0, 0xFFFFFFFFu);
    EXPECT_EQ(CBL_CTF_LEVEL(1, "a", "b", "c"), 0);   // the load fails silently
    EXPECT_FALSE(os_ctf_module_loaded());
    EXPECT_STREQ(os_ctf_module_path(), (empty + "tracemod.so").c_str());
    EXPECT_EQ(os_ctf_service(1, 2), -1);
    tarnrun_tracer_notice notice{1, nullptr};
    EXPECT_EQ(CBL_CTF_TRACER_NOTIFY(0, &notice), 5);   // the built-in notify accepts; the attach is undone
    EXPECT_EQ(s.fake->calls, 0u);
    os_ctf_stop();
    os_module_directory_ptr = saved;
    rmdir(dir);
}
