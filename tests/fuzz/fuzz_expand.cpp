// The %NAME% expander over any text: without a buffer, with one of exactly
// the answered size and with shorter ones it answers the same length; the
// exact buffer holds what a plain reading of the rules gives; no buffer is
// written past its size (each is allocated to its size).
//
// Input: the value of FZ_IN, a NUL, then the text (without a NUL, the
// whole input is the text). The last byte also picks a short size.
#include <stddef.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>
#include <string>
#include "fuzz/fuzz_support.h"
#include "os/expand_vars.h"
#include "os/name_folding.h"
#include "platform/environment.h"

namespace {

// The variable's value as the expander matches names, or false when unset.
bool lookup(const char* name, uint32_t length, std::string* value)
{
    int32_t n = plat_env_get(name, length, os_name_equal_folded, nullptr, nullptr, 0);
    if (n < 0)
        return false;
    std::string v(size_t(n) + 1, '\0');
    FUZZ_CHECK(plat_env_get(name, length, os_name_equal_folded, nullptr, v.data(), uint32_t(v.size())) == n,
               "a steady environment");
    v.resize(size_t(n));
    *value = v;
    return true;
}

// The rules read plainly: "%NAME%" of a set variable is its value; any
// other "%" is text, and the closing "%" of an unset name may open the next.
std::string expected(const std::string& text)
{
    std::string out;
    size_t i = 0;
    while (i < text.size()) {
        if (text[i] != '%') {
            out += text[i++];
            continue;
        }
        size_t close = text.find('%', i + 1);
        std::string value;
        if (close == std::string::npos || close == i + 1 ||
            !lookup(text.data() + i + 1, uint32_t(close - i - 1), &value)) {
            out += '%';
            ++i;
            continue;
        }
        out += value;
        i = close + 1;
    }
    return out;
}

uint32_t expand_into(const char* text, uint32_t size, std::string* written)
{
    char* buffer = static_cast<char*>(malloc(size ? size : 1));
    memset(buffer, 0x5A, size ? size : 1);
    uint32_t n = os_expand_vars(text, buffer, size);
    if (written)
        written->assign(buffer, size);
    free(buffer);
    return n;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    plat_env_set("FZ_A", "alpha");
    plat_env_set("fz_b", "%FZ_A%");                 // values are not expanded again
    plat_env_set("FZ_EMPTY", "");
    plat_env_set("Fz_Long", std::string(300, 'L').c_str());
    plat_env_set("FZ_\xE9T\xC9", "accented");        // folded as Windows-1252
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const char* bytes = reinterpret_cast<const char*>(data);
    const char* nul = static_cast<const char*>(memchr(bytes, 0, size));
    std::string value = nul ? std::string(bytes, size_t(nul - bytes)) : std::string();
    std::string text = nul ? std::string(nul + 1, size - size_t(nul + 1 - bytes)) : std::string(bytes, size);
    text = text.c_str();   // up to its first NUL
    plat_env_set("FZ_IN", value.c_str());

    uint32_t length = os_expand_vars(text.c_str(), nullptr, 0);
    std::string want = expected(text);
    FUZZ_CHECK(length == want.size(), "length %u, the rules give %zu", length, want.size());

    std::string exact;
    FUZZ_CHECK(expand_into(text.c_str(), length + 1, &exact) == length, "the exact buffer's length");
    FUZZ_CHECK(exact.compare(0, length, want) == 0 && exact[length] == '\0', "the exact buffer's text");

    uint32_t shorter = size ? uint32_t(data[size - 1]) % (length + 1) : 0;
    for (uint32_t s : {0u, shorter, length})
        FUZZ_CHECK(expand_into(text.c_str(), s, nullptr) == length, "a buffer of %u gives the same length", s);
    FUZZ_CHECK(os_expand_vars(text.c_str(), nullptr, length + 1) == length, "no buffer with a size");
    return 0;
}
