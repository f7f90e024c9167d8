// The start and tidy steps of dynamic-link libraries and of the
// mainframe-dialect file type: the module list, its locators and file
// types at start-up; at shut-down the C interface's live set, the late
// binder's modules and cells, and every module record.
#include "loader/debugger_modules.h"
#include "loader/dynamic_link_handles.h"
#include "loader/dynamic_link_loader.h"
#include "loader/module_bind.h"

namespace {

// The mainframe-dialect file type hands the search's request to its
// late-binding loader, which leaves the module's own loader in its place.
ld_entry* mainframe_filetype_loader(rt_thread_area* area, ld_search* s)
{
    return ld_mainframe_loader(area, const_cast<ld_name*>(s->name), 0, s->result);
}

} // namespace

void ld_mainframe_filetype_start() { ld_filetype_register_row(ld_row_390, mainframe_filetype_loader); }

void ld_dynamic_link_tidy()
{
    ld_dl_handles_tidy();
    ld_module_bind_tidy();
    ld_modules_tidy();
}
