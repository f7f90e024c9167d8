// Bounds a death-test child that could hang on a fault: the child ends with
// the given code once the time is up.
#pragma once
#include <unistd.h>
#include <thread>

inline void exit_after_ms(int ms, int code = 99)
{
    std::thread([ms, code] {
        usleep(useconds_t(ms) * 1000);
        _exit(code);
    }).detach();
}
