// The tidy step of dynamic-link libraries: the C interface's live set
// and the modules the late binder loaded (their cells cleared first).
#include "loader/dynamic_link_handles.h"
#include "loader/module_bind.h"

void ld_dynamic_link_tidy()
{
    ld_dl_handles_tidy();
    ld_module_bind_tidy();
}
