// The process's setting, from the file system, the environment and the C
// library's time and error texts.
#include "platform/os_facts.h"
#include <errno.h>
#include <fcntl.h>
#include <stdlib.h>
#include <string.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>
#include "platform/environment.h"

bool plat_has_controlling_terminal()
{
    int fd = open("/dev/tty", O_RDONLY | O_NOCTTY | O_CLOEXEC);
    if (fd < 0)
        return false;
    close(fd);
    return true;
}

bool plat_in_container()
{
    struct stat st;
    return stat("/.dockerenv", &st) == 0 || stat("/run/.containerenv", &st) == 0;
}

size_t plat_user_locale(char* buffer, size_t size)
{
    static const char* const names[] = {"LC_ALL", "LC_MESSAGES", "LANG"};
    for (const char* name : names) {
        int32_t n = plat_env_get(name, uint32_t(strlen(name)), nullptr, nullptr, buffer, uint32_t(size));
        if (n > 0)
            return size_t(n) < size ? size_t(n) : 0;
    }
    return 0;
}

bool plat_random_bytes(void* target, size_t length)
{
    auto* p = static_cast<uint8_t*>(target);
    while (length > 0) {
        ssize_t n = getrandom(p, length, 0);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        p += n;
        length -= size_t(n);
    }
    return true;
}

bool plat_utc_offset_minutes(int32_t* minutes)
{
    tzset();   // TZ may have changed since the last local time
    time_t now = time(nullptr);
    struct tm local;
    if (!localtime_r(&now, &local))
        return false;
    *minutes = int32_t(local.tm_gmtoff / 60);
    return true;
}

bool plat_errno_text(int error, char* buffer, size_t size)
{
    if (error <= 0 || !buffer || size == 0)
        return false;
    // strerrordesc_np answers null for a number the system has no text for
    // (strerror would make one up).
    const char* text = strerrordesc_np(error);
    if (!text)
        return false;
    size_t n = strlen(text);
    if (n + 1 > size)
        return false;
    memcpy(buffer, text, n + 1);
    return true;
}

int plat_file_write_state(const char* path)
{
    struct stat st;
    if (!path || stat(path, &st) != 0)
        return -1;
    return (st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) ? 0 : 1;
}

bool plat_temp_file_create(const char* prefix, char* name, size_t size)
{
    static const char suffix[] = "XXXXXX";
    size_t n = strlen(prefix);
    if (strchr(prefix, '/') || n + sizeof suffix > size)
        return false;
    memcpy(name, prefix, n);
    memcpy(name + n, suffix, sizeof suffix);
    // mkstemp creates the file with O_EXCL and mode 0600: no other process
    // can take the name between its choice and the file's creation.
    int fd = mkostemp(name, O_CLOEXEC);
    if (fd < 0) {
        name[0] = 0;
        return false;
    }
    close(fd);
    return true;
}

int plat_fd_write(int descriptor, const void* data, uint32_t length)
{
    auto* p = static_cast<const char*>(data);
    uint32_t done = 0;
    while (done < length) {
        ssize_t n = write(descriptor, p + done, length - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return done ? int(done) : -1;
        done += uint32_t(n);
    }
    return int(done);
}
