// What the byte-stream tests share: calls made as a program makes them
// (space-ended names, big-endian offsets and counts, handle fields), and a
// tunable set for one test.
#pragma once
#include <stdint.h>
#include <string>
#include "cbl/byte_stream_files.h"
#include "kernel/tunables.h"

namespace bst {

inline std::string cobol(const std::string& name) { return name + " "; }

inline int open(const std::string& name, uint8_t access, uint8_t deny, void*& h, uint8_t* device_io = nullptr,
                bool create = false)
{
    uint8_t device = device_io ? *device_io : 0;
    std::string text = cobol(name);
    int r = create ? CBL_CREATE_FILE(text.c_str(), &access, &deny, &device, &h)
                   : CBL_OPEN_FILE(text.c_str(), &access, &deny, &device, &h);
    if (device_io)
        *device_io = device;
    return r;
}
inline int create(const std::string& name, uint8_t access, uint8_t deny, void*& h, uint8_t* device_io = nullptr)
{
    return open(name, access, deny, h, device_io, true);
}

struct transfer {
    int status;
    uint64_t offset;   // as written back
    uint32_t count;    // as written back
};

inline transfer read(void* h, uint64_t offset, uint32_t count, void* buffer, uint8_t flags = 0)
{
    uint8_t o[8], c[4];
    bs_put_be(o, 8, offset);
    bs_put_be(c, 4, count);
    int r = CBL_READ_FILE(&h, o, c, &flags, buffer);
    return {r, bs_get_be(o, 8), uint32_t(bs_get_be(c, 4))};
}

inline int write(void* h, uint64_t offset, const std::string& bytes, uint32_t count = ~0u)
{
    uint8_t o[8], c[4], flags = 0;
    bs_put_be(o, 8, offset);
    bs_put_be(c, 4, count == ~0u ? uint32_t(bytes.size()) : count);
    return CBL_WRITE_FILE(&h, o, c, &flags, bytes.data());
}

inline int close(void* h) { return CBL_CLOSE_FILE(&h); }

inline std::string read_all(void* h, uint32_t count)
{
    std::string out(count, '\0');
    transfer t = read(h, 0, count, out.data(), 64);
    out.resize(t.status == 0 ? count : (t.status == int(bs_status_short) ? t.count : 0));
    return out;
}

struct tunable_set {
    rt_tunable_slot slot;
    uint32_t old;
    tunable_set(rt_tunable_slot s, uint32_t value) : slot(s), old(rt_tunable_value(s))
    {
        rt_tunable_store(rt_tunables_block, &rt_tunable_table[s], 0, value);
    }
    ~tunable_set() { rt_tunable_store(rt_tunables_block, &rt_tunable_table[slot], 0, old); }
};

} // namespace bst
