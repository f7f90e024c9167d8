// The debugger's process event, the debugger event entry and the
// debugger-server check.
#include <gtest/gtest.h>
#include <stdio.h>
#include <string>
#include <unistd.h>
#include <vector>
#include "os/debugger_events.h"
#include "platform/named_objects.h"
#include "support/named_scope.h"

namespace {

// A stand-in link service that records what was asked of it.
struct fake_link {
    bool open_fails = false;
    int connect_result = 0;
    int polls_until_ready = 0;       // ready answers 0 this many times, then 1
    uint32_t process_number = 0xABC123;
    std::vector<std::string> calls;
    std::string name;
    uint32_t value = 0;
    uint32_t how = 99;
    int polls = 0;
};
fake_link* fake;
int link_record;   // the one link the fake hands out

os_debugger_link_ops fake_ops()
{
    return {
        [] { fake->calls.push_back("open"); return fake->open_fails ? nullptr : static_cast<void*>(&link_record); },
        [](void*, const char* name, uint32_t value, uint32_t how) {
            fake->calls.push_back("connect");
            fake->name = name ? name : "";
            fake->value = value;
            fake->how = how;
            return fake->connect_result;
        },
        [](void*) {
            fake->calls.push_back("ready");
            return fake->polls++ < fake->polls_until_ready ? 0 : 1;
        },
        [](void*) { fake->calls.push_back("close_session"); },
        [](void*) { fake->calls.push_back("close"); },
        [](void*) { return fake->process_number; },
    };
}

class DebuggerEvents : public ::testing::Test {
protected:
    void SetUp() override
    {
        os_debugger_events_reset();
        saved = os_debugger_link;
        os_debugger_link = {};
        fake = &link;
    }
    void TearDown() override
    {
        os_debugger_link = saved;
        os_debugger_events_reset();
        fake = nullptr;
    }

    // Creates the event a debugger without its own event waits on.
    plat_named* make_named_event(uint32_t process_number)
    {
        char name[48];
        snprintf(name, sizeof name, "Global\\COBTRAV_EVENT_%lX", static_cast<unsigned long>(process_number));
        plat_named* e = nullptr;
        EXPECT_EQ(plat_named_event_create(name, true, false, plat_named_create_new, &e, nullptr), plat_named_ok) << name;
        return e;
    }
    static bool is_set(plat_named* e) { return plat_event_is_set(plat_named_event_of(e)); }

    named_scope guard{'d'};
    os_debugger_link_ops saved;
    fake_link link;
};

int callback_calls;
int give_up_after_two(os_debugger_params*) { return ++callback_calls == 2; }

} // namespace

TEST_F(DebuggerEvents, CloseSignalsTheRecordedEventAndNotTheNamedOne)
{
    plat_named* fallback = make_named_event(uint32_t(getpid()));
    plat_named* named = nullptr;
    std::string n = "Global\\dbg-recorded-" + std::to_string(getpid());
    ASSERT_EQ(plat_named_event_create(n.c_str(), false, false, plat_named_create_new, &named, nullptr), plat_named_ok);
    plat_event unnamed;
    plat_event_init(&unnamed, true, false);
    plat_event* handles[] = {&unnamed, plat_named_event_of(named)};
    for (plat_event* h : handles) {
        kQt_os_db_set_pidevent(h);
        void* slot = nullptr;
        EXPECT_EQ(os_debugger_event(os_debugger_close, 0, nullptr, &slot), 0);
        EXPECT_EQ(plat_event_wait(h, 0), plat_sync_ok);
    }
    EXPECT_FALSE(is_set(fallback));
    plat_named_close(named);
    plat_named_close(fallback);
}

TEST_F(DebuggerEvents, CloseWithoutARecordedEventSetsTheEventNamedAfterTheProcess)
{
    // No link: the calling process's number names the event.
    plat_named* own = make_named_event(uint32_t(getpid()));
    void* slot = nullptr;
    EXPECT_EQ(os_debugger_event(os_debugger_close, 0, nullptr, &slot), 0);
    EXPECT_TRUE(is_set(own));
    plat_named_close(own);

    // With a link: the link's process number, in upper-case hexadecimal.
    os_debugger_link = fake_ops();
    plat_named* linked = make_named_event(0xABC123);
    ASSERT_EQ(os_debugger_event(os_debugger_open, os_debugger_hand_back, nullptr, &slot), 0);
    EXPECT_EQ(slot, &link_record);
    EXPECT_EQ(os_debugger_event(os_debugger_close, 0, nullptr, &slot), 0);
    EXPECT_EQ(slot, nullptr);
    EXPECT_EQ(link.calls, (std::vector<std::string>{"open", "close"}));
    EXPECT_TRUE(is_set(linked));
    plat_named_close(linked);
}

TEST_F(DebuggerEvents, AGivenNullEventSuppressesTheNamedEvent)
{
    plat_named* own = make_named_event(uint32_t(getpid()));
    kQt_os_db_set_pidevent(nullptr);
    void* slot = nullptr;
    EXPECT_EQ(os_debugger_event(os_debugger_close, 0, nullptr, &slot), 0);
    EXPECT_FALSE(is_set(own));
    plat_named_close(own);
}

TEST_F(DebuggerEvents, CloseWithNobodyWaitingCreatesNothing)
{
    char name[48];
    snprintf(name, sizeof name, "Global\\COBTRAV_EVENT_%lX", static_cast<unsigned long>(getpid()));
    void* slot = nullptr;
    EXPECT_EQ(os_debugger_event(os_debugger_close, 0, nullptr, &slot), 0);
    EXPECT_FALSE(plat_named_exists(name, plat_named_any));
}

TEST_F(DebuggerEvents, ServerIsPresentWhileItsMutexExists)
{
    EXPECT_EQ(os_debugger_server_present(), 0);
    plat_named* o = nullptr;
    ASSERT_EQ(plat_named_event_create("Global\\COBTRAV_SHMMUTEX_V00", true, false, plat_named_create_new, &o, nullptr),
              plat_named_ok);
    EXPECT_EQ(os_debugger_server_present(), 0);   // an event of that name is no server
    plat_named_close(o);
    ASSERT_EQ(plat_named_mutex_create("Global\\COBTRAV_SHMMUTEX_V00", plat_named_create_new, &o, nullptr), plat_named_ok);
    EXPECT_EQ(os_debugger_server_present(), 1);
    EXPECT_EQ(os_debugger_server_present(), 1);   // the check itself leaves the mutex in place
    plat_named_close(o);
    EXPECT_EQ(os_debugger_server_present(), 0);
}

TEST_F(DebuggerEvents, MissingSlotUnknownFlagsAndUnknownKindsAnswer181)
{
    plat_event e;
    plat_event_init(&e, true, false);
    kQt_os_db_set_pidevent(&e);
    os_debugger_link = fake_ops();
    os_debugger_params block{"prog", 7, nullptr};
    void* slot = nullptr;
    struct { uint32_t kind, flags; os_debugger_params* block; void** slot; } cases[] = {
        {os_debugger_open, os_debugger_by_name, &block, nullptr},
        {os_debugger_end_session, os_debugger_session, &block, nullptr},
        {os_debugger_close, 0, &block, nullptr},
        {os_debugger_open, 3, &block, &slot},
        {os_debugger_open, os_debugger_session, &block, &slot},
        {os_debugger_open, os_debugger_by_name, nullptr, &slot},
        {os_debugger_open, os_debugger_by_value, nullptr, &slot},
        {3, 0, &block, &slot},
    };
    for (auto& c : cases) {
        EXPECT_EQ(os_debugger_event(c.kind, c.flags, c.block, c.slot), os_debugger_bad_parameter)
            << c.kind << "/" << c.flags;
    }
    EXPECT_TRUE(link.calls.empty());   // no link was made or touched
    EXPECT_EQ(slot, nullptr);
    EXPECT_FALSE(plat_event_is_set(&e));
}

TEST_F(DebuggerEvents, WithoutALinkServiceOpenCannotBeMadeAndEndSessionDoesNothing)
{
    os_debugger_params block{"prog", 7, nullptr};
    for (uint32_t flags : {os_debugger_by_name, os_debugger_by_value, os_debugger_hand_back}) {
        void* slot = nullptr;
        EXPECT_EQ(os_debugger_event(os_debugger_open, flags, &block, &slot), os_debugger_no_link) << flags;
        EXPECT_EQ(slot, nullptr);
    }
    for (uint32_t flags : {0u, 1u, 0x100u, 0x101u}) {
        void* slot = nullptr;
        EXPECT_EQ(os_debugger_event(os_debugger_end_session, flags, &block, &slot), 0) << flags;
    }
}

TEST_F(DebuggerEvents, OpenConnectsAsTheFlagsSayAndWaitsUntilReady)
{
    os_debugger_link = fake_ops();
    struct {
        uint32_t flags;
        int polls_until_ready;
        std::string name;
        uint32_t value;
        std::vector<std::string> calls;
    } cases[] = {
        {os_debugger_by_name, 0, "prog", 0, {"open", "connect", "ready"}},
        {os_debugger_by_value, 2, "prog", 0x1234, {"open", "connect", "ready", "ready", "ready"}},
        {os_debugger_hand_back, 5, "", 0, {"open"}},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.flags);
        link = fake_link{};
        link.polls_until_ready = c.polls_until_ready;
        os_debugger_params block{"prog", 0x1234, nullptr};
        void* slot = nullptr;
        EXPECT_EQ(os_debugger_event(os_debugger_open, c.flags, &block, &slot), 0);
        EXPECT_EQ(slot, &link_record);
        EXPECT_EQ(link.calls, c.calls);
        if (c.flags != os_debugger_hand_back) {
            EXPECT_EQ(link.how, c.flags);
            EXPECT_EQ(link.name, "prog");
            EXPECT_EQ(link.value, 0x1234u);
        }
    }
}

TEST_F(DebuggerEvents, OpenFailuresCloseTheLinkAndLeaveTheSlotEmpty)
{
    os_debugger_link = fake_ops();
    struct {
        const char* what;
        bool open_fails;
        int connect_result;
        bool give_up;
        int result;
        std::vector<std::string> calls;
    } cases[] = {
        {"no link", true, 0, false, os_debugger_no_link, {"open"}},
        {"connect refused", false, 235, false, 235, {"open", "connect", "close"}},
        {"callback gives up", false, 0, true, os_debugger_given_up, {"open", "connect", "ready", "ready", "close"}},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.what);
        link = fake_link{};
        callback_calls = 0;
        link.open_fails = c.open_fails;
        link.connect_result = c.connect_result;
        link.polls_until_ready = 1000;
        os_debugger_params block{"prog", 0, c.give_up ? give_up_after_two : nullptr};
        void* slot = nullptr;
        EXPECT_EQ(os_debugger_event(os_debugger_open, os_debugger_by_name, &block, &slot), c.result);
        EXPECT_EQ(slot, nullptr);
        EXPECT_EQ(link.calls, c.calls);
    }
}

TEST_F(DebuggerEvents, EndSessionOnlyWithTheSessionFlagAndNotBitZero)
{
    os_debugger_link = fake_ops();
    struct { uint32_t flags; bool closes; } cases[] = {
        {0x100, true}, {0x101, false}, {0, false}, {0x300, true}, {1, false},
    };
    for (auto& c : cases) {
        link = fake_link{};
        void* slot = &link_record;
        EXPECT_EQ(os_debugger_event(os_debugger_end_session, c.flags, nullptr, &slot), 0);
        EXPECT_EQ(link.calls, c.closes ? std::vector<std::string>{"close_session"} : std::vector<std::string>{})
            << std::hex << c.flags;
        EXPECT_EQ(slot, &link_record);   // the link stays open
    }
}
