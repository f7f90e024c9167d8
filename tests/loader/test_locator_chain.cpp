// The locator chain: order and filters, late binding from a nested locate,
// what a name that nothing finds leaves in the result, the default and
// call-by-number locators.
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>
#include "load_table_fixture.h"
#include "support/fake_tracer_session.h"
#include "support/watchdog.h"

namespace {

std::vector<std::string> calls;

template <char Tag>
ld_entry* recording(rt_thread_area*, ld_name* name, uint32_t, ld_result*)
{
    calls.push_back(std::string(1, Tag) + ":" + name->text);
    return nullptr;
}

class LocatorChain : public LoadTable {
  protected:
    void SetUp() override
    {
        LoadTable::SetUp();
        calls.clear();
    }
};

// A scratch directory with one file in it, gone after the test.
struct scratch {
    std::filesystem::path dir = std::filesystem::temp_directory_path() / ("tarnrun_loader_" + std::to_string(getpid()));
    std::string file = (dir / "prog").string();
    scratch()
    {
        std::filesystem::create_directories(dir);
        std::ofstream(file) << "x";
    }
    ~scratch() { std::filesystem::remove_all(dir); }
};

} // namespace

TEST_F(LocatorChain, EqualPrioritiesRunInRegistrationOrderAndTheFiltersHold)
{
    ld_locator_register(100, 1, 0x10000, ld_name_classes_all, recording<'A'>);
    ld_locator_register(100, 2, 0x10000, ld_name_classes_all, recording<'B'>);
    ld_locator_register(50, 3, 0x10000, ld_name_classes_all, recording<'C'>);
    ld_locator_register(100, 4, 0x10002, ld_name_classes_all, recording<'D'>);
    ld_locator_register(100, 5, 0x10000, ld_name_one_char, recording<'E'>);
    ld_locator_register(100, 6, 0x10000, ld_name_bare, recording<'F'>);
    struct { const char* name; uint32_t request; std::vector<std::string> seen; } cases[] = {
        {"dir/PROG", 0x10000, {"C:dir/PROG", "A:dir/PROG", "B:dir/PROG", "D:dir/PROG"}},
        {"PROG", 0x10002, {"D:PROG"}},   // the request's bit 0x2 is only in D's mask
        {"PROG", 0x10000, {"C:PROG", "A:PROG", "B:PROG", "D:PROG", "F:PROG"}},
        {"X", 0x10000, {"C:X", "A:X", "B:X", "D:X", "E:X", "F:X"}},
        {"12", 0x10000, {"C:12", "A:12", "B:12", "D:12", "F:12"}},
    };
    for (auto& c : cases) {
        calls.clear();
        ld_result r{};
        EXPECT_EQ(ld_locate(nullptr, c.name, c.request, &r), nullptr);
        EXPECT_EQ(calls, c.seen) << c.name << " " << std::hex << c.request;
    }
}

TEST_F(LocatorChain, TheFirstEntryOrStatusEndsTheWalk)
{
    static ld_entry found = entry_of("FOUND");
    ld_locator_register(10, 1, 0x10000, ld_name_classes_all, [](rt_thread_area*, ld_name* n, uint32_t, ld_result* r) -> ld_entry* {
        calls.push_back(std::string("first:") + n->text);
        if (strcmp(n->text, "ERR") == 0) {
            r->status = ld_status_error;
            r->error = 150;
        }
        return strcmp(n->text, "FOUND") == 0 ? &found : nullptr;
    });
    ld_locator_register(20, 2, 0x10000, ld_name_classes_all, recording<'S'>);
    ld_result r{};
    EXPECT_EQ(ld_locate(nullptr, "FOUND", 0x10000, &r), &found);
    EXPECT_EQ(r.status, 0u);
    ld_result e{};
    EXPECT_EQ(ld_locate(nullptr, "ERR", 0x10000, &e), nullptr);
    EXPECT_EQ(e.status, 2u);
    EXPECT_EQ(e.error, 150u);
    EXPECT_STREQ(e.name, "ERR");
    EXPECT_EQ(calls, (std::vector<std::string>{"first:FOUND", "first:ERR"}));
}

namespace {
ld_entry inner_entry = entry_of("INNER");
int late_calls, bound_calls;
ld_entry* bound(rt_thread_area*, ld_name*, uint32_t, ld_result*)
{
    ++bound_calls;
    return &inner_entry;
}
ld_entry* late(rt_thread_area* area, ld_name* name, uint32_t, ld_result* result)
{
    if (strcmp(name->text, "INNER") != 0)
        return nullptr;
    ++late_calls;
    area->loader_late_bound = reinterpret_cast<void*>(bound);
    result->status = ld_status_late_bound;
    return nullptr;
}
ld_entry* outer(rt_thread_area* area, ld_name* name, uint32_t request, ld_result*)
{
    if (strcmp(name->text, "OUTER") != 0)
        return nullptr;
    ld_result inner{};
    return ld_locate(area, "INNER", request, &inner);   // a loader resolving an external
}
} // namespace

// The late binding happens while the outer locate holds the chain: were it
// to convert the lock, the thread would wait on its own read hold.
TEST_F(LocatorChain, ALateBoundLocatorReachedFromANestedLocateFinishesAndStaysReplaced)
{
    EXPECT_EXIT(
        {
            exit_after_ms(5000);
            ld_locator_register(10, 1, 0x10000, ld_name_classes_all, outer);
            ld_locator* l = ld_locator_register(20, 2, 0x10000, ld_name_classes_all, late);
            rt_thread_area* area = rt_thread_area_current();
            ld_result r{};
            bool nested = ld_locate(area, "OUTER", 0x10000, &r) == &inner_entry && r.status == 0;
            bool replaced = l->routine == bound && !area->loader_late_bound;
            ld_result again{};
            bool direct = ld_locate(area, "INNER", 0x10000, &again) == &inner_entry;
            bool counts = late_calls == 1 && bound_calls == 2 && area->locate_depth == 0;
            _exit(nested && replaced && direct && counts ? 7 : 1);
        },
        ::testing::ExitedWithCode(7), "");
}

TEST_F(LocatorChain, ANameNothingFindsGivesStatusThreeWithTheParsedNameAndTraces)
{
    scratch s;   // an existing file: the default locator leaves the error alone
    fake_tracer_session t;
    ASSERT_NE(t.fake, nullptr);
    t.start(0, "PGMSEARCH");
    rt_thread_area* area = rt_thread_area_current();
    ld_result r{};
    EXPECT_EQ(ld_locate(area, s.file.c_str(), 0x10000, &r), nullptr);
    EXPECT_EQ(r.status, 3u);
    EXPECT_EQ(r.error, 173u);
    EXPECT_EQ(r.name, s.file);
    EXPECT_EQ(area->loader_last_error, 173u);
    ASSERT_GE(t.fake->emitted, 4u);   // locate, then before and after the default locator, then located
    const fake_event& first = t.fake->events[0];
    EXPECT_EQ(first.event, 0x3Au);
    EXPECT_STREQ(first.items[1].text, s.file.c_str());
    const fake_event& last = t.last();
    EXPECT_EQ(last.event, 0x3Bu);
    ASSERT_EQ(last.count, 4u);
    int32_t status, error;
    memcpy(&status, last.items[2].bytes, 4);
    memcpy(&error, last.items[3].bytes, 4);
    EXPECT_EQ(last.items[1].word, 0u);   // no entry
    EXPECT_EQ(status, 3);
    EXPECT_EQ(error, 173);
}

TEST_F(LocatorChain, TheDefaultLocatorSaysWhyANameIsNoProgram)
{
    scratch s;
    ld_locator_register(900, 1, 0x10000, ld_name_classes_all, [](rt_thread_area*, ld_name* n, uint32_t, ld_result* r) -> ld_entry* {
        if (strstr(n->text, "preset"))
            r->error = 77;   // an error set earlier stays
        return nullptr;
    });
    struct { std::string name; uint32_t error; } cases[] = {
        {s.dir.string(), 21},
        {(s.dir / "missing").string(), 253},
        {s.file, 173},
        {(s.dir / "preset").string(), 77},
    };
    for (auto& c : cases) {
        ld_result r{};
        EXPECT_EQ(ld_locate(nullptr, c.name.c_str(), 0x10000, &r), nullptr);
        EXPECT_EQ(r.status, 3u) << c.name;
        EXPECT_EQ(r.error, c.error) << c.name;
    }
}

TEST_F(LocatorChain, NamesThatCannotBeOfferedSayWhy)
{
    ld_locator_register(10, 1, 0x10000, ld_name_classes_all, recording<'A'>);
    std::string long_name(260, 'N');
    struct { std::string name; uint32_t status, error; std::string kept; } cases[] = {
        {long_name, 3, 173, long_name.substr(0, 259)},   // never copied whole
        {"a\"b", 2, 4, "a\"b"},                            // cannot be split
        {"", 2, 104, ""},
    };
    for (auto& c : cases) {
        ld_result r{};
        r.error = 9;   // cleared by the locate
        EXPECT_EQ(ld_locate(nullptr, c.name.c_str(), 0x10000, &r), nullptr);
        EXPECT_EQ(r.status, c.status) << c.name;
        EXPECT_EQ(r.error, c.error) << c.name;
        EXPECT_EQ(r.name, c.kept);
    }
    EXPECT_TRUE(calls.empty());
}

namespace {
ld_entry numbered = entry_of("_kQiD791");
ld_entry* by_number(rt_thread_area*, ld_name* name, uint32_t request, ld_result*)
{
    calls.push_back(std::string(name->text) + "/" + std::to_string(request));
    return strcmp(name->text, "_kQiD791") == 0 || strcmp(name->text, "_kQiD780") == 0 ||
                   strcmp(name->text, "_kQiD7FF") == 0
               ? &numbered
               : nullptr;
}
} // namespace

TEST_F(LocatorChain, CallsByNumberLocateTheirRoutineOnceAndCacheIt)
{
    ld_locator_register(5, 1, 0x1, ld_name_classes_all, by_number);
    struct { const char* name; bool found; const char* routine; } cases[] = {
        {"\x91", true, "_kQiD791"}, {"\x80", true, "_kQiD780"}, {"\xFF", true, "_kQiD7FF"}, {"\xA0", false, "_kQiD7A0"},
    };
    for (auto& c : cases) {
        calls.clear();
        ld_result r{};
        EXPECT_EQ(ld_locate(nullptr, c.name, 0x10000, &r), c.found ? &numbered : nullptr) << c.routine;
        EXPECT_EQ(calls, (std::vector<std::string>{std::string(c.routine) + "/1"}));
        if (!c.found) {
            EXPECT_EQ(r.status, 2u);
            EXPECT_EQ(r.error, 198u);
            EXPECT_STREQ(r.name, c.routine);
        }
    }
    calls.clear();
    ld_result r{};
    EXPECT_EQ(ld_locate(nullptr, "\x91", 0x10000, &r), &numbered);
    EXPECT_TRUE(calls.empty()) << "served from the cache";
    ld_result plain{};
    ld_locate(nullptr, "\x91", 0x2, &plain);   // without 0x10000 the number is no call
    EXPECT_TRUE(calls.empty());
}
