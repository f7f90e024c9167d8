// The probe over plat_path_kind, which leaves errno as the failed look-up set it.
#include "os/file_exists.h"
#include <errno.h>
#include <string.h>
#include "platform/path_kind.h"

uint32_t os_file_exists(const char* path)
{
    if (!path) {
        errno = EINVAL;
        return 0;
    }
    plat_path_kind_t kind = plat_path_kind(path);
    if (kind == plat_path_none)
        return 0;
    if (kind == plat_path_directory)
        return os_exists_directory;
    size_t length = strlen(path);
    if (length > 0 && path[length - 1] == ':') {
        errno = ENOENT;
        return 0;
    }
    return os_exists_other;
}
