// The "PC_WIN" locator: a name of the family loads the family's support
// module from the run-time's directory and is found in it; a name the
// module lacks, or any name when the module is missing, is 173 in the
// caller's result record; other names pass it by.
#include <gtest/gtest.h>
#include <string.h>
#include "loader/dynamic_link_loader.h"
#include "loader/load_table_fixture.h"
#include "loader/loaded_modules.h"
#include "loader/pc_win_locator.h"
#include "os/library_attach.h"
#include "os/module_loading.h"
#include "tarnrun/tarnrun.h"

namespace {

char fake_dir[] = TARNRUN_FAKE_SUPPORT_DIR;
char empty_dir[] = "/nonexistent-run-time-directory/";

class PcWinLocator : public LoadTable {
  protected:
    void SetUp() override
    {
        ASSERT_EQ(cobinit(), 0);
        LoadTable::SetUp();
        saved_ = os_module_directory_ptr;
        ld_locator_register(ld_loaded_locator_priority, ld_loaded_locator_kind, ld_loaded_locator_mask, ld_name_bare,
                            ld_loaded_library_locate);
        ld_pc_win_start();
    }
    void TearDown() override
    {
        os_module_directory_ptr = saved_;
        unload_test_modules();
        LoadTable::TearDown();
    }
    char* saved_ = nullptr;
};

} // namespace

TEST_F(PcWinLocator, AFamilyNameIsFoundInTheFamilysModule)
{
    os_module_directory_ptr = fake_dir;
    ld_result r{};
    ld_entry* e = ld_locate(rt_thread_area_current(), "PC_WIN_PROBE", ld_request_by_name, &r);
    ASSERT_NE(e, nullptr) << r.error;
    EXPECT_EQ(r.status, 0u);
    auto probe = reinterpret_cast<int (*)(int)>(e->address);
    ASSERT_NE(probe, nullptr);
    EXPECT_EQ(probe(1), 78);
}

TEST_F(PcWinLocator, NamesNotFoundAre173AndOtherNamesPassBy)
{
    struct {
        char* directory;
        const char* name;
        uint32_t status, error;
    } cases[] = {
        {empty_dir, "PC_WIN_PROBE", 3, 173},   // before the module is loaded: none ships
        {empty_dir, "PC_WINX", 3, 173},
        {fake_dir, "PC_WINX", 3, 173},
        {fake_dir, "pc_winx", 3, 173},   // the family's prefix in any case
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        os_module_directory_ptr = c.directory;
        ld_result r{};
        EXPECT_EQ(ld_locate(rt_thread_area_current(), c.name, ld_request_by_name, &r), nullptr);
        EXPECT_EQ(r.status, c.status);
        EXPECT_EQ(r.error, c.error);
        EXPECT_STREQ(r.name, c.name);
    }
    // A name outside the family is not the locator's: the default answer
    // comes from the chain's end.
    os_module_directory_ptr = fake_dir;
    ld_result r{};
    ld_name name{};
    strcpy(name.text, "PC_WI");
    name.length = 5;
    EXPECT_EQ(ld_pc_win_locate(rt_thread_area_current(), &name, ld_request_by_name, &r), nullptr);
    EXPECT_EQ(r.status, 0u) << "the walk goes on";
}
