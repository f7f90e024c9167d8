// Gives the kernel's load-table file system, which lies below the loader,
// the lookup by file-name parts and the units' kind-specific operations.
#include "kernel/load_table_file_system.h"
#include "loader/load_table.h"
#include "os/library_attach.h"

namespace {

void* find_unit(rt_thread_area* area, const char* base, const char* extension, uint32_t request)
{
    ld_result result{};
    return ld_lookup_file_name(area, base, extension, request, &result);
}

bool operate_unit(rt_thread_area* area, void* unit, uint32_t op, uintptr_t a, uintptr_t b, intptr_t* answer)
{
    auto* entry = static_cast<ld_entry*>(unit);
    if (!entry->ops || !entry->ops->kind_specific)
        return false;
    *answer = entry->ops->kind_specific(area, entry, op, a, b);
    return true;
}

} // namespace

__attribute__((constructor(os_hook_priority))) static void fill_load_table_file_system_hooks()
{
    rt_ldtfs_needs = {find_unit, operate_unit};
}
