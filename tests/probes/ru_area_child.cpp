// The child of the run-unit area and resource tests, linked with the
// library's objects: ru_area_child REPORT SCOPE MODE [ARGS].
// Its named objects live under SCOPE (the run-time that the library's
// attach started is tidied first, and started again under it). Modes:
//   run    registers resource providers 7 and 9, starts the run-time
//          (cobinit) and reports its pid, family, whether it has an entry,
//          the records its providers got, whether a second take of the
//          block finds one, and the family segment's status and first word;
//          then tidies and exits 0.
//   hold   takes the area's mutex, reports "held" and waits to be killed;
//          "hold damage" first breaks the area's header.
//   wait   opens the area, reports "ready" and waits to be killed.
//   fds N… reports, for each descriptor, whether it is open and close-on-exec.
// The report is written whole and then renamed into place.
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>
#include <string>
#include "kernel/run_time_resources.h"
#include "os/family_segment.h"
#include "os/run_unit_area.h"
#include "platform/named_objects.h"
#include "tarnrun/tarnrun.h"

namespace {

std::string records;

void read_record(uint32_t id, const void* data, uint32_t size)
{
    records += "record:" + std::to_string(id) + ":" + std::string(static_cast<const char*>(data), size) + "\n";
}

uint32_t no_size(uint32_t) { return 0; }
int no_write(rt_thread_area*, void*, uint32_t) { return 0; }
rt_resource_provider seven = {nullptr, 7, no_size, no_write,
                              [](rt_thread_area*, const void* d, uint32_t n) { read_record(7, d, n); }};
rt_resource_provider nine = {nullptr, 9, no_size, no_write,
                             [](rt_thread_area*, const void* d, uint32_t n) { read_record(9, d, n); }};

bool has_entry()
{
    auto* base = static_cast<const uint8_t*>(kQt_ru_ctl_get_ru_addr());
    if (!base)
        return false;
    kQt_os_resource_lock_ru_ctl_area();
    auto* h = reinterpret_cast<const os_ru_header*>(base);
    bool found = false;
    uint32_t off = h->first;
    for (uint32_t n = 0; off && n < os_ru_capacity && !found; n++) {
        auto* e = reinterpret_cast<const os_ru_entry*>(base + off);
        found = e->pid == uint32_t(getpid());
        off = e->next;
    }
    kQt_os_resource_unlock_ru_ctl_area();
    return found;
}

void report(const char* path, const std::string& text)
{
    std::string temporary = std::string(path) + ".part";
    FILE* out = fopen(temporary.c_str(), "w");
    if (!out)
        _exit(120);
    fputs(text.c_str(), out);
    fclose(out);
    rename(temporary.c_str(), path);
}

[[noreturn]] void wait_to_be_killed()
{
    for (;;)
        pause();
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 4)
        return 121;
    const char* path = argv[1];
    std::string mode = argv[3];
    if (mode == "fds") {
        std::string text;
        for (int i = 4; i < argc; i++) {
            int fd = atoi(argv[i]);
            int flags = fcntl(fd, F_GETFD);
            text += "fd:" + std::to_string(fd) + ":" + (flags >= 0 ? "open" : "closed") +
                    (flags >= 0 && (flags & FD_CLOEXEC) ? ":cloexec" : "") + "\n";
        }
        report(path, text);
        return 0;
    }
    // The library's attach started the run-time, and joined the area, under
    // no scope: it is tidied and started again under the test's.
    cobtidy();
    if (!plat_named_set_scope(argv[2]))
        return 122;
    if (mode == "wait") {
        kQt_init_ru_ctl_area();
        report(path, "ready\n");
        wait_to_be_killed();
    }
    if (mode == "hold") {
        kQt_os_resource_lock_ru_ctl_area();
        if (argc > 4 && strcmp(argv[4], "damage") == 0)
            static_cast<os_ru_header*>(kQt_ru_ctl_get_ru_addr())->next_free = 21;
        report(path, "held\n");
        wait_to_be_killed();
    }
    kQt_rt_resource_register(&seven);
    kQt_rt_resource_register(&nine);
    cobinit();
    std::string text = "pid:" + std::to_string(getpid()) + "\n";
    text += "family:" + std::to_string(os_ru_family_id()) + "\n";
    text += std::string("entry:") + (has_entry() ? "1" : "0") + "\n";
    text += records;
    void* again = os_ru_take_param_block();
    text += std::string("again:") + (again ? "block" : "null") + "\n";
    uint32_t status = 9, size = 0;
    int rc = os_shm_open(&status, 64);
    auto* word = static_cast<const uint32_t*>(os_shm_address(&size));
    char segment[64];
    snprintf(segment, sizeof segment, "segment:%d:%u:%08X\n", rc, unsigned(status), word ? unsigned(*word) : 0u);
    text += segment;
    os_shm_close();
    cobtidy();
    report(path, text);
    return 0;
}
