// The platform's file services with every call counted, forwarding to the
// system's own; a test may make a routine answer as it likes instead.
// Held for one test: the table is put back when it goes.
#pragma once
#include <functional>
#include <vector>
#include "platform/file_services.h"

struct file_call_counts {
    int open = 0, opened = 0, close = 0, read = 0, write = 0, seek = 0, lock = 0, truncate = 0, flush = 0;
    int stat = 0, fstat = 0, volume = 0, find_first = 0, searches = 0, find_next = 0, find_close = 0, pause = 0;
};

struct lock_call {
    uint64_t offset, length;
    uint32_t request;
};

struct counting_files {
    static inline counting_files* current = nullptr;
    file_call_counts calls;
    std::vector<lock_call> locks;
    std::function<uint32_t(const char*, plat_volume*)> volume;   // null: the system's answer
    std::function<uint32_t(const char*, plat_file_facts*)> stat;
    plat_file_services saved = plat_files;

    counting_files()
    {
        current = this;
        plat_files = plat_file_services{
            [](const char* p, uint32_t f, int* fd) {
                current->calls.open++;
                uint32_t code = plat_files_system.open(p, f, fd);
                current->calls.opened += code == 0;
                return code;
            },
            [](int fd) { return current->calls.close++, plat_files_system.close(fd); },
            [](int fd, void* b, uint32_t n, uint32_t* d) { return current->calls.read++, plat_files_system.read(fd, b, n, d); },
            [](int fd, const void* b, uint32_t n, uint32_t* d, bool pipe) {
                return current->calls.write++, plat_files_system.write(fd, b, n, d, pipe);
            },
            [](int fd, int64_t o, int m, uint64_t* p) { return current->calls.seek++, plat_files_system.seek(fd, o, m, p); },
            [](int fd, uint64_t o, uint64_t l, uint32_t r) {
                current->calls.lock++;
                current->locks.push_back({o, l, r});
                return plat_files_system.lock(fd, o, l, r);
            },
            [](int fd, uint64_t s) { return current->calls.truncate++, plat_files_system.truncate(fd, s); },
            [](int fd) { return current->calls.flush++, plat_files_system.flush(fd); },
            [](const char* p, plat_file_facts* s) {
                current->calls.stat++;
                return current->stat ? current->stat(p, s) : plat_files_system.stat(p, s);
            },
            [](int fd, plat_file_facts* s) { return current->calls.fstat++, plat_files_system.fstat(fd, s); },
            [](const char* p, plat_volume* v) {
                current->calls.volume++;
                return current->volume ? current->volume(p, v) : plat_files_system.volume(p, v);
            },
            plat_files_system.is_console,
            [](const char* d, const char* p, void** s, plat_dir_entry* e) {
                current->calls.find_first++;
                uint32_t code = plat_files_system.find_first(d, p, s, e);
                current->calls.searches += code == 0;
                return code;
            },
            [](void* s, plat_dir_entry* e) { return current->calls.find_next++, plat_files_system.find_next(s, e); },
            [](void* s) { return current->calls.find_close++, plat_files_system.find_close(s); },
            [](uint32_t ms) { current->calls.pause++, plat_files_system.pause(ms); },
        };
    }
    ~counting_files()
    {
        plat_files = saved;
        current = nullptr;
    }
    // Descriptors opened and not closed again.
    int open_now() const { return calls.opened - calls.close; }
    // Searches begun and not closed again.
    int searches_now() const { return calls.searches - calls.find_close; }
};
