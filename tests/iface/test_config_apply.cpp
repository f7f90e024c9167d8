// Applying configuration: switch words and entries, tunables of agreeing
// types, environment settings with their references expanded, the memory
// tunables reaching the memory manager, a program's buffers applied and
// undone by its hooks, and the block that start-up names.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <string>
#include <vector>
#include "iface/config_apply.h"
#include "iface/config_forwarders.h"
#include "iface/config_support.h"
#include "iface/environment.h"
#include "kernel/config_file.h"
#include "kernel/tunables.h"
#include "platform/environment.h"
#include "support/fake_tracer_session.h"
#include "support/temp_directory.h"

namespace {

std::string env(const char* name)
{
    const char* v = rts_env_lookup(name, 0);
    return v ? v : "<unset>";
}

const char* text_tunable(rt_tunable_slot slot)
{
    return reinterpret_cast<const char*>(uintptr_t(rt_tunable_value(slot)));
}

// Each test leaves the tunables as it found them; texts set meanwhile are freed.
class ConfigApply : public ::testing::Test {
protected:
    uint8_t saved[rt_tunable_block_size];
    void SetUp() override { memcpy(saved, rt_tunables_block, sizeof saved); }
    void TearDown() override
    {
        for (rt_tunable_slot s : {tn_debugger_command, tn_core_filename, tn_pyx_user_library}) {
            uint32_t at = rt_tunable_table[s].offset;
            if (memcmp(saved + at, rt_tunables_block + at, 4) != 0)
                mem_free_core(const_cast<char*>(text_tunable(s)), nullptr, 0);
        }
        memcpy(rt_tunables_block, saved, sizeof saved);
        rt_memory_tunables_apply();
    }
    static int apply(tarnrun_cf_block* b)
    {
        std::vector<uint8_t> buffer = buffer_of(b);
        return kQ_cf_buffer_apply(buffer.data());
    }
};

} // namespace

TEST_F(ConfigApply, SwitchWordsAndEntriesSetTheirBitsAndALetterBeyondZIsIgnored)
{
    block_scope b;
    ASSERT_EQ(kQ_cf_key_create(b, 0, nullptr), 0);
    ASSERT_EQ(kQ_cf_key_create(b, 3, nullptr), 0);
    ASSERT_EQ(rt_tunable_value(tn_ansi_debug_switch), 0u);
    ASSERT_EQ(rt_tunable_value(tn_errors_to_stderr), 1u);
    ASSERT_EQ(kQ_cf_rts_switch_set(b, 0, 3, 0, 1), 0);           // D on
    ASSERT_EQ(kQ_cf_rts_switch_set(b, 3, 8, 2, 0), 0);           // I off, as a switch word
    ASSERT_EQ(set_integer(b, 3, tn_switch_bit_set, nullptr, 1u | 4u << 1 | 6u << 6 | 1u << 9), 0);  // second table
    ASSERT_EQ(set_integer(b, 3, tn_switch_bit_set, nullptr, 26u << 1 | 1u << 9), 0);               // no letter 26
    ASSERT_EQ(set_integer(b, 0, tn_console_size, nullptr, 7), 0);   // two bits: 3
    uint8_t switches_before[2 * 26];
    memcpy(switches_before, rt_tunables_block + tn_at_switch_bytes, 26);
    memcpy(switches_before + 26, rt_tunables_block + tn_at_switch_bytes_alt, 26);
    ASSERT_EQ(apply(b), 0);
    EXPECT_EQ(rt_tunable_value(tn_ansi_debug_switch), 1u);
    EXPECT_EQ(rt_tunable_value(tn_errors_to_stderr), 0u);
    EXPECT_EQ(rt_tunable_value(tn_console_size), 3u);
    EXPECT_EQ(rt_tunables_block[tn_at_switch_bytes_alt + 4], 0x40);
    uint8_t expected[2 * 26];
    memcpy(expected, switches_before, sizeof expected);
    expected[3] |= 1;
    expected[8] &= uint8_t(~4);
    expected[2] |= 0x30;
    expected[26 + 4] |= 0x40;
    EXPECT_EQ(memcmp(rt_tunables_block + tn_at_switch_bytes, expected, 26), 0);
    EXPECT_EQ(memcmp(rt_tunables_block + tn_at_switch_bytes_alt, expected + 26, 26), 0);
}

TEST_F(ConfigApply, ATunableTakesAValueOnlyOfItsOwnTypeAndWithinItsElements)
{
    block_scope b;
    ASSERT_EQ(kQ_cf_key_create(b, 0, nullptr), 0);
    ASSERT_EQ(kQ_cf_key_create(b, 3, nullptr), 0);
    ASSERT_EQ(set_byte(b, 0, tn_max_heaps, "as boolean", tarnrun_cf_boolean, 1), 0);
    ASSERT_EQ(set_integer(b, 0, tn_max_streams, nullptr, 44), 0);
    ASSERT_EQ(set_integer(b, 0, tn_signal_regime, nullptr, 2, 22), 0);
    ASSERT_EQ(set_integer(b, 0, tn_signal_regime, nullptr, 1, 23), 0);   // beyond its last element
    ASSERT_EQ(set_byte(b, 0, tn_pipe_delay, nullptr, tarnrun_cf_boolean, 1), 0);
    ASSERT_EQ(set_text(b, 0, tn_core_filename, nullptr, "core.%p"), 0);
    ASSERT_EQ(set_text(b, 0, tn_debugger_command, nullptr, "x"), 0);
    ASSERT_EQ(set_byte(b, 3, tn_debugger_command, nullptr, tarnrun_cf_char, 'y'), 0);
    ASSERT_EQ(set_integer(b, 0, tn_kqpm_logging, nullptr, 1, 1), 0);   // an integer into booleans
    uint32_t heaps = rt_tunable_value(tn_max_heaps), logging = rt_tunable_value(tn_kqpm_logging, 1);
    uint32_t after_regime = rt_tunable_value(tn_core_on_error);   // where element 23 would be
    ASSERT_EQ(tn_at_core_on_error, tn_at_signal_regime + 4 * 23);
    ASSERT_EQ(apply(b), 0);
    EXPECT_EQ(rt_tunable_value(tn_core_on_error), after_regime);
    EXPECT_EQ(rt_tunable_value(tn_max_heaps), heaps);
    EXPECT_EQ(rt_tunable_value(tn_max_streams), 44u);
    EXPECT_EQ(rt_tunable_value(tn_signal_regime, 22), 2u);
    EXPECT_EQ(rt_tunable_value(tn_pipe_delay), 1u);
    EXPECT_STREQ(text_tunable(tn_core_filename), "core.%p");
    EXPECT_STREQ(text_tunable(tn_debugger_command), "x");
    EXPECT_EQ(rt_tunable_value(tn_kqpm_logging, 1), logging);
    ASSERT_EQ(set_text(b, 0, tn_core_filename, nullptr, "second"), 0);
    ASSERT_EQ(apply(b), 0);   // the first copy is freed (ASan)
    EXPECT_STREQ(text_tunable(tn_core_filename), "second");
}

TEST_F(ConfigApply, EnvironmentSettingsOfKeysOneAndTwoAreSetWithTheirReferencesExpanded)
{
    std::string long_value(600, 'L');
    plat_env_set("TRN_CF_LONG", long_value.c_str());
    const char* home = getenv("HOME");
    ASSERT_NE(home, nullptr);
    block_scope b;
    for (int32_t key : {1, 2, 4, 5})
        ASSERT_EQ(kQ_cf_key_create(b, key, nullptr), 0);
    ASSERT_EQ(set_text(b, 1, -1, "TRN_CF_HOME", "%HOME%/sub", tarnrun_cf_envvar), 0);
    ASSERT_EQ(set_text(b, 1, -1, "TRN_CF_KEEP", "%TRN_CF_NOT_SET%;50%", tarnrun_cf_envvar), 0);
    ASSERT_EQ(set_text(b, 2, -1, "TRN_CF_GROWN", "<%TRN_CF_LONG%>", tarnrun_cf_envvar), 0);
    ASSERT_EQ(set_text(b, 4, -1, "TRN_CF_KEY4", "x", tarnrun_cf_envvar), 0);
    ASSERT_EQ(set_text(b, 5, -1, "TRN_CF_KEY5", "x", tarnrun_cf_envvar), 0);
    ASSERT_EQ(apply(b), 0);
    EXPECT_EQ(env("TRN_CF_HOME"), std::string(home) + "/sub");
    EXPECT_EQ(env("TRN_CF_KEEP"), "%TRN_CF_NOT_SET%;50%");
    EXPECT_EQ(env("TRN_CF_GROWN"), "<" + long_value + ">");
    EXPECT_EQ(env("TRN_CF_KEY4"), "<unset>");
    EXPECT_EQ(env("TRN_CF_KEY5"), "<unset>");
    plat_env_unset("TRN_CF_LONG");
}

TEST_F(ConfigApply, TheMemoryTunablesReachTheMemoryManager)
{
    uint32_t strategy = 0;
    ASSERT_EQ(mem_control(mem_get_strategy, &strategy), 0);
    uint32_t wanted = strategy ^ mem_strategy_ring, size = 0;
    block_scope b;
    ASSERT_EQ(kQ_cf_key_create(b, 0, nullptr), 0);
    ASSERT_EQ(set_integer(b, 0, tn_memory_strategy, nullptr, wanted), 0);
    ASSERT_EQ(set_integer(b, 0, tn_memory_free_check_size, nullptr, 57), 0);
    ASSERT_EQ(apply(b), 0);
    uint32_t now = 0;
    ASSERT_EQ(mem_control(mem_get_strategy, &now), 0);
    EXPECT_EQ(now, wanted);
    ASSERT_EQ(mem_control(mem_get_free_check_size, &size), 0);
    EXPECT_EQ(size, 57u);
}

TEST_F(ConfigApply, AFailedTextCopyStopsTheApplyWith105)
{
    block_scope b;
    ASSERT_EQ(kQ_cf_key_create(b, 0, nullptr), 0);
    ASSERT_EQ(set_text(b, 0, tn_core_filename, nullptr, "never"), 0);
    std::vector<uint8_t> buffer = buffer_of(b);
    const char* before = text_tunable(tn_core_filename);
    failing_memory fail(1);
    EXPECT_EQ(kQ_cf_buffer_apply(buffer.data()), 105);
    EXPECT_EQ(text_tunable(tn_core_filename), before);
}

namespace {

struct registration {
    cf_program_hook routine;
    uint32_t hook, order, rank;
};
std::vector<registration> registered;
std::vector<std::string> parsed_switches;
int state_clears;

int record_registration(cf_program_hook routine, uint32_t hook, uint32_t order, uint32_t rank)
{
    registered.push_back({routine, hook, order, rank});
    return 0;
}
void record_switches(const char* text) { parsed_switches.push_back(text); }
std::vector<std::string> conversions;
int record_conversion(const void* source, uint32_t length, uint32_t from, void* target, uint32_t* size, uint32_t to,
                      uint32_t)
{
    std::string text(static_cast<const char*>(source), length);
    conversions.push_back(std::to_string(from) + "->" + std::to_string(to) + " " + text);
    uint32_t capacity = *size;
    *size = length;
    if (capacity >= length)
        memcpy(target, source, length);
    return capacity && capacity < length ? 1 : 0;
}
void record_clear() { state_clears++; }

cf_program_hook hook_of(uint32_t hook)
{
    for (auto& r : registered)
        if (r.hook == hook)
            return r.routine;
    return nullptr;
}

// The fake registry, parser and converter in place, and the start-up hook run.
struct program_hooks_fixture {
    cf_later_routines saved = cf_later;
    cf_program_hook loaded, entered, left;
    program_hooks_fixture()
    {
        registered.clear();
        parsed_switches.clear();
        conversions.clear();
        state_clears = 0;
        cf_later.string_convert = record_conversion;
        cf_later.hook_register = record_registration;
        cf_later.switches_parse = record_switches;
        cf_later.switch_state_clear = record_clear;
        cf_hooks_register();
        if (registered.size() == 1)
            registered[0].routine(nullptr);
        loaded = hook_of(1);
        entered = hook_of(2);
        left = hook_of(3);
    }
    ~program_hooks_fixture() { cf_later = saved; }
};

char* tunable_copy(const char* text) { return cf_strdup(text, mem_key_tunable_text); }

} // namespace

TEST_F(ConfigApply, AProgramsHooksApplyItsBuffersAndGiveTheTunablesBack)
{
    program_hooks_fixture hooks;
    ASSERT_EQ(registered.size(), 4u);
    struct { uint32_t hook, order, rank; } wanted[] = {{0, 0, 1}, {1, 0, 2}, {2, 100, 3}, {3, 400, 4}};
    for (size_t i = 0; i < 4; i++) {
        EXPECT_EQ(registered[i].hook, wanted[i].hook);
        EXPECT_EQ(registered[i].order, wanted[i].order);
        EXPECT_EQ(registered[i].rank, wanted[i].rank);
    }

    rt_tunable_store(rt_tunables_block, &rt_tunable_table[tn_core_filename], 0, uintptr_t(tunable_copy("saved")));
    const char* saved_text = text_tunable(tn_core_filename);
    uint32_t heaps = rt_tunable_value(tn_max_heaps);
    block_scope b;
    for (int32_t key : {0, 1, 4})
        ASSERT_EQ(kQ_cf_key_create(b, key, nullptr), 0);
    ASSERT_EQ(set_integer(b, 0, tn_max_heaps, nullptr, heaps + 5), 0);
    ASSERT_EQ(set_text(b, 0, tn_core_filename, nullptr, "program's"), 0);
    ASSERT_EQ(set_text(b, 1, -1, "cobsw", "+D-E", tarnrun_cf_envvar), 0);
    ASSERT_EQ(set_integer(b, 4, cf_deploy_max_success_code, nullptr, 3), 0);
    uint32_t check_size = 0, now = 0;
    ASSERT_EQ(mem_control(mem_get_free_check_size, &check_size), 0);
    ASSERT_EQ(set_integer(b, 0, tn_memory_free_check_size, nullptr, check_size + 11), 0);
    std::vector<uint8_t> with_magic = buffer_of(b, nullptr, true);
    block_scope old;
    ASSERT_EQ(kQ_cf_key_create(old, 1, nullptr), 0);
    ASSERT_EQ(set_text(old, 1, -1, "TRN_CF_OLD", "from an old buffer", tarnrun_cf_envvar), 0);
    std::vector<uint8_t> without_magic = buffer_of(old);
    const uint8_t* buffers[] = {with_magic.data(), without_magic.data(), nullptr};

    cf_program_view program{buffers, nullptr, 0, nullptr};
    hooks.loaded(&program);
    ASSERT_NE(program.hook_word, nullptr);
    EXPECT_EQ(program.context_flags, 0u);
    for (int entry = 0; entry < 2; entry++) {   // entered twice: saved once
        hooks.entered(&program);
        EXPECT_EQ(rt_tunable_value(tn_max_heaps), heaps + 5);
        EXPECT_STREQ(text_tunable(tn_core_filename), "program's");
    }
    EXPECT_EQ(parsed_switches, (std::vector<std::string>{"+D-E", "+D-E"}));
    EXPECT_EQ(state_clears, 2);
    EXPECT_EQ(cf_deployment_value(cf_deploy_max_success_code), 3u);
    EXPECT_EQ(env("TRN_CF_OLD"), "from an old buffer");
    // Only the old buffer's texts are converted, from UTF-8 to the run-time's code page.
    EXPECT_EQ(conversions, (std::vector<std::string>{"0->3 TRN_CF_OLD", "0->3 TRN_CF_OLD", "0->3 from an old buffer",
                                                     "0->3 from an old buffer", "0->3 TRN_CF_OLD", "0->3 TRN_CF_OLD",
                                                     "0->3 from an old buffer", "0->3 from an old buffer"}));
    ASSERT_EQ(mem_control(mem_get_free_check_size, &now), 0);
    EXPECT_EQ(now, check_size + 11);

    hooks.left(&program);
    EXPECT_EQ(rt_tunable_value(tn_max_heaps), heaps);
    ASSERT_EQ(mem_control(mem_get_free_check_size, &now), 0);
    EXPECT_EQ(now, check_size);   // the memory manager reads the given-back tunables
    EXPECT_EQ(text_tunable(tn_core_filename), saved_text);
    EXPECT_STREQ(saved_text, "saved");
    hooks.left(&program);   // nothing more to give back
    EXPECT_EQ(text_tunable(tn_core_filename), saved_text);
    cf_engine_start();
    EXPECT_EQ(cf_deployment_value(cf_deploy_max_success_code), 0u);
}

TEST_F(ConfigApply, NestedProgramsGiveBackTheirOwnTextsAndFreeEachCopyOnce)
{
    program_hooks_fixture hooks;
    block_scope first, second;
    for (tarnrun_cf_block* b : {first.block, second.block})
        ASSERT_EQ(kQ_cf_key_create(b, 0, nullptr), 0);
    ASSERT_EQ(set_text(first, 0, tn_pyx_user_library, nullptr, "outer"), 0);
    ASSERT_EQ(set_text(second, 0, tn_pyx_user_library, nullptr, "inner"), 0);
    std::vector<uint8_t> a = buffer_of(first, nullptr, true), c = buffer_of(second, nullptr, true);
    const uint8_t* outer_buffers[] = {a.data(), a.data(), nullptr};   // the outer text is replaced once
    const uint8_t* inner_buffers[] = {c.data(), nullptr};
    cf_program_view outer{outer_buffers, nullptr, 0, nullptr}, inner{inner_buffers, nullptr, 0, nullptr};
    const char* original = text_tunable(tn_pyx_user_library);
    hooks.loaded(&outer);
    hooks.loaded(&inner);
    hooks.entered(&outer);
    EXPECT_STREQ(text_tunable(tn_pyx_user_library), "outer");
    hooks.entered(&inner);
    EXPECT_STREQ(text_tunable(tn_pyx_user_library), "inner");
    hooks.left(&inner);
    EXPECT_STREQ(text_tunable(tn_pyx_user_library), "outer");
    hooks.left(&outer);
    EXPECT_EQ(text_tunable(tn_pyx_user_library), original);

    // A save that is never given back is freed at the tidy with the text only it holds.
    rt_tunable_store(rt_tunables_block, &rt_tunable_table[tn_pyx_user_library], 0, uintptr_t(tunable_copy("held")));
    hooks.entered(&outer);
    EXPECT_STREQ(text_tunable(tn_pyx_user_library), "outer");
    cf_program_saves_tidy();
    hooks.left(&outer);   // its area is gone: nothing happens
    EXPECT_STREQ(text_tunable(tn_pyx_user_library), "outer");
}

TEST_F(ConfigApply, AProgramWithoutItsSaveAreaIsMarkedAndGetsNoConfiguration)
{
    program_hooks_fixture hooks;
    block_scope b;
    ASSERT_EQ(kQ_cf_key_create(b, 0, nullptr), 0);
    ASSERT_EQ(set_integer(b, 0, tn_max_heaps, nullptr, 4321), 0);
    std::vector<uint8_t> buffer = buffer_of(b, nullptr, true);
    const uint8_t* buffers[] = {buffer.data(), nullptr};
    cf_program_view program{buffers, nullptr, 0, nullptr};
    {
        failing_memory fail(1);
        hooks.loaded(&program);
    }
    EXPECT_EQ(program.hook_word, nullptr);
    EXPECT_EQ(program.context_flags, cf_program_setup_failed);
    hooks.entered(&program);
    EXPECT_NE(rt_tunable_value(tn_max_heaps), 4321u);
    program.hook_word = &program;   // not an area the hooks made
    hooks.entered(&program);
    hooks.left(&program);
    EXPECT_NE(rt_tunable_value(tn_max_heaps), 4321u);
}

TEST_F(ConfigApply, TheBlockThatStartUpNamesIsAppliedWhenItHoldsTheMagic)
{
    temp_directory dir;
    block_scope b;
    ASSERT_EQ(kQ_cf_key_create(b, 0, nullptr), 0);
    uint32_t heaps = rt_tunable_value(tn_max_heaps);
    ASSERT_EQ(set_integer(b, 0, tn_max_heaps, nullptr, heaps + 17), 0);
    std::vector<uint8_t> bytes = buffer_of(b, nullptr, true);
    std::string whole(bytes.begin(), bytes.end());
    struct { const char* file; std::string content; bool applies; } cases[] = {
        {"plain.kqgcf", whole.substr(8), false},                    // no magic
        {"short.kqgcf", "KQFFGCF", false},
        {"cut.kqgcf", whole.substr(0, whole.size() - 12), false},   // cut inside the block: 200
        {"no_end.kqgcf", whole.substr(0, whole.size() - 8), true},   // the records run out: the walk ends
        {"whole.kqgcf", whole, true},
    };
    for (auto& c : cases) {
        rt_tunable_store(rt_tunables_block, &rt_tunable_table[tn_max_heaps], 0, heaps);
        plat_env_set("COBCONFIG.BLOCK", dir.file(c.file, c.content).c_str());
        rt_config_block_load();
        EXPECT_EQ(rt_tunable_value(tn_max_heaps), c.applies ? heaps + 17 : heaps) << c.file;
    }
    plat_env_set("COBCONFIG.BLOCK", dir.at("missing.kqgcf").c_str());
    rt_config_block_load();
    plat_env_unset("COBCONFIG.BLOCK");
}

TEST_F(ConfigApply, WithConfigurationTracingTheResourceAndEachAppliedValueAreTraced)
{
    temp_directory dir;
    block_scope b;
    for (int32_t key : {1, 0})
        ASSERT_EQ(kQ_cf_key_create(b, key, nullptr), 0);
    ASSERT_EQ(kQ_cf_rts_switch_set(b, 0, 3, 0, 1), 0);
    ASSERT_EQ(set_byte(b, 0, tn_pipe_delay, nullptr, tarnrun_cf_boolean, 1), 0);
    ASSERT_EQ(set_integer(b, 0, tn_max_heaps, nullptr, 3), 0);
    ASSERT_EQ(set_byte(b, 0, tn_max_streams, "mismatched", tarnrun_cf_boolean, 1), 0);   // not applied
    ASSERT_EQ(set_text(b, 1, -1, "TRN_CF_TRACED", "x", tarnrun_cf_envvar), 0);
    std::vector<uint8_t> bytes = buffer_of(b, nullptr, true);
    std::string path = dir.file("traced.kqgcf", std::string(bytes.begin(), bytes.end()));
    fake_tracer_session s;
    ASSERT_NE(s.fake, nullptr) << dlerror();
    s.start(0, "CONFIG");
    uint32_t first = s.fake->emitted;
    cf_resource_apply(path.c_str());
    std::vector<uint32_t> events;
    for (uint32_t i = first; i < s.fake->emitted; i++)
        events.push_back(s.fake->events[i % 64].event);
    EXPECT_EQ(events, (std::vector<uint32_t>{cf_event_resource, cf_event_tunable, cf_event_tunable + 3,
                                             cf_event_switch_first, cf_event_environment}));
}
