// The trace facility's control channel: a thread serves the local socket
// "COBCTDYN_<process id in hex>" in the user's private run-time directory,
// one client at a time, so that another process of the same user can change
// trace settings while the program runs.
//
// A request is one message: a 4-byte big-endian length (20 to 1,024) and
// that many bytes of body: a 4-byte operation, four option bytes (the flags,
// big-endian) and three 4-byte offsets of NUL-ended texts in the body (0 for
// none), all big-endian. Operations 0-3 set a component property, an emitter
// property, the destination and a level through slots 3, 7, 4 and 8; others
// answer 0. The answer is the 4-byte big-endian result; a malformed request
// answers -1 without calling a slot.
#pragma once
#include <stddef.h>
#include <stdint.h>

// Starts the thread unless it runs. `runtime_dir` is the user's run-time
// directory ($XDG_RUNTIME_DIR) or null.
void os_trace_channel_start(const char* runtime_dir);
// Ends the thread and waits for it.
void os_trace_channel_stop();
bool os_trace_channel_running();
// The socket's path while the thread serves it, else empty.
const char* os_trace_channel_path();
// The thread's exit code once it has ended (1: the socket could not be made).
uint32_t os_trace_channel_result();

// One request's answer; exposed for tests of the framing.
int32_t os_trace_channel_answer(const uint8_t* message, size_t length);
