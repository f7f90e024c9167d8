// What the fuzz targets share: a private scratch directory, whole-file
// writes, and the check that turns a broken promise into a finding.
#pragma once
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <filesystem>
#include <string>

// A broken promise of the code under test: reported, then the process
// aborts so that libFuzzer keeps the input.
#define FUZZ_CHECK(condition, ...)                                              \
    do {                                                                        \
        if (!(condition)) {                                                     \
            fprintf(stderr, "fuzz check failed at %s:%d: %s\n", __FILE__,       \
                    __LINE__, #condition);                                      \
            fprintf(stderr, "  " __VA_ARGS__);                                  \
            fprintf(stderr, "\n");                                              \
            abort();                                                            \
        }                                                                       \
    } while (0)

// A directory of this process's own, in memory where the machine has
// /dev/shm (the registry writes with fsync), removed when the process ends.
inline const std::string& fuzz_scratch_dir()
{
    static const std::string dir = [] {
        char shm[] = "/dev/shm/tarnrun-fuzz-XXXXXX";
        char tmp[] = "/tmp/tarnrun-fuzz-XXXXXX";
        const char* made = mkdtemp(shm);
        if (!made)
            made = mkdtemp(tmp);
        if (!made) {
            perror("fuzz scratch directory");
            abort();
        }
        static std::string keep = made;
        atexit([] {
            std::error_code ec;
            std::filesystem::remove_all(keep, ec);
        });
        return keep;
    }();
    return dir;
}

inline void fuzz_write_file(const std::string& path, const void* data, size_t size)
{
    FILE* f = fopen(path.c_str(), "wb");
    if (!f || (size && fwrite(data, 1, size, f) != size) || fclose(f) != 0) {
        perror(path.c_str());
        abort();
    }
}
