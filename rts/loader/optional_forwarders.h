// The forwarders of routines that live in optional support modules: the
// XML routines (all seven bound together on the first call; a missing
// module or routine raises 164) and the usage reports (a missing module
// answers 173).
#pragma once
#include <stdint.h>

enum : uint32_t {
    ld_forward_xml_count = 7,
    ld_forward_count = 9,
};

extern "C" {
// The routine forwarder `index` jumps to, bound now when its cell is empty.
void* ld_optional_forward_target(uint32_t index);
}

// The forwarders' cells, in the order of the names (null while unbound).
void* const* ld_optional_forward_cells();
