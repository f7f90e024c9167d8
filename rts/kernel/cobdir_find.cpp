// The "COBDIR" search for a plain file, over the OS layer's directory-list
// search.
#include "kernel/cobdir_find.h"
#include <string.h>
#include "memory/memory.h"
#include "os/name_folding.h"
#include "os/executable_search.h"
#include "platform/environment.h"

char* rt_cobdir_find_file(const char* name)
{
    if (!name || !*name)
        return nullptr;
    int32_t n = plat_env_get("COBDIR", 6, os_name_equal_folded, nullptr, nullptr, 0);
    if (n <= 0)
        return nullptr;
    auto* list = static_cast<char*>(mem_alloc_core(uint32_t(n) + 1, nullptr, nullptr, 0, mem_key_cobdir_path));
    if (!list)
        return nullptr;
    if (plat_env_get("COBDIR", 6, os_name_equal_folded, nullptr, list, uint32_t(n) + 1) != n) {
        mem_free_core(list, nullptr, 0);
        return nullptr;
    }
    // No path along the list is longer than the whole list, a "/" and the name.
    uint32_t size = uint32_t(n) + 2 + uint32_t(strlen(name));
    auto* path = static_cast<char*>(mem_alloc_core(size, nullptr, nullptr, 0, mem_key_cobdir_path));
    if (path && !os_path_list_find(name, list, ';', os_find_plain_file, path, size)) {
        mem_free_core(path, nullptr, 0);
        path = nullptr;
    }
    mem_free_core(list, nullptr, 0);
    return path;
}
