// The extended memory map's stand-in: everything succeeds, nothing is held.
#include "exec/memory_map.h"

namespace {
int register_nothing(void*, uint32_t, uint32_t, uint32_t) { return 0; }
int deregister_nothing(void*, uint32_t) { return 0; }
int holds_nothing(const void*) { return 0; }
}  // namespace

xm_map_ops xm_map = {register_nothing, deregister_nothing, holds_nothing};
