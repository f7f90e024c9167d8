// Directory-list searches. Every composed path is bounded by the caller's
// buffer before a byte is written, and only the listed directories are
// tried.
#include "os/executable_search.h"
#include <string.h>
#include "os/heaps.h"
#include "os/name_folding.h"
#include "platform/environment.h"
#include "platform/path_kind.h"

namespace {

enum : uint32_t { path_copy_key = 1 };

bool is_kind(const char* path, os_find_kind kind)
{
    if (kind == os_find_program)
        return plat_path_is_program(path);
    return plat_path_kind(path) == plat_path_file;
}

bool try_path(const char* dir, size_t dir_length, const char* name, size_t name_length, os_find_kind kind,
              char* buffer, uint32_t size)
{
    bool slash = dir_length > 0 && (dir[dir_length - 1] == '/' || dir[dir_length - 1] == '\\');
    size_t total = dir_length + ((dir_length > 0 && !slash) ? 1 : 0) + name_length;
    if (total + 1 > size)
        return false;
    memcpy(buffer, dir, dir_length);
    if (dir_length > 0 && !slash)
        buffer[dir_length] = '/';
    memcpy(buffer + total - name_length, name, name_length + 1);
    return is_kind(buffer, kind);
}

}   // namespace

int os_path_list_find(const char* name, const char* list, char separator, os_find_kind kind, char* buffer,
                      uint32_t size)
{
    if (!name || !*name || !buffer || size == 0)
        return 0;
    size_t name_length = strlen(name);
    if (name[0] == '/') {
        if (try_path("", 0, name, name_length, kind, buffer, size))
            return 1;
        buffer[0] = '\0';
        return 0;
    }
    for (const char* dir = list ? list : ""; *dir;) {
        const char* end = strchr(dir, separator);
        size_t length = end ? size_t(end - dir) : strlen(dir);
        if (length > 0 && try_path(dir, length, name, name_length, kind, buffer, size))
            return 1;
        dir = end ? end + 1 : dir + length;
    }
    buffer[0] = '\0';
    return 0;
}

int os_dev_find_in_path(const char* name, const char* search_path, char* buffer, uint32_t length,
                        os_found_check check)
{
    int found = 0;
    if (search_path) {
        found = os_path_list_find(name, search_path, ';', os_find_program, buffer, length);
    } else {
        int32_t n = plat_env_get("PATH", 4, os_name_equal_folded, nullptr, nullptr, 0);
        if (n <= 0)
            return 0;
        auto* path = static_cast<char*>(os_heap_alloc(uint32_t(n) + 1, path_copy_key));
        if (!path)
            return 0;
        if (plat_env_get("PATH", 4, os_name_equal_folded, nullptr, path, uint32_t(n) + 1) == n)
            found = os_path_list_find(name, path, ':', os_find_program, buffer, length);
        os_heap_free(path, path_copy_key);
    }
    if (!found)
        return 0;
    return check ? check(buffer) : 1;
}
