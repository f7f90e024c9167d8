// The character-mode terminal module "ttyscr.so": a separate shared object
// the run-time loads beside itself. Its start slot puts the terminal in
// raw mode and reports the window's size; its key read turns the bytes the
// terminal sends into key values through the key table and the "TERM"
// entry's key sequences. The run-time keeps the saved mode and restores it.
#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>
#include "screen/key_table.h"
#include "tarnrun/terminal_module.h"

namespace {

key_sequences sequences;
uint8_t pending[64];
size_t pending_count;
// How long the rest of a key's sequence may take to arrive.
constexpr int sequence_wait_ms = 50;

// A terminal name is one path component.
bool name_safe(const char* name)
{
    return name && *name && *name != '.' && !strchr(name, '/') && strlen(name) < 128;
}

bool read_file(const char* path, uint8_t* buffer, size_t capacity, size_t* size)
{
    int fd = open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    size_t got = 0;
    for (;;) {
        ssize_t n = read(fd, buffer + got, capacity - got);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        got += size_t(n);
        if (got == capacity)
            break;
    }
    close(fd);
    *size = got;
    return got > 0;
}

// The compiled entry of "TERM" from the usual directories.
void sequences_load()
{
    memset(&sequences, 0, sizeof sequences);
    const char* term = getenv("TERM");
    if (!name_safe(term))
        return;
    const char* home = getenv("HOME");
    const char* env_dir = getenv("TERMINFO");
    char home_dir[512] = "";
    if (home && strlen(home) < 400)
        strcat(strcpy(home_dir, home), "/.terminfo");
    const char* dirs[] = {env_dir, home_dir, "/etc/terminfo", "/lib/terminfo", "/usr/share/terminfo"};
    static uint8_t entry[32768];
    for (const char* dir : dirs) {
        if (!dir || !*dir || strlen(dir) > 400)
            continue;
        char path[640];
        for (int hex = 0; hex < 2; ++hex) {
            if (hex)
                snprintf(path, sizeof path, "%s/%02x/%s", dir, unsigned(uint8_t(term[0])), term);
            else
                snprintf(path, sizeof path, "%s/%c/%s", dir, term[0], term);
            size_t size = 0;
            if (read_file(path, entry, sizeof entry, &size) && key_terminfo_parse(entry, size, &sequences))
                return;
        }
    }
}

int start(void*, tarnrun_term_size* size)
{
    struct termios mode;
    if (tcgetattr(0, &mode) != 0)
        return -1;
    cfmakeraw(&mode);
    mode.c_cc[VMIN] = 1;
    mode.c_cc[VTIME] = 0;
    if (tcsetattr(0, TCSADRAIN, &mode) != 0)
        return -1;
    struct winsize window;
    if (size && ioctl(1, TIOCGWINSZ, &window) == 0 && window.ws_row && window.ws_col) {
        size->rows = window.ws_row;
        size->columns = window.ws_col;
    }
    pending_count = 0;
    sequences_load();
    return 0;
}

// Waits up to `ms` (-1: without limit) for input, then reads what is there.
bool fill(int ms)
{
    if (pending_count == sizeof pending)
        return false;
    struct pollfd p = {0, POLLIN, 0};
    int ready;
    do
        ready = poll(&p, 1, ms);
    while (ready < 0 && errno == EINTR);
    if (ready <= 0 || !(p.revents & (POLLIN | POLLHUP)))
        return false;
    ssize_t n;
    do
        n = read(0, pending + pending_count, sizeof pending - pending_count);
    while (n < 0 && errno == EINTR);
    if (n <= 0)
        return false;
    pending_count += size_t(n);
    return true;
}

void consume(size_t n)
{
    memmove(pending, pending + n, pending_count - n);
    pending_count -= n;
}

int key_read(void*, int wait)
{
    if (pending_count == 0 && !fill(wait ? -1 : 0))
        return -1;
    size_t used = 1;
    int32_t key = key_sequence_match(&sequences, pending, pending_count, &used);
    while (key == -2 && fill(sequence_wait_ms))
        key = key_sequence_match(&sequences, pending, pending_count, &used);
    if (key < 0) {
        key = key_of_byte(pending[0]);
        used = 1;
    }
    consume(used);
    return key;
}

}  // namespace

extern "C" __attribute__((visibility("default"))) void kQ_termi(void*, tarnrun_term_table* table)
{
    memset(table, 0, sizeof *table);
    table->slot[tarnrun_term_slot_start] = reinterpret_cast<void*>(start);
    table->slot[tarnrun_term_slot_key_read] = reinterpret_cast<void*>(key_read);
}
