// CALL by name with a recording locator: the thread area and flags of
// CBL_CALL, the call descriptor, the program-level stop point, the entry
// kinds, the name limit, kQ_call2, and the call-through routines that
// _kQfindp answers.
#include <gtest/gtest.h>
#include <string.h>
#include <string>
#include "exec/call_by_name.h"
#include "exec/call_glue.h"
#include "loader/find_programs.h"
#include "loader/load_table_fixture.h"
#include "support/raise_captured.h"
#include "tarnrun/program_record.h"

extern "C" {
extern uint32_t test_call_block[8];
extern uint32_t test_recorded[12];
uint32_t marked_call5(void* fn, uint32_t a, uint32_t b, uint32_t c, uint32_t d, uint32_t e);
uint64_t call_with_al(void* fn, uint32_t al, uint32_t a, uint32_t b);
void record_call();
}

namespace {

// What the last handler saw.
struct handler_view {
    int calls;
    rt_thread_area* area;
    ld_entry* entry;
    uint32_t count;
    uint32_t first_argument;
    bool had_descriptor;
    uint32_t descriptor_count;
    uint32_t stop_point_active;
    uint32_t stop_point_mark;
};
handler_view seen;

uint32_t recording_handler(rt_thread_area* area, ld_entry* e, uint32_t count, const uint32_t* arguments)
{
    seen.calls++;
    seen.area = area;
    seen.entry = e;
    seen.count = count;
    seen.first_argument = count ? arguments[0] : 0;
    auto* d = static_cast<const xe_count_descriptor*>(area->dyn_call_descriptor);
    seen.had_descriptor = d != nullptr;
    seen.descriptor_count = d ? d->count : 0;
    seen.stop_point_active = area->stop_point_active;
    seen.stop_point_mark = area->stop_point_mark;
    return 0x600 + count;
}

// Calls "HANDLER" again from inside, with the flags the test left here.
uint32_t nested_flags;
handler_view nested_seen;
uint32_t nesting_handler(rt_thread_area*, ld_entry*, uint32_t, const uint32_t*)
{
    uint32_t word = 7;
    CBL_CALL("HANDLER", nested_flags, 1, 0, &word);
    nested_seen = seen;
    return 0;
}

// Leaves by the program-level stop point, as the run unit's stop does.
int resume_routine(rt_thread_area*, int reason) { return 4200 + reason; }
uint32_t jumping_handler(rt_thread_area* area, ld_entry*, uint32_t, const uint32_t*)
{
    area->top_call_resume = resume_routine;
    area->stop_point_active = 0;
    plat_jump_to(&area->stop_point, 1);
}

// A program with data that starts at 0; the cancel hook puts it back.
int program_data;
int counting_program(int* out)
{
    *out = ++program_data;
    return program_data;
}
std::string cancelled_name;
int fake_cancel(const char* name)
{
    cancelled_name = name;
    program_data = 0;
    return 0;
}

// The kind of an indexed entry: its call information and its dispatcher.
int32_t dispatched_index;
void indexed_information(rt_thread_area*, ld_entry*, int32_t* index, uint8_t* flags)
{
    *index = 3;
    *flags = xe_call_info_indexed;
}
uint64_t indexed_dispatch(rt_thread_area*, ld_entry*, int32_t index, uint32_t count, const uint32_t* arguments)
{
    dispatched_index = index;
    return (uint64_t(count) << 32) | arguments[0];
}
ld_kind_ops indexed_ops = [] {
    ld_kind_ops ops{};
    ops.call_information = reinterpret_cast<ld_kind_routine>(indexed_information);
    ops.call = reinterpret_cast<ld_kind_routine>(indexed_dispatch);
    return ops;
}();

ld_entry handler = entry_of("HANDLER", xe_entry_handler | 0x1, reinterpret_cast<void*>(recording_handler));
ld_entry nester = entry_of("NESTER", xe_entry_handler | 0x1, reinterpret_cast<void*>(nesting_handler));
ld_entry jumper = entry_of("JUMPER", xe_entry_handler | 0x1, reinterpret_cast<void*>(jumping_handler));
ld_entry recorder = entry_of("RECORDER", xe_entry_cobol | 0x1, reinterpret_cast<void*>(record_call));
ld_entry counter = entry_of("COUNTER", xe_entry_cobol | 0x1, reinterpret_cast<void*>(counting_program));
ld_entry neither = entry_of("NEITHER", 0x1, reinterpret_cast<void*>(record_call));
// A shared library's program entry: neither entry bit, its kind says so.
int library_kind(ld_entry*) { return 2; }
ld_kind_ops library_ops = [] {
    ld_kind_ops ops{};
    ops.kind = library_kind;
    return ops;
}();
ld_entry library_program = [] {
    ld_entry e = entry_of("LIBPROG", 0x10221, reinterpret_cast<void*>(record_call));
    e.ops = &library_ops;
    return e;
}();
ld_entry indexed = [] {
    ld_entry e = entry_of("INDEXED", xe_entry_handler | 0x1, reinterpret_cast<void*>(recording_handler));
    e.ops = &indexed_ops;
    return e;
}();
std::string long_name;   // answered as HANDLER
int locates;

ld_entry* recording_locator(rt_thread_area*, ld_name* name, uint32_t, ld_result* result)
{
    locates++;
    if (strcmp(name->text, "GONE") == 0) {
        result->status = ld_status_not_found;
        result->error = 173;
        return nullptr;
    }
    if (!long_name.empty() && long_name == name->text)
        return &handler;
    for (ld_entry* e : {&handler, &nester, &jumper, &recorder, &counter, &neither, &indexed, &library_program})
        if (strcmp(name->text, e->name) == 0)
            return e;
    return nullptr;
}

class CallByName : public LoadTable {
  protected:
    void SetUp() override
    {
        LoadTable::SetUp();
        seen = {};
        locates = 0;
        long_name.clear();
        ld_locator_register(100, 1, ld_request_by_name, ld_name_classes_all, recording_locator);
        area_ = rt_thread_area_current();
        area_->stop_point_active = 0;
        area_->current_frame = nullptr;
    }
    void TearDown() override
    {
        area_->stop_point_active = 0;
        area_->stop_point_mark = 0;
        area_->top_call_resume = nullptr;
        area_->current_frame = nullptr;
        xe_call_needs.cancel = nullptr;
        LoadTable::TearDown();
    }
    rt_thread_area* area_ = nullptr;
};

} // namespace

TEST_F(CallByName, ANameNoLocatorFindsRaisesItsLoadErrorAndKqCall2AnswersNull)
{
    std::string m = raise_captured([] { cobcall("GONE", 0, nullptr); });
    EXPECT_NE(m.find("error code: 173"), std::string::npos) << m;
    EXPECT_NE(m.find("GONE"), std::string::npos) << m;
    EXPECT_EQ(kQ_call2("GONE"), nullptr);
    // With no locator's error recorded the chain's own last word stands, with the name.
    m = raise_captured([] { cobcall("NOSUCHPROGRAM", 0, nullptr); });
    EXPECT_NE(m.find("NOSUCHPROGRAM"), std::string::npos) << m;
    EXPECT_EQ(kQ_call2("NOSUCHPROGRAM"), nullptr);
    // kQ_call2 takes COBOL text: the name ends at its first space.
    EXPECT_EQ(kQ_call2("HANDLER   "), &handler);
    EXPECT_EQ(seen.calls, 0);   // it only resolves
}

TEST_F(CallByName, AnEntryTheTableHoldsIsCalledWithoutAskingTheChain)
{
    // An entry a loader entered under a name no locator knows (a second
    // entry point of a loaded program).
    ld_entry* e = add("INTABLE", xe_entry_handler | 0x10000, reinterpret_cast<void*>(recording_handler));
    struct { const char* how; uint32_t (*call)(); uint32_t answer; } cases[] = {
        {"CBL_CALL", [] { uint32_t w = 5; return uint32_t(CBL_CALL("INTABLE", 0, 1, 0, &w)); }, 0x601},
        {"cobcall", [] { return uint32_t(cobcall("INTABLE", 0, nullptr)); }, 0x600},
        {"xe_call_name", [] { return xe_call_name(rt_thread_area_current(), "INTABLE", 0, nullptr); }, 0x600},
    };
    for (auto& c : cases) {
        seen = {};
        EXPECT_EQ(c.call(), c.answer) << c.how;
        EXPECT_EQ(seen.entry, e) << c.how;
    }
    EXPECT_EQ(kQ_call2("INTABLE   "), e);
    EXPECT_EQ(call_find_program(area_, "INTABLE", nullptr), e);
    area_->call_entry = nullptr;
    EXPECT_EQ(_kQfindp("INTABLE", 0, nullptr, 0), reinterpret_cast<void*>(xe_call_through_plain));
    EXPECT_EQ(area_->call_entry, e);
    EXPECT_EQ(locates, 0);
}

TEST_F(CallByName, TheCallDescriptorIsBuiltOnlyForAMarkedCallerOrFlagsAskingForIt)
{
    uint32_t argument = 0x77;
    // Flags 0 from C: no marker, so the flags become 0x2 and no descriptor is built.
    EXPECT_EQ(CBL_CALL("HANDLER", 0, 1, 0, &argument), 0x601);
    EXPECT_EQ(seen.calls, 1);
    EXPECT_FALSE(seen.had_descriptor);
    EXPECT_EQ(seen.first_argument, 0x77u);
    EXPECT_EQ(seen.area, area_);
    EXPECT_EQ(area_->dyn_call_descriptor, nullptr);
    // The same from a call site with the marker: 0x3, and the area is the marked block's.
    test_call_block[call_context_area_offset / 4] = uint32_t(uintptr_t(area_));
    EXPECT_EQ(marked_call5(reinterpret_cast<void*>(CBL_CALL), uint32_t(uintptr_t("HANDLER")), 0, 2, 0,
                           uint32_t(uintptr_t(&argument))),
              0x602u);
    EXPECT_TRUE(seen.had_descriptor);
    EXPECT_EQ(seen.descriptor_count, 2u);
    EXPECT_EQ(area_->dyn_call_descriptor, nullptr);
    // Stated flags 0x3 from C: cobcall's own.
    cobcall("HANDLER", 1, reinterpret_cast<void**>(&argument));
    EXPECT_TRUE(seen.had_descriptor);
    EXPECT_EQ(seen.descriptor_count, 1u);
    test_call_block[call_context_area_offset / 4] = 0;
}

TEST_F(CallByName, ANonZeroReservedWordFailsBeforeAnythingResolves)
{
    std::string m = raise_captured([] { CBL_CALL("HANDLER", 3, 0, 1, nullptr); });
    EXPECT_NE(m.find("181"), std::string::npos) << m;
    EXPECT_EQ(locates, 0);
    EXPECT_EQ(seen.calls, 0);
}

TEST_F(CallByName, TheOutermostCallPassesFlagsZeroAndANestedOneTheFlagsGiven)
{
    // Bit 31 would withhold the descriptor from a handler: the outermost call ignores it.
    EXPECT_EQ(CBL_CALL("HANDLER", 0x80000002, 0, 0, nullptr), 0x600);
    EXPECT_TRUE(seen.had_descriptor);
    EXPECT_EQ(seen.stop_point_active, 1u);
    struct row {
        uint32_t flags;
        bool descriptor;
    } rows[] = {
        {0x80000003, false},   // nested: withheld from the handler
        {0x00000003, true},
        {0x00000002, false},
    };
    for (const row& r : rows) {
        nested_flags = r.flags;
        CBL_CALL("NESTER", 2, 0, 0, nullptr);
        EXPECT_EQ(nested_seen.had_descriptor, r.descriptor) << std::hex << r.flags;
        EXPECT_EQ(nested_seen.descriptor_count, r.descriptor ? 1u : 0u);
        EXPECT_EQ(nested_seen.first_argument, 7u);
    }
}

TEST_F(CallByName, TheStopPointLivesOnlyAsLongAsTheOutermostCall)
{
    // A direct return leaves no stop point behind: its frame is gone.
    CBL_CALL("HANDLER", 2, 0, 0, nullptr);
    EXPECT_EQ(seen.stop_point_active, 1u);
    EXPECT_EQ(area_->stop_point_active, 0u);
    // A jump to it makes the outermost call answer top_call_resume(area, 3),
    // and the next host call has a fresh one.
    for (int round = 0; round < 2; round++) {
        int fake_frame = 0;
        area_->current_frame = &fake_frame;
        EXPECT_EQ(cobcall("JUMPER", 0, nullptr), 4203) << round;
        EXPECT_EQ(area_->stop_point_active, 0u);
        EXPECT_EQ(area_->current_frame, &fake_frame);
        area_->current_frame = nullptr;
        EXPECT_EQ(cobcall("HANDLER", 0, nullptr), 0x600);
        EXPECT_EQ(seen.stop_point_active, 1u);
    }
}

TEST_F(CallByName, AStopPointPutAsideByACallerComesBackUnchanged)
{
    // An exit procedure's CALL runs with the stop point put aside: the
    // caller's buffer and mark are there again when it returns.
    plat_jump_buffer outer{1, 2, 3, 4, 5, 6};
    area_->stop_point = outer;
    area_->stop_point_mark = 9;
    area_->stop_point_active = 0;
    int caller_activation = 0;
    area_->current_frame = &caller_activation;
    CBL_CALL("HANDLER", 2, 0, 0, nullptr);
    // Its own mark, meanwhile, is the caller's activation: a stop unwinds the chain to it.
    EXPECT_EQ(seen.stop_point_mark, uint32_t(uintptr_t(&caller_activation)));
    EXPECT_EQ(memcmp(&area_->stop_point, &outer, sizeof outer), 0);
    EXPECT_EQ(area_->stop_point_mark, 9u);
}

TEST_F(CallByName, ANativeEntryGetsTheLow16BitsOfTheCountAsItsWords)
{
    uint32_t words[3] = {11, 22, 33};
    struct row {
        uint32_t count;
        uint32_t al;
    } rows[] = {{3, 3}, {65536, 0}, {65537, 1}};
    for (const char* name : {"RECORDER", "LIBPROG"}) {
        for (const row& r : rows) {
            memset(test_recorded, 0xEE, 12 * 4);
            CBL_CALL(name, 2, r.count, 0, words);
            EXPECT_EQ(test_recorded[0] & 0xFF, r.al) << name << " " << r.count;
            for (uint32_t i = 0; i < r.al; i++)
                EXPECT_EQ(test_recorded[4 + i], words[i]);
        }
    }
    std::string m = raise_captured([] { CBL_CALL("NEITHER", 2, 0, 0, nullptr); });
    EXPECT_NE(m.find("200"), std::string::npos) << m;
}

TEST_F(CallByName, CobfuncCancelsSoTheNextCobfuncSeesInitialData)
{
    xe_call_needs.cancel = fake_cancel;
    program_data = 0;
    int out = 0;
    void* argv[] = {&out};
    EXPECT_EQ(cobcall("COUNTER", 1, argv), 1);
    EXPECT_EQ(cobcall("COUNTER", 1, argv), 2);   // cobcall keeps it
    EXPECT_EQ(cobfunc("COUNTER", 1, argv), 3);
    EXPECT_EQ(cancelled_name, "COUNTER");
    EXPECT_EQ(cobfunc("COUNTER", 1, argv), 1);
    EXPECT_EQ(out, 1);
}

TEST_F(CallByName, NamesOf259CharactersPassAnd260AreNotFound)
{
    long_name.assign(259, 'N');
    EXPECT_EQ(cobcall(long_name.c_str(), 0, nullptr), 0x600);
    EXPECT_EQ(xe_locate_name(area_, long_name.c_str(), nullptr), &handler);
    long_name.assign(260, 'N');
    static std::string name;
    name = long_name;
    std::string m = raise_captured([] { cobcall(name.c_str(), 0, nullptr); });
    EXPECT_NE(m.find("error code: 173"), std::string::npos) << m;
    EXPECT_EQ(seen.calls, 1);
    EXPECT_EQ(area_->dyn_call_descriptor, nullptr);   // not left pointing into the frame the raise left
    ld_result r = {};
    EXPECT_EQ(xe_locate_name(area_, name.c_str(), &r), nullptr);
    EXPECT_EQ(r.error, 173u);
    EXPECT_EQ(strlen(r.name), 259u);
}

TEST_F(CallByName, TheOrdinalEntriesAndTheFindingOfPrograms)
{
    uint32_t word = 5;
    EXPECT_EQ(xe_call_name(area_, "HANDLER", 1, &word), 0x601u);
    EXPECT_EQ(seen.first_argument, 5u);
    EXPECT_EQ(uint32_t(xe_call_entry(area_, &handler, 0, nullptr)), 0x600u);
    EXPECT_EQ(call_find_program(area_, "HANDLER", nullptr), &handler);
    ld_result r = {};
    EXPECT_EQ(call_find_program(area_, "GONE", &r), nullptr);
    EXPECT_EQ(r.error, 173u);
    // call_start_program enters the area's program to start, with no arguments.
    area_->start_entry = &handler;
    EXPECT_EQ(uint32_t(call_with_argument_vector(reinterpret_cast<void*>(call_start_program), 0, nullptr, nullptr, 0)),
              0x600u);
    area_->start_entry = nullptr;
    // cobcallpp: the routine's words and count, no lookup.
    memset(test_recorded, 0, 12 * 4);
    void* argv[] = {reinterpret_cast<void*>(0x1234), reinterpret_cast<void*>(0x5678)};
    EXPECT_EQ(cobcallpp(reinterpret_cast<void*>(record_call), 2, argv), int64_t(0x3333444411112222));
    EXPECT_EQ(test_recorded[0] & 0xFF, 2u);
    EXPECT_EQ(test_recorded[4], 0x1234u);
    EXPECT_EQ(test_recorded[5], 0x5678u);
    EXPECT_EQ(locates, 3);   // xe_call_name and the two finds; cobcallpp looks nothing up
}

TEST_F(CallByName, KQfindpAnswersTheCallThroughRoutinesWithTheThreadsCallFields)
{
    // A handler entry: the plain routine, which enters the handler with AL's count.
    void* plain = _kQfindp("HANDLER", 0, nullptr, 0);
    ASSERT_EQ(plain, reinterpret_cast<void*>(xe_call_through_plain));
    EXPECT_EQ(area_->call_entry, &handler);
    EXPECT_EQ(area_->call_index, -1);
    EXPECT_EQ(uint32_t(call_with_al(plain, 2, 0x31, 0x32)), 0x602u);
    EXPECT_EQ(seen.entry, &handler);
    EXPECT_EQ(seen.first_argument, 0x31u);
    // Call information 0x02 with an index: the indexed routine, through operation 12.
    void* through_index = _kQfindp("INDEXED", 0, nullptr, 0);
    ASSERT_EQ(through_index, reinterpret_cast<void*>(xe_call_through_indexed));
    EXPECT_EQ(call_with_al(through_index, 1, 0x44, 0), (uint64_t(1) << 32) | 0x44);
    EXPECT_EQ(dispatched_index, 3);
    // Flag 0x01: the plain routine even for a native entry and an indexed kind.
    EXPECT_EQ(_kQfindp("INDEXED", 0, nullptr, ld_find_call_through), reinterpret_cast<void*>(xe_call_through_plain));
    void* native = _kQfindp("RECORDER", 0, nullptr, ld_find_call_through);
    ASSERT_EQ(native, reinterpret_cast<void*>(xe_call_through_plain));
    memset(test_recorded, 0, 12 * 4);
    EXPECT_EQ(call_with_al(native, 2, 0x51, 0x52), 0x3333444411112222u);
    EXPECT_EQ(test_recorded[0] & 0xFF, 2u);
    EXPECT_EQ(test_recorded[4], 0x51u);
    EXPECT_EQ(test_recorded[5], 0x52u);
    // Without the flag a native entry is its own address.
    EXPECT_EQ(_kQfindp("RECORDER", 0, nullptr, 0), reinterpret_cast<void*>(record_call));
}

TEST_F(CallByName, TheCallingProgramIsTheHeaderOfTheCurrentActivation)
{
    gen_program_record header{};
    uint8_t status = 0xEE;
    header.call_status = &status;
    header.call_caching = 1;
    gen_frame activation{};
    activation.program_ref.program = &header;
    area_->current_frame = &activation;
    struct cache_room {
        ld_call_cache head;
        char more[16];
    } cache{};
    cache.head.length = 16;
    memset(cache.head.name, ' ', 16);
    memcpy(cache.head.name, "RECORDER", 8);
    // Its caching flag keeps the resolution without flag 0x20.
    EXPECT_EQ(_kQfindp("RECORDER", 8, &cache.head, 0), reinterpret_cast<void*>(record_call));
    EXPECT_EQ(cache.head.program, &recorder);
    // Its status byte takes a soft failure's code, and a success clears it.
    EXPECT_EQ(_kQfindp("GONE", 0, nullptr, ld_find_soft), reinterpret_cast<void*>(ld_do_nothing));
    EXPECT_EQ(status, 2);
    EXPECT_EQ(_kQfindp("HANDLER", 0, nullptr, ld_find_soft), reinterpret_cast<void*>(xe_call_through_plain));
    EXPECT_EQ(status, 0);
    // Without caching the record stays as it was.
    header.call_caching = 0;
    cache.head.program = nullptr;
    _kQfindp("RECORDER", 8, &cache.head, 0);
    EXPECT_EQ(cache.head.program, nullptr);
}
