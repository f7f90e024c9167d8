#include "platform/command_services.h"
#include <errno.h>
#include <fcntl.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include "platform/win32_errors.h"

int plat_shell_run(const char* command)
{
    int status = system(command);
    if (status == -1)
        return -1;
    if (WIFEXITED(status))
        return WEXITSTATUS(status);
    if (WIFSIGNALED(status))
        return 128 + WTERMSIG(status);
    return -1;
}

char* plat_own_arguments(uint32_t* size)
{
    *size = 0;
    int fd = open("/proc/self/cmdline", O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return nullptr;
    uint32_t capacity = 4096, got = 0;
    char* block = static_cast<char*>(malloc(capacity));
    while (block) {
        if (got == capacity) {
            char* grown = capacity < 0x40000000u ? static_cast<char*>(realloc(block, capacity * 2)) : nullptr;
            if (!grown) {
                free(block);
                block = nullptr;
                break;
            }
            block = grown;
            capacity *= 2;
        }
        ssize_t n = read(fd, block + got, capacity - got);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            free(block);
            block = nullptr;
            break;
        }
        if (n == 0)
            break;
        got += uint32_t(n);
    }
    close(fd);
    if (block)
        *size = got;
    return block;
}

void plat_own_arguments_free(char* block) { free(block); }

uint32_t plat_file_owner_writable(const char* path)
{
    struct stat st;
    if (stat(path, &st) != 0)
        return plat_win32_from_errno(errno);
    if ((st.st_mode & S_IWUSR) || chmod(path, (st.st_mode & 07777) | S_IWUSR) == 0)
        return win32_success;
    return plat_win32_from_errno(errno);
}
