// The "COBDIR" search for a plain file.
#include "kernel/cobdir_find.h"
#include <string.h>
#include "memory/memory.h"
#include "os/name_folding.h"
#include "platform/environment.h"
#include "platform/path_kind.h"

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
    size_t name_length = strlen(name);
    char* found = nullptr;
    for (char* dir = list; !found && *dir;) {
        char* end = strchr(dir, ';');
        size_t length = end ? size_t(end - dir) : strlen(dir);
        char* next = end ? end + 1 : dir + length;
        if (length > 0) {
            bool slash = dir[length - 1] == '/';
            size_t total = length + (slash ? 0 : 1) + name_length;
            auto* path = static_cast<char*>(
                mem_alloc_core(uint32_t(total + 1), nullptr, nullptr, 0, mem_key_cobdir_path));
            if (path) {
                memcpy(path, dir, length);
                if (!slash)
                    path[length] = '/';
                memcpy(path + total - name_length, name, name_length + 1);
                if (plat_path_kind(path) == plat_path_file)
                    found = path;
                else
                    mem_free_core(path, nullptr, 0);
            }
        }
        dir = next;
    }
    mem_free_core(list, nullptr, 0);
    return found;
}
