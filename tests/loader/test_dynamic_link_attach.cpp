// A program's listed symbols and the entries of library modules: attaching
// to the module that provides them (kind operation 5), binding them in the
// program's own module (7), the owner they answer (6), a cell record its
// caller manages (11), and the debugger hearing of a program's entry that
// goes.
#include <gtest/gtest.h>
#include <string>
#include <utility>
#include <vector>
#include "kernel/debugger_notice.h"
#include "loader/dynamic_link_loader.h"
#include "loaded_modules.h"
#include "loader/program_hooks.h"
#include "support/raise_captured.h"

namespace {

std::string info_library() { return std::string(TARNRUN_SO_INFO_DIR) + "soinfo_good.so"; }

using attach_op = ld_entry* (*)(rt_thread_area*, ld_program*, ld_entry*);
using register_op = void (*)(rt_thread_area*, ld_entry*, ld_module_cell*);

std::vector<std::pair<uint32_t, uint32_t>> told;
int record_told(void*, uint32_t event, uint32_t value, const char*, uint32_t, uint32_t, uint32_t)
{
    told.emplace_back(event, value);
    return 0;
}

class DynamicLinkAttach : public ::testing::Test {
  protected:
    void SetUp() override
    {
        area_ = rt_thread_area_current();
        saved_ = rt_debugger;
        rt_debugger.call_hook = record_told;
        told.clear();
    }
    void TearDown() override
    {
        unload_test_modules();
        rt_debugger = saved_;
    }
    ld_entry* load_info()
    {
        ld_result r{};
        return ld_dll_load(area_, info_library().c_str(), "SOINFO", &r);
    }
    static ld_entry* call(ld_kind_routine op, ld_program* program, ld_entry* entry)
    {
        return reinterpret_cast<attach_op>(op)(rt_thread_area_current(), program, entry);
    }
    rt_thread_area* area_ = nullptr;
    rt_debugger_ops saved_{};
};

gen_program_record header_of(const char* names, void* const* expected = nullptr)
{
    gen_program_record h{};
    h.name = names;
    h.entry_table = const_cast<void**>(expected);
    return h;
}

ld_program* failing_program;
ld_kind_routine failing_op;
void raise_through_op() { reinterpret_cast<attach_op>(failing_op)(rt_thread_area_current(), failing_program, nullptr); }

} // namespace

TEST_F(DynamicLinkAttach, AttachingMakesTheProgramsEntriesInTheModuleThatExportsThem)
{
    ld_entry* e = load_info();
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(ld_entry_owner(e), nullptr);
    gen_program_record h = header_of("SOINFO\0SOMAIN\0");
    ld_program program{};
    program.header = &h;
    ld_entry* first = call(e->ops->attach_symbols, &program, nullptr);
    // The entry at the first symbol's address is reused and now the program's.
    EXPECT_EQ(first, e);
    EXPECT_EQ(ld_entry_owner(e), &program);
    ld_entry* second = ld_lookup(area_, "SOMAIN", nullptr, ld_request_by_name);
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(ld_entry_owner(second), &program);
    EXPECT_EQ(reinterpret_cast<int (*)()>(second->address)(), 13);
    EXPECT_EQ(ld_dll_entry_of(second)->module, ld_dll_entry_of(e)->module);
    ASSERT_NE(ld_dll_entry_of(e)->module->programs, nullptr);
    // Attaching again adds nothing.
    EXPECT_EQ(call(e->ops->attach_symbols, &program, nullptr), e);

    // The debugger hears of a program's entry that goes, with its header.
    EXPECT_EQ(second->ops->cancel(area_, second, ld_cancel_keep_module), 0);
    std::vector<std::pair<uint32_t, uint32_t>> wanted = {{526, uint32_t(uintptr_t(&h))}};
    EXPECT_EQ(told, wanted);
}

// An entry of a program that still runs on a thread cannot be cancelled:
// 177 names it, the entry stays, and once the program has left it goes.
TEST_F(DynamicLinkAttach, CancellingAnEntryOfARunningProgramGives177)
{
    ld_entry* e = load_info();
    ASSERT_NE(e, nullptr);
    gen_program_record h = header_of("SOINFO\0SOMAIN\0");
    static ld_program program;
    program = {};
    program.header = &h;
    ASSERT_EQ(call(e->ops->attach_symbols, &program, nullptr), e);
    ld_program_routines saved = ld_program_needs;
    static bool running;
    running = true;
    ld_program_needs.program_is_active = [](const ld_program* p) { return int(running && p == &program); };
    static ld_entry* target;
    target = ld_lookup(area_, "SOMAIN", nullptr, ld_request_by_name);
    ASSERT_NE(target, nullptr);
    std::string m = raise_captured([] { target->ops->cancel(rt_thread_area_current(), target, ld_cancel_keep_module); });
    EXPECT_NE(m.find("error code: 177,"), std::string::npos) << m;
    EXPECT_NE(m.find("SOMAIN"), std::string::npos) << m;
    EXPECT_EQ(ld_lookup(area_, "SOMAIN", nullptr, ld_request_by_name), target);
    running = false;
    EXPECT_EQ(target->ops->cancel(area_, target, ld_cancel_keep_module), 0);
    EXPECT_EQ(ld_lookup(area_, "SOMAIN", nullptr, ld_request_by_name), nullptr);
    ld_program_needs = saved;
}

// A symbol no module gives, with the error the result holds (else 200),
// names the program and the symbol in the text of the operation.
TEST_F(DynamicLinkAttach, ASymbolThatCannotBeHadRaisesNamingTheProgram)
{
    ld_entry* e = load_info();
    ASSERT_NE(e, nullptr);
    static gen_program_record attach_missing = header_of("SOINFO\0NO_SUCH_LISTED\0");
    static gen_program_record none_exports = header_of("NO_MODULE_HAS_IT\0");
    static gen_program_record bind_here = header_of("NOT_IN_OWN_MODULE\0");
    const struct {
        const char* what;
        gen_program_record* header;
        ld_kind_routine op;
        const char* text;
    } rows[] = {
        {"second symbol missing", &attach_missing, e->ops->attach_symbols, "(attaching symbol 'NO_SUCH_LISTED')"},
        {"no module", &none_exports, e->ops->attach_symbols, "(attaching symbol 'NO_MODULE_HAS_IT')"},
        {"own module", &bind_here, e->ops->find_or_make, "(binding symbol 'NOT_IN_OWN_MODULE')"},
    };
    for (const auto& row : rows) {
        ld_program program{};
        program.header = row.header;
        failing_program = &program;
        failing_op = row.op;
        std::string message = raise_captured(raise_through_op);
        EXPECT_NE(message.find("200"), std::string::npos) << row.what << ": " << message;
        EXPECT_NE(message.find(row.text), std::string::npos) << row.what << ": " << message;
        EXPECT_NE(message.find(row.header->name), std::string::npos) << row.what << ": " << message;
    }
    EXPECT_EQ(ld_lookup(area_, "NO_SUCH_LISTED", nullptr, ld_request_by_name), nullptr);
}

// A record its caller manages: cleared and called back when the module
// goes, and not freed by the module.
TEST_F(DynamicLinkAttach, ACallerManagedCellIsClearedAndCalledBackWhenTheModuleGoes)
{
    ld_entry* e = load_info();
    ASSERT_NE(e, nullptr);
    static int calls;
    calls = 0;
    void* word = e->address;
    ld_module_cell record{};
    record.cell = &word;
    record.callback = [](ld_module_cell* c) {
        ++calls;
        return *c->cell == nullptr ? 0 : 1;
    };
    auto op = reinterpret_cast<register_op>(e->ops->register_cell);
    op(area_, e, &record);
    op(area_, e, &record);   // once only
    ld_module_unload(ld_dll_entry_of(e)->module, ld_unload_free | ld_unload_force);
    EXPECT_EQ(word, nullptr);
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(record.next, nullptr);
}

// The module chosen: among those exporting the first symbol, in list order
// (most recently used first), one that exports them all; else the one that
// exports most, even when a symbol is then missing.
TEST_F(DynamicLinkAttach, TheModuleThatExportsAllOrTheMostIsChosen)
{
    uint32_t error = 0;
    ASSERT_NE(ld_dll_module_load((std::string(TARNRUN_SO_INFO_DIR) + "listed_two.so").c_str(), 0, &error), nullptr);
    ASSERT_NE(ld_dll_module_load((std::string(TARNRUN_SO_INFO_DIR) + "listed_one.so").c_str(), 0, &error), nullptr);
    ld_entry* any = load_info();   // an entry whose kind operations to call
    ASSERT_NE(any, nullptr);
    static gen_program_record all_in_first = header_of("LISTED_A\0");
    static gen_program_record most_in_second = header_of("LISTED_A\0LISTED_B\0LISTED_C\0");
    const struct {
        gen_program_record* header;
        int copy;          // the library whose LISTED_A becomes the entry
        bool raises;       // LISTED_C is nowhere
    } rows[] = {{&all_in_first, 1, false}, {&most_in_second, 2, true}};
    for (const auto& row : rows) {
        ld_program program{};
        program.header = row.header;
        failing_program = &program;
        failing_op = any->ops->attach_symbols;
        std::string message = raise_captured(raise_through_op);
        EXPECT_EQ(message.find("(attaching symbol 'LISTED_C')") != std::string::npos, row.raises) << message;
        ld_entry* e = ld_lookup(area_, "LISTED_A", nullptr, ld_request_by_name);
        ASSERT_NE(e, nullptr) << row.copy;
        EXPECT_EQ(reinterpret_cast<int (*)()>(e->address)(), row.copy);
        EXPECT_EQ(ld_entry_owner(e), &program);
        e->ops->cancel(area_, e, ld_cancel_keep_module);
        if (ld_entry* b = ld_lookup(area_, "LISTED_B", nullptr, ld_request_by_name))
            b->ops->cancel(area_, b, ld_cancel_keep_module);
    }
}
