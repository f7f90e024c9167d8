// Saving and restoring the numeric-control state with the processor's own
// instructions.
#include "platform/numeric_control.h"

void plat_numeric_control_save(plat_numeric_control* state)
{
    uint16_t control;
    uint32_t mxcsr;
    __asm__ volatile("fnstcw %0" : "=m"(control));
    __asm__ volatile("stmxcsr %0" : "=m"(mxcsr));
    state->x87_control = control;
    state->reserved = 0;
    state->mxcsr = mxcsr;
}

void plat_numeric_control_restore(const plat_numeric_control* state)
{
    uint16_t control = state->x87_control;
    uint32_t mxcsr = state->mxcsr;
    // Exceptions a handler left pending would trap at the next x87
    // instruction once its masks are back: they are cleared first.
    __asm__ volatile("fnclex");
    __asm__ volatile("fldcw %0" : : "m"(control));
    __asm__ volatile("ldmxcsr %0" : : "m"(mxcsr));
}
