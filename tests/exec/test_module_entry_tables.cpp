// The entry tables of the optional support modules: built once from the
// entries CALL finds, dropped with the module program's memory, no names
// bound for a program library, and the errors raised with the lock free.
#include <gtest/gtest.h>
#include <string.h>
#include <chrono>
#include <future>
#include <string>
#include "exec/call_by_name.h"
#include "exec/module_entry_tables.h"
#include "loader/load_table_fixture.h"
#include "loader/program_hooks.h"
#include "memory/memory.h"
#include "support/raise_captured.h"
#include "tarnrun/tarnrun.h"

namespace {

ld_program module_program{};
ld_entry* owner_of(ld_entry*) { return reinterpret_cast<ld_entry*>(&module_program); }
ld_kind_ops owned_ops = [] {
    ld_kind_ops ops{};
    ops.owner = reinterpret_cast<ld_kind_routine>(owner_of);
    return ops;
}();

int f1() { return 1; }
int f2() { return 2; }
ld_entry module = [] {
    ld_entry e = entry_of("ODBCMOD", 0x1);
    e.ops = &owned_ops;
    return e;
}();
ld_entry library = entry_of("COMLIB", 0x8);
ld_entry plain_module = entry_of("PLAINMOD", 0x1);
ld_entry first = entry_of("F1", xe_entry_cobol | 0x1, reinterpret_cast<void*>(f1));
ld_entry second = entry_of("F2", xe_entry_cobol | 0x1, reinterpret_cast<void*>(f2));
ld_entry handled = entry_of("H1", xe_entry_handler | 0x1, reinterpret_cast<void*>(f1));
int locates;

ld_entry* locator(rt_thread_area*, ld_name* name, uint32_t, ld_result*)
{
    locates++;
    for (ld_entry* e : {&module, &library, &plain_module, &first, &second, &handled})
        if (strcmp(name->text, e->name) == 0)
            return e;
    return nullptr;
}

const char* const names[] = {"F1", "H1", "F2", nullptr};

class ModuleEntryTables : public LoadTable {
  protected:
    void SetUp() override
    {
        LoadTable::SetUp();
        cobinit();
        locates = 0;
        ld_locator_register(100, 1, ld_request_by_name, ld_name_classes_all, locator);
    }
};

} // namespace

TEST_F(ModuleEntryTables, ATableIsBuiltOnceAndGoesWithItsProgramsMemory)
{
    uint32_t* table = kQ_xe_odbc_load("ODBCMOD", names);
    ASSERT_NE(table, nullptr);
    EXPECT_EQ(table[0], uint32_t(uintptr_t(f1)));
    EXPECT_EQ(table[1], 0u);   // an entry entered through its handler has no address to give
    EXPECT_EQ(table[2], uint32_t(uintptr_t(f2)));
    EXPECT_EQ(table[3], 0u);
    EXPECT_EQ(locates, 4);
    EXPECT_EQ(kQ_xe_odbc_load("ODBCMOD", names), table);
    EXPECT_EQ(locates, 4);   // not resolved again
    // The table lives in the module program's memory: releasing it clears the cell.
    mem_free_chain(&module_program.memory, 1);
    uint32_t* again = kQ_xe_odbc_load("ODBCMOD", names);
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(locates, 8);
    mem_free_chain(&module_program.memory, 1);
}

TEST_F(ModuleEntryTables, AProgramLibraryModuleBindsNoNames)
{
    uint32_t* table = kQ_xe_com_load("COMLIB", names);
    ASSERT_NE(table, nullptr);
    for (int i = 0; i < 4; i++)
        EXPECT_EQ(table[i], 0u) << i;
    EXPECT_EQ(locates, 1);
}

TEST_F(ModuleEntryTables, AMissingModuleOrNameRaises173WithTheLockReleased)
{
    std::string m = raise_captured([] { kQ_xe_cgi_load("NOMODULE", names); });
    EXPECT_NE(m.find("error code: 173"), std::string::npos) << m;
    EXPECT_NE(m.find("NOMODULE"), std::string::npos) << m;
    static const char* const missing[] = {"F1", "NONAME", nullptr};
    m = raise_captured([] { kQ_xe_chk_load("PLAINMOD", missing); });
    EXPECT_NE(m.find("error code: 173"), std::string::npos) << m;
    EXPECT_NE(m.find("NONAME"), std::string::npos) << m;
    // Another thread builds a table at once: nothing was left held.
    auto other = std::async(std::launch::async, [] { return kQ_xe_prt_load("PLAINMOD", names); });
    ASSERT_EQ(other.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    EXPECT_NE(other.get(), nullptr);
}
