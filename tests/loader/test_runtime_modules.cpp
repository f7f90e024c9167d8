// The libraries the run-time needs (the platform's C runtime) are modules
// once start-up has run: their exports are found like any loaded
// library's, and their code ranges are never taken for program code.
#include <gtest/gtest.h>
#include <dlfcn.h>
#include <string.h>
#include "loader/code_ranges.h"
#include "loader/dynamic_link_loader.h"
#include "loader/dynamic_link_modules.h"
#include "loader/find_programs.h"
#include "load_table_fixture.h"
#include "tarnrun/tarnrun.h"

class RuntimeModules : public LoadTable {};

TEST_F(RuntimeModules, TheCRuntimeIsAModuleWhoseExportsAreFoundAndWhoseCodeIsNoProgram)
{
    ld_dll_runtime_modules_start();   // again: a module known already stays one record
    uint32_t count = ld_module_count();
    ld_dll_runtime_modules_start();
    EXPECT_EQ(ld_module_count(), count);
    void* libc = dlopen("libc.so.6", RTLD_NOW | RTLD_NOLOAD);
    ASSERT_NE(libc, nullptr);
    ld_modules_lock();
    ld_module* m = ld_module_of_handle(libc);
    bool known = m != nullptr;
    uintptr_t start = m ? m->code_start : 1;
    ld_modules_unlock();
    EXPECT_TRUE(known);
    EXPECT_EQ(start, 0u);
    void* strlen_address = dlsym(libc, "strlen");
    EXPECT_FALSE(rt_code_address_known(uint32_t(uintptr_t(strlen_address))));
    // A CALL of its name reaches it (the loaded-library locator).
    ld_locator_register(ld_loaded_locator_priority, ld_loaded_locator_kind, ld_loaded_locator_mask, ld_name_bare,
                        ld_loaded_library_locate);
    EXPECT_EQ(cobgetfuncaddr(0, "strlen"), strlen_address);
    dlclose(libc);
}
