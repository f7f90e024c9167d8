// Joins the configuration engine's forwarder to the loader's per-program
// hook registry.
#include "iface/config_forwarders.h"
#include "loader/program_hooks.h"
#include "os/library_attach.h"

static int register_hook(cf_program_hook routine, uint32_t hook, uint32_t order, uint32_t rank)
{
    return loader_hook_register(routine, hook, order, rank);
}

__attribute__((constructor(os_hook_priority))) static void fill_program_hook_registry()
{
    cf_later.hook_register = register_hook;
}
