// Line reads over stdio; the executable's path from /proc.
#include "platform/text_file.h"
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

plat_text_file* plat_text_open(const char* path)
{
    // Without O_NONBLOCK the open of a named pipe would wait for a writer;
    // only a regular file is read, and its reads are not changed by it.
    int fd = open(path, O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0)
        return nullptr;
    struct stat st;
    FILE* f = nullptr;
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || !(f = fdopen(fd, "re"))) {
        close(fd);
        return nullptr;
    }
    return reinterpret_cast<plat_text_file*>(f);
}

bool plat_text_read_line(plat_text_file* file, char* buffer, int size, bool* whole)
{
    FILE* f = reinterpret_cast<FILE*>(file);
    int c, n = 0;
    bool longer = false;
    while ((c = getc(f)) != EOF && c != '\n') {
        if (n < size - 1)
            buffer[n++] = char(c);
        else
            longer = true;
    }
    if (c == EOF && n == 0 && !longer)
        return false;
    buffer[n] = 0;
    *whole = !longer;
    return true;
}

void plat_text_close(plat_text_file* file)
{
    if (file)
        fclose(reinterpret_cast<FILE*>(file));
}

bool plat_executable_path(char* buffer, size_t size)
{
    if (size == 0)
        return false;
    ssize_t n = readlink("/proc/self/exe", buffer, size);
    if (n <= 0 || size_t(n) >= size)
        return false;
    buffer[n] = 0;
    return true;
}
