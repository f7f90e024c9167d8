// Trace events reach the tracer module's emitter as typed item lists; the
// run-time's component registers, and its flags and level follow the module.
#include <gtest/gtest.h>
#include <future>
#include <stdarg.h>
#include <thread>
#include <vector>
#include "iface/environment.h"
#include "kernel/thread_data.h"
#include "kernel/trace.h"
#include "kernel/trace_schemas.h"
#include "memory/memory.h"
#include "memory/memory_internal.h"
#include "support/fake_tracer_session.h"

namespace {

// rt_trace_event with a schema of the test's own.
void event_with(std::vector<uint16_t> codes, uint32_t event, uint32_t level, ...)
{
    rt_trace_schema schema = {};
    for (size_t i = 0; i < codes.size() && i < rt_trace_schema_codes; i++)
        schema.codes[i] = codes[i];
    va_list args;
    va_start(args, level);
    rt_trace_vevent(event, level, &schema, args);
    va_end(args);
}

uint32_t word(const void* p) { return uint32_t(uintptr_t(p)); }
int32_t int_of(const fake_item& i) { int32_t v; memcpy(&v, i.bytes, 4); return v; }
uint32_t be_of(const fake_item& i) { return uint32_t(i.bytes[0]) << 24 | i.bytes[1] << 16 | i.bytes[2] << 8 | i.bytes[3]; }

struct expected_item {
    uint32_t type, length;
    const char* text;   // type 1
    uint32_t value;     // type 2: the word; types 3/4: the number
};

void expect_items(const fake_event& e, const std::vector<expected_item>& want, const char* label)
{
    ASSERT_EQ(e.count, want.size()) << label;
    for (size_t i = 0; i < want.size(); i++) {
        const fake_item& got = e.items[i];
        EXPECT_EQ(got.type, want[i].type) << label << " item " << i;
        EXPECT_EQ(got.length, want[i].length) << label << " item " << i;
        uint32_t type = want[i].type, length = want[i].length;
        if (type == tarnrun_item_text) {
            EXPECT_STREQ(got.text, want[i].text) << label << " item " << i;
        } else if (type == tarnrun_item_value) {
            EXPECT_EQ(got.word, want[i].value) << label << " item " << i;
        } else if (type == tarnrun_item_signed && length == 4) {
            EXPECT_EQ(uint32_t(int_of(got)), want[i].value) << label << " item " << i;
        } else if (type == tarnrun_item_unsigned_be && length == 4) {
            EXPECT_EQ(be_of(got), want[i].value) << label << " item " << i;
        }
    }
}

} // namespace

TEST(TraceWriter, WithoutATracerNothingIsEmitted)
{
    fake_tracer_session s;
    ASSERT_NE(s.fake, nullptr) << dlerror();
    EXPECT_FALSE(rt_trace_on(0xFFFFFFFFu, 0xFFFFFFFEu));
    EXPECT_EQ(*rt_trace_level_ptr, 0xFFFFFFFFu);
    cobgetenv("PATH");                     // a traced entry point
    rt_trace_event(0x80000038, 1, 8, "X");  // and the writer called anyway
    kQ_CTF_TRACE(0xFFFFFFFFu, "text");
    EXPECT_EQ(s.fake->emitted, 0u);
    EXPECT_FALSE(os_ctf_module_loaded());
}

TEST(TraceWriter, EventsWithoutASchemaCarryOnlyTheirIndex)
{
    fake_tracer_session s;
    s.start();
    struct { uint32_t event, sub; } cases[] = {
        {0x80000010, 5},    // below the table
        {0x800000FE, 9},    // above it
        {0x8000002C, 62},   // beyond the 62 entries of 0x2C
        {0x8000002D, 70},
        {0x80000038, 500},  // beyond the API vector
        {0x80000038, 4},    // inside it, with no arguments
        {0x80000039, 3},
    };
    for (auto& c : cases) {
        rt_trace_event(c.event, 1, c.sub, "extra", 7, 8);
        const fake_event& e = s.last();
        EXPECT_EQ(e.event, c.event & 0x7FFFFFFF);
        expect_items(e, {{tarnrun_item_signed, 4, nullptr, c.sub}}, "index only");
    }
    rt_trace_event(0x38, 1, 2, "name");   // untyped: no items at all
    EXPECT_EQ(s.last().count, 0u);
}

TEST(TraceWriter, ApiEventsCarryTheirRoutinesArguments)
{
    fake_tracer_session s;
    s.start();
    int32_t flags = 3, count = 2, result = -9;
    rt_trace_event(0x80000038, 1, 2, "PROG", &flags, &count, 0x55u, 0x66u);
    expect_items(s.last(), {{3, 4, nullptr, 2}, {1, 4, "PROG", 0}, {3, 4, nullptr, 3}, {3, 4, nullptr, 2},
                            {2, 4, nullptr, 0x55}, {2, 4, nullptr, 0x66}}, "CBL_CALL entered");
    rt_trace_event(0x80000039, 1, 0, &result);
    expect_items(s.last(), {{3, 4, nullptr, 0}, {3, 4, nullptr, uint32_t(-9)}}, "call returned");
    rt_trace_event(0x80000039, 1, 8, nullptr);   // cobgetenv found nothing
    expect_items(s.last(), {{3, 4, nullptr, 8}, {2, 4, nullptr, 0}}, "null value");
    rt_trace_event(0x800000F5, 1, 3);            // run-unit stop with its reason's code
    expect_items(s.last(), {{3, 4, nullptr, 3}}, "stop");
}

TEST(TraceWriter, ArgumentTypesMakeTheirItems)
{
    fake_tracer_session s;
    s.start();
    uint8_t block18[24] = {};   // word at byte 20 is null
    uint8_t block18b[24] = {};
    const char* hello = "hello";
    memcpy(block18b + 20, &hello, 4);
    const char* many[21];
    for (int i = 0; i < 20; i++)
        many[i] = "s";
    many[20] = nullptr;
    int32_t zero = 0, five = 5;

    std::vector<expected_item> sixteen(1, {3, 4, nullptr, 0});
    for (int i = 0; i < 15; i++)
        sixteen.push_back({1, 1, "s", 0});

    struct row {
        const char* label;
        std::vector<uint16_t> codes;
        uint32_t a, b, c;
        std::vector<expected_item> want;
    } rows[] = {
        {"null C string", {2}, 0, 0, 0, {{3, 4, nullptr, 0}, {2, 4, nullptr, 0}}},
        {"C string", {2}, word("ab"), 0, 0, {{3, 4, nullptr, 0}, {1, 2, "ab", 0}}},
        {"null word of type 18", {18}, word(block18), 0, 0, {{3, 4, nullptr, 0}, {1, 6, "<NULL>", 0}}},
        {"word of type 18", {18}, word(block18b), 0, 0, {{3, 4, nullptr, 0}, {1, 5, "hello", 0}}},
        {"null record pointer", {18}, 0, 0, 0, {{3, 4, nullptr, 0}, {2, 4, nullptr, 0}}},
        {"20 strings cut at 16 items", {47}, word(many), 0, 0, sixteen},
        {"bit 14 stops after a zero value", {3 | 0x4000, 1}, word(&zero), 9, 0,
         {{3, 4, nullptr, 0}, {3, 4, nullptr, 0}}},
        {"bit 14 goes on after a non-zero value", {3 | 0x4000, 1}, word(&five), 9, 0,
         {{3, 4, nullptr, 0}, {3, 4, nullptr, 5}, {2, 4, nullptr, 9}}},
        {"bit 13 stops after a non-zero value", {1 | 0x2000, 1}, 4, 9, 0, {{3, 4, nullptr, 0}, {2, 4, nullptr, 4}}},
        {"bit 15 reuses the argument", {3, 5 | 0x8000, 1}, word(&five), 7, 0,
         {{3, 4, nullptr, 0}, {3, 4, nullptr, 5}, {4, 4, nullptr, 0x05000000}, {2, 4, nullptr, 7}}},
        {"type 42 sets the length of the next 44", {42, 44}, 3, word("abcdef"), 0,
         {{3, 4, nullptr, 0}, {1, 3, "abc", 0}}},
        {"type 44 without a length", {44}, word("x"), 0, 0, {{3, 4, nullptr, 0}, {2, 4, nullptr, word("x")}}},
        {"types 15 and 16 make nothing", {15, 16, 1}, 1, 2, 3, {{3, 4, nullptr, 0}, {2, 4, nullptr, 3}}},
    };
    for (auto& r : rows) {
        event_with(r.codes, 0x80000040, 1, 0u, r.a, r.b, r.c);
        expect_items(s.last(), r.want, r.label);
    }
}

TEST(TraceWriter, RecordTypesReadTheirFields)
{
    fake_tracer_session s;
    s.start();
    uint8_t names[64];
    memset(names, 0, sizeof names);
    memcpy(names + 12, "PROGRAMA", 8);
    memcpy(names + 26, "AB CD", 5);
    const char* pair[2] = {"first", nullptr};
    const char* pair2[2] = {"first", "second"};
    uint8_t kind[12] = {};
    kind[8] = 1;
    kind[10] = 0x77;
    uint8_t counted[] = {0, 3, 'x', 'y', 'z', '!'};
    uint8_t with_count[20] = {};
    const void* cp = counted;
    memcpy(with_count + 16, &cp, 4);
    int32_t record52[2] = {11, -4};
    const void* to_record = record52;
    const void* to_nothing = nullptr;
    struct row {
        const char* label;
        std::vector<uint16_t> codes;
        uint32_t a;
        std::vector<expected_item> want;
    } rows[] = {
        {"name at byte 12", {17}, word(names), {{3, 4, nullptr, 0}, {1, 8, "PROGRAMA", 0}}},
        {"name ended by a space", {20}, word(names), {{3, 4, nullptr, 0}, {1, 2, "AB", 0}}},
        {"pair: second text", {31}, word(pair2), {{3, 4, nullptr, 0}, {1, 6, "second", 0}}},
        {"pair: first text", {31}, word(pair), {{3, 4, nullptr, 0}, {1, 5, "first", 0}}},
        {"counted string", {25}, word(with_count), {{3, 4, nullptr, 0}, {1, 3, "xyz", 0}}},
        {"type 26 chooses the record's schema", {26, 1}, word(kind), {{3, 4, nullptr, 0}, {4, 1, nullptr, 0}}},
        {"type 45 takes the zero test of the item before", {27, 45 | 0x8000}, word(kind),
         {{3, 4, nullptr, 0}, {4, 1, nullptr, 0}, {1, 1, "w", 0}}},
        {"type 26 with a null record goes on with the next code", {26, 1}, 0,
         {{3, 4, nullptr, 0}, {2, 4, nullptr, 0}, {2, 4, nullptr, 0}}},
        {"type 52: the record's second word", {52}, word(&to_record), {{3, 4, nullptr, 0}, {3, 4, nullptr, uint32_t(-4)}}},
        {"type 52 with no record", {52}, word(&to_nothing), {{3, 4, nullptr, 0}, {2, 4, nullptr, 0}}},
    };
    for (auto& r : rows) {
        event_with(r.codes, 0x80000040, 1, 0u, r.a, 0u, 0u);
        expect_items(s.last(), r.want, r.label);
    }
    // The kind byte that type 26's schema reports.
    event_with({26}, 0x80000040, 1, 0u, word(kind));
    EXPECT_EQ(s.last().items[1].bytes[0], 1);
    kind[8] = 0;   // a zero byte: type 45's item is of type 0
    event_with({27, 45 | 0x8000}, 0x80000040, 1, 0u, word(kind));
    EXPECT_EQ(s.last().items[2].type, 0u);
}

TEST(TraceWriter, CtfTraceWritesEvent127AtOrAboveTheLevel)
{
    fake_tracer_session s;
    s.start(2);
    kQ_CTF_TRACE(1, "below");
    kQ_CTF_TRACE(3, nullptr);
    EXPECT_EQ(s.fake->emitted, 0u);
    kQ_CTF_TRACE(2, "at");
    EXPECT_EQ(s.last().event, 127u);
    EXPECT_EQ(s.last().options, 0u);
    expect_items(s.last(), {{1, 2, "at", 0}}, "at the level");
    kQ_CTF_TRACE(0x1000 | 3, "opt");
    EXPECT_EQ(s.last().options, 0x1000u);
    EXPECT_EQ(s.last().level, 3u);
}

TEST(TraceComponent, RegistersAndReadsItsProperties)
{
    fake_tracer_session s;
    s.start(1, "API,MEMORY,DBG");
    EXPECT_STREQ(s.fake->last_component, "KQ.RTS");
    EXPECT_NE(rt_trace_handle, 0u);
    EXPECT_EQ(*rt_trace_flags_ptr, 0x800u | 0x8u | 0x40000u);
    EXPECT_EQ(*rt_trace_level_ptr, 1u);
    EXPECT_TRUE(rt_trace_on(rt_trace_api, 1));
    EXPECT_FALSE(rt_trace_on(rt_trace_api, 0));
    EXPECT_FALSE(rt_trace_on(rt_trace_thread, 1));
    // The events reach the module with the component's handle.
    rt_trace_event(0x80000038, 1, 4);
    EXPECT_EQ(s.last().handle, rt_trace_handle);
    os_ctf_stop();
    EXPECT_EQ(*rt_trace_level_ptr, 0xFFFFFFFFu);
    EXPECT_EQ(*rt_trace_flags_ptr, 0u);
}

TEST(TraceComponent, AllSetsEveryBitAndTheOthersThenSetOrClearTheirs)
{
    fake_tracer_session s;
    s.fake->all = 1;
    s.start(0, "API");
    // Every named bit but API was read as false; bit 17 and bits 20-31 have no name.
    EXPECT_EQ(*rt_trace_flags_ptr, 0xFFF20800u);
}

TEST(TraceComponent, CallbackFollowsLevelAndPropertyChanges)
{
    const char* names[] = {"ALL", "A", "", "C", nullptr};
    struct row {
        int reason;
        uint32_t record_flags;
        const char* name;
        uint32_t value;
        uint32_t flags_before, flags_after, level_after;
        int answer;
    } rows[] = {
        {1, 0, nullptr, 4, 0x1, 0x1, 4, 0},          // reason 1 stores the level
        {0, 1, "A", 1, 0x0, 0x1, 9, 0},              // sets the named bit
        {0, 1, "C", 1, 0x1, 0x5, 9, 0},
        {0, 1, "c", 0, 0x5, 0x1, 9, 0},              // clears it; names match in any case
        {0, 0, "A", 1, 0x0, 0x0, 9, 0},              // no change flag: nothing
        {0, 1, "ALL", 1, 0x0, 0xF0F0, 9, 0},         // all bits: the all-value
        {0, 1, "ALL", 0, 0xFF, 0x0, 9, 0},
        {0, 1, "NONE", 1, 0x2, 0x2, 9, 0},           // an unknown property changes nothing
        {2, 1, "A", 1, 0x0, 0x0, 9, 1},              // other reasons answer reason - 1
        {7, 1, "A", 1, 0x0, 0x0, 9, 6},
    };
    for (auto& r : rows) {
        tarnrun_trace_property p = {r.record_flags, r.name, r.value};
        uint32_t flags = r.flags_before, level = 9;
        EXPECT_EQ(kQ_trace_callback(r.reason, &p, &flags, &level, names, 0xF0F0), r.answer) << r.reason << r.name;
        EXPECT_EQ(flags, r.flags_after) << r.reason << " " << (r.name ? r.name : "");
        EXPECT_EQ(level, r.level_after) << r.reason;
    }
}

TEST(TraceComponent, OtherComponentsInstallThroughTheModule)
{
    fake_tracer_session s;
    const char* names[] = {"ALL", "ONE", "TWO", nullptr};
    uint32_t handle = 0, flags = 0, level = 0;
    EXPECT_EQ(kQ_trace_install_component("MINE", &handle, &flags, &level, names, 0xFF, kQ_trace_callback), nullptr);
    s.start(2, "TWO");
    EXPECT_EQ(kQ_trace_install_component("MINE", &handle, &flags, &level, names, 0xFF, kQ_trace_callback),
              os_ctf_ops());
    EXPECT_STREQ(s.fake->last_component, "MINE");
    EXPECT_EQ(flags, 0x2u);
    EXPECT_EQ(level, 2u);
    EXPECT_EQ(s.fake->callbacks[(handle - 1) & 3], reinterpret_cast<void*>(&kQ_trace_callback));
    // A refused registration reads nothing.
    s.fake->register_answer = 3;
    flags = 0x77;
    EXPECT_EQ(kQ_trace_install_component("NO", &handle, &flags, &level, names, 0xFF, nullptr), os_ctf_ops());
    EXPECT_EQ(flags, 0x77u);
}

TEST(TraceWriter, RawWritersProgramAndErrorEvents)
{
    fake_tracer_session s;
    s.start(0, "PGM");
    uint32_t types[20], lengths[20];
    const void* values[20];
    for (int i = 0; i < 20; i++) {
        types[i] = 2;
        lengths[i] = 4;
        values[i] = reinterpret_cast<const void*>(uintptr_t(i));
    }
    rt_trace_items(0x80000050, 0x1002, 20, types, lengths, values);
    EXPECT_EQ(s.last().event, 0x50u);
    EXPECT_EQ(s.last().count, 16u);
    EXPECT_EQ(s.last().options, 0x1000u);
    EXPECT_EQ(s.last().level, 2u);
    EXPECT_EQ(s.last().items[15].word, 15u);
    rt_trace_item(51, 1, 1, 1, 3, "abc");
    EXPECT_EQ(s.last().option, 0x2000u);
    expect_items(s.last(), {{1, 3, "abc", 0}}, "one item");

    rt_trace_program_context prog = {"PROG", 12, 0x10, "ENTRY", {"N1", nullptr}};
    rt_trace_program_event(6, 1, &prog, nullptr);
    EXPECT_EQ(s.last().option, 0x1000u);
    expect_items(s.last(), {{1, 4, "PROG", 0}, {4, 4, nullptr, 12}, {4, 4, nullptr, 0x10}, {1, 5, "ENTRY", 0}},
                 "entry");
    uint32_t before = s.fake->emitted;
    rt_trace_program_context system = {"SYS", 1, 0x4000, nullptr, {}};
    rt_trace_program_event(7, 1, &system, nullptr);   // a system program needs SYSPGM
    EXPECT_EQ(s.fake->emitted, before);
    rt_trace_program_event(7, 1, nullptr, nullptr);
    expect_items(s.last(), {{1, 4, "????", 0}}, "unknown program");
    rt_trace_program_event(19, 1, &prog, nullptr);
    expect_items(s.last(), {{1, 4, "PROG", 0}, {1, 2, "N1", 0}, {1, 0, "", 0}}, "event 19");

    rt_trace_error_event(173, 1, nullptr, nullptr);
    EXPECT_EQ(s.last().event, 255u);
    EXPECT_EQ(s.last().level, 3u);
    EXPECT_EQ(s.last().options, 0x1000u);
    expect_items(s.last(), {{4, 4, nullptr, 173}, {4, 4, nullptr, 1}, {1, 6, "<NULL>", 0}}, "error");
    rt_trace_error_event(114, 2, "PROG", "detail");
    expect_items(s.last(), {{4, 4, nullptr, 114}, {4, 4, nullptr, 2}, {1, 4, "PROG", 0}, {1, 6, "detail", 0}},
                 "error with detail");
}

TEST(TraceWriter, ServerTraceClearsTheThreadsFirstFlagDuringTheEmit)
{
    fake_tracer_session s;
    s.start();
    rt_thread_area* area = rt_thread_area_current();
    static uint32_t seen;
    s.fake->on_emit = [] { seen = rt_thread_area_peek()->thread_flags; };
    area->thread_flags |= 0x5;
    kQt_rt_rtsfunc_srv_trace = 1;
    rt_trace_event(0x80000038, 1, 4);
    EXPECT_EQ(seen & 0x5, 0x4u);
    EXPECT_EQ(area->thread_flags & 0x5, 0x5u);
    kQt_rt_rtsfunc_srv_trace = 0;
    rt_trace_event(0x80000038, 1, 4);
    EXPECT_EQ(seen & 0x5, 0x5u);
    area->thread_flags &= ~0x5u;
    s.fake->on_emit = nullptr;
}

// Memory events are written under the memory manager's lock: the writer
// must finish while another thread holds that lock.
TEST(TraceWriter, WritesWhileTheMemoryManagerIsLocked)
{
    fake_tracer_session s;
    s.start();
    plat_lock_enter(&mem_lock);
    auto done = std::async(std::launch::async, [] {
        char cobol_text[] = "NAME    ";
        event_with({40, 2, 47}, 0x80000040, 1, 0u, word(cobol_text), word("x"), 0u);
        rt_trace_event(0x80000038, 1, 8, "PATH");
        kQ_CTF_TRACE(0, "text");
        return true;
    });
    bool finished = done.wait_for(std::chrono::seconds(5)) == std::future_status::ready;
    plat_lock_leave(&mem_lock);
    EXPECT_TRUE(finished);
    done.wait();
    EXPECT_STREQ(s.fake->events[0].items[1].text, "NAME");
    // And the memory manager's own events come through from under its lock.
    uint32_t before = s.fake->emitted;
    void* p = cobmemalloc(16, 0, 0x8001, nullptr);
    cobmemfree(p);
    EXPECT_GE(s.fake->emitted, before + 2);
}
