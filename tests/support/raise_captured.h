// Raising a run-time error that the test survives: the raise comes back to
// the program-level stop point set here. raise_captured also keeps the
// message that the error procedures are given.
#pragma once
#include <string.h>
#include <string>
#include "exec/error_procs.h"
#include "kernel/run_time_errors.h"
#include "platform/jump.h"

// The message of the last raise_captured, with its NUL and the two trailer bytes.
inline std::string captured_message;

// The capturing error procedure: keeps the message; its 0 stops the run of
// procedures, so nothing is displayed.
inline int capture_message(char* message)
{
    captured_message.assign(message, strlen(message) + 3);
    return 0;
}

// Raises and survives through the program-level stop point.
__attribute__((noinline)) inline void raise_surviving(void (*raise)())
{
    rt_thread_area* volatile area = rt_thread_area_current();
    if (plat_jump_save(&area->stop_point) == 0) {
        area->stop_point_active = 1;
        raise();
        // It did not raise: the stop point goes with this frame.
        area->stop_point_active = 0;
    }
}

// Raises with the capturing procedure at rank 10 and survives; answers the
// message ("" when the procedure did not run).
__attribute__((noinline)) inline std::string raise_captured(void (*raise)())
{
    captured_message.clear();
    cobadderrorproc(1, 245, capture_message);
    raise_surviving(raise);
    return captured_message;
}
