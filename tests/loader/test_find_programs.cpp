// CALL by name and its call-site cache, program files without loading,
// procedure pointers and deferred-entry stubs, with a recording locator.
#include <gtest/gtest.h>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include "iface/environment.h"
#include "load_table_fixture.h"
#include "loader/dynamic_cells.h"
#include "loader/find_programs.h"
#include "trace_event_numbers.h"
#include "loader/program_hooks.h"
#include "memory/memory.h"
#include "loader/program_search.h"
#include "support/fake_tracer_session.h"
#include "support/raise_captured.h"
#include "support/temp_directory.h"

namespace fs = std::filesystem;

namespace {

int plus_one(int x) { return x + 1; }
int times_two(int x) { return x * 2; }

ld_entry alpha = entry_of("ALPHA", 0x1, reinterpret_cast<void*>(plus_one));
ld_entry beta = entry_of("BETA", 0x1, reinterpret_cast<void*>(times_two));
ld_entry ab = entry_of("AB", 0x1, reinterpret_cast<void*>(0x1000));
ld_entry abc = entry_of("ABC", 0x1, reinterpret_cast<void*>(0x2000));
ld_entry dollar = entry_of("$X", 0x1, reinterpret_cast<void*>(0x3000));
ld_entry later = entry_of("LATERPROG", 0x1, reinterpret_cast<void*>(plus_one));
std::atomic<int> locates;
std::atomic<bool> later_exists;

// Answers the entries above; says "not found" (173) for "GONE".
ld_entry* recording(rt_thread_area*, ld_name* name, uint32_t, ld_result* result)
{
    locates++;
    if (strcmp(name->text, "GONE") == 0) {
        result->status = ld_status_not_found;
        result->error = 173;
        return nullptr;
    }
    for (ld_entry* e : {&alpha, &beta, &ab, &abc, &dollar})
        if (strcmp(name->text, e->name) == 0)
            return e;
    if (later_exists && strcmp(name->text, "LATERPROG") == 0)
        return &later;
    return nullptr;
}

// A cache record with room for a 30-byte name.
struct cache_room {
    ld_call_cache head;
    char more[30];
};
cache_room fresh_cache(const char* name)
{
    cache_room c{};
    c.head.length = 31;
    memset(c.head.name, ' ', 31);
    memcpy(c.head.name, name, strlen(name));
    return c;
}

class FindPrograms : public LoadTable {
  protected:
    void SetUp() override
    {
        LoadTable::SetUp();
        locates = 0;
        later_exists = false;
        ld_locator_register(100, 1, ld_request_by_name, ld_name_classes_all, recording);
    }
    void TearDown() override
    {
        ld_stubs_tidy();
        LoadTable::TearDown();
    }
};

} // namespace

TEST_F(FindPrograms, ANameNotFoundIsSoftOnlyWhenTheFlagsSaySo)
{
    void* routine = _kQfindp("NOSUCHPROG", 0, nullptr, ld_find_soft);
    ASSERT_EQ(routine, reinterpret_cast<void*>(ld_do_nothing));
    EXPECT_EQ(reinterpret_cast<int (*)()>(routine)(), 0);
    // 0x10 acts only on error 105: a plain "not found" is raised.
    // 0x10 acts only on error 105: any other failure is raised as the chain left it.
    std::string m = raise_captured([] { _kQfindp("NOSUCHPROG", 0, nullptr, ld_find_soft_memory); });
    EXPECT_NE(m.find("error code: 253"), std::string::npos) << m;
    EXPECT_NE(m.find("NOSUCHPROG"), std::string::npos) << m;
    m = raise_captured([] { _kQfindp("GONE", 0, nullptr, 0); });
    EXPECT_NE(m.find("error code: 173"), std::string::npos) << m;
    m = raise_captured([] { _kQfindp("GONE", 0, nullptr, ld_find_call_through); });
    EXPECT_NE(m.find("error code: 179"), std::string::npos) << m;
    EXPECT_NE(m.find("GONE"), std::string::npos) << m;
}

TEST_F(FindPrograms, TheCacheSparesTheChainForTheSameNameOnly)
{
    cache_room c = fresh_cache("ALPHA");
    EXPECT_EQ(_kQfindp("ALPHA", 5, &c.head, ld_find_cache_always), alpha.address);
    EXPECT_EQ(_kQfindp("ALPHA", 5, &c.head, ld_find_cache_always), alpha.address);
    EXPECT_EQ(_kQfindp(c.head.name, 0, &c.head, 0), alpha.address);   // the cache's own text
    EXPECT_EQ(locates, 1);
    EXPECT_EQ(c.head.program, &alpha);
    EXPECT_STREQ(c.head.name, "ALPHA");
    // "AB" cached, then "ABC": resolved again, never the shorter name's entry.
    cache_room short_name = fresh_cache("AB");
    EXPECT_EQ(_kQfindp("AB", 2, &short_name.head, ld_find_cache_always), ab.address);
    EXPECT_EQ(_kQfindp("ABC", 3, &short_name.head, ld_find_cache_always), abc.address);
    EXPECT_EQ(locates, 3);
    // Without caching asked for (and no calling context), nothing is stored.
    cache_room unasked = fresh_cache("BETA");
    EXPECT_EQ(_kQfindp("BETA", 4, &unasked.head, 0), beta.address);
    EXPECT_EQ(unasked.head.program, nullptr);
}

namespace {
int through_calls;
void* through(rt_thread_area*, ld_entry*, const char*, uint32_t) { return &through_calls; }
} // namespace

TEST_F(FindPrograms, TheWarmCachePathAnswersOnlyANativeEntryReadUnderASteadyWord)
{
    ld_program_routines kept = ld_program_needs;
    ld_program_needs.call_through = through;
    ld_entry foreign = entry_of("ALPHA", 0x80000001u, reinterpret_cast<void*>(plus_one));
    struct {
        const char* what;
        ld_entry* cached;
        uint32_t flags;
        bool store_running;   // the sequence word odd
        void* answer;
        int locates;
    } cases[] = {
        {"a native entry", &alpha, 0, false, alpha.address, 0},
        {"a native entry, the call-through routine asked", &alpha, ld_find_call_through, false, &through_calls, 0},
        {"an entry not natively callable", &foreign, 0, false, &through_calls, 0},
        {"nothing cached yet", nullptr, 0, false, alpha.address, 1},
        {"a store running", &beta, 0, true, alpha.address, 1},   // the record is not trusted
    };
    for (auto& c : cases) {
        cache_room room = fresh_cache("ALPHA");
        room.head.program = c.cached;
        locates = 0;
        if (c.store_running)
            ld_cache_sequence_word++;
        void* answer = _kQfindp(ld_cache_text(&room.head), 0, &room.head, c.flags);
        if (c.store_running)
            ld_cache_sequence_word--;
        EXPECT_EQ(answer, c.answer) << c.what;
        EXPECT_EQ(locates, c.locates) << c.what;
        EXPECT_EQ(ld_cache_sequence() % 2, 0u) << c.what;
    }
    ld_program_needs = kept;
}

TEST_F(FindPrograms, ADollarNameIsResolvedEveryTime)
{
    cache_room c = fresh_cache("$X");
    for (int i = 0; i < 3; i++)
        EXPECT_EQ(_kQfindp("$X", 2, &c.head, ld_find_cache_always), dollar.address);
    EXPECT_EQ(locates, 3);
    EXPECT_EQ(c.head.program, nullptr);
}

TEST_F(FindPrograms, AReaderNeverSeesATornCacheRecord)
{
    cache_room c = fresh_cache("ALPHA");
    std::atomic<bool> stop{false};
    std::atomic<int> wrong{0};
    std::thread writer([&] {
        for (int i = 0; i < 20000 && !stop; i++) {
            _kQfindp("BETA", 4, &c.head, ld_find_cache_always);
            _kQfindp("ALPHA", 5, &c.head, ld_find_cache_always);
        }
        stop = true;
    });
    while (!stop) {
        if (_kQfindp("ALPHA", 5, &c.head, ld_find_cache_always) != alpha.address)
            wrong++;
        if (_kQfindp("BETA", 4, &c.head, ld_find_cache_always) != beta.address)
            wrong++;
    }
    writer.join();
    EXPECT_EQ(wrong, 0);
    EXPECT_EQ(ld_cache_sequence() % 2, 0u);
}

TEST_F(FindPrograms, ProcedurePointersOfUnknownNames)
{
    void* pp = reinterpret_cast<void*>(1);
    kQ_setpp("NOSUCHPROG      ", &pp);
    EXPECT_EQ(pp, nullptr);
    kQ_setpp("ALPHA     ", &pp);
    EXPECT_EQ(pp, alpha.address);
    EXPECT_EQ(cobgetfuncaddr(0, "NOSUCHPROG"), nullptr);
    EXPECT_EQ(cobgetfuncaddr(1, "NOSUCHPROG"), reinterpret_cast<void*>(kQ_pp_error));
    EXPECT_EQ(cobgetfuncaddr(1, "BETA"), beta.address);
    EXPECT_EQ(kQ_eloc("ALPHA   ", 8), alpha.address);
    EXPECT_EQ(kQ_eloc("NOSUCHPROG", 0), nullptr);
}

TEST_F(FindPrograms, AStubOfAnUnknownNameEntersTheProgramOnceItExists)
{
    void* stub = ld_entry_address(nullptr, "LATERPROG", ld_address_stub_missing);
    ASSERT_NE(stub, nullptr);
    EXPECT_EQ(ld_entry_address(nullptr, "LATERPROG", ld_address_stub_missing), stub);   // one stub per name
    later_exists = true;
    auto call = reinterpret_cast<int (*)(int)>(stub);
    EXPECT_EQ(call(41), 42);
    int before = locates;
    EXPECT_EQ(call(1), 2);
    EXPECT_EQ(locates, before);   // the target is remembered
}

namespace {

int counted_loads;
ld_entry loaded_program = entry_of("FOUNDPROG", 0x1, reinterpret_cast<void*>(0x4000));
ld_entry* so_loader(rt_thread_area*, ld_search*)
{
    counted_loads++;
    return &loaded_program;
}

class FindProgramFiles : public FindPrograms {
  protected:
    void SetUp() override
    {
        FindPrograms::SetUp();
        counted_loads = 0;
        const char* old = getenv("COBPATH");
        had_ = old != nullptr;
        if (old)
            old_ = old;
        ASSERT_EQ(cobputenv(("COBPATH=" + dir_.path).c_str()), 0);
        ld_disk_search_tidy();
        ld_filetypes_tidy();   // only the fake loaders below, not the rows start-up registered
        ld_filetype_register_row(ld_row_so, so_loader);
        ld_filetype_register_row(ld_row_int, so_loader);
        ld_filetype_register_row(ld_row_int_tagged, so_loader);
        ld_disk_search_start();
    }
    void TearDown() override
    {
        ld_filetypes_tidy();
        ld_disk_search_tidy();
        if (had_)
            cobputenv(("COBPATH=" + old_).c_str());
        else
            unsetenv("COBPATH");
        FindPrograms::TearDown();
    }
    temp_directory dir_;
    std::string old_;
    bool had_ = false;
};

} // namespace

TEST_F(FindProgramFiles, CobfindprogAnswersFoundNotExecutableOrNothing)
{
    dir_.file("prog.so", "x");
    std::string tag("\x00\x4D\x52\x4EINT\0", 8);
    dir_.file("tagged.int", tag + std::string(32, '.'));
    struct { const char* name; int flags, answer, kind; std::string path; } cases[] = {
        {"prog", 0x0A, 32, 1, dir_.path + "/prog.so"},
        {"prog", 0x04 | 0x08, 32, 1, ""},
        {"tagged", 0x01, 64, 0, ""},
        {"tagged", 0x00, 64, 0, ""},
        {"absent", 0x0A, 0, 0, ""},
    };
    for (auto& c : cases) {
        char buffer[260];
        strcpy(buffer, c.name);
        int kind = -1;
        EXPECT_EQ(cobfindprog(buffer, c.flags, &kind), c.answer) << c.name << " " << c.flags;
        if (c.flags & 0x08) {
            EXPECT_EQ(kind, c.kind) << c.name;
        }
        if (!c.path.empty()) {
            EXPECT_TRUE(fs::equivalent(buffer, c.path)) << buffer;
        }
    }
    EXPECT_EQ(counted_loads, 0);   // probes never load
    // A plain CALL loads through the disk search.
    EXPECT_EQ(_kQfindp("prog", 0, nullptr, 0), loaded_program.address);
    EXPECT_EQ(counted_loads, 1);
}

namespace {

ld_program callee_program{}, caller_program{};
ld_program* owner_of(ld_entry*) { return &callee_program; }
bool calling_from_caller(ld_calling_context* out)
{
    *out = {};
    out->program = &caller_program;
    return true;
}
const ld_kind_ops owned_ops = [] {
    ld_kind_ops ops{};
    ops.owner = reinterpret_cast<ld_kind_routine>(owner_of);
    return ops;
}();

} // namespace

TEST_F(FindPrograms, ACellClearsWhenTheMemoryOfEitherProgramIsReleased)
{
    ld_program_routines kept = ld_program_needs;
    ld_program_needs.calling_context = calling_from_caller;
    alpha.ops = &owned_ops;
    for (void** released : {&callee_program.memory, &caller_program.memory}) {
        ld_cell_record* cell = nullptr;
        locates = 0;
        EXPECT_EQ(ld_dyn_cell_bind("ALPHA", &cell), alpha.address);
        ASSERT_NE(cell, nullptr);
        EXPECT_EQ(ld_dyn_cell_bind("ALPHA", &cell), alpha.address);
        EXPECT_EQ(locates, 1);
        mem_free_chain(released, 1);
        EXPECT_EQ(cell, nullptr);
        EXPECT_EQ(ld_dyn_cell_bind("ALPHA", &cell), alpha.address);
        EXPECT_EQ(locates, 2);
        mem_free_chain(&callee_program.memory, 1);
        mem_free_chain(&caller_program.memory, 1);
        EXPECT_EQ(cell, nullptr);
    }
    alpha.ops = nullptr;
    ld_program_needs = kept;
}

TEST_F(FindPrograms, CobgetfuncaddrTracesItsCallAndResult)
{
    fake_tracer_session t;
    ASSERT_NE(t.fake, nullptr);
    t.start(0, "API");
    uint32_t before = t.fake->emitted;
    EXPECT_EQ(cobgetfuncaddr(1, "NOSUCHPROG"), reinterpret_cast<void*>(kQ_pp_error));
    ASSERT_GE(t.fake->emitted, before + 2);
    const fake_event& left = t.last();
    EXPECT_EQ(left.event, 0x39u);
    ASSERT_GE(left.count, 2u);
    uint32_t routine;
    memcpy(&routine, left.items[0].bytes, 4);
    EXPECT_EQ(routine, uint32_t(rt_api_cobgetfuncaddr));
    EXPECT_EQ(left.items[1].word, uint32_t(uintptr_t(kQ_pp_error)));
}

namespace {
ld_entry* bound_entry;
void** bound_cell;
void record_bind(rt_thread_area*, ld_entry* e, void** cell)
{
    bound_entry = e;
    bound_cell = cell;
}
const ld_kind_ops binding_ops = [] {
    ld_kind_ops ops{};
    ops.bind_cell = reinterpret_cast<ld_kind_routine>(record_bind);
    return ops;
}();
} // namespace

TEST_F(FindPrograms, DynloadResolvesThroughTheChainAndBindsTheCellThroughTheKind)
{
    beta.ops = &binding_ops;
    void* cell = nullptr;
    bound_entry = nullptr;
    EXPECT_EQ(_kQdynload(nullptr, "BETA", nullptr, &cell, 0), beta.address);
    EXPECT_EQ(bound_entry, nullptr);
    EXPECT_EQ(_kQdynload(nullptr, "BETA", nullptr, &cell, ld_dynload_bind_cell), beta.address);
    EXPECT_EQ(bound_entry, &beta);
    EXPECT_EQ(bound_cell, &cell);
    beta.ops = nullptr;
    std::string m = raise_captured([] { _kQdynload(nullptr, "GONE", nullptr, nullptr, 0); });
    EXPECT_NE(m.find("error code: 173"), std::string::npos) << m;
    // A module that does not load answers null, and raises 164 naming it only with flag 0x01.
    EXPECT_EQ(_kQdynload("/tmp/tarnrun-no-such-module.so", "ENTRY", nullptr, nullptr, 0), nullptr);
    m = raise_captured([] { _kQdynload("/tmp/tarnrun-no-such-module.so", "ENTRY", nullptr, nullptr, ld_dynload_raise); });
    EXPECT_NE(m.find("error code: 164,"), std::string::npos) << m;
    EXPECT_NE(m.find("tarnrun-no-such-module.so"), std::string::npos) << m;
}

namespace {
uint8_t status_byte;
uint8_t caching_byte;
bool calling_program(ld_calling_context* out)
{
    *out = {};
    out->caching = caching_byte;
    out->status_byte = &status_byte;
    return true;
}
} // namespace

TEST_F(FindPrograms, TheCallingProgramsStatusByteAndCachingByteAreHonoured)
{
    ld_program_routines kept = ld_program_needs;
    ld_program_needs.calling_context = calling_program;
    struct { const char* name; uint32_t flags; uint8_t before, after; } cases[] = {
        {"GONE", ld_find_soft, 0, 2},          // 173
        {"NOSUCHPROG", ld_find_soft, 0, 128},  // another error
        {"ALPHA", ld_find_soft, 7, 0},         // found: cleared
        {"ALPHA", 0, 7, 7},                    // without the soft flags it is left alone
    };
    for (auto& c : cases) {
        status_byte = c.before;
        _kQfindp(c.name, 0, nullptr, c.flags);
        EXPECT_EQ(status_byte, c.after) << c.name;
    }
    caching_byte = 1;
    cache_room cache = fresh_cache("BETA");
    EXPECT_EQ(_kQfindp("BETA", 4, &cache.head, 0), beta.address);
    EXPECT_EQ(cache.head.program, &beta);   // the caller's context asks for caching
    caching_byte = 0;
    ld_program_needs = kept;
}
