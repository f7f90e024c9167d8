// Path kinds and directory creation over stat and mkdir.
#include "platform/path_kind.h"
#include <errno.h>
#include <sys/stat.h>

plat_path_kind_t plat_path_kind(const char* path)
{
    struct stat st;
    if (!path || stat(path, &st) != 0)
        return plat_path_none;
    if (S_ISREG(st.st_mode))
        return plat_path_file;
    if (S_ISDIR(st.st_mode))
        return plat_path_directory;
    return plat_path_other;
}

int plat_dir_make(const char* path)
{
    if (mkdir(path, 0777) == 0)
        return 0;
    return (errno == EEXIST && plat_path_kind(path) == plat_path_directory) ? 0 : -1;
}
