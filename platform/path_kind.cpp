// Path kinds, the program check and directory creation over stat, access,
// open and mkdir.
#include "platform/path_kind.h"
#include <errno.h>
#include <fcntl.h>
#include <string.h>
#include <unistd.h>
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

bool plat_path_is_program(const char* path)
{
    struct stat st;
    if (!path || stat(path, &st) != 0 || !S_ISREG(st.st_mode) || access(path, X_OK) != 0)
        return false;
    // O_NONBLOCK keeps the open from waiting should the name have become a named pipe since the
    // stat.
    int fd = open(path, O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0)
        return false;
    unsigned char head[4];
    ssize_t got;
    do
        got = read(fd, head, sizeof head);
    while (got < 0 && errno == EINTR);
    close(fd);
    // The literal is split because E is a hex digit: "\x7fE" would be read as one longer escape.
    if (got == 4 && memcmp(head, "\x7f" "ELF", 4) == 0)
        return true;
    // A file of just the two bytes "#!" passes; after a shorter or failed read, head is not looked
    // at.
    return got >= 2 && head[0] == '#' && head[1] == '!';
}

int plat_dir_make(const char* path)
{
    if (mkdir(path, 0777) == 0)
        return 0;
    // mkdir gives EEXIST for a name of any kind: a directory there answers 0, a regular file -1.
    return (errno == EEXIST && plat_path_kind(path) == plat_path_directory) ? 0 : -1;
}
