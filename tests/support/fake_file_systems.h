// A fake file system for the byte-stream tests, registered on the chain for
// one test and removed at its end (the devices are the real device file
// system: support/device_console.h).
//
// fake_store_fs (priority 20): every name under "/fakestore/"
// is one in-memory file whose writes take at most `take` bytes a call, and
// after `fail_after` calls fail with `fail_status` (or, with the status 0,
// take nothing).
#pragma once
#include <string.h>
#include <string>
#include "kernel/file_system_chain.h"
#include "os/file_system.h"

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
