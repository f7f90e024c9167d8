// Busy sections: a thread inside a run-time service that a stop must wait
// for. Each section raises the process-wide busy count and the thread's
// own depth; the stop waits until the count less its own depth is 0, so a
// stopper that is itself busy does not wait for itself.
#pragma once

extern "C" {
void rt_busy_enter();
void rt_busy_leave();
// Leaves a section without taking any lock (for a thread that is ending).
void rt_busy_drop();
}
