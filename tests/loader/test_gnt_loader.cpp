// The generated-code loader, on files that tools/gen_gnt.py writes in the
// test build: programs compiled from C, direct lists of every relocation
// type and the broken files.
#include <gtest/gtest.h>
#include <atomic>
#include <chrono>
#include <fstream>
#include <thread>
#include <iterator>
#include <string>
#include <vector>
#include "loader/gnt_loader.h"
#include "loader/code_ranges.h"
#include "exec/call_by_name.h"
#include "exec/call_glue.h"
#include <filesystem>
#include "support/temp_directory.h"
#include "exec/cancel_by_name.h"
#include "exec/program_prologue.h"
#include "loader/dynamic_cells.h"
#include "loader/find_programs.h"
#include "load_table_fixture.h"
#include "memory/memory.h"
#include "os/disk_files.h"
#include <algorithm>
#include "tests/support/raise_captured.h"
#include "kernel/debugger_notice.h"
#include "kernel/program_cancel_at_end.h"
#include "kernel/save_areas.h"
#include "support/fake_tracer_session.h"

namespace {

std::string fixture(const std::string& name) { return std::string(TARNRUN_GNT_DIR) + "/" + name + ".gnt"; }

int external_value(int v) { return v * 2; }

// Kind operation 12 of an entry with no arguments.
void e_dispatch(ld_entry* e, int32_t index)
{
    reinterpret_cast<uint64_t (*)(rt_thread_area*, ld_entry*, int32_t, uint32_t, const uint32_t*)>(e->ops->call)(
        nullptr, e, index, 0, nullptr);
}

class GntLoader : public LoadTable {
  protected:
    void TearDown() override
    {
        for (gnt_program* p : programs_)
            gnt_program_free(p);
        ld_stubs_tidy();   // the stubs of externals leave the table with the test
        LoadTable::TearDown();
    }
    ld_entry* load(const std::string& name, ld_result* r) { return load_file(fixture(name), r); }
    ld_entry* load_file(const std::string& path, ld_result* r)
    {
        *r = {};
        strncpy(r->name, path.c_str(), sizeof r->name - 1);
        uint32_t status = 0;
        fs_mount h = {&os_disk_record, nullptr};
        fs_open_file* f = os_disk_record.open(&h, path.c_str(), fs_access_read, &status);
        EXPECT_NE(f, nullptr) << path;
        if (!f)
            return nullptr;
        ld_entry* e = gnt_load(nullptr, f, r);
        os_disk_record.close(f);
        if (e && gnt_program_of(e))
            programs_.push_back(gnt_program_of(e));
        return e;
    }
    std::vector<gnt_program*> programs_;
};

} // namespace

TEST(GntHeaderCheck, TheTwentyEightByteTable)
{
    struct {
        uint16_t machine, characteristics, optional;
        uint32_t time, symbol_offset, symbol_count;
        int accepts;
        uint32_t status, error;
    } cases[] = {
        {0x0339, 0x0204, 0, 0, 100, 1, 1, 0, 0},   {0x0339, 0x0304, 0, 0, 100, 1, 1, 0, 0},
        {0x0339, 0x0402, 0, 0, 100, 1, 1, 0, 0},   {0x0339, 0x0403, 0, 0, 100, 1, 1, 0, 0},
        {0x014C, 0x0204, 0, 0, 100, 1, 0, 2, 217}, {0x0339, 0x0205, 0, 0, 100, 1, 0, 0, 0},
        {0x0339, 0x0204, 0, 1, 100, 1, 0, 0, 0},   {0x0339, 0x0204, 8, 0, 100, 1, 0, 0, 0},
        {0x0339, 0x0204, 0, 0, 0, 1, 0, 0, 0},     {0x014C, 0x0204, 0, 0, 100, 0, 0, 0, 0},
    };
    for (auto c : cases) {
        uint8_t header[28] = {};
        gnt_file_header h{c.machine, 1, c.time, c.symbol_offset, c.symbol_count, c.optional, c.characteristics};
        memcpy(header, &h, sizeof h);
        ld_result r{};
        EXPECT_EQ(gnt_header_check(header, sizeof header, &r), c.accepts) << std::hex << c.machine << " " << c.characteristics;
        EXPECT_EQ(r.status, c.status);
        EXPECT_EQ(r.error, c.error);
    }
}

TEST(GntHeaderCheck, TaggedFilesAreNeverAccepted)
{
    struct { uint16_t version; uint32_t request, status, error; } cases[] = {
        {0, 0, 2, 136}, {11, 0, 0, 211}, {11, 0x010, 2, 211}, {3, 0, 2, 217},
    };
    for (auto c : cases) {
        ld_result r{};
        r.request_flags = c.request;
        EXPECT_EQ(gnt_tagged_check(c.version, &r), 0);
        EXPECT_EQ(r.status, c.status) << c.version;
        EXPECT_EQ(r.error, c.error) << c.version;
    }
}

TEST_F(GntLoader, CompiledProgramRunsAndSharesData)
{
    add("GNT_EXTERNAL", 0x40000001, reinterpret_cast<void*>(&external_value));
    ld_result r;
    ld_entry* main_entry = load("proga", &r);
    ASSERT_NE(main_entry, nullptr) << r.error;
    EXPECT_STREQ(main_entry->name, "PROGA");
    EXPECT_EQ(reinterpret_cast<int (*)()>(main_entry->address)(), 42);
    ld_entry* second = ld_lookup(nullptr, "PROGA2", nullptr, 0x10000);
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(reinterpret_cast<int (*)(int)>(second->address)(20), 41);
    EXPECT_EQ(ld_lookup(nullptr, "OTHER_NAME_NOT_THERE", nullptr, 0x10000), nullptr);
    // the file's own name is an entry: no extra main entry; "$DEFAULT$" is no entry
    EXPECT_EQ(ld_lookup(nullptr, "$DEFAULT$", nullptr, 0x10000), nullptr);
    EXPECT_EQ(gnt_program_of(main_entry)->entry_count, 3u);
    EXPECT_EQ(main_entry->ops->kind(main_entry), 4);
    char name[600];
    EXPECT_EQ(std::string(main_entry->ops->file_name(main_entry, name)), fixture("proga"));
    EXPECT_STREQ(gnt_program_of(main_entry)->descriptor->name, "PROGA");

    ld_entry* b = load("progb", &r);
    ASSERT_NE(b, nullptr) << r.error;
    int* shared_a = reinterpret_cast<int* (*)()>(ld_lookup(nullptr, "PROGA3", nullptr, 0x10000)->address)();
    int* shared_b = reinterpret_cast<int* (*)()>(b->address)();
    EXPECT_EQ(shared_a, shared_b);
    ld_entry* item = ld_lookup(nullptr, "SHARED_ITEM", nullptr, 0x20000);
    ASSERT_NE(item, nullptr);
    EXPECT_EQ(item->address, shared_a);
    shared_a[3] = 9;   // value plus 4 bytes of room
}

TEST_F(GntLoader, TheDefaultRuleForTheMainEntry)
{
    ld_result r;
    ld_entry* e = load("defaulted", &r);
    ASSERT_NE(e, nullptr) << r.error;
    EXPECT_STREQ(e->name, "DEFAULTED");
    EXPECT_EQ(reinterpret_cast<int (*)()>(e->address)(), 7);
    EXPECT_EQ(reinterpret_cast<int (*)()>(ld_lookup(nullptr, "OTHER", nullptr, 0x10000)->address)(), 42);
    e = load("undefaulted", &r);
    ASSERT_NE(e, nullptr) << r.error;
    EXPECT_STREQ(e->name, "UNDEFAULTED");
    EXPECT_EQ(e->address, gnt_program_of(e)->image);
    EXPECT_EQ(reinterpret_cast<int (*)()>(e->address)(), 42);
}

TEST_F(GntLoader, TypedSymbolsGetTheirFlags)
{
    ld_result r;
    ld_entry* e = load("typed", &r);
    ASSERT_NE(e, nullptr) << r.error;
    ld_entry* typed = ld_lookup(nullptr, "LISTED", nullptr, 0);
    ASSERT_NE(typed, nullptr);
    EXPECT_EQ(typed->flags & ~ld_linked, 0x40020202u);
    EXPECT_EQ(e->ops->kind(typed), 0);
    EXPECT_EQ(e->flags & ~ld_linked, 0x40010202u);
}

TEST_F(GntLoader, EveryRelocationType)
{
    static uint32_t target_word[4];
    add("GNT_TARGET", 0x40000001, target_word);
    const uint32_t T = uint32_t(uintptr_t(target_word));
    struct { uint16_t type; bool big; uint32_t initial; } cases[] = {
        {6, false, 0x10}, {17, false, 0x10}, {10, true, 0x10}, {20, false, 0}, {29, false, 0x55},
        {33, false, 0x10}, {129, true, 0x48000001}, {131, false, 0x11110000}, {132, false, 0x11110000},
        {133, false, 0x10},
    };
    for (auto c : cases)
        for (bool external : {false, true}) {
            std::string name = "reloc_" + std::to_string(c.type) + (external ? "_external" : "_section");
            SCOPED_TRACE(name);
            ld_result r;
            ld_entry* e = load(name, &r);
            ASSERT_NE(e, nullptr) << r.error;
            gnt_program* p = gnt_program_of(e);
            uint8_t* word = static_cast<uint8_t*>(ld_lookup(nullptr, "WORD", nullptr, 0x10000)->address);
            uint32_t place = uint32_t(uintptr_t(word));
            uint32_t target = external ? T : uint32_t(uintptr_t(p->image));
            uint32_t bias = external ? 0 : 0x1000;
            uint32_t got;
            memcpy(&got, word, 4);
            if (c.big)
                got = __builtin_bswap32(got);
            uint32_t want = 0;
            switch (c.type) {
            case 6: case 17: case 10: want = c.initial + target - bias; break;
            case 20: want = target - place - 4; break;
            case 29: want = c.initial; break;
            case 33: want = c.initial + place; break;
            case 129: {
                int32_t d = int32_t(c.initial << 6) >> 6;
                want = (c.initial & 0xFC000000u) | (((uint32_t(d) * 4 - place - bias + target) / 4) & 0x03FFFFFF);
                memcpy(&got, word, 4);   // stored back in the machine's order
                break;
            }
            case 131: want = (c.initial & 0xFFFF) | ((target >> 16) << 16); break;
            case 132: want = (c.initial & 0xFFFF) | ((target & 0xFFFF) << 16); break;
            case 133: want = c.initial + target; break;
            }
            EXPECT_EQ(got, want);
            gnt_program_free(p);
            programs_.erase(std::find(programs_.begin(), programs_.end(), p));
        }
}

// A locator that says "not found" (173), as a search that found no file
// does, until it is given the program to answer.
ld_entry* arrived;
ld_entry* says_not_found(rt_thread_area*, ld_name*, uint32_t, ld_result* result)
{
    if (arrived)
        return arrived;
    result->status = ld_status_not_found;
    result->error = 173;
    return nullptr;
}

TEST_F(GntLoader, UnknownExternalGetsAStubThatRaisesAtTheFirstCall)
{
    ld_result r;
    ld_entry* e = load("reloc_20_external", &r);
    ASSERT_NE(e, nullptr) << r.error;
    uint8_t* word = static_cast<uint8_t*>(ld_lookup(nullptr, "WORD", nullptr, 0x10000)->address);
    int32_t rel;
    memcpy(&rel, word, 4);
    static void* stub;
    stub = word + 4 + rel;
    // The stub is the one deferred-entry stub of the name, in the load table.
    ld_entry* stub_entry = ld_lookup(nullptr, "GNT_TARGET", nullptr, 0);
    ASSERT_NE(stub_entry, nullptr);
    EXPECT_EQ(stub_entry->address, stub);
    EXPECT_EQ(stub_entry->flags & ~ld_linked, uint32_t(ld_stub_flags));
    // Each call still unresolved raises what the chain says of the name:
    // the last resort's 253 for a name that is no file, a locator's 173.
    std::string message = raise_captured([] { reinterpret_cast<void (*)()>(stub)(); });
    EXPECT_NE(message.find("error code: 253,"), std::string::npos) << message;
    EXPECT_NE(message.find("GNT_TARGET"), std::string::npos) << message;
    arrived = nullptr;
    ld_locator_register(100, 1, ld_request_by_name, ld_name_classes_all, says_not_found);
    message = raise_captured([] { reinterpret_cast<void (*)()>(stub)(); });
    EXPECT_NE(message.find("error code: 173,"), std::string::npos) << message;
    EXPECT_NE(message.find("GNT_TARGET"), std::string::npos) << message;
    // once the name exists, the stub enters it
    arrived = make("GNT_TARGET", 0x40000001, reinterpret_cast<void*>(+[] { return 5; }));
    EXPECT_EQ(reinterpret_cast<int (*)()>(stub)(), 5);
}

TEST_F(GntLoader, BrokenFilesAreRefused)
{
    struct { const char* name; uint32_t error; } cases[] = {
        {"ten_sections", 198}, {"other_flavour", 165}, {"no_magic", 198}, {"type_7", 123}, {"short", 198},
        {"place_past_end", 198}, {"place_before_start", 198}, {"symbol_index", 198}, {"string_offset", 198},
        {"string_size", 198}, {"raw_offset", 198}, {"raw_size", 198}, {"raw_size_wraps", 198},
        {"extended_count", 198}, {"symbol_count", 198}, {"symbol_offset", 198}, {"reloc_offset", 198},
        {"no_header_section", 198}, {"record_outside", 198}, {"record_in_code", 198},
    };
    uint32_t before = mem_live_blocks();
    for (auto c : cases) {
        ld_result r;
        EXPECT_EQ(load(std::string("broken_") + c.name, &r), nullptr) << c.name;
        EXPECT_EQ(r.status, 2u) << c.name;
        EXPECT_EQ(r.error, c.error) << c.name;
        EXPECT_EQ(ld_lookup(nullptr, "LISTED", nullptr, 0x10000), nullptr) << c.name;
    }
    EXPECT_EQ(mem_live_blocks(), before);
}

// Context markers in a loaded image count; after its unload they do not.
TEST_F(GntLoader, TheImagesCodeIsARegisteredRangeWhileItIsLoaded)
{
    ld_result r;
    ld_entry* e = load("proga", &r);
    ASSERT_NE(e, nullptr) << r.error;
    gnt_program* p = gnt_program_of(e);
    ASSERT_NE(p, nullptr);
    uint32_t code = uint32_t(uintptr_t(p->image));
    ASSERT_GT(p->code_size, 0u);
    EXPECT_EQ(rt_code_address_known(code), 1);
    EXPECT_EQ(rt_code_address_known(code + p->code_size - 1), 1);
    gnt_program_free(p);
    programs_.erase(std::find(programs_.begin(), programs_.end(), p));
    EXPECT_EQ(rt_code_address_known(code), 0);
}

// Loading registers the program: hook 1 runs once with its header, its
// entries name it as their owner, and what others keep in its memory is
// released when it goes.
std::vector<const gen_program_record*> hooked;
void record_loaded(ld_program_view* view) { hooked.push_back(view->header); }
int released;
void count_release(void*) { released++; }

std::vector<std::pair<uint32_t, uint32_t>> told;
int record_told(void*, uint32_t event, uint32_t value, const char*, uint32_t, uint32_t, uint32_t)
{
    told.push_back({event, value});
    return 0;
}

TEST_F(GntLoader, TheProgramIsRegisteredAndItsMemoryGoesWithIt)
{
    hooked.clear();
    released = 0;
    told.clear();
    rt_debugger_ops saved = rt_debugger;
    rt_debugger.call_hook = record_told;
    fake_tracer_session session;
    ASSERT_NE(session.fake, nullptr);
    session.start(0, "PGMLOAD");
    ASSERT_EQ(loader_hook_register(record_loaded, ld_hook_loaded, 0, 40), 0);
    ld_result r;
    ld_entry* e = load("proga", &r);
    ASSERT_NE(e, nullptr) << r.error;
    gnt_program* p = gnt_program_of(e);
    const uint32_t record = uint32_t(uintptr_t(p->descriptor));
    ASSERT_GE(session.fake->emitted, 1u);
    EXPECT_EQ(session.last().event, 19u);
    EXPECT_STREQ(session.last().items[0].text, "PROGA");
    ASSERT_EQ(hooked.size(), 1u);
    EXPECT_EQ(hooked[0], p->descriptor);
    for (const char* name : {"PROGA", "PROGA2", "PROGA3"})
        EXPECT_EQ(ld_entry_owner(ld_lookup(nullptr, name, nullptr, 0x10000)), &p->program) << name;
    EXPECT_EQ(p->program.header, p->descriptor);
    EXPECT_EQ(p->descriptor->loader_interface, p);
    ASSERT_NE(mem_alloc_core(16, &p->program.memory, count_release, 1, 999), nullptr);
    gnt_program_free(p);
    programs_.erase(std::find(programs_.begin(), programs_.end(), p));
    EXPECT_EQ(released, 1);
    EXPECT_EQ(hooked.size(), 1u);
    // The debugger heard of its load and of its going, with its record.
    std::vector<std::pair<uint32_t, uint32_t>> wanted = {{512, record}, {526, record}};
    EXPECT_EQ(told, wanted);
    rt_debugger = saved;
    ld_program_hooks_tidy();
}

// Cancel (kind operation 2) by its modes, with execution control's answers
// played by the test: whether the program is active and whether its save
// area is released.
bool active_answer, release_answer;
int left_hooks;
void count_left(ld_program_view*) { left_hooks++; }

TEST_F(GntLoader, CancelFollowsItsModesAndTheSaveAreaLayer)
{
    ld_program_routines saved = ld_program_needs;
    ld_program_needs.program_is_active = [](const ld_program*) { return int(active_answer); };
    ld_program_needs.release_save_area = [](ld_program*) { return int(release_answer); };
    ASSERT_EQ(loader_hook_register(count_left, ld_hook_left, 0, 41), 0);
    struct step { uint32_t mode; bool release; bool present, second_present; };
    struct { const char* what; bool resident; std::vector<step> steps; } cases[] = {
        {"plain", false, {{0x00, true, false, false}}},
        {"resident", true, {{0x00, true, true, true}, {0x01, true, false, false}}},
        {"refused, then marked", false, {{0x00, false, true, true}, {0x10, false, true, true}, {0x00, false, false, false}}},
        {"mark only", false, {{0x10, true, true, true}, {0x00, false, false, false}}},
        {"image kept", false, {{0x02, true, true, false}}},
        {"image kept, other bit", false, {{0x04, true, true, false}}},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.what);
        active_answer = false;
        left_hooks = 0;
        ld_result r;
        ld_entry* e = load("proga", &r);
        ASSERT_NE(e, nullptr) << r.error;
        gnt_program* p = gnt_program_of(e);
        if (c.resident)
            p->descriptor->compat_flags |= program_compat_cancel_protected;
        bool freed = false;
        for (const step& s : c.steps) {
            release_answer = s.release;
            EXPECT_EQ(e->ops->cancel(nullptr, e, s.mode), 0) << s.mode;
            EXPECT_EQ(ld_lookup(nullptr, "PROGA", nullptr, 0x10000) != nullptr, s.present) << s.mode;
            EXPECT_EQ(ld_lookup(nullptr, "PROGA2", nullptr, 0x10000) != nullptr, s.second_present) << s.mode;
            freed = !s.present;
        }
        EXPECT_EQ(left_hooks, 1);   // every path ends in one cancel: freed, or the image kept
        if (freed) {
            programs_.erase(std::find(programs_.begin(), programs_.end(), p));
            continue;
        }
        if (p->kept) {
            // Activation enters the other entries again.
            ASSERT_TRUE(gnt_program_activate(nullptr, p, &r));
            EXPECT_NE(ld_lookup(nullptr, "PROGA2", nullptr, 0x10000), nullptr);
            EXPECT_FALSE(p->kept);
        }
        gnt_program_free(p);
        programs_.erase(std::find(programs_.begin(), programs_.end(), p));
    }
    // A program still active cannot be cancelled: 177 naming it.
    ld_result r;
    static ld_entry* e;
    e = load("proga", &r);
    ASSERT_NE(e, nullptr) << r.error;
    active_answer = true;
    std::string m = raise_captured([] { e->ops->cancel(nullptr, e, 0x01); });
    EXPECT_NE(m.find("error code: 177,"), std::string::npos) << m;
    EXPECT_NE(m.find("PROGA"), std::string::npos) << m;
    EXPECT_NE(ld_lookup(nullptr, "PROGA", nullptr, 0x10000), nullptr);
    active_answer = false;
    ld_program_needs = saved;
    ld_program_hooks_tidy();
}

// At the end of the run cobtidy cancels every program still on chain 1
// once, in the order of the registered comparison, and each cancel runs
// the program's hooks 3 once. The tidy ends the run-time, so it runs in a
// child process.
namespace {
std::string cancelled_order;
void record_cancelled(ld_program_view* view)
{
    cancelled_order += std::string(cancelled_order.empty() ? "" : " ") + view->header->name;
}
int by_name_descending(const void* a, const void* b)
{
    return -strcmp(static_cast<const gen_program_record*>(a)->name, static_cast<const gen_program_record*>(b)->name);
}
} // namespace

class GntTidy : public GntLoader {
  protected:
    [[noreturn]] void tidy_two_programs()
    {
        ld_result r;
        const char* names[] = {"progb", "proga"};   // loaded so that chain 1 holds PROGA first
        for (const char* n : names) {
            ld_entry* e = load(n, &r);
            if (!e)
                _exit(2);
            auto* header = const_cast<gen_program_record*>(gnt_program_of(e)->program.header);
            header->storage_flags |= program_storage_off_chain | program_storage_may_chain;
            rt_savarea_chain_add_locked(header);
        }
        if (loader_hook_register(record_cancelled, ld_hook_left, 0, 43) != 0)
            _exit(3);
        kQt_rt_register_cancel_sort_comparison(by_name_descending);
        cobtidy();
        fprintf(stderr, "cancelled: %s\n", cancelled_order.c_str());
        _exit(cancelled_order == "PROGB PROGA" ? 0 : 1);
    }
};

TEST_F(GntTidy, CobtidyCancelsEachLoadedProgramOnceInTheRegisteredOrder)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(tidy_two_programs(), ::testing::ExitedWithCode(0), "cancelled: PROGB PROGA\n");
}

// A CANCEL of a loaded program clears the stubs and the `_kQldyn` cells
// that lead into it; the program loaded again starts afresh, and the same
// stub and cell then enter the new image.
namespace {
ld_entry* loaded_lookup(rt_thread_area* area, ld_name* name, uint32_t, ld_result*)
{
    return ld_lookup(area, name->text, nullptr, 0x10000);
}
} // namespace

TEST_F(GntLoader, ACancelClearsStubsAndCellsIntoTheProgramAndItStartsAfresh)
{
    ld_locator_register(100, 1, ld_request_by_name, ld_name_classes_all, loaded_lookup);
    void* stub = ld_stub_make(nullptr, "PROGC", nullptr);   // before the program exists
    ASSERT_NE(stub, nullptr);
    auto count = [](void* address) { return reinterpret_cast<int (*)()>(address)(); };
    ld_cell_record* cell = nullptr;
    for (int round = 0; round < 2; round++) {
        SCOPED_TRACE(round);
        ld_result r;
        ld_entry* e = load("progc", &r);
        ASSERT_NE(e, nullptr) << r.error;
        gnt_program* p = gnt_program_of(e);
        EXPECT_EQ(count(stub), 1);   // the stub enters this image, whose data is fresh
        EXPECT_EQ(count(stub), 2);
        void* entered = ld_dyn_cell_bind("PROGC", &cell);
        ASSERT_NE(cell, nullptr);
        EXPECT_EQ(count(entered), 3);
        EXPECT_EQ(e->ops->cancel(nullptr, e, 0), 0);
        EXPECT_EQ(ld_lookup(nullptr, "PROGC", nullptr, 0x10000), nullptr);
        EXPECT_EQ(cell, nullptr);   // the cell went with the program's memory
        programs_.erase(std::find(programs_.begin(), programs_.end(), p));
    }
    // With nothing loaded the stub has no target left: its call is a load
    // error naming the program, not a jump into the freed image.
    static void* gone;
    gone = stub;
    std::string m = raise_captured([] { reinterpret_cast<int (*)()>(gone)(); });
    EXPECT_NE(m.find("Load error : file 'PROGC'"), std::string::npos) << m;
}

// A context marker inside a loaded image counts: a probe run from the
// external that the image's program calls finds the marked routine. Once
// the image is unloaded its code counts no more. The marker of the 65th
// image loaded (copies of one file under other names) counts as well.
namespace {
int probe_found;
uint32_t probe_result;
__attribute__((noinline, optimize("no-omit-frame-pointer"))) int probe_from_gnt()
{
    uint32_t block = 0, result = 0;
    probe_found = caller_context_probe(&block, &result);
    probe_result = result;
    return probe_found;
}
int run_entry(const ld_entry* e) { return reinterpret_cast<int (*)()>(e->address)(); }
} // namespace

TEST_F(GntLoader, AContextMarkerInALoadedImageCountsUntilItIsUnloaded)
{
    add("GNT_PROBE", 0x40000001, reinterpret_cast<void*>(&probe_from_gnt));
    ld_result r;
    ld_entry* e = load("progm", &r);
    ASSERT_NE(e, nullptr) << r.error;
    probe_result = 0;
    EXPECT_EQ(run_entry(e), 1);
    EXPECT_EQ(probe_result, 0x600Du);
    uint32_t code = uint32_t(uintptr_t(e->address));
    EXPECT_TRUE(rt_code_address_known(code));
    gnt_program* p = gnt_program_of(e);
    EXPECT_EQ(e->ops->cancel(nullptr, e, 0), 0);
    programs_.erase(std::find(programs_.begin(), programs_.end(), p));
    EXPECT_FALSE(rt_code_address_known(code));   // a probe of a marker there answers none
}

TEST_F(GntLoader, TheMarkerOfTheSixtyFifthLoadedImageCounts)
{
    add("GNT_PROBE", 0x40000001, reinterpret_cast<void*>(&probe_from_gnt));
    temp_directory dir;
    std::vector<ld_entry*> marked;
    for (int i = 1; i <= 65; i++) {
        char name[16];
        snprintf(name, sizeof name, "m%02d.gnt", i);
        std::string copy = dir.at(name);
        std::filesystem::copy_file(fixture("progm"), copy);
        ld_result r;
        ld_entry* main_entry = load_file(copy, &r);
        ASSERT_NE(main_entry, nullptr) << name << " " << r.error;
        gnt_program* p = gnt_program_of(main_entry);
        ld_entry* progm = nullptr;
        for (uint32_t k = 0; k < p->entry_count; k++)
            if (strcmp(p->entries[k].name, "PROGM") == 0)
                progm = &p->entries[k];
        ASSERT_NE(progm, nullptr) << name;
        marked.push_back(progm);
    }
    for (size_t i : {size_t(0), size_t(63), size_t(64)}) {
        probe_result = 0;
        EXPECT_EQ(run_entry(marked[i]), 1) << i + 1;
        EXPECT_EQ(probe_result, 0x600Du) << i + 1;
    }
}

// Kind operations 0, 9 and 12. The program's own dispatcher enters the
// entry of an index (the entry itself for -1) with the caller's words; an
// entry out of the table after a cancel that kept the image cannot be
// dispatched (198 naming the program) until activation enters it again;
// freeing takes every entry out of the table.
TEST_F(GntLoader, ActivateFreeAndTheProgramsOwnDispatcher)
{
    add("GNT_EXTERNAL", 0x40000001, reinterpret_cast<void*>(&external_value));
    ld_result r;
    ld_entry* e = load("proga", &r);
    ASSERT_NE(e, nullptr) << r.error;
    gnt_program* p = gnt_program_of(e);
    auto dispatch = reinterpret_cast<uint64_t (*)(rt_thread_area*, ld_entry*, int32_t, uint32_t, const uint32_t*)>(
        e->ops->call);
    ASSERT_NE(dispatch, nullptr);
    int32_t second = -1;
    for (uint32_t i = 0; i < p->entry_count; i++)
        if (strcmp(p->entries[i].name, "PROGA2") == 0)
            second = int32_t(i);
    ASSERT_GE(second, 0);
    const uint32_t words[] = {20};
    EXPECT_EQ(uint32_t(dispatch(nullptr, e, -1, 0, nullptr)), 42u);
    EXPECT_EQ(uint32_t(dispatch(nullptr, e, second, 1, words)), 41u);   // 20 * 2 + 1
    static ld_entry* at;
    static int32_t index;
    at = e;
    for (int32_t bad : {int32_t(p->entry_count), 1000}) {
        index = bad;
        std::string m = raise_captured([] { e_dispatch(at, index); });
        EXPECT_NE(m.find("198"), std::string::npos) << bad << m;
        EXPECT_NE(m.find("PROGA"), std::string::npos) << bad << m;
    }
    // Kept at its cancel: PROGA2 is out of the table and not dispatched.
    ASSERT_EQ(e->ops->cancel(nullptr, e, gnt_cancel_keep_image), 0);
    ASSERT_TRUE(p->kept);
    index = second;
    std::string m = raise_captured([] { e_dispatch(at, index); });
    EXPECT_NE(m.find("198"), std::string::npos) << m;
    // Activation (kind operation 0) enters it again.
    EXPECT_EQ(e->ops->resolve(nullptr, e, &r), e);
    EXPECT_FALSE(p->kept);
    EXPECT_NE(ld_lookup(nullptr, "PROGA2", nullptr, 0x10000), nullptr);
    EXPECT_EQ(uint32_t(dispatch(nullptr, e, second, 1, words)), 41u);
    // Freeing (kind operation 9) takes every entry out of the table.
    reinterpret_cast<int (*)(rt_thread_area*, ld_entry*)>(e->ops->free_program)(nullptr, e);
    programs_.erase(std::find(programs_.begin(), programs_.end(), p));
    for (const char* name : {"PROGA", "PROGA2", "PROGA3"})
        EXPECT_EQ(ld_lookup(nullptr, name, nullptr, 0x10000), nullptr) << name;
}

// `_kQldyn` with a program's name in place of a component's record: the
// program is entered with the caller's arguments and kept in the caller's
// cell, which the program's cancel clears; a cell that is no aligned word
// is resolved at every call and never written.
extern "C" uint64_t ldyn_call(const void* record, void* cell, uint32_t a, uint32_t b);

TEST_F(GntLoader, KqldynEntersAProgramByNameAndKeepsItInTheCallersCell)
{
    ld_locator_register(100, 1, ld_request_by_name, ld_name_classes_all, loaded_lookup);
    ld_result r;
    ld_entry* e = load("progc", &r);
    ASSERT_NE(e, nullptr) << r.error;
    gnt_program* p = gnt_program_of(e);
    static const char name[] = "PROGC";
    ld_cell_record* cell = nullptr;
    EXPECT_EQ(uint32_t(ldyn_call(name, &cell, 5, 6)), 1u);
    ASSERT_NE(cell, nullptr);
    EXPECT_EQ(cell->cell, &cell);
    // Out of the table, the program is still entered through the cell.
    ld_remove(nullptr, e, ld_bucket_compute);
    EXPECT_EQ(uint32_t(ldyn_call(name, &cell, 5, 6)), 2u);
    ASSERT_TRUE(ld_insert(nullptr, e, ld_bucket_compute, nullptr));
    // An unaligned cell: found afresh each time, its bytes left as they were.
    alignas(4) uint8_t bytes[8] = {};
    EXPECT_EQ(uint32_t(ldyn_call(name, bytes + 1, 0, 0)), 3u);
    EXPECT_EQ(uint32_t(ldyn_call(name, bytes + 1, 0, 0)), 4u);
    EXPECT_TRUE(std::all_of(std::begin(bytes), std::end(bytes), [](uint8_t b) { return b == 0; }));
    EXPECT_EQ(e->ops->cancel(nullptr, e, 0), 0);
    programs_.erase(std::find(programs_.begin(), programs_.end(), p));
    EXPECT_EQ(cell, nullptr);
    // With the program gone, the next call is a load error naming it.
    static ld_cell_record* again;
    again = nullptr;
    std::string m = raise_captured([] { ldyn_call(name, &again, 0, 0); });
    EXPECT_NE(m.find("PROGC"), std::string::npos) << m;
    EXPECT_EQ(again, nullptr);
}

// A CALL of a program that runs the prologue's chain entries runs its
// hooks 2 and 3 once each; a CANCEL runs its hooks 3 once more.
namespace {
std::vector<std::string> hook_runs;
void hook_entered(ld_program_view* v) { hook_runs.push_back(std::string("entered ") + v->header->name); }
void hook_left(ld_program_view* v) { hook_runs.push_back(std::string("left ") + v->header->name); }
bool cancel_inside;   // the body cancels its own program while it runs
void progd_body(gen_program_record* header)
{
    gen_frame frame{};
    gen_storage_record storage{};
    gen_program_record_2 entry{};
    frame.program_ref.program = header;
    frame.program_2 = &entry;
    frame.storage = &storage;
    _kQgprogchain(&frame);
    if (cancel_inside)
        CBL_CANCEL(0x1, "PROGD");
    _kQgprogunchain(&frame);
}
} // namespace

TEST_F(GntLoader, HooksTwoAndThreeRunOnceAroundACallAndThreeAgainAtCancel)
{
    add("PROGD_BODY", 0x20001, reinterpret_cast<void*>(progd_body));
    ld_locator_register(100, 1, ld_request_by_name, ld_name_classes_all, loaded_lookup);
    ASSERT_EQ(loader_hook_register(hook_entered, ld_hook_entered, 0, 44), 0);
    ASSERT_EQ(loader_hook_register(hook_left, ld_hook_left, 0, 45), 0);
    ld_result r;
    ld_entry* e = load("progd", &r);
    ASSERT_NE(e, nullptr) << r.error;
    rt_thread_area* area = rt_thread_area_current();
    void* frame = area->current_frame;
    area->current_frame = nullptr;
    hook_runs.clear();
    EXPECT_EQ(cobcall("PROGD", 0, nullptr), 5);
    EXPECT_EQ(hook_runs, (std::vector<std::string>{"entered PROGD", "left PROGD"}));
    EXPECT_EQ(CBL_CANCEL(0, "PROGD"), 0);
    EXPECT_EQ(hook_runs, (std::vector<std::string>{"entered PROGD", "left PROGD", "left PROGD"}));
    area->current_frame = frame;
    ld_program_hooks_tidy();
}

// A CANCEL of the program from inside its own run is refused with 177
// naming it, leaves it loaded, and leaves the load table free for others.
TEST_F(GntLoader, CancellingTheRunningProgramThroughCancelGives177)
{
    add("PROGD_BODY", 0x20001, reinterpret_cast<void*>(progd_body));
    ld_locator_register(100, 1, ld_request_by_name, ld_name_classes_all, loaded_lookup);
    ld_result r;
    ASSERT_NE(load("progd", &r), nullptr) << r.error;
    rt_thread_area* area = rt_thread_area_current();
    static void* frame;
    frame = area->current_frame;
    area->current_frame = nullptr;
    cancel_inside = true;
    std::string m = raise_captured([] { cobcall("PROGD", 0, nullptr); });
    cancel_inside = false;
    area->current_frame = frame;   // the raise left the program's activation behind
    EXPECT_NE(m.find("error code: 177,"), std::string::npos) << m;
    EXPECT_NE(m.find("PROGD"), std::string::npos) << m;
    EXPECT_NE(ld_lookup(nullptr, "PROGD", nullptr, 0x10000), nullptr);
    // The load table is free again for other threads.
    std::atomic<bool> found{false};
    std::thread other([&] { found = ld_lookup(nullptr, "PROGD", nullptr, 0x10000) != nullptr; });
    for (int i = 0; i < 200 && !found; i++)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_TRUE(found);
    if (!found)
        kQt_ld_tab_atomic_end();   // let the other thread finish
    other.join();
}

// Entries other than the main one may stand beside an entry of their name
// unless duplicates are errors and the program does not allow them. A
// taken main name means the program is present: its entry is the answer.
TEST_F(GntLoader, DuplicateEntriesFollowTheSettingAndTheProgramsFlag)
{
    const uint8_t saved = rt_tunables_block[tn_at_error_on_duplicate_entry_point];
    enum outcome { loads, refused, existing };
    struct {
        const char* file;
        const char* main_name;
        const char* taken;     // a name entered before the load
        uint8_t error_on_duplicate;
        outcome expected;
    } cases[] = {
        {"proga", "PROGA", "PROGA2", 0, loads},
        {"proga", "PROGA", "PROGA2", 1, refused},
        {"dupok", "DUPOK", "DUPOK2", 1, loads},
        {"dupok", "DUPOK", "DUPOK2", 0, loads},
        {"proga", "PROGA", "PROGA", 0, existing},
        {"dupok", "DUPOK", "DUPOK", 0, existing},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.file) + " beside " + c.taken + (c.error_on_duplicate ? " (error on)" : ""));
        rt_tunables_block[tn_at_error_on_duplicate_entry_point] = c.error_on_duplicate;
        ld_entry* taken = make(c.taken, 0x10001);
        ASSERT_TRUE(ld_insert(nullptr, taken, ld_bucket_compute, nullptr));
        ld_result r;
        ld_entry* main_entry = load(c.file, &r);
        switch (c.expected) {
        case loads: {
            ASSERT_NE(main_entry, nullptr) << r.error;
            ld_entry* now = ld_lookup(nullptr, c.taken, nullptr, 0);
            ASSERT_NE(now, nullptr);
            EXPECT_NE(now, taken) << "the program's entry is found first";
            EXPECT_EQ(gnt_program_of(now), gnt_program_of(main_entry));
            gnt_program_free(gnt_program_of(main_entry));
            programs_.pop_back();
            break;
        }
        case refused:
            EXPECT_EQ(main_entry, nullptr);
            EXPECT_EQ(r.status, 2u);
            EXPECT_EQ(r.error, 119u);
            EXPECT_EQ(ld_lookup(nullptr, c.main_name, nullptr, 0), nullptr) << "nothing of the program stays";
            break;
        case existing:
            EXPECT_EQ(main_entry, taken);
            EXPECT_EQ(r.status, 0u);
            break;
        }
        EXPECT_EQ(ld_lookup(nullptr, c.taken, nullptr, 0), taken);
        ld_remove(nullptr, taken, ld_bucket_compute);
    }
    rt_tunables_block[tn_at_error_on_duplicate_entry_point] = saved;
}
