// Compiled-code files through the file types the run-time registers at
// start-up: a CALL by name finds and loads a ".gnt" along COBPATH, entry
// points are listed without loading, and intermediate code reaches its
// module (a fake one, in a directory named as the run-time's) only when
// first needed.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <filesystem>
#include <string>
#include <vector>
#include "load_table_fixture.h"
#include "loader/find_programs.h"
#include "loader/gnt_entry_listing.h"
#include "loader/gnt_file_types.h"
#include "loader/gnt_loader.h"
#include "loader/intermediate_code_bridge.h"
#include "loader/module_bind.h"
#include "loader/program_search.h"
#include "memory/memory.h"
#include "os/library_attach.h"
#include "support/raise_captured.h"
#include "support/temp_directory.h"
#include "tarnrun/tarnrun.h"

namespace fs = std::filesystem;

namespace {

std::string fixture(const std::string& name) { return std::string(TARNRUN_GNT_DIR) + "/" + name + ".gnt"; }
char fake_dir[] = TARNRUN_FAKE_SUPPORT_DIR;

std::string padded(std::string head, size_t size = 40) { return head + std::string(size - head.size(), '.'); }

class CompiledCodeFiles : public LoadTable {
  protected:
    void SetUp() override
    {
        LoadTable::SetUp();
        const char* old = getenv("COBPATH");
        had_cobpath_ = old != nullptr;
        if (old)
            old_cobpath_ = old;
        ASSERT_EQ(cobputenv(("COBPATH=" + dir_.path).c_str()), 0);
        saved_dir_ = os_module_directory_ptr;
        // The run-time's own rows, as start-up registers them, and nothing else.
        ld_filetypes_tidy();
        ld_disk_search_tidy();
        gnt_compiled_code_start();
        ld_disk_search_start();
    }
    void TearDown() override
    {
        for (const char* name : {"PROGA", "PROGB", "NAMES"})
            if (gnt_program* p = gnt_program_of(ld_lookup(nullptr, name, nullptr, 0x10000)))
                gnt_program_free(p);
        gnt_compiled_code_tidy();
        ld_stubs_tidy();
        ld_module_bind_tidy();
        os_module_directory_ptr = saved_dir_;
        ld_filetypes_tidy();
        ld_disk_search_tidy();
        if (had_cobpath_)
            cobputenv(("COBPATH=" + old_cobpath_).c_str());
        else
            unsetenv("COBPATH");
        LoadTable::TearDown();
    }
    void copy(const std::string& from, const std::string& as)
    {
        fs::copy_file(fixture(from), dir_.at(as), fs::copy_options::overwrite_existing);
    }
    // The fake module's call counts.
    static int* fake_calls()
    {
        std::string path = std::string(fake_dir) + "kqint.so";
        return static_cast<int*>(ld_module_bind(path.c_str(), "fake_calls", nullptr, nullptr, 0));
    }
    temp_directory dir_;
    std::string old_cobpath_;
    bool had_cobpath_ = false;
    char* saved_dir_ = nullptr;
};

} // namespace

TEST_F(CompiledCodeFiles, CobfindprogFindsCompiledCodeAlongCobpathWithoutLoadingIt)
{
    copy("proga", "PROGA.GNT");
    dir_.file("progint.int", padded("Harnwell"));
    dir_.file("tagged.int", padded(std::string("\x00\x4D\x52\x4EINT\0\0\x07", 10)));
    dir_.file("taggedgnt.gnt", padded(std::string("\x00\x4D\x52\x4EGNT\0\0\x0B", 10)));
    struct { const char* name; int flags, answer, kind; std::string path; } cases[] = {
        {"proga", 0x0A, 32, 2, dir_.at("PROGA.GNT")},
        {"PROGA", 0x08, 32, 2, ""},
        {"progint", 0x0A, 32, 3, dir_.at("progint.int")},
        {"tagged", 0x00, 64, 0, ""},
        {"taggedgnt", 0x00, 64, 0, ""},
        {"absent", 0x0A, 0, 0, ""},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        char buffer[260];
        strcpy(buffer, c.name);
        int kind = -1;
        EXPECT_EQ(cobfindprog(buffer, c.flags, &kind), c.answer);
        if (c.flags & 0x08) {
            EXPECT_EQ(kind, c.kind);
        }
        if (!c.path.empty()) {
            EXPECT_EQ(std::string(buffer), c.path);
        }
    }
    EXPECT_EQ(ld_lookup(nullptr, "PROGA", nullptr, 0), nullptr);   // probed, never loaded
}

TEST_F(CompiledCodeFiles, ACallByNameLoadsAGntFromCobpathOnceAndRunsIt)
{
    copy("proga", "PROGA.GNT");
    copy("progb", "progb.gnt");
    void* routine = _kQfindp("PROGA", 0, nullptr, 0);
    ASSERT_NE(routine, nullptr);
    EXPECT_EQ(reinterpret_cast<int (*)()>(routine)(), 42);
    ld_entry* main_entry = ld_lookup(nullptr, "PROGA", nullptr, 0x10000);
    ASSERT_NE(main_entry, nullptr);
    EXPECT_EQ(main_entry->address, routine);
    char path[600];
    EXPECT_EQ(std::string(main_entry->ops->file_name(main_entry, path)), dir_.at("PROGA.gnt"));
    // Found again along the path, the loaded program answers: nothing is loaded twice.
    uint32_t blocks = mem_live_blocks();
    EXPECT_EQ(_kQfindp("PROGA", 0, nullptr, 0), routine);
    EXPECT_EQ(mem_live_blocks(), blocks);
    // The second program shares the first one's data item.
    auto progb = reinterpret_cast<int* (*)()>(_kQfindp("PROGB", 0, nullptr, 0));
    auto proga3 = reinterpret_cast<int* (*)()>(ld_lookup(nullptr, "PROGA3", nullptr, 0x10000)->address);
    EXPECT_EQ(progb(), proga3());
    // A name with no file is raised as the chain left it.
    std::string m = raise_captured([] { _kQfindp("NOSUCHGNT", 0, nullptr, 0); });
    EXPECT_NE(m.find("error code: 253,"), std::string::npos) << m;
}

TEST_F(CompiledCodeFiles, EveryEntryALoadEnteredIsFoundInTheTableByEachFinder)
{
    copy("proga", "PROGA.GNT");
    // A stub made while the program is not loaded yet, for one of its second entries.
    void* stub = ld_entry_address(nullptr, "PROGA3", ld_address_stub_missing);
    ASSERT_NE(stub, nullptr);
    ASSERT_NE(_kQfindp("PROGA", 0, nullptr, 0), nullptr);   // loads the file
    ld_entry* third = ld_lookup(nullptr, "PROGA3", nullptr, 0x10000);
    ASSERT_NE(third, nullptr);
    ASSERT_NE(third->address, stub);
    // No file bears the second entry's name: each finder answers it from the table.
    struct { const char* finder; void* (*find)(); } cases[] = {
        {"_kQfindp", [] { return _kQfindp("PROGA3", 0, nullptr, 0); }},
        {"_kQfindp, padded", [] { return _kQfindp("PROGA3    ", 10, nullptr, 0); }},
        {"_kQdynload", [] { return _kQdynload(nullptr, "PROGA3", nullptr, nullptr, 0); }},
        {"cobgetfuncaddr, folded", [] { return cobgetfuncaddr(0, "proga3"); }},
        {"kQ_setpp", [] { void* pp = nullptr; kQ_setpp("PROGA3  ", &pp); return pp; }},
        {"kQ_eloc", [] { return kQ_eloc("PROGA3  ", 8); }},
        {"ld_entry_address", [] { return ld_entry_address(nullptr, "PROGA3", 0); }},
    };
    for (auto& c : cases)
        EXPECT_EQ(c.find(), third->address) << c.finder;
    // The stub's first call resolves it to the entry the load entered.
    auto entered = reinterpret_cast<int* (*)()>(third->address);
    EXPECT_EQ(reinterpret_cast<int* (*)()>(stub)(), entered());
    // A data item of the program is no program; a re-resolution passes over the entry it replaces.
    EXPECT_EQ(_kQfindp("SHARED_ITEM", 0, nullptr, ld_find_soft), reinterpret_cast<void*>(ld_do_nothing));
    static ld_entry* replaced;
    replaced = third;
    std::string m = raise_captured([] { _kQdynload(nullptr, "PROGA3", replaced, nullptr, 0); });
    EXPECT_NE(m.find("error code: 253,"), std::string::npos) << m;
}

TEST_F(CompiledCodeFiles, EntryPointsAreListedPaddedTo30AndNothingIsEntered)
{
    struct { const char* file; std::vector<std::string> names; int last; } cases[] = {
        {"proga", {"PROGA", "PROGA2", "PROGA3"}, 0},
        {"listing_names", {"FIRST", std::string(30, 'T')}, 2},   // a 31-character name ends it
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.file);
        std::string file = fixture(c.file);
        uint8_t state = 0;
        char field[31] = {};
        for (const std::string& name : c.names) {
            EXPECT_EQ(kQ_gnt_epoints(&state, field, file.c_str()), 0);
            EXPECT_EQ(std::string(field, 30), name + std::string(30 - name.size(), ' '));
            EXPECT_EQ(state, 1);
        }
        memset(field, 'x', 30);
        EXPECT_EQ(kQ_gnt_epoints(&state, field, file.c_str()), c.last);
        EXPECT_EQ(std::string(field, 30), std::string(30, ' '));
        EXPECT_EQ(state, 0);
    }
    // No entry of a listed file enters the load table, and its image is freed.
    EXPECT_EQ(ld_lookup(nullptr, "PROGA", nullptr, 0), nullptr);
    EXPECT_EQ(ld_lookup(nullptr, "NAMES", nullptr, 0), nullptr);
    std::string file = fixture("listing_names") + "   ";   // a COBOL text
    uint32_t blocks = mem_live_blocks();
    uint8_t state = 0;
    char field[30];
    EXPECT_EQ(kQ_gnt_epoints(&state, field, file.c_str()), 0);
    EXPECT_EQ(mem_live_blocks(), blocks + 1);   // the image, kept while the listing runs
    state = 0;                                   // a new listing drops the old one
    EXPECT_EQ(kQ_gnt_epoints(&state, field, file.c_str()), 0);
    EXPECT_EQ(mem_live_blocks(), blocks + 1);
    gnt_compiled_code_tidy();
    EXPECT_EQ(mem_live_blocks(), blocks);
}

TEST_F(CompiledCodeFiles, AFileThatCannotBeListedAnswers1)
{
    uint32_t blocks = mem_live_blocks();
    for (std::string file : {fixture("absent"), dir_.at("absent"), fixture("listing_bad_pointer"),
                             fixture("listing_unterminated"), fixture("broken_ten_sections"), std::string()}) {
        SCOPED_TRACE(file);
        uint8_t state = 0;
        char field[30];
        memset(field, 'x', sizeof field);
        EXPECT_EQ(kQ_gnt_epoints(&state, field, file.c_str()), 1);
        EXPECT_EQ(state, 0);
    }
    EXPECT_EQ(mem_live_blocks(), blocks);
}

TEST_F(CompiledCodeFiles, IntermediateCodeBindsItsModulesLoaderOnFirstUse)
{
    os_module_directory_ptr = fake_dir;
    dir_.file("progint.int", padded("VS COBOL"));
    int* calls = fake_calls();
    ASSERT_NE(calls, nullptr);
    const int before = calls[0];
    void* routine = _kQfindp("PROGINT", 0, nullptr, 0);
    ASSERT_NE(routine, nullptr);
    EXPECT_EQ(reinterpret_cast<int (*)(int)>(routine)(3), 80);
    EXPECT_EQ(calls[0], before + 1);
    // The module's loader has taken the types' place: it is called directly from now on.
    std::string module = std::string(fake_dir) + "kqint.so";
    void* bound = ld_module_bind(module.c_str(), "kQt_ld_int_load", nullptr, nullptr, 0);
    ld_filetypes_read();
    EXPECT_EQ(reinterpret_cast<void*>(ld_filetype_of_extension("int")->loader), bound);
    ld_filetypes_unread();
    EXPECT_EQ(_kQfindp("PROGINT", 0, nullptr, 0), routine);
    EXPECT_EQ(calls[0], before + 2);
}

TEST_F(CompiledCodeFiles, IntermediateCodeWithoutItsModuleGives164NamingIt)
{
    temp_directory empty;
    std::string own = empty.path + "/";
    struct { char* directory; std::string named; } cases[] = {
        {own.data(), own + "kqint.so"},
        {nullptr, "kqint.so"},   // the run-time's directory unknown: nothing is searched for
    };
    dir_.file("progint.int", padded("Harnwell"));
    for (auto& c : cases) {
        SCOPED_TRACE(c.named);
        os_module_directory_ptr = c.directory;
        std::string m = raise_captured([] { _kQfindp("PROGINT", 0, nullptr, 0); });
        EXPECT_NE(m.find("error code: 164,"), std::string::npos) << m;
        EXPECT_NE(m.find("'" + c.named + "'"), std::string::npos) << m;
        // The search let go of the registry: a type can be registered.
        ld_filetype_register(ld_type_extension_only, 0, 0, "zz", nullptr, gnt_file_loader, 90, 9);
    }
}

typedef int (*two_ints)(int, int);

TEST_F(CompiledCodeFiles, TheModulesRoutinesAreForwardedUnchanged)
{
    os_module_directory_ptr = fake_dir;
    int* calls = fake_calls();
    ASSERT_NE(calls, nullptr);
    struct { two_ints forwarder; int a, b, answer, counter; } cases[] = {
        {reinterpret_cast<two_ints>(&_kQiD7B5), 4, 5, 509, 2},
        {reinterpret_cast<two_ints>(&kQ_xe_onecycle), 4, 5, 620, 3},
        {reinterpret_cast<two_ints>(&cob_db_runquery), 9, 5, 704, 4},
    };
    for (auto& c : cases) {
        int before = calls[c.counter];
        EXPECT_EQ(c.forwarder(c.a, c.b), c.answer);
        EXPECT_EQ(c.forwarder(c.a, c.b), c.answer);
        EXPECT_EQ(calls[c.counter], before + 2);
    }
    // The dynamic-reference resolver passes the entry's program, the entry,
    // the argument, 0, 4, 0, 0.
    int program = 0, entry = 0, argument = 0;
    EXPECT_NE(ld_int_reference_resolve(&program, &entry, &argument), nullptr);
    auto* arguments = static_cast<void**>(ld_module_bind(nullptr, "resolve_arguments", nullptr, nullptr, 0x18));
    ASSERT_NE(arguments, nullptr);
    void* wanted[7] = {&program, &entry, &argument, nullptr, reinterpret_cast<void*>(4), nullptr, nullptr};
    for (int i = 0; i < 7; i++)
        EXPECT_EQ(arguments[i], wanted[i]) << i;
}

TEST_F(CompiledCodeFiles, WithoutTheModuleTheRunRoutinesRaise164AndTheQueryAnswers173)
{
    temp_directory empty;
    std::string own = empty.path + "/";
    os_module_directory_ptr = own.data();
    EXPECT_EQ(cob_db_runquery(1, 2), 173);
    for (void (*call)() : {+[] { reinterpret_cast<two_ints>(&_kQiD7B5)(1, 2); },
                           +[] { reinterpret_cast<two_ints>(&kQ_xe_onecycle)(1, 2); },
                           +[] { ld_int_reference_resolve(nullptr, nullptr, nullptr); }}) {
        std::string m = raise_captured(call);
        EXPECT_NE(m.find("error code: 164,"), std::string::npos) << m;
        EXPECT_NE(m.find("kqint.so"), std::string::npos) << m;
    }
}
