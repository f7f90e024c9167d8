// The run-unit splitter. One pass sizes the vector and its strings, the
// second fills them, so no argument can write past the block.
#include "kernel/run_unit_splitter.h"
#include <string.h>
#include "memory/memory.h"

namespace {

bool is_gap(char c) { return c == ' ' || c == '\t'; }

// Walks the arguments of the text; `out` null only measures. Answers the
// number of arguments and adds the bytes of their text (with NULs) to
// `bytes`; with `out`, each argument is written there and `vector`
// receives its start.
uint32_t walk(const char* text, uint32_t length, uint32_t* bytes, char* out, char** vector)
{
    uint32_t args = 0;
    uint32_t i = 0;
    while (i < length) {
        if (is_gap(text[i])) {
            ++i;
            continue;
        }
        if (vector)
            vector[args] = out;
        ++args;
        bool quoted = false;
        while (i < length && (quoted || !is_gap(text[i]))) {
            char c = text[i++];
            if (c == '"') {
                if (quoted && i < length && text[i] == '"') {
                    ++i;   // two double quotes inside a quoted part give one
                } else {
                    quoted = !quoted;
                    continue;
                }
            }
            if (out)
                *out++ = c;
            ++*bytes;
        }
        if (out)
            *out++ = '\0';
        ++*bytes;
    }
    return args;
}

}   // namespace

char** rt_run_unit_split(const char* program, const char* text, uint32_t length, uint32_t* count)
{
    if (!text)
        length = 0;
    else
        length = uint32_t(strnlen(text, length));
    uint32_t bytes = 0;
    uint32_t args = walk(text, length, &bytes, nullptr, nullptr);
    uint32_t first = program ? 1 : 0;
    size_t program_bytes = program ? strlen(program) + 1 : 0;
    uint32_t elements = first + args;
    size_t total = (size_t(elements) + 1) * sizeof(char*) + program_bytes + bytes;
    if (total > UINT32_MAX)
        return nullptr;
    auto* vector = static_cast<char**>(mem_alloc_core(uint32_t(total), nullptr, nullptr, 0, mem_key_run_unit_argv));
    if (!vector)
        return nullptr;
    char* strings = reinterpret_cast<char*>(vector + elements + 1);
    if (program) {
        memcpy(strings, program, program_bytes);
        vector[0] = strings;
        strings += program_bytes;
    }
    uint32_t written = 0;
    walk(text, length, &written, strings, vector + first);
    vector[elements] = nullptr;
    if (count)
        *count = elements;
    return vector;
}
