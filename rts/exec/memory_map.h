// The extended memory map as the prologue, the chain unwind and the cancel
// paths use it: register and deregister a program's storage with an
// address mode, and ask whether the map still holds an area. Until the map
// itself is built, registration and deregistration succeed and the map
// holds nothing; tests put a recording double in its place.
#pragma once
#include <stdint.h>

enum : uint32_t {
    xm_mode_24 = 0,
    xm_mode_31 = 2,
    xm_mode_64 = 4,
    xm_kind_working_storage = 1,
    xm_kind_local_storage = 2,
    xm_kind_per_context = 3,
};

struct xm_map_ops {
    int (*register_area)(void* address, uint32_t length, uint32_t mode, uint32_t kind);   // 0 success
    int (*deregister_area)(void* address, uint32_t length);                               // 0 success
    int (*holds)(const void* address);                                                    // nonzero: held
};
extern xm_map_ops xm_map;

// The address mode that a program's storage flags ask for.
inline uint32_t xm_mode_of(uint32_t storage_flags)
{
    if (storage_flags & 0x1100)
        return xm_mode_24;
    if (storage_flags & 0x40200)
        return xm_mode_31;
    return xm_mode_64;
}
