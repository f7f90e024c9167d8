// The result routines of the library routines: a 32-bit value stored into
// the COBOL parameter an item descriptor describes. Binary items of up to
// 4 bytes and type codes below 12 are written directly, most significant
// byte first, from the value's low-order bytes; other items wait for the
// descriptor-driven numeric move and are a consistency failure (200).
#pragma once
#include <stdint.h>

struct xe_item {
    uint8_t* address;
    uint32_t length;
    uint16_t type;
    uint16_t digits;
    uint16_t scale;
};

extern "C" {
void xe_store_int(const xe_item* item, int32_t value);
void xe_store_uint(const xe_item* item, uint32_t value);
}
