// Joins the configuration engine's forwarder to the loader's per-program
// hook registry: both name the same hook view.
#include <stddef.h>
#include "iface/config_forwarders.h"
#include "loader/program_hooks.h"
#include "os/library_attach.h"

static_assert(sizeof(cf_program_view) == sizeof(ld_program_view));
static_assert(offsetof(cf_program_view, hook_word) == offsetof(ld_program_view, hook_word));
static_assert(offsetof(cf_program_view, context_flags) == offsetof(ld_program_view, context_flags));
static_assert(offsetof(cf_program_view, header) == offsetof(ld_program_view, header));
static_assert(uint32_t(cf_program_setup_failed) == uint32_t(ld_program_setup_failed));

static int register_hook(cf_program_hook routine, uint32_t hook, uint32_t order, uint32_t rank)
{
    return loader_hook_register(reinterpret_cast<ld_program_hook>(routine), hook, order, rank);
}

__attribute__((constructor(os_hook_priority))) static void fill_program_hook_registry()
{
    cf_later.hook_register = register_hook;
}
