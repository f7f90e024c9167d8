// Gives the loader's deferred-entry stubs, which lie below this layer, the
// lazy-binding thunk they copy.
#include "exec/dynamic_forwarding.h"
#include "loader/find_programs.h"
#include "os/library_attach.h"

__attribute__((constructor(os_hook_priority))) static void fill_loader_stub_hooks()
{
    ld_stub_needs.template_code = ldyn_thunk_template;
    ld_stub_needs.template_size = ldyn_thunk_size;
}
