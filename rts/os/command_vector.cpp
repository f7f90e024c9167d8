// The process's argument vector. It is made once under its lock and read
// only after it is published, so a caller never sees a half-made vector.
#include "os/command_vector.h"
#include <stdlib.h>
#include <string.h>
#include "os/os_error.h"
#include "platform/command_services.h"
#include "platform/lock.h"

os_cmdline_hooks os_cmdline_needs{};

namespace {

plat_lock vector_lock = PLAT_LOCK_INIT;
char** vector = nullptr;
int vector_count = 0;

bool closes(const char* s)
{
    size_t n = strlen(s);
    return n > 0 && s[n - 1] == ')';
}

} // namespace

os_cmdline_split_result os_cmdline_split(const char* block, uint32_t size)
{
    os_cmdline_split_result r{};
    // The arguments' starts; a block that does not end with a NUL has its
    // last argument ended here.
    uint32_t args = 0;
    for (uint32_t i = 0; i < size; ++i)
        if (block[i] == 0 || i + 1 == size)
            ++args;
    const char** starts = static_cast<const char**>(calloc(args + 1, sizeof(char*)));
    size_t bytes = size + 1;
    char* copy = static_cast<char*>(malloc(bytes));
    if (!starts || !copy) {
        free(starts);
        free(copy);
        r.error = 105;
        return r;
    }
    memcpy(copy, block, size);
    copy[size] = 0;
    uint32_t n = 0;
    for (uint32_t i = 0; i < size && n < args; ++n) {
        starts[n] = copy + i;
        i += uint32_t(strlen(copy + i)) + 1;
    }
    // The switch string: from the second argument to the first that ends
    // with ")".
    uint32_t first = 0, last = 0;
    size_t switch_bytes = 0;
    if (n >= 2 && starts[1][0] == '(') {
        uint32_t j = 1;
        while (j < n && !closes(starts[j]))
            ++j;
        if (j == n) {
            free(starts);
            free(copy);
            r.error = 155;
            return r;
        }
        first = 1;
        last = j;
        for (uint32_t k = first; k <= last; ++k)
            switch_bytes += strlen(starts[k]) + 1;
    }
    uint32_t kept = n - (first ? last - first + 1 : 0);
    size_t head = (kept + 1) * sizeof(char*);
    char* out = static_cast<char*>(malloc(head + bytes + switch_bytes + 1));
    if (!out) {
        free(starts);
        free(copy);
        r.error = 105;
        return r;
    }
    char** v = reinterpret_cast<char**>(out);
    char* text = out + head;
    uint32_t at = 0;
    for (uint32_t k = 0; k < n; ++k) {
        if (first && k >= first && k <= last)
            continue;
        const char* s = starts[k];
        if (at == 1)
            while (*s == ' ')
                ++s;   // leading blanks of the second word
        size_t len = strlen(s) + 1;
        memcpy(text, s, len);
        v[at++] = text;
        text += len;
    }
    v[at] = nullptr;
    if (first) {
        char* sw = text;
        for (uint32_t k = first; k <= last; ++k) {
            const char* s = starts[k];
            size_t len = strlen(s);
            if (k == first)
                ++s, --len;   // the "("
            if (k == last && len > 0)
                --len;        // the ")"
            if (sw != text)
                *sw++ = ' ';
            memcpy(sw, s, len);
            sw += len;
        }
        *sw = 0;
        // Blanks the parentheses held are not part of the switches.
        char* begin = text;
        while (*begin == ' ')
            ++begin;
        char* end = sw;
        while (end > begin && end[-1] == ' ')
            *--end = 0;
        r.switches = begin;
    }
    free(starts);
    free(copy);
    r.vector = v;
    r.count = int(at);
    return r;
}

void os_cmdline_split_free(char** v) { free(v); }

char** os_cmdline_vector(int* count)
{
    plat_lock_enter(&vector_lock);
    int error = 0;
    const char* switches = nullptr;
    if (!vector) {
        uint32_t size = 0;
        char* block = plat_own_arguments(&size);
        if (block) {
            os_cmdline_split_result r = os_cmdline_split(block, size);
            plat_own_arguments_free(block);
            error = r.error;
            if (r.vector) {
                switches = r.switches;
                vector = r.vector;
                vector_count = r.count;
            }
        }
    }
    char** v = vector;
    int n = vector_count;
    plat_lock_leave(&vector_lock);
    if (error)
        os_raise(error);
    // Handed on by the call that made the vector, outside the lock: the
    // parser may raise.
    if (switches && os_cmdline_needs.switch_string)
        os_cmdline_needs.switch_string(switches);
    if (count)
        *count = n;
    return v;
}

void os_cmdline_vector_start() { os_cmdline_vector(nullptr); }

void os_cmdline_vector_free()
{
    plat_lock_enter(&vector_lock);
    char** v = vector;
    vector = nullptr;
    vector_count = 0;
    plat_lock_leave(&vector_lock);
    os_cmdline_split_free(v);
}
