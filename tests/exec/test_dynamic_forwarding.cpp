// Dynamic component forwarding, the call gates, the lazy-binding thunk, the
// debug-break trampoline and the x87 store.
#include <gtest/gtest.h>
#include <signal.h>
#include <string.h>
#include <filesystem>
#include <string>
#include "exec/dynamic_forwarding.h"
#include "memory/memory.h"
#include "os/library_attach.h"
#include "platform/module.h"
#include "support/raise_captured.h"
#include "support/temp_directory.h"

extern "C" {
extern int32_t gate_stack_difference;
uint64_t gate_call(void (*gate)(), uint32_t a, uint32_t b);
uint64_t gate_call_outside(void (*gate)(), uint32_t a, uint32_t b);
uint64_t callee_pops_call(void (*gate)(), uint32_t a, uint32_t b, uint32_t c);
int registers_kept(void (*fn)());
int store_through_fpu(double value, double* out);
}

namespace {

// The library's directory, pointed at a test installation for one test.
struct installation {
    temp_directory dir;
    char path[260];
    char* saved = os_module_directory_ptr;
    installation()
    {
        snprintf(path, sizeof path, "%s/", dir.path.c_str());
        os_module_directory_ptr = path;
    }
    ~installation() { os_module_directory_ptr = saved; }
    void install_file_handler(const char* as)
    {
        std::filesystem::copy_file(TARNRUN_FAKE_FILE_HANDLER, dir.at(as));
    }
};

// The slot back to "not resolved", its cache record freed.
void forget(ldyn_name_record& record)
{
    ldyn_cache_record* c;
    memcpy(&c, record.slot, sizeof c);
    mem_free_core(c, nullptr, 0);
    memset(record.slot, 0, sizeof record.slot);
}

using three_words = uint64_t (*)(uint32_t, uint32_t, uint32_t);

} // namespace

TEST(DynamicForwarding, ExtfhLoadsTheFileHandlerOnceAndPassesItsArgumentsAndResult)
{
    installation inst;
    inst.install_file_handler("kqfh.so");   // found as the lower-case variant of "kQFH"
    forget(ldyn_record_kqfh);
    auto extfh = reinterpret_cast<three_words>(EXTFH);
    EXPECT_EQ(extfh(0xFA00, 0x12345678, 7), 0x1122334455667788ull);
    ldyn_cache_record* c;
    memcpy(&c, ldyn_record_kqfh.slot, sizeof c);
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->slot, ldyn_record_kqfh.slot);
    EXPECT_STREQ(c->module_name, "kQFH");
    auto* calls = static_cast<uint32_t*>(plat_module_symbol(c->link, "fake_fh_calls"));
    auto* arguments = static_cast<uint32_t*>(plat_module_symbol(c->link, "fake_fh_arguments"));
    ASSERT_NE(calls, nullptr);
    EXPECT_EQ(*calls, 1u);
    EXPECT_EQ(arguments[0], 0xFA00u);
    EXPECT_EQ(arguments[1], 0x12345678u);
    EXPECT_EQ(arguments[2], 7u);
    // The second call takes the slot: no lookup, though the file is gone.
    std::filesystem::remove(inst.dir.at("kqfh.so"));
    EXPECT_EQ(extfh(1, 2, 3), 0x1122334455667788ull);
    EXPECT_EQ(*calls, 2u);
    EXPECT_EQ(arguments[2], 3u);
    forget(ldyn_record_kqfh);
}

TEST(DynamicForwarding, AMissingComponentRaises173NamingIt)
{
    installation inst;
    forget(ldyn_record_veze);
    std::string message = raise_captured([] { reinterpret_cast<void (*)()>(kq_ldyn_call)(); });
    EXPECT_NE(message.find("173"), std::string::npos) << message;
    EXPECT_NE(message.find("VEZE"), std::string::npos) << message;
    uint8_t zero[4] = {};
    EXPECT_EQ(memcmp(ldyn_record_veze.slot, zero, 4), 0);
}

namespace {

struct gate_record {
    uint32_t words[3];
    uint32_t context;
    uint32_t asked_count;
};
gate_record seen;

uint64_t recording_entry_call(const uint32_t* arguments, uint32_t context)
{
    memcpy(seen.words, arguments, sizeof seen.words);
    seen.context = context;
    return 0x5555666677778888ull;
}

uint32_t recording_argument_words(uint32_t count)
{
    seen.asked_count = count;
    return count;
}

struct gate_fakes {
    call_gate_hooks saved = call_gate_needs;
    gate_fakes()
    {
        seen = {};
        call_gate_needs = {recording_entry_call, recording_argument_words};
    }
    ~gate_fakes() { call_gate_needs = saved; }
};

} // namespace

TEST(CallGates, TheCallerPopsGatePassesTheArgumentsAndTheMarkedRoutinesAnswer)
{
    gate_fakes fakes;
    EXPECT_EQ(gate_call(call_gate_caller_pops, 0xA1, 0xA2), 0x5555666677778888ull);
    EXPECT_EQ(seen.words[0], 0xA1u);
    EXPECT_EQ(seen.words[1], 0xA2u);
    EXPECT_EQ(seen.context, 0xC0DE0001u);
    // A marker that points outside registered code counts as none.
    EXPECT_EQ(gate_call_outside(call_gate_caller_pops, 0xB1, 0xB2), 0x5555666677778888ull);
    EXPECT_EQ(seen.words[0], 0xB1u);
    EXPECT_EQ(seen.context, 0u);
}

TEST(CallGates, TheCalleePopsGateRemovesTheCountOfItsCallersRoutine)
{
    gate_fakes fakes;
    gate_stack_difference = -1;
    EXPECT_EQ(callee_pops_call(call_gate_callee_pops, 1, 2, 3), 0x5555666677778888ull);
    EXPECT_EQ(seen.asked_count, 3u);   // read 20 bytes into the marked routine
    EXPECT_EQ(seen.context, 0xC0DE0001u);
    EXPECT_EQ(seen.words[2], 3u);
    EXPECT_EQ(gate_stack_difference, 0);   // the three words are gone, nothing more
}

namespace {

uint8_t* thunk_copy_seen;
uint64_t thunk_target(uint32_t a, uint32_t b, uint32_t c) { return uint64_t(a) << 32 | (b * 1000 + c); }
void* resolve_to_target(const uint8_t* copy)
{
    thunk_copy_seen = const_cast<uint8_t*>(copy);
    return reinterpret_cast<void*>(thunk_target);
}

} // namespace

TEST(LazyThunk, ACopyReachesItsEntryWithTheArgumentsUntouched)
{
    ASSERT_EQ(ldyn_thunk_size(), uint32_t(ldyn_thunk_length));
    uint32_t length = ldyn_thunk_size() + 4;
    auto* copy = static_cast<uint8_t*>(mem_code_alloc(&length, 0));
    ASSERT_NE(copy, nullptr);
    memcpy(copy, ldyn_thunk_template(), ldyn_thunk_size());
    ASSERT_NE(mem_code_protect(copy), 0u);
    auto kept = ldyn_thunk_resolver;   // the loader's stub resolver
    ldyn_thunk_resolver = resolve_to_target;
    auto call = reinterpret_cast<three_words>(copy);
    EXPECT_EQ(call(7, 8, 9), (uint64_t(7) << 32) | 8009);
    EXPECT_EQ(thunk_copy_seen, copy);
    ldyn_thunk_resolver = kept;
    mem_code_free(copy);
}

namespace {

uint32_t handler_arguments[3];
volatile sig_atomic_t traps;
void record_break(uint32_t a, uint32_t b, uint32_t c)
{
    handler_arguments[0] = a;
    handler_arguments[1] = b;
    handler_arguments[2] = c;
}
void on_trap(int) { traps = traps + 1; }

} // namespace

TEST(DebugBreak, TheTrampolineCallsItsHandlerInOrderRestoresAndBreaks)
{
    struct sigaction trap = {}, old = {};
    trap.sa_handler = on_trap;
    sigaction(SIGTRAP, &trap, &old);
    debug_break = {record_break, {11, 22, 33}};
    traps = 0;
    EXPECT_EQ(registers_kept(debug_break_trampoline), 1);
    EXPECT_EQ(traps, 1);
    EXPECT_EQ(handler_arguments[0], 11u);
    EXPECT_EQ(handler_arguments[1], 22u);
    EXPECT_EQ(handler_arguments[2], 33u);
    sigaction(SIGTRAP, &old, nullptr);
    debug_break = {};
    EXPECT_EQ(registers_kept(debug_callback_none), 1);
    EXPECT_EQ(registers_kept(debug_callback_none_2), 1);
}

TEST(FpuStore, StoresAndPopsTheTopOfTheStack)
{
    for (double v : {0.0, -1.5, 1e308, 3.141592653589793}) {
        double out = 0;
        EXPECT_EQ(store_through_fpu(v, &out), 0) << v;
        EXPECT_EQ(out, v);
    }
}
