// The load hook's answers and registration, and the dynamic-link forwarders.
#include <string>
#include <vector>
#include "load_table_fixture.h"
#include "loader/dynamic_link_forwarders.h"
#include "loader/load_hook.h"

namespace {

int hook_answer, hook_calls, later_calls;
bool made_available;
ld_entry program = entry_of("HOOKED");

int hook(const char* name)
{
    ++hook_calls;
    if (strcmp(name, "HOOKED") == 0 && hook_answer == 1)
        made_available = true;
    return hook_answer;
}

// Behind the hook in the chain: finds the program once the hook made it available.
ld_entry* later(rt_thread_area*, ld_name*, uint32_t, ld_result*)
{
    ++later_calls;
    return made_available ? &program : nullptr;
}

class LoadHook : public LoadTable {
  protected:
    void SetUp() override
    {
        LoadTable::SetUp();
        hook_calls = later_calls = 0;
        made_available = false;
    }
};

} // namespace

TEST_F(LoadHook, TheHooksAnswersSteerTheChain)
{
    void* handle = kQ_load_hook_register(nullptr, hook);
    ASSERT_NE(handle, nullptr);
    ld_locator_register(350, 1, 0x10000, ld_name_classes_all, later);
    struct { int answer; bool found; uint32_t status, error; int later; } cases[] = {
        {0, false, 3, 253, 1},    // not handled: the chain goes on to its end
        {1, true, 0, 0, 1},       // made available: located again, the hook skipped
        {2, false, 2, 173, 0},    // not found
        {7, false, 2, 181, 0},    // a broken answer counts as not found, with its own number
    };
    for (auto& c : cases) {
        hook_answer = c.answer;
        hook_calls = later_calls = 0;
        made_available = false;
        ld_result r{};
        EXPECT_EQ(ld_locate(nullptr, "HOOKED", 0x10000, &r), c.found ? &program : nullptr) << c.answer;
        EXPECT_EQ(r.status, c.status) << c.answer;
        EXPECT_EQ(r.error, c.error) << c.answer;
        EXPECT_EQ(hook_calls, 1) << c.answer;
        EXPECT_EQ(later_calls, c.later) << c.answer;
    }
    EXPECT_EQ(kQ_load_hook_deregister(nullptr, handle), 0);
    hook_calls = 0;
    ld_result r{};
    ld_locate(nullptr, "HOOKED", 0x10000, &r);
    EXPECT_EQ(hook_calls, 0);
}

TEST_F(LoadHook, OneHookAtATimeAndOnlyItsHandleDeregisters)
{
    void* handle = kQ_load_hook_register(nullptr, hook);
    ASSERT_NE(handle, nullptr);
    EXPECT_EQ(kQ_load_hook_register(nullptr, hook), nullptr);
    int other;
    EXPECT_EQ(kQ_load_hook_deregister(nullptr, &other), -1);
    EXPECT_EQ(kQ_load_hook_deregister(nullptr, handle), 0);
    EXPECT_EQ(kQ_load_hook_deregister(nullptr, handle), -1);   // no hook is set now
    // A second hook after the first: the hook's locator is in the chain once.
    EXPECT_EQ(kQ_load_hook_register(nullptr, hook), handle);
    hook_answer = 0;
    ld_result r{};
    ld_locate(nullptr, "ONCE", 0x10000, &r);
    EXPECT_EQ(hook_calls, 1);
}

namespace {
std::vector<std::string> forwarded;
void* check(void* value)
{
    forwarded.push_back("check " + std::to_string(uintptr_t(value)));
    return reinterpret_cast<void*>(0x11);
}
void* init(void* data, void* value)
{
    forwarded.push_back("init " + std::to_string(uintptr_t(data)) + " " + std::to_string(uintptr_t(value)));
    return reinterpret_cast<void*>(0x22);
}
int term(void* data, void* value)
{
    forwarded.push_back("term " + std::to_string(uintptr_t(data)) + " " + std::to_string(uintptr_t(value)));
    return 0x33;
}
void* as_pointer(uintptr_t v) { return reinterpret_cast<void*>(v); }
} // namespace

TEST(DynamicLinkForwarders, CallTheirRoutinesOrAnswerNothing)
{
    ld_dynlnk_routines saved = ld_dynlnk;
    ld_dynlnk = {};
    EXPECT_EQ(kQ_ld_dynlnk_lib_check(as_pointer(1)), nullptr);
    EXPECT_EQ(kQ_ld_dynlnk_lib_init(as_pointer(1), as_pointer(2)), nullptr);
    EXPECT_EQ(kQ_ld_dynlnk_lib_deinit(as_pointer(1), as_pointer(2)), 0);
    EXPECT_EQ(kQ_ld_dynlnk_lib_term(as_pointer(1)), 0);
    ld_dynlnk = {check, init, term, nullptr};
    EXPECT_EQ(kQ_ld_dynlnk_lib_check(as_pointer(5)), as_pointer(0x11));
    EXPECT_EQ(kQ_ld_dynlnk_lib_init(as_pointer(6), as_pointer(7)), as_pointer(0x22));
    EXPECT_EQ(kQ_ld_dynlnk_lib_deinit(as_pointer(8), as_pointer(9)), 0x33);
    EXPECT_EQ(ld_dynlnk.deinit_value, as_pointer(9));
    EXPECT_EQ(kQ_ld_dynlnk_lib_term(as_pointer(10)), 0x33);
    EXPECT_EQ(forwarded, (std::vector<std::string>{"check 5", "init 6 7", "term 8 9", "term 10 0"}));
    EXPECT_EQ(kQ_ld_dynlnk_check_active(), 1);
    EXPECT_EQ(PC_TEST_PRINTER(), 1);
    ld_dynlnk = saved;
}
