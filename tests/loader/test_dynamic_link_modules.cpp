// Libraries loaded for programs: programs found by export (name variants,
// the 30-character cut, the first ordinal), the "_kQdllinfo" record of
// libraries built for the run-time (which version words load, initialisation
// and termination once, the cell, the entry table and its module-bound
// entry), unload once closing has begun, the locators, the late binder's
// flags, and a small shared-object program found along COBPATH and run.
#include <gtest/gtest.h>
#include <vector>
#include <dlfcn.h>
#include <stdlib.h>
#include <filesystem>
#include <string>
#include "iface/environment.h"
#include "loader/dynamic_link_loader.h"
#include "loaded_modules.h"
#include "loader/find_programs.h"
#include "loader/module_bind.h"
#include "loader/program_search.h"
#include "os/library_attach.h"
#include "os/module_loading.h"
#include "support/fake_tracer_session.h"
#include "loader/program_hooks.h"
#include "support/raise_captured.h"
#include "support/temp_directory.h"

namespace fs = std::filesystem;

namespace {

std::string info_library(const char* kind) { return std::string(TARNRUN_SO_INFO_DIR) + "soinfo_" + kind + ".so"; }

// Whether the library holding the address is still mapped.
bool still_loaded(void* address) { return os_module_path(1, address, nullptr, nullptr, &address) == 0; }

// A library's own export, looked up by a handle of the test's own.
void* export_of(const std::string& file, const char* name)
{
    void* h = dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL);
    void* address = h ? dlsym(h, name) : nullptr;
    if (h)
        dlclose(h);
    return address;
}

ld_module* module_of_entry(ld_entry* e)
{
    ld_dll_entry* d = ld_dll_entry_of(e);
    return d ? d->module : nullptr;
}

class DynamicLinkModules : public ::testing::Test {
  protected:
    void SetUp() override
    {
        GTEST_FLAG_SET(death_test_style, "threadsafe");
        area_ = rt_thread_area_current();
        base_count_ = ld_module_count();
    }
    void TearDown() override { unload_all(); }
    // Every library a test loaded goes; the run-time's own module stays.
    static void unload_all()
    {
        ld_modules_binder_tidy();
        unload_test_modules();
    }
    ld_entry* load(const std::string& file, const char* program, uint32_t request_flags = 0)
    {
        result_ = {};
        result_.request_flags = request_flags;
        return ld_dll_load(area_, file.c_str(), program, &result_);
    }
    rt_thread_area* area_ = nullptr;
    uint32_t base_count_ = 0;
    ld_result result_{};
};

TEST_F(DynamicLinkModules, WithoutDllinfoProgramsAreFoundByExport)
{
    const struct {
        const char* program;
        const char* symbol;   // the export the entry must enter
    } rows[] = {
        {"ABCDEFGHIJKLMNOPQRSTUVWXYZ0123", "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123"},
        {"ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789ABCD", "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123"},   // 40 finds 30
        {"abcdefghijklmnopqrstuvwxyz0123456789abcd", "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123"},
        {"LOWERPROG", "lowerprog"},
        {"LowerProg", "lowerprog"},
        {"upperprog", "UPPERPROG"},
        {"NOTEXPORTED", "fixture_twice"},   // the library's export number 1
    };
    for (const auto& row : rows) {
        ld_entry* e = load(TARNRUN_MODULE_EXPORTS, row.program);
        ASSERT_NE(e, nullptr) << row.program << " " << result_.error;
        EXPECT_EQ(e->address, export_of(TARNRUN_MODULE_EXPORTS, row.symbol)) << row.program;
        EXPECT_EQ(result_.status, 0u);
        EXPECT_EQ(result_.found, e);
        EXPECT_TRUE(fs::equivalent(result_.name, TARNRUN_MODULE_EXPORTS)) << result_.name;
        EXPECT_EQ(e->ops->kind(e), 2) << row.program;
        EXPECT_EQ(ld_lookup(area_, row.program, nullptr, ld_request_by_name), e) << row.program;
    }
    // One record for the library, however many programs it gave.
    EXPECT_EQ(ld_module_count(), base_count_ + 1);
}

TEST_F(DynamicLinkModules, TheVersionWordDecidesWhetherALibraryIsExecutable)
{
    const struct {
        const char* kind;
        bool loads;
        bool initialised;   // the record counts (not absent)
    } rows[] = {
        {"good", true, true},   {"ignored", true, false}, {"low", false, false},
        {"high", false, false}, {"odd", false, false},
    };
    for (const auto& row : rows) {
        std::string file = info_library(row.kind);
        ld_entry* e = load(file, "SOINFO");
        if (!row.loads) {
            EXPECT_EQ(e, nullptr) << row.kind;
            EXPECT_EQ(result_.error, 211u) << row.kind;
            EXPECT_EQ(result_.status, 0u) << row.kind;   // the search goes on
            EXPECT_EQ(load(file, "SOINFO", ld_request_executable_only), nullptr);
            EXPECT_EQ(result_.status, 2u) << row.kind;
            EXPECT_EQ(result_.error, 211u) << row.kind;
            EXPECT_EQ(ld_module_count(), base_count_) << row.kind;
            continue;
        }
        ASSERT_NE(e, nullptr) << row.kind;
        EXPECT_EQ(reinterpret_cast<int (*)()>(e->address)(), 11);
        auto* inits = static_cast<int*>(export_of(file, "info_inits"));
        auto* cell = static_cast<void**>(export_of(file, "info_cell"));
        ASSERT_NE(inits, nullptr);
        EXPECT_EQ(*inits, row.initialised ? 1 : 0) << row.kind;
        EXPECT_EQ(*cell, row.initialised ? static_cast<void*>(module_of_entry(e)) : nullptr) << row.kind;
        EXPECT_EQ(ld_lookup(area_, "SOINFO_SECOND", nullptr, ld_request_by_name) != nullptr, row.initialised);
        unload_all();   // the next library exports the same names
    }
}

TEST_F(DynamicLinkModules, InitialisationRunsOnceAndUnloadTerminatesOnce)
{
    std::string file = info_library("good");
    // The library's constructor calls _kQdllinit with its handle.
    void* own = dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(own, nullptr);
    _kQdllinit(own, 0);
    _kQdllinit(own, 0);
    auto* inits = static_cast<int*>(dlsym(own, "info_inits"));
    auto* terms = static_cast<int*>(dlsym(own, "info_terms"));
    auto* cell = static_cast<void**>(dlsym(own, "info_cell"));
    EXPECT_EQ(*inits, 1);
    ASSERT_NE(*cell, nullptr);
    EXPECT_EQ(ld_module_count(), base_count_ + 1);

    // Loading it for programs finds that record.
    ld_entry* e = load(file, "SOINFO");
    ASSERT_NE(e, nullptr);
    ld_module* m = module_of_entry(e);
    EXPECT_EQ(*cell, m);
    ld_entry* by_main = load(file, "OTHERNAME");   // not exported: the main entry
    ASSERT_NE(by_main, nullptr);
    EXPECT_EQ(reinterpret_cast<int (*)()>(by_main->address)(), 13);
    EXPECT_EQ(*inits, 1);
    EXPECT_EQ(ld_module_count(), base_count_ + 1);

    // The entry table: a plain entry, and one bound in the module it names.
    ld_entry* second = ld_lookup(area_, "SOINFO_SECOND", nullptr, ld_request_by_name);
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(reinterpret_cast<int (*)()>(second->address)(), 12);
    ld_entry* bound = ld_lookup(area_, "fixture_add", nullptr, ld_request_by_name);
    ASSERT_NE(bound, nullptr);
    EXPECT_EQ(reinterpret_cast<int (*)(int, int)>(bound->address)(40, 2), 42);

    // The library's destructor calls _kQdllterm: the record goes, the
    // termination list runs once, the cell is cleared.
    void* address = e->address;
    _kQdllterm(own, 0);
    _kQdllterm(own, 0);
    EXPECT_EQ(*terms, 1);
    EXPECT_EQ(*cell, nullptr);
    EXPECT_EQ(ld_module_count(), base_count_);
    EXPECT_EQ(ld_lookup(area_, "SOINFO", nullptr, ld_request_by_name), nullptr);
    EXPECT_EQ(ld_lookup(area_, "SOINFO_SECOND", nullptr, ld_request_by_name), nullptr);
    // The loader's reference stays with the library, which is not freed twice.
    EXPECT_TRUE(still_loaded(address));
    dlclose(own);
}

TEST_F(DynamicLinkModules, CancellingTheLastEntryUnloadsTheModule)
{
    ld_entry* e = load(TARNRUN_MODULE_EXPORTS, "lowerprog");
    ASSERT_NE(e, nullptr);
    ld_entry* other = load(TARNRUN_MODULE_EXPORTS, "upperprog");
    ASSERT_NE(other, nullptr);
    void* address = e->address;
    EXPECT_EQ(e->ops->cancel(area_, e, 0), 0);
    EXPECT_EQ(ld_module_count(), base_count_ + 1);   // another entry still holds it
    EXPECT_EQ(ld_lookup(area_, "LOWERPROG", nullptr, ld_request_by_name), nullptr);
    EXPECT_EQ(other->ops->cancel(area_, other, 0), 0);
    EXPECT_EQ(ld_module_count(), base_count_);
    EXPECT_FALSE(still_loaded(address));
}

TEST_F(DynamicLinkModules, OnceClosingHasBegunUnloadDoesNotFree)
{
    ld_entry* e = load(TARNRUN_MODULE_EXPORTS, "lowerprog");
    ASSERT_NE(e, nullptr);
    void* address = e->address;
    ld_module* m = module_of_entry(e);
    void* handle = m->handle;
    __atomic_store_n(&os_closing, 1, __ATOMIC_RELEASE);
    EXPECT_TRUE(ld_module_unload(m, ld_unload_free | ld_unload_force));
    __atomic_store_n(&os_closing, 0, __ATOMIC_RELEASE);
    EXPECT_EQ(ld_module_count(), base_count_);
    EXPECT_EQ(ld_lookup(area_, "LOWERPROG", nullptr, ld_request_by_name), nullptr);
    EXPECT_TRUE(still_loaded(address));
    os_free_module(handle);   // the reference the record kept
    EXPECT_FALSE(still_loaded(address));
}

TEST_F(DynamicLinkModules, ProbesAndFailuresLeaveNothingLoaded)
{
    EXPECT_EQ(load(TARNRUN_MODULE_EXPORTS, "lowerprog", ld_request_probe), nullptr);
    EXPECT_EQ(result_.status, 6u);
    EXPECT_EQ(result_.kind, 2u);
    EXPECT_EQ(load("/tmp/tarnrun-no-such-library.so", "X"), nullptr);
    EXPECT_EQ(result_.status, 0u);
    EXPECT_EQ(load(TARNRUN_MODULE_NEEDS_DEPENDENCY, "X"), nullptr);
    EXPECT_EQ(result_.status, 2u);
    EXPECT_EQ(result_.error, 174u);
    // The entry being replaced, found again, does not count.
    ld_entry* e = load(TARNRUN_MODULE_EXPORTS, "lowerprog");
    ASSERT_NE(e, nullptr);
    ld_entry replaced = *e;
    result_ = {};
    result_.request_flags = ld_request_skip_found;
    result_.found = &replaced;
    EXPECT_EQ(ld_dll_load(area_, TARNRUN_MODULE_EXPORTS, "lowerprog", &result_), nullptr);
    EXPECT_EQ(result_.error, 198u);
}

TEST_F(DynamicLinkModules, TheLocatorsFindLoadedExportsAndLibrariesByName)
{
    ASSERT_NE(load(TARNRUN_MODULE_EXPORTS, "lowerprog"), nullptr);
    const struct {
        const char* name;
        bool loaded_finds;
    } rows[] = {{"fixture_twice", true}, {"FIXTURE_TWICE", true}, {"fixture_twice.so", false},
                {"dir/fixture_twice", false}, {"fixture_absent", false}};
    for (const auto& row : rows) {
        ld_name parsed;
        ASSERT_EQ(ld_name_parse(&parsed, row.name), 0u);
        ld_result r{};
        ld_entry* e = ld_loaded_library_locate(area_, &parsed, ld_request_by_name, &r);
        EXPECT_EQ(e != nullptr, row.loaded_finds) << row.name;
        if (e) {
            EXPECT_EQ(e->address, export_of(TARNRUN_MODULE_EXPORTS, "fixture_twice"));
        }
    }
    // The operating-system locator: names without extension, or "so" or "dll".
    std::string stem = fs::path(TARNRUN_MODULE_EXPORTS).replace_extension("").string();
    const struct {
        std::string name;
        bool found;
    } os_rows[] = {{stem, true}, {stem + ".so", true}, {stem + ".SO", false}, {stem + ".gnt", false},
                   {"$" + stem, false}};
    for (const auto& row : os_rows) {
        ld_name parsed;
        ASSERT_EQ(ld_name_parse(&parsed, row.name.c_str()), 0u);
        ld_result r{};
        ld_entry* e = ld_os_library_locate(area_, &parsed, ld_request_by_name, &r);
        EXPECT_EQ(e != nullptr, row.found) << row.name << " " << r.error;
    }
}

TEST_F(DynamicLinkModules, InstalledModulesAndSymbolsOfAnEntrysModule)
{
    EXPECT_EQ(kQ_load_installf(TARNRUN_MODULE_EXPORTS), 0);
    EXPECT_EQ(kQ_load_installf(TARNRUN_MODULE_EXPORTS), 0);
    EXPECT_EQ(ld_module_count(), base_count_ + 1);
    EXPECT_EQ(kQ_load_installf(TARNRUN_MODULE_NEEDS_DEPENDENCY), 174);
    EXPECT_NE(kQ_load_installf("/tmp/tarnrun-no-such-module.so"), 0);
    EXPECT_EQ(ld_module_count(), base_count_ + 1);

    ld_entry* e = load(TARNRUN_MODULE_EXPORTS, "lowerprog");
    ASSERT_NE(e, nullptr);
    const struct {
        const char* prefix;
        const char* name;
        const char* symbol;   // null: none
    } rows[] = {
        {"fixture_", "add", "fixture_add"}, {"fixture_", "ADD", "fixture_add"}, {nullptr, "UpperProg", "UPPERPROG"},
        {"fixture_", "hidden", nullptr},    {"fixture_", "absent", nullptr},
    };
    for (const auto& row : rows)
        EXPECT_EQ(ld_entry_module_symbol(e, row.prefix, row.name),
                  row.symbol ? export_of(TARNRUN_MODULE_EXPORTS, row.symbol) : nullptr)
            << row.name;
    ld_entry plain = *e;
    plain.ops = nullptr;
    EXPECT_EQ(ld_entry_module_symbol(&plain, "fixture_", "add"), nullptr);
}

TEST_F(DynamicLinkModules, TheLateBindersFlagsRaiseOnlyWhatTheyName)
{
    static const char* const missing = "/tmp/tarnrun-no-such-module.so";
    EXPECT_EQ(ld_module_bind(missing, "x", nullptr, nullptr, ld_bind_raise_symbol), nullptr);
    std::string m = raise_captured([] { ld_module_bind(missing, "x", nullptr, nullptr, ld_bind_raise_module); });
    EXPECT_NE(m.find("error code: 164,"), std::string::npos) << m;
    m = raise_captured([] { ld_module_bind(TARNRUN_MODULE_EXPORTS, "absent", nullptr, nullptr, 0x03); });
    EXPECT_NE(m.find("error code: 164,"), std::string::npos) << m;
    EXPECT_NE(m.find(TARNRUN_MODULE_EXPORTS), std::string::npos) << m;

    // A program library's cell goes with its module.
    void* cell = nullptr;
    void* found = _kQdynload(TARNRUN_MODULE_EXPORTS, "fixture_add", nullptr, &cell, ld_dynload_bind_cell);
    ASSERT_NE(found, nullptr);
    EXPECT_EQ(cell, found);
    EXPECT_EQ(ld_module_count(), base_count_ + 1);
    ld_modules_binder_tidy();
    EXPECT_EQ(cell, nullptr);
    EXPECT_EQ(ld_module_count(), base_count_);
    m = raise_captured([] { _kQdynload(TARNRUN_MODULE_EXPORTS, "absent", nullptr, nullptr, 0); });
    EXPECT_NE(m.find("error code: 164,"), std::string::npos) << m;
}

TEST_F(DynamicLinkModules, ASharedObjectProgramIsFoundAlongCobpathAndRun)
{
    const char* old = getenv("COBPATH");
    std::string kept = old ? old : "";
    ASSERT_EQ(cobputenv((std::string("COBPATH=") + TARNRUN_SO_PROGRAMS).c_str()), 0);
    ld_disk_search_tidy();
    // The registry as start-up leaves it for shared objects, whatever ran before.
    ld_filetypes_tidy();
    ld_filetypes_start();
    ld_dll_filetype_rows();
    ld_locator_chain_tidy();
    ld_disk_search_start();

    char name[260] = "PROGA";
    int kind = -1;
    EXPECT_EQ(cobfindprog(name, 0x0A, &kind), 32);
    EXPECT_EQ(kind, 1);
    EXPECT_TRUE(fs::equivalent(name, std::string(TARNRUN_SO_PROGRAMS) + "/proga.so")) << name;
    EXPECT_EQ(ld_module_count(), base_count_);   // a probe loads nothing

    auto proga = reinterpret_cast<int (*)(int)>(_kQfindp("PROGA", 0, nullptr, 0));
    ASSERT_NE(proga, nullptr);
    EXPECT_EQ(proga(1), 101);
    EXPECT_EQ(ld_module_count(), base_count_ + 1);
    // Found again, the library is not loaded a second time.
    EXPECT_EQ(reinterpret_cast<void*>(proga), _kQfindp("proga", 0, nullptr, 0));
    EXPECT_EQ(ld_module_count(), base_count_ + 1);

    ld_filetypes_tidy();
    ld_locator_chain_tidy();
    ld_disk_search_tidy();
    if (old)
        cobputenv(("COBPATH=" + kept).c_str());
    else
        unsetenv("COBPATH");
}

} // namespace

// A library detached with the closing flag: the first call marks the
// process closing and runs the closing sequence (whose tidy unloads every
// module, running the termination list once); the library is not freed,
// and a later call with the flag runs nothing again. A detach without the
// flag leaves the thread's current program as it was.
TEST_F(DynamicLinkModules, DetachWithTheClosingFlagClosesOnceAndFreesNothing)
{
    EXPECT_EXIT(
        {
            std::string file = info_library("good");
            void* own = dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL);
            if (!own)
                _exit(2);
            _kQdllinit(own, 0);
            auto* terms = static_cast<int*>(dlsym(own, "info_terms"));
            auto* cell = static_cast<void**>(dlsym(own, "info_cell"));
            void* address = dlsym(own, "SOINFO");
            if (!*cell || __atomic_load_n(&os_closing, __ATOMIC_ACQUIRE))
                _exit(3);
            _kQdllterm(own, 1);
            bool closed = __atomic_load_n(&os_closing, __ATOMIC_ACQUIRE) == 1;
            bool once = *terms == 1 && *cell == nullptr && ld_module_count() == 0;
            _kQdllterm(own, 1);
            bool still_once = *terms == 1;
            _exit(closed && once && still_once && still_loaded(address) ? 7 : 1);
        },
        ::testing::ExitedWithCode(7), "");

    // Without the flag: the record goes, the current program stays. A copy
    // of its own, since another test may have left the library loaded with
    // its lists already run.
    temp_directory dir;
    std::string file = dir.path + "/soinfo_copy.so";
    std::filesystem::copy_file(info_library("good"), file);
    void* own = dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(own, nullptr);
    _kQdllinit(own, 0);
    static void* frame_while_unloading;
    frame_while_unloading = reinterpret_cast<void*>(1);
    *static_cast<void (**)()>(dlsym(own, "info_term_probe")) = [] {
        frame_while_unloading = rt_thread_area_peek()->current_frame;
    };
    int marker = 0;
    void* saved = area_->current_frame;
    area_->current_frame = &marker;
    _kQdllterm(own, 0);
    EXPECT_EQ(frame_while_unloading, nullptr) << "no current program while the library goes";
    EXPECT_EQ(area_->current_frame, &marker);
    area_->current_frame = saved;
    EXPECT_EQ(ld_module_count(), base_count_);
    EXPECT_EQ(__atomic_load_n(&os_closing, __ATOMIC_ACQUIRE), 0u);
    dlclose(own);
}

// A library that is freed is traced with its file and why: its module went,
// or it is not executable.
TEST_F(DynamicLinkModules, FreeingALibraryIsTraced)
{
    fake_tracer_session session;
    ASSERT_NE(session.fake, nullptr);
    session.start(0, "PGMLOAD");
    const struct {
        const char* kind;
        uint32_t reason;
    } rows[] = {{"good", 0}, {"low", 1}};   // its module goes; it is not executable
    for (const auto& row : rows) {
        const char* kind = row.kind;
        std::string file = info_library(kind);
        uint32_t before = session.fake->emitted;
        ld_entry* e = load(file, "SOINFO");
        if (e)
            ld_module_unload(module_of_entry(e), ld_unload_free | ld_unload_force);
        ASSERT_GT(session.fake->emitted, before) << kind;
        const fake_event& last = session.last();
        EXPECT_EQ(last.event, 0xF1u) << kind;
        ASSERT_EQ(last.count, 2u) << kind;
        uint32_t reason = 0;
        memcpy(&reason, last.items[0].bytes, sizeof reason);
        EXPECT_EQ(reason, row.reason) << kind;
        EXPECT_TRUE(fs::equivalent(last.items[1].text, file)) << kind << " " << last.items[1].text;
    }
}

// A library's own COBOL program (the entry whose "_kQinfo_" header it
// exports) is registered with the save-area layer and has its hooks 1 run
// once, when the library is attached; its entries answer it as their
// program. When its module goes, its hooks 3 run and the save-area layer
// releases it. An entry without a header belongs to no program.
namespace {
std::vector<const gen_program_record*> loaded_headers, left_headers, registered, released;
void record_loaded(ld_program_view* v) { loaded_headers.push_back(v->header); }
void record_left(ld_program_view* v) { left_headers.push_back(v->header); }
} // namespace

TEST_F(DynamicLinkModules, ALibrarysProgramIsRegisteredWithHookOneAndReleasedWithItsModule)
{
    ld_program_routines saved = ld_program_needs;
    ld_program_needs.register_program = [](ld_program* p) {
        registered.push_back(p->header);
        return 0;
    };
    ld_program_needs.release_save_area = [](ld_program* p) {
        released.push_back(p->header);
        return 1;
    };
    loaded_headers.clear();
    left_headers.clear();
    registered.clear();
    released.clear();
    ASSERT_EQ(loader_hook_register(record_loaded, ld_hook_loaded, 0, 44), 0);
    ASSERT_EQ(loader_hook_register(record_left, ld_hook_left, 0, 45), 0);
    // A copy of its own, so that the library's record is fresh whatever
    // earlier tests did with the original.
    temp_directory dir;
    std::string file = dir.at("soprogram.so");
    fs::copy_file(info_library("good"), file);
    void* own = dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL);   // keeps the copy mapped for the test
    ASSERT_NE(own, nullptr);
    auto* header = static_cast<const gen_program_record*>(dlsym(own, "_kQinfo_SOINFO_SECOND"));
    ASSERT_NE(header, nullptr);
    ld_entry* e = load(file, "SOINFO");
    ASSERT_NE(e, nullptr) << result_.error;
    ld_entry* second = ld_lookup(area_, "SOINFO_SECOND", nullptr, ld_request_by_name);
    ASSERT_NE(second, nullptr);
    ld_program* program = ld_entry_owner(second);
    ASSERT_NE(program, nullptr);
    EXPECT_EQ(program->header, header);
    EXPECT_EQ(ld_entry_owner(e), nullptr);   // SOINFO has no header of its own
    EXPECT_EQ(loaded_headers, std::vector<const gen_program_record*>{header});
    EXPECT_EQ(registered, std::vector<const gen_program_record*>{header});
    // Found again: nothing is registered twice.
    ASSERT_EQ(load(file, "SOINFO"), e);
    EXPECT_EQ(loaded_headers.size(), 1u);
    ld_module_unload(module_of_entry(e), ld_unload_free | ld_unload_force);
    EXPECT_EQ(left_headers, std::vector<const gen_program_record*>{header});
    EXPECT_EQ(released, std::vector<const gen_program_record*>{header});
    ld_program_needs = saved;
    dlclose(own);
}
