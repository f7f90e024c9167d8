// The run-time environment: setting and looking up through the table,
// names without regard to case, listeners and their handles, copies, and
// the failure paths.
#include "support/address_space_limit.h"
#include <gtest/gtest.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/resource.h>
#include <unistd.h>
#include <atomic>
#include <string>
#include <thread>
#include <vector>
#include "iface/environment.h"
#include "kernel/run_time_state.h"
#include "memory/memory.h"
#include "platform/environment.h"

namespace {

// Checks the environment calls from the outside: a test sets a variable through cobputenv or
// straight through setenv, then reads it back through rts_env_lookup or cobgetenv and compares
// that with getenv. The helpers log listener events into vectors that the tests own, so a log has
// to be declared before the listener_scope that feeds it and so outlive it. Process environment,
// table and listener list are shared by the tests of one process, which is why they clean up their
// variables at the end. Cases that need an unused run-time or starved memory run in a death-test
// child and report through its exit code.
struct seen {
    int32_t event;
    std::string name;
    std::string value;
    bool operator==(const seen&) const = default;
};

// A listener whose context holds the address of its log.
int record_events(env_event* r, void* context)
{
    // The context is the block of the size given to env_listener_add, and add_recorder stored a
    // pointer in it, hence the pointer to a pointer.
    auto* log = *static_cast<std::vector<seen>**>(context);
    // A rescan carries no name and is logged as "". Otherwise the name is taken by its length,
    // without relying on a terminator.
    std::string name = r->name ? std::string(r->name, r->length) : "";
    // A value is kept for changes alone, so a lookup is logged with "" whatever the variable
    // holds.
    std::string value = r->event == env_event_changed && r->value ? r->value : "";
    log->push_back({r->event, name, value});
    return 0;
}

// Removes its listener even when an ASSERT leaves the test early. A null handle does no harm here,
// since env_listener_remove answers it with -1.
struct listener_scope {
    void* handle;
    ~listener_scope() { env_listener_remove(handle); }
};

// The handle doubles as the address of the listener's context, so the log's address is written
// through it after the add. The size asked for is that of a pointer, not of the vector. No event
// may arrive between the add and the store, because record_events would follow a pointer that is
// not there yet.
void* add_recorder(std::vector<seen>* log, int32_t priority = 0)
{
    void* handle = env_listener_add(record_events, sizeof log, priority);
    if (handle)
        *static_cast<std::vector<seen>**>(handle) = log;
    return handle;
}

// Drops events about other variables, which the log collects as well. Rescans have no name and are
// kept for whatever name is asked.
std::vector<seen> events_about(const std::vector<seen>& log, const std::string& name)
{
    std::vector<seen> out;
    for (auto& s : log)
        if (s.name == name || s.event == env_event_rescan)
            out.push_back(s);
    return out;
}

// Returns "<unset>" for null, so that a missing variable and one set to "" compare as different.
std::string lookup(const char* name)
{
    const char* value = rts_env_lookup(name, 0);
    return value ? value : "<unset>";
}

// Reads the process environment past the table, with the exact spelling, so a test can tell which
// of two spellings really exists there.
std::string process(const char* name)
{
    const char* value = getenv(name);
    return value ? value : "<unset>";
}

} // namespace

// The search for the equals sign starts at the second byte, so a leading one belongs to the name:
// "=C:=C:\x" gives the name "=C:", and "==x" gives "=" with the value "x". "=X" has no further
// equals sign and fails.
TEST(Environment, ASettingSplitsAtTheFirstEqualsAfterItsFirstByte)
{
    // A row with a null name checks the result alone. TRN_E_NO_EQUALS has a name although it
    // fails, to show that the refused text left nothing behind.
    struct { const char* text; int result; const char* name; const char* value; } cases[] = {
        {"=C:=C:\\x", 0, "=C:", "C:\\x"},
        {"TRN_E_SPLIT=a=b", 0, "TRN_E_SPLIT", "a=b"},
        {"TRN_E_EMPTY=", 0, "TRN_E_EMPTY", ""},
        {"==x", 0, "=", "x"},
        {"TRN_E_NO_EQUALS", -1, "TRN_E_NO_EQUALS", "<unset>"},
        {"ABC", -1, nullptr, nullptr},
        {"=", -1, nullptr, nullptr},
        {"=X", -1, nullptr, nullptr},
        {"", -1, nullptr, nullptr},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(cobputenv(c.text), c.result);
        if (c.name) {
            EXPECT_EQ(lookup(c.name), c.value);
        }
    }
    EXPECT_EQ(cobputenv(nullptr), -1);
    // An empty value is a setting, not a removal: the variable exists in the process with "".
    EXPECT_EQ(process("TRN_E_EMPTY"), "");
    EXPECT_EQ(lookup("=c:"), "C:\\x");   // per-drive names fold too
    EXPECT_EQ(process("=C:"), "<unset>");   // and stay out of the process environment
    EXPECT_EQ(rts_env_lookup("", 0), nullptr);
    EXPECT_EQ(rts_env_lookup(nullptr, 0), nullptr);
    unsetenv("TRN_E_SPLIT");
    unsetenv("TRN_E_EMPTY");
}

TEST(Environment, LookupsFollowTheProcessAndKeepAnUnchangedText)
{
    // setenv goes past the table, so the lookups below have to notice by themselves what the
    // process holds.
    setenv("TRN_E_PROC", "one", 1);
    const char* first = rts_env_lookup("TRN_E_PROC", 0);
    ASSERT_NE(first, nullptr);
    EXPECT_STREQ(first, "one");
    // Compares addresses, not text: while the value stays the same, the same text is handed out
    // again, also for another spelling and through cobgetenv.
    EXPECT_EQ(rts_env_lookup("TRN_E_PROC", 0), first);
    EXPECT_EQ(cobgetenv("trn_e_proc"), first);

    setenv("TRN_E_PROC", "two", 1);
    EXPECT_EQ(lookup("TRN_E_PROC"), "two");
    unsetenv("TRN_E_PROC");
    EXPECT_EQ(lookup("TRN_E_PROC"), "<unset>");
    EXPECT_EQ(cobgetenv("TRN_E_PROC"), nullptr);
}

TEST(Environment, NamesMatchWithoutRegardToCaseExactSpellingFirst)
{
    setenv("TRN_E_PATH", "/bin", 1);
    // The name matches TRN_E_PATH but for case, so the existing variable is changed under its own
    // spelling and no second one appears.
    EXPECT_EQ(cobputenv("trn_e_path=/usr/bin"), 0);
    EXPECT_EQ(process("TRN_E_PATH"), "/usr/bin");
    EXPECT_EQ(process("trn_e_path"), "<unset>");
    EXPECT_EQ(lookup("Trn_E_Path"), "/usr/bin");

    // 0xC9 and 0xE9 are the capital and the small E with an acute accent, so folding ASCII letters
    // alone would miss this match.
    setenv("TRN_E_\xC9T\xC9", "accented", 1);   // Windows-1252 letters fold as well
    EXPECT_EQ(lookup("trn_e_\xE9t\xE9"), "accented");

    EXPECT_EQ(cobputenv("trn_e_fresh=1"), 0);   // a new variable takes the name as given
    EXPECT_EQ(process("trn_e_fresh"), "1");
    EXPECT_EQ(process("TRN_E_FRESH"), "<unset>");

    // Two variables that differ only in case can both exist. The exact spelling then decides, for
    // the lookups here and for the setting below, which must leave TRN_E_TWIN alone.
    setenv("TRN_E_TWIN", "upper", 1);
    setenv("Trn_E_Twin", "mixed", 1);
    char* upper = rts_env_lookup("TRN_E_TWIN", env_lookup_copy);
    char* mixed = rts_env_lookup("Trn_E_Twin", env_lookup_copy);
    EXPECT_STREQ(upper, "upper");
    EXPECT_STREQ(mixed, "mixed");
    cf_object_release(upper);
    cf_object_release(mixed);
    EXPECT_EQ(cobputenv("Trn_E_Twin=new"), 0);
    EXPECT_EQ(process("Trn_E_Twin"), "new");
    EXPECT_EQ(process("TRN_E_TWIN"), "upper");

    // unsetenv matches exactly, so the names are spelled as the process holds them, with both
    // twins listed.
    for (const char* name : {"TRN_E_PATH", "TRN_E_\xC9T\xC9", "trn_e_fresh", "TRN_E_TWIN", "Trn_E_Twin"})
        unsetenv(name);
}

TEST(Environment, ListenersHearLookupsRescansAndOnlyRealChanges)
{
    std::vector<seen> log;
    listener_scope scope{add_recorder(&log)};
    ASSERT_NE(scope.handle, nullptr);
    // Set behind the table's back, so the listener gets no event for it; the expected log starts
    // with the change to "w".
    setenv("TRN_E_SAME", "v", 1);

    EXPECT_EQ(cobputenv("TRN_E_SAME=v"), 0);   // the value it has: nothing to tell
    EXPECT_EQ(cobputenv("trn_e_same=v"), 0);
    EXPECT_EQ(cobputenv("TRN_E_SAME=w"), 0);
    EXPECT_EQ(cobputenv("TRN_E_SAME=w"), 0);
    lookup("TRN_E_SAME");
    EXPECT_EQ(cobrescanenv(), 0);
    // Both spellings name one per-drive entry with the same value, so the second setting is no
    // change and raises no event.
    EXPECT_EQ(cobputenv("=T:=a"), 0);
    EXPECT_EQ(cobputenv("=t:=a"), 0);

    std::vector<seen> expected = {
        {env_event_changed, "TRN_E_SAME", "w"},
        {env_event_lookup, "TRN_E_SAME", ""},
        {env_event_rescan, "", ""},
    };
    EXPECT_EQ(events_about(log, "TRN_E_SAME"), expected);
    EXPECT_EQ(events_about(log, "=T:"), (std::vector<seen>{{env_event_rescan, "", ""}, {env_event_changed, "=T:", "a"}}));
    unsetenv("TRN_E_SAME");
}

namespace {

// Static storage, so the address stays valid after the listener returns and the test can compare
// pointers.
const char listener_value[] = "from-listener";

// Answers by storing a pointer in the event. The length is compared first, so memcmp does not read
// past a shorter name.
int answer_mapped(env_event* r, void*)
{
    if (r->event == env_event_lookup && r->length == 12 && memcmp(r->name, "TRN_E_MAPPED", 12) == 0)
        r->value = listener_value;
    return 1;
}

// Answers whatever lookup reaches it, and so shows which names the listeners before it left open.
int answer_late(env_event* r, void*)
{
    if (r->event == env_event_lookup)
        r->value = "late";
    return 1;
}

} // namespace

// Lower priorities are asked first: 5 records, 10 answers one name, 20 answers the rest. They are
// added in the opposite order, so the order of adding cannot produce the expected result.
TEST(Environment, TheFirstListenerToAnswerOverridesTheProcess)
{
    setenv("TRN_E_MAPPED", "process", 1);
    setenv("TRN_E_UNMAPPED", "process", 1);
    std::vector<seen> log;
    listener_scope late{env_listener_add(answer_late, 0, 20)};
    listener_scope mapped{env_listener_add(answer_mapped, 0, 10)};
    listener_scope early{add_recorder(&log, 5)};
    ASSERT_TRUE(late.handle && mapped.handle && early.handle);

    // Without the copy flag the caller gets the listener's own pointer. With it the caller gets a
    // separate block, to be given back with cf_object_release.
    EXPECT_EQ(rts_env_lookup("TRN_E_MAPPED", 0), listener_value);
    char* copy = rts_env_lookup("TRN_E_MAPPED", env_lookup_copy);
    EXPECT_NE(copy, listener_value);
    EXPECT_STREQ(copy, listener_value);
    cf_object_release(copy);
    EXPECT_EQ(events_about(log, "TRN_E_MAPPED").size(), 2u);   // the earlier listener was asked first

    EXPECT_EQ(lookup("TRN_E_UNMAPPED"), "late");
    env_listener_remove(late.handle);
    // The handle is spent, so the scope's destructor is left with null.
    late.handle = nullptr;
    EXPECT_EQ(lookup("TRN_E_UNMAPPED"), "process");
    unsetenv("TRN_E_MAPPED");
    unsetenv("TRN_E_UNMAPPED");
}

// A text handed out stays readable until the tidy: a later change of its
// variable, also from another thread, and a lookup of a second variable
// whose name differs only in case leave it alone; a lookup that finds
// nothing changed replaces nothing. Freed blocks wait in the memory
// manager's ring, filled with its pattern, so that a freed text shows.
TEST(Environment, AHandedOutTextOutlivesChangesAndLookupsOfItsTwin)
{
    // The strategy applies to the memory manager as a whole, so the default is put back at the end
    // for the tests that follow.
    uint32_t strategy = mem_strategy_guards | mem_strategy_ring;
    ASSERT_EQ(mem_control(mem_set_strategy, &strategy), 0);
    setenv("BBMixed", "one", 1);
    setenv("bbmixed", "two", 1);
    const char* one = cobgetenv("BBMixed");
    const char* two = cobgetenv("bbmixed");
    ASSERT_NE(one, nullptr);
    ASSERT_NE(two, nullptr);
    EXPECT_STREQ(one, "one");
    EXPECT_STREQ(two, "two");
    EXPECT_EQ(cobgetenv("BBMixed"), one);
    EXPECT_EQ(cobgetenv("bbmixed"), two);
    EXPECT_STREQ(one, "one");

    ASSERT_EQ(cobputenv("BBMixed=three"), 0);
    EXPECT_STREQ(cobgetenv("BBMixed"), "three");
    EXPECT_STREQ(one, "one");
    // Joined at once, so the change is complete before the next lookup; the point is that it comes
    // from a thread other than the one holding the text.
    std::thread([] { EXPECT_EQ(cobputenv("bbmixed=four"), 0); }).join();
    EXPECT_STREQ(cobgetenv("bbmixed"), "four");
    EXPECT_STREQ(two, "two");
    EXPECT_EQ(process("BBMixed"), "three");
    unsetenv("BBMixed");
    unsetenv("bbmixed");
    strategy = mem_strategy_default;
    EXPECT_EQ(mem_control(mem_set_strategy, &strategy), 0);
}

TEST(Environment, ACopySurvivesAChangeAndReleaseTakesNull)
{
    ASSERT_EQ(cobputenv("TRN_E_COPY=first"), 0);
    char* copy = rts_env_lookup("TRN_E_COPY", env_lookup_copy);
    const char* kept = rts_env_lookup("TRN_E_COPY", 0);
    // Setting the value the variable already has must not replace its text, so the address in kept
    // is still the one handed out.
    ASSERT_EQ(cobputenv("TRN_E_COPY=first"), 0);
    EXPECT_EQ(rts_env_lookup("TRN_E_COPY", 0), kept);   // an unchanged value keeps its text

    ASSERT_EQ(cobputenv("TRN_E_COPY=second"), 0);
    EXPECT_STREQ(copy, "first");
    EXPECT_EQ(lookup("TRN_E_COPY"), "second");
    cf_object_release(copy);
    cf_object_release(nullptr);
    // An unset name gives null with the copy flag too, not an empty block.
    EXPECT_EQ(rts_env_lookup("TRN_E_COPY_UNSET", env_lookup_copy), nullptr);
    unsetenv("TRN_E_COPY");
}

TEST(Environment, RemovingAListenerChecksItsHandleFirst)
{
    std::vector<seen> first_log, second_log;
    // A bare handle without a listener_scope, because the test removes this listener itself.
    void* first = add_recorder(&first_log);
    listener_scope second{add_recorder(&second_log)};
    int stranger = 0;

    EXPECT_EQ(env_listener_remove(first), 0);
    EXPECT_EQ(env_listener_remove(first), -1);   // stale: not read through
    EXPECT_EQ(env_listener_remove(nullptr), -1);
    EXPECT_EQ(env_listener_remove(&stranger), -1);
    EXPECT_EQ(env_listener_add(nullptr, 0, 0), nullptr);

    // One rescan shows both results: the removed listener hears nothing, and the failed removals
    // left the other one in place to hear it once.
    cobrescanenv();
    EXPECT_TRUE(first_log.empty());
    EXPECT_EQ(second_log.size(), 1u);
}

namespace {

// One call of the save hook: the entry being replaced, or null if there was none, and what getenv
// answered at that moment.
struct saved_call {
    env_entry* present;
    std::string name;
    std::string process_then;
};
// The hook takes no context argument, so its log is reached through this pointer, which must be
// set before the hook is installed.
std::vector<saved_call>* saved_calls;

// Marking the entry as saved keeps it alive after the table replaces it, and whoever marked it
// must then free it. The name is copied by its length to give getenv a terminated string.
void keep_present(env_entry* present, const char* name, uint32_t length)
{
    if (present)
        present->flags |= env_entry_saved;
    const char* then = getenv(std::string(name, length).c_str());
    saved_calls->push_back({present, std::string(name, length), then ? then : "<unset>"});
}

} // namespace

// The save hook sees a change before the process does, and an entry it
// holds is not freed when the table replaces it.
TEST(Environment, TheSaveHookSeesTheValueBeforeAChange)
{
    std::vector<saved_call> calls;
    saved_calls = &calls;
    env_save_hook = keep_present;
    EXPECT_EQ(cobputenv("TRN_E_SAVED=one"), 0);
    // The value is unchanged, so the hook is not called: three settings give two calls, the first
    // without an entry, the second with the entry holding "one".
    EXPECT_EQ(cobputenv("TRN_E_SAVED=one"), 0);
    EXPECT_EQ(cobputenv("TRN_E_SAVED=two"), 0);
    env_save_hook = nullptr;

    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[0].present, nullptr);
    EXPECT_EQ(calls[0].process_then, "<unset>");
    ASSERT_NE(calls[1].present, nullptr);
    EXPECT_EQ(calls[1].process_then, "one");
    EXPECT_STREQ(calls[1].present->name, "TRN_E_SAVED");
    EXPECT_STREQ(calls[1].present->value, "one");
    EXPECT_EQ(lookup("TRN_E_SAVED"), "two");
    // The flag set in keep_present left this entry to the test, so the test frees it.
    mem_free_core(calls[1].present, nullptr, 0);
    unsetenv("TRN_E_SAVED");
}

namespace {
int init_level_seen = -1;
bool set_when_initialised = false;
// Stands in for the start of the run-time and notes the level asked for, and whether the variable
// was already in the process by then.
void record_init(int level)
{
    init_level_seen = level;
    set_when_initialised = getenv("TRN_E_EARLY") != nullptr;
}
} // namespace

// A death-test child runs this test alone in a new process: nothing has
// used the environment there before.
TEST(Environment, ALookupWorksBeforeTheRunTimeIsInitialised)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The first two lookups run with no hook of the test's installed and must already find the
    // value. The third must call the hook with level 3 and still return the same text.
    EXPECT_EXIT(
        {
            setenv("TRN_E_EARLY", "early", 1);
            const char* direct = rts_env_lookup("trn_e_early", 0);
            const char* c = cobgetenv("TRN_E_EARLY");
            env_init_on_demand = record_init;
            const char* hooked = cobgetenv("TRN_E_EARLY");
            bool ok = direct && strcmp(direct, "early") == 0 && c == direct && hooked == direct &&
                      init_level_seen == 3 && set_when_initialised;
            _exit(ok ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

#ifndef TARNRUN_ASAN
// The value is a little over 32 MiB, more than can be allocated once the address space is limited.
// TRN_E_BIG enters the process before the limit, so that its lookup fails on memory and not on a
// missing name. Codes 1 to 4 name the step that went wrong: the first setting, the big setting not
// refused, the old value lost, or the last lookup returning. Success is exit code 32 with 105 in
// the error output.
TEST(Environment, OutOfMemoryFailsASettingAndRaises105ForALookup)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            const size_t big = 32u << 20;
            char* text = static_cast<char*>(malloc(big + 16));
            memset(text, 'x', big + 15);
            memcpy(text, "TRN_E_OOM=", 10);
            text[big + 15] = '\0';
            setenv("TRN_E_BIG", text + 10, 1);
            if (cobputenv("TRN_E_OOM=old") != 0)
                _exit(1);
            limit_address_space();
            if (cobputenv(text) != -1)
                _exit(2);
            const char* kept = rts_env_lookup("TRN_E_OOM", 0);
            if (!kept || strcmp(kept, "old") != 0)
                _exit(3);
            rts_env_lookup("TRN_E_BIG", 0);
            _exit(4);
        },
        ::testing::ExitedWithCode(32), "105");
}
#endif

namespace {
// Listeners called from every thread: each counts in its own context.
int count_events(env_event*, void* context)
{
    __atomic_add_fetch(static_cast<int*>(context), 1, __ATOMIC_RELAXED);
    return 0;
}
} // namespace

// Four threads write one shared variable and one of their own, 300 times each. Failures are
// counted in an atomic and checked once after the joins.
TEST(Environment, ThreadsSettingAndReadingTogetherSeeWholeValues)
{
    std::atomic<int> bad{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([t, &bad] {
            std::string own = "TRN_E_RACE_" + std::to_string(t);
            for (int i = 0; i < 300; ++i) {
                // Listeners come and go while other threads raise events: i = 0, 50 up to 250
                // makes six per thread, with the thread's number as priority.
                void* handle = i % 50 == 0 ? env_listener_add(count_events, sizeof(int), t) : nullptr;
                std::string value = "v" + std::to_string(t) + "-" + std::to_string(i);
                if (cobputenv(("TRN_E_RACE=" + value).c_str()) != 0 ||
                    cobputenv((own + "=" + value).c_str()) != 0)
                    ++bad;
                // Another thread may have set the shared variable since, so only the leading 'v'
                // is certain. The thread's own variable must match in full.
                char* shared = rts_env_lookup("trn_e_race", env_lookup_copy);
                if (!shared || shared[0] != 'v')
                    ++bad;
                cf_object_release(shared);
                char* mine = rts_env_lookup(own.c_str(), env_lookup_copy);
                if (!mine || value != mine)
                    ++bad;
                cf_object_release(mine);
                // The thread's own settings since the add were changes, so its listener must have
                // counted something by now.
                if (handle && (*static_cast<int*>(handle) == 0 || env_listener_remove(handle) != 0))
                    ++bad;
            }
            plat_env_unset(own.c_str());   // through the environment's lock, as other threads read
        });
    }
    for (auto& th : threads)
        th.join();
    EXPECT_EQ(bad.load(), 0);
    unsetenv("TRN_E_RACE");
}

// A C caller's first request brings the run-time up to its full start.
TEST(Environment, TheFirstLookupFromCInitialisesTheRunTime)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // Needs a new process, because earlier tests in this one may already have started the
    // run-time. The level must be below full before the call and 3 after it; the lookup's answer
    // does not matter.
    EXPECT_EXIT(
        {
            uint32_t before = _kQinit;
            cobgetenv("TRN_E_FIRST");
            _exit(before != 3 && _kQinit == 3 ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}
