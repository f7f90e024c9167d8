// Fake file systems for the byte-stream tests, registered on the chain for
// one test and removed at its end.
//
// fake_device_fs (priority 31, before the disk): the device names "nul"
// (any case, with or without a colon) and the console streams ":CI", ":CO"
// and ":CE"; what is written to a stream is kept, reads of ":CI" give the
// preset input. fake_store_fs (priority 20): every name under "/fakestore/"
// is one in-memory file whose writes take at most `take` bytes a call, and
// after `fail_after` calls fail with `fail_status` (or, with the status 0,
// take nothing).
#pragma once
#include <string.h>
#include <string>
#include "kernel/file_system_chain.h"
#include "os/file_system.h"

namespace fake_fs_detail {

inline bool letter(char c, char upper) { return (c & ~0x20) == upper; }

// The last component of a name.
inline const char* last_part(const char* name)
{
    const char* p = name;
    for (const char* q = name; *q; q++)
        if (*q == '/' || *q == '\\')
            p = q + 1;
    return p;
}

} // namespace fake_fs_detail

struct fake_device_fs {
    enum device : int { none = -1, null_device = 0, console_in = 1, console_out = 2, console_error = 3 };
    struct file {
        fs_open_file head;
        int which;
    };
    static inline std::string written[4];
    static inline std::string input;
    static inline size_t input_at = 0;
    static inline int opens = 0;

    static int device_of(const char* name)
    {
        using fake_fs_detail::letter;
        const char* n = fake_fs_detail::last_part(name);
        if (letter(n[0], 'N') && letter(n[1], 'U') && letter(n[2], 'L') && (!n[3] || (n[3] == ':' && !n[4])))
            return null_device;
        if (n[0] == ':' && letter(n[1], 'C') && n[2] && !n[3]) {
            switch (n[2] & ~0x20) {
            case 'I': return console_in;
            case 'O': return console_out;
            case 'E': return console_error;
            }
        }
        return none;
    }
    static fs_mount* claim(fs_mount* h, const char*)
    {
        h->record = &record;
        h->state = nullptr;
        return h;
    }
    static int release(fs_mount* h)
    {
        h->record = nullptr;
        return 0;
    }
    static int stat(fs_mount*, const char* name, fs_info* info)
    {
        int d = device_of(name);
        if (d == none)
            return fs_status_not_found;
        memset(info, 0, sizeof *info);
        info->kind = d == null_device ? fs_kind_device : fs_kind_console;
        return 0;
    }
    static fs_open_file* open(fs_mount* h, const char* name, uint32_t, uint32_t* status)
    {
        int d = device_of(name);
        if (d == none) {
            *status = fs_status_not_found;
            return nullptr;
        }
        auto* f = new file{{*h, 0}, d};
        opens++;
        *status = 0;
        return &f->head;
    }
    static int close(fs_open_file* f)
    {
        delete reinterpret_cast<file*>(f);
        return 0;
    }
    static int32_t read(fs_open_file* f, void* buffer, uint32_t count)
    {
        auto* df = reinterpret_cast<file*>(f);
        f->status = 0;
        if (df->which != console_in)
            return 0;
        size_t n = std::min<size_t>(count, input.size() - input_at);
        memcpy(buffer, input.data() + input_at, n);
        input_at += n;
        return int32_t(n);
    }
    static int32_t write(fs_open_file* f, const void* buffer, uint32_t count)
    {
        auto* df = reinterpret_cast<file*>(f);
        written[df->which].append(static_cast<const char*>(buffer), count);
        f->status = 0;
        return int32_t(count);
    }
    static uint32_t seek(fs_open_file* f, uint32_t, int32_t, uint64_t*, int)
    {
        f->status = fs_status_bad_request;   // devices do not seek
        return 0xFFFFFFFFu;
    }
    static int info(fs_open_file* f, fs_info* info)
    {
        auto* df = reinterpret_cast<file*>(f);
        info->kind = df->which == null_device ? fs_kind_device : fs_kind_console;
        info->size_low = info->size_high = 0;
        f->status = 0;
        return 0;
    }
    static int ok(fs_open_file* f)
    {
        f->status = 0;
        return 0;
    }
    static int truncate(fs_open_file* f, uint32_t, uint32_t) { return ok(f); }
    static int lock(fs_open_file* f, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t) { return ok(f); }
    static int unlock(fs_open_file* f, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t, int) { return ok(f); }
    static int find_first(fs_mount*, fs_search**, const fs_name_head*, uint32_t, char*, fs_dir_entry*) { return 2; }

    static inline const fs_record record = {claim, release, nullptr, nullptr, nullptr, stat, open, close, read,
                                            write, seek, lock, unlock, info, truncate, ok, find_first,
                                            fs_system_file_system};

    fs_chain_node* node;
    fake_device_fs()
    {
        for (auto& w : written)
            w.clear();
        input.clear();
        input_at = 0;
        opens = 0;
        node = fs_register(&record, 31);
    }
    ~fake_device_fs() { fs_unregister(node); }
};

struct fake_store_fs {
    struct file {
        fs_open_file head;
        uint64_t position;
    };
    static inline std::string data;
    static inline uint32_t take = 3;
    static inline int fail_after = -1;     // write calls that succeed; -1 for all
    static inline uint32_t fail_status = 0;
    static inline int writes = 0;
    static constexpr const char* prefix = "/fakestore/";

    static fs_mount* claim(fs_mount* h, const char* directory)
    {
        if (!directory || strncmp(directory, prefix, strlen(prefix)) != 0)
            return nullptr;
        h->record = &record;
        h->state = nullptr;
        return h;
    }
    static int release(fs_mount* h)
    {
        h->record = nullptr;
        return 0;
    }
    static int stat(fs_mount*, const char*, fs_info* info)
    {
        memset(info, 0, sizeof *info);
        info->kind = fs_kind_disk;
        info->size_low = uint32_t(data.size());
        return 0;
    }
    static fs_open_file* open(fs_mount* h, const char*, uint32_t mode, uint32_t* status)
    {
        if (mode & fs_create_replace)
            data.clear();
        *status = 0;
        return &(new file{{*h, 0}, 0})->head;
    }
    static int close(fs_open_file* f)
    {
        delete reinterpret_cast<file*>(f);
        return 0;
    }
    static int32_t read(fs_open_file* f, void* buffer, uint32_t count)
    {
        auto* sf = reinterpret_cast<file*>(f);
        size_t n = sf->position < data.size() ? std::min<size_t>(count, data.size() - sf->position) : 0;
        memcpy(buffer, data.data() + sf->position, n);
        sf->position += n;
        f->status = 0;
        return int32_t(n);
    }
    static int32_t write(fs_open_file* f, const void* buffer, uint32_t count)
    {
        auto* sf = reinterpret_cast<file*>(f);
        if (fail_after >= 0 && writes++ >= fail_after) {
            f->status = fail_status;
            return fail_status ? -1 : 0;
        }
        uint32_t n = std::min(count, take);
        if (data.size() < sf->position + n)
            data.resize(sf->position + n);
        memcpy(&data[sf->position], buffer, n);
        sf->position += n;
        f->status = 0;
        return int32_t(n);
    }
    static uint32_t seek(fs_open_file* f, uint32_t low, int32_t high, uint64_t* position, int)
    {
        auto* sf = reinterpret_cast<file*>(f);
        sf->position = uint64_t(uint32_t(high)) << 32 | low;
        if (position)
            *position = sf->position;
        f->status = 0;
        return low;
    }
    static int info(fs_open_file* f, fs_info* info)
    {
        info->kind = fs_kind_disk;
        info->size_low = uint32_t(data.size());
        info->size_high = 0;
        f->status = 0;
        return 0;
    }
    static int truncate(fs_open_file* f, uint32_t low, uint32_t)
    {
        data.resize(low);
        f->status = 0;
        return 0;
    }
    static int ok(fs_open_file* f)
    {
        f->status = 0;
        return 0;
    }
    static int lock(fs_open_file* f, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t) { return ok(f); }
    static int unlock(fs_open_file* f, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t, int) { return ok(f); }
    static int find_first(fs_mount*, fs_search**, const fs_name_head*, uint32_t, char*, fs_dir_entry*) { return 2; }

    static inline const fs_record record = {claim, release, nullptr, nullptr, nullptr, stat, open, close, read,
                                            write, seek, lock, unlock, info, truncate, ok, find_first, 0};

    fs_chain_node* node;
    fake_store_fs(uint32_t take_per_call, int succeed_calls = -1, uint32_t then_status = 0)
    {
        data.clear();
        take = take_per_call;
        fail_after = succeed_calls;
        fail_status = then_status;
        writes = 0;
        node = fs_register(&record, 20);
    }
    ~fake_store_fs() { fs_unregister(node); }
};
