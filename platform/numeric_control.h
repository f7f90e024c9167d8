// The processor's numeric-control state: the x87 control word (precision,
// rounding, exception masks) and the SSE control and status register.
#pragma once
#include <stdint.h>

struct plat_numeric_control {
    uint16_t x87_control;
    uint16_t reserved;
    uint32_t mxcsr;
};
static_assert(sizeof(plat_numeric_control) == 8);

void plat_numeric_control_save(plat_numeric_control* state);
void plat_numeric_control_restore(const plat_numeric_control* state);
