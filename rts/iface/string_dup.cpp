/*
 * Copies C texts into blocks of the memory manager; the public entry first validates its
 * arguments, then shares the copy routine.
 */
#include "iface/string_dup.h"
#include "memory/memory.h"
#include <string.h>

char* str_dup_tagged(const char* text, uint32_t key)
{
    if (!text)
        return nullptr;
    size_t n = strlen(text) + 1;
    auto* copy = static_cast<char*>(mem_alloc_core(uint32_t(n), nullptr, nullptr, 0, key));
    if (copy)
        memcpy(copy, text, n);
    return copy;
}

char* cobmemstrdup(const char* text, uint32_t flags, uint32_t key, int* status)
{
    uint32_t k;
    // mem_c_key fills k, so it has to succeed before k is used.
    if ((flags != 0 && flags != 2) || !text || !mem_c_key(key, &k)) {
        if (status)
            *status = 1009;
        return nullptr;
    }
    return static_cast<char*>(mem_c_result(str_dup_tagged(text, k), flags, status));
}
