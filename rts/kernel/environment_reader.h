// The run-time environment lives above the kernel; it fills this word so
// that the kernel can read a variable. Until then the kernel reads nothing.
#pragma once

struct rt_env_reader {
    char* (*lookup_copy)(const char* name);   // an allocated copy, or null when not set
    void (*release)(void* copy);
};
extern rt_env_reader rt_env_read;

// Whether the variable is set (false until the environment fills the word).
bool rt_env_is_set(const char* name);
