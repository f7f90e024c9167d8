// What the disk tests share: the disk's settings under the test's control,
// and opens and closes through the disk's record.
#pragma once
#include <gtest/gtest.h>
#include <string>
#include "os/disk_files.h"

struct disk_settings {
    static inline uint32_t values[6] = {};
    uint32_t (*saved)(os_disk_setting_id) = os_disk_setting;
    disk_settings()
    {
        for (uint32_t& v : values)
            v = 0;
        os_disk_setting = [](os_disk_setting_id id) { return values[id]; };
    }
    ~disk_settings() { os_disk_setting = saved; }
    void set(os_disk_setting_id id, uint32_t value) { values[id] = value; }
};

inline fs_open_file* disk_open_path(const std::string& path, uint32_t mode, uint32_t* status)
{
    fs_mount h = {&os_disk_record, nullptr};
    return os_disk_record.open(&h, path.c_str(), mode, status);
}

inline disk_file* as_disk_file(fs_open_file* f) { return reinterpret_cast<disk_file*>(f); }
