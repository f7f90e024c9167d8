// uname, sysinfo, cpuid and /proc, read into fixed buffers with system
// calls only.
#include "platform/system_facts.h"
#include <cpuid.h>
#include <errno.h>
#include <fcntl.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/sysinfo.h>
#include <sys/utsname.h>
#include <unistd.h>

namespace {

// Cuts the text to size - 1 bytes and always ends it; size must be at least 1, as size - 1 would
// wrap at 0.
void copy_text(char* to, size_t size, const char* from)
{
    size_t n = strnlen(from, size - 1);
    memcpy(to, from, n);
    to[n] = 0;
}

// Reads at most size - 1 bytes of a file into buffer; answers the count.
size_t read_file(const char* path, char* buffer, size_t size)
{
    int fd = open(path, O_RDONLY | O_CLOEXEC);
    // The buffer stays unwritten here, without even a terminator, so callers must look at the
    // count first.
    if (fd < 0)
        return 0;
    size_t total = 0;
    // A read may return less than asked, so reading goes on until end of file, an error or a full
    // buffer; one byte is kept for the NUL.
    while (total + 1 < size) {
        ssize_t n = read(fd, buffer + total, size - 1 - total);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        total += size_t(n);
    }
    close(fd);
    buffer[total] = 0;
    return total;
}

// The value of "model name" in a /proc/cpuinfo text.
void model_name(const char* text, char* out, size_t size)
{
    out[0] = 0;
    const char* p = strstr(text, "model name");
    if (!p)
        return;
    p = strchr(p, ':');
    if (!p)
        return;
    ++p;
    while (*p == ' ' || *p == '\t')
        ++p;
    size_t n = 0;
    while (p[n] && p[n] != '\n' && n + 1 < size)
        ++n;
    memcpy(out, p, n);
    out[n] = 0;
}

} // namespace

bool plat_os_facts_get(plat_os_facts* out)
{
    memset(out, 0, sizeof *out);
    struct utsname u;
    if (uname(&u) != 0)
        return false;
    copy_text(out->sysname, sizeof out->sysname, u.sysname);
    copy_text(out->release, sizeof out->release, u.release);
    copy_text(out->version, sizeof out->version, u.version);
    return true;
}

void plat_cpu_facts_get(plat_cpu_facts* out)
{
    memset(out, 0, sizeof *out);
    unsigned a = 0, b = 0, c = 0, d = 0;
    if (__get_cpuid(1, &a, &b, &c, &d)) {
        // For example, a = 0x906EA gives family 6, model 0xE and stepping 0xA; the extended model
        // 9 then makes the model 0x9E, and revision becomes 0x9E0A.
        uint32_t family = (a >> 8) & 0xF, model = (a >> 4) & 0xF, stepping = a & 0xF;
        if (family == 0xF)
            family += (a >> 20) & 0xFF;
        if (family == 0x6 || family >= 0xF)
            model += ((a >> 16) & 0xF) << 4;
        out->level = family;
        out->revision = (model << 8) | stepping;
    }
    long n = sysconf(_SC_NPROCESSORS_ONLN);
    out->processors = n > 0 ? uint32_t(n) : 1;
    // Text beyond the buffer is dropped; model_name takes the first match, so the start of the
    // file is enough.
    char text[8192];
    if (read_file("/proc/cpuinfo", text, sizeof text))
        model_name(text, out->identifier, sizeof out->identifier);
}

uint32_t plat_memory_total_kb()
{
    struct sysinfo s;
    if (sysinfo(&s) != 0)
        return 0;
    // Widened before multiplying, since totalram is a 32-bit count on i386 and the product can
    // pass 4 GB.
    uint64_t bytes = uint64_t(s.totalram) * (s.mem_unit ? s.mem_unit : 1);
    uint64_t kb = bytes / 1024;
    return kb > 0xFFFFFFFFu ? 0xFFFFFFFFu : uint32_t(kb);
}

size_t plat_command_line(char* buffer, size_t size)
{
    if (size == 0)
        return 0;
    size_t n = read_file("/proc/self/cmdline", buffer, size);
    // The arguments are NUL-separated, the last one ended by a NUL too.
    while (n > 0 && buffer[n - 1] == 0)
        --n;
    // The NULs left are separators: "a\0b\0" was trimmed from 4 bytes to 3 and now becomes "a b".
    for (size_t i = 0; i < n; ++i)
        if (buffer[i] == 0)
            buffer[i] = ' ';
    // Needed also when read_file could not open the file and wrote nothing.
    buffer[n] = 0;
    return n;
}

size_t plat_executable_path_raw(char* buffer, size_t size)
{
    if (size == 0)
        return 0;
    // readlink adds no NUL and cuts a long path silently, hence size - 1 and the terminator below.
    ssize_t n = readlink("/proc/self/exe", buffer, size - 1);
    if (n < 0)
        n = 0;
    buffer[n] = 0;
    return size_t(n);
}

int plat_report_create(const char* path)
{
    int fd;
    do {
        fd = open(path, O_RDWR | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0)
        return -1;
    // Only a regular file of our own receives a report, and only we read it.
    struct stat st;
    // The mode passed to open counts only for a newly created file; fchmod applies it to an
    // existing one too.
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || fchmod(fd, 0600) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

void plat_report_write(int descriptor, const char* text, size_t length)
{
    // A write may take only part of the text, so the rest is retried; on an error it is dropped
    // without notice.
    while (length > 0) {
        ssize_t n = write(descriptor, text, length);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return;
        text += n;
        length -= size_t(n);
    }
}

void plat_report_close(int descriptor)
{
    // Accepts the -1 of a failed plat_report_create.
    if (descriptor >= 0)
        close(descriptor);
}
