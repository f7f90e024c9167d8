// Byte-stream files against the system's own calls: 64 KiB blocks written
// and read at offsets through CBL_WRITE_FILE and CBL_READ_FILE, called as a
// program calls them (big-endian offset and count fields, the handle
// field), and the same blocks through pwrite and pread of one descriptor
// of the same file. The file, 64 MiB in a temporary directory, stays in
// the page cache; each row walks it block by block.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <stdint.h>
#include <stdlib.h>
#include <unistd.h>
#include <filesystem>
#include <string>
#include <vector>
#include "cbl/byte_stream_files.h"

namespace {

constexpr uint32_t block = 64 * 1024;
constexpr uint64_t file_size = 64ull * 1024 * 1024;
// 64 MiB / 64 KiB = 1024 whole blocks with no remainder, so the last block starts at 1023 * 65536
// and ends exactly at the file's end.
constexpr uint64_t blocks = file_size / block;

// Owns the temporary directory, the run-time's handle and a plain descriptor on the same file. A
// null handle or a descriptor of -1 marks a failed step; the destructor closes only what was
// opened.
struct bench_file {
    std::string directory;
    std::string path;
    void* handle = nullptr;
    int fd = -1;
    std::vector<char> data = std::vector<char>(block, 'b');

    bench_file()
    {
        char templ[] = "/tmp/tarnrun-bench-XXXXXX";
        if (!mkdtemp(templ))
            return;
        directory = templ;
        path = directory + "/blocks.dat";
        byte_stream_list_init();
        std::string name = path + " ";
        uint8_t access = 3 | 64, deny = 3, device = 0;   // read and write, large-file mode
        if (CBL_CREATE_FILE(name.c_str(), &access, &deny, &device, &handle) != 0)
            handle = nullptr;
        // There is no O_CREAT here, so this open relies on the create call above having made the
        // file.
        fd = ::open(path.c_str(), O_RDWR);
        // Filling every block up front lets the read rows find full blocks and keeps the write
        // rows overwriting rather than extending the file.
        for (uint64_t i = 0; i < blocks && fd >= 0; i++)
            if (pwrite(fd, data.data(), block, off_t(i * block)) != ssize_t(block))
                break;
    }
    ~bench_file()
    {
        if (handle)
            CBL_CLOSE_FILE(&handle);
        if (fd >= 0)
            ::close(fd);
        std::error_code ec;
        std::filesystem::remove_all(directory, ec);
    }
};

// The file is made on the first call and shared by all four rows. Each row calls this before its
// loop, so the set-up is not timed.
bench_file& the_file()
{
    static bench_file f;
    return f;
}

// Must run before the timed loop: a state already skipped gives that loop no iterations, so the
// null handle or bad descriptor is never used.
void ready(benchmark::State& state, const bench_file& f)
{
    if (!f.handle || f.fd < 0)
        state.SkipWithError("the benchmark file could not be made");
}

void CBL_WRITE_FILE_64KiB(benchmark::State& state)
{
    bench_file& f = the_file();
    ready(state, f);
    uint64_t i = 0;
    uint8_t offset[8], count[4], flags = 0;
    for (auto _ : state) {
        // The counter wraps at the file's end: i = 1025 gives block 1, offset 65536, stored as 00
        // 00 00 00 00 01 00 00. Encoding both fields is inside the timed loop and so part of the
        // row's cost.
        bs_put_be(offset, 8, (i++ % blocks) * block);
        bs_put_be(count, 4, block);
        if (CBL_WRITE_FILE(&f.handle, offset, count, &flags, f.data.data()) != 0)
            state.SkipWithError("CBL_WRITE_FILE failed");
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * block);
}

void raw_pwrite_64KiB(benchmark::State& state)
{
    bench_file& f = the_file();
    ready(state, f);
    uint64_t i = 0;
    // pwrite takes its offset as an argument, so no seek is timed.
    for (auto _ : state)
        if (pwrite(f.fd, f.data.data(), block, off_t((i++ % blocks) * block)) != ssize_t(block))
            state.SkipWithError("pwrite failed");
    state.SetBytesProcessed(int64_t(state.iterations()) * block);
}

void CBL_READ_FILE_64KiB(benchmark::State& state)
{
    bench_file& f = the_file();
    ready(state, f);
    // A separate buffer, so that reading leaves the shared block the write rows send untouched.
    std::vector<char> into(block);
    uint64_t i = 0;
    uint8_t offset[8], count[4], flags = 0;
    for (auto _ : state) {
        bs_put_be(offset, 8, (i++ % blocks) * block);
        bs_put_be(count, 4, block);
        if (CBL_READ_FILE(&f.handle, offset, count, &flags, into.data()) != 0)
            state.SkipWithError("CBL_READ_FILE failed");
        benchmark::DoNotOptimize(into.data());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * block);
}

void raw_pread_64KiB(benchmark::State& state)
{
    bench_file& f = the_file();
    ready(state, f);
    std::vector<char> into(block);
    uint64_t i = 0;
    for (auto _ : state) {
        // A short read counts as a failure too, since the throughput below credits a full block to
        // each iteration.
        if (pread(f.fd, into.data(), block, off_t((i++ % blocks) * block)) != ssize_t(block))
            state.SkipWithError("pread failed");
        benchmark::DoNotOptimize(into.data());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * block);
}

} // namespace

BENCHMARK(CBL_WRITE_FILE_64KiB);
BENCHMARK(raw_pwrite_64KiB);
BENCHMARK(CBL_READ_FILE_64KiB);
BENCHMARK(raw_pread_64KiB);
