// The command-line item set from any text, and its tokens as arguments:
// the count (rt_cmdline_count, ARGUMENT-NUMBER and its digits) is that of
// a plain split at blanks outside double quotes; each argument value is
// its token, cut or padded with blanks to exactly the buffer (allocated
// to its size); a number past the count gives status 128 and leaves the
// buffer alone.
//
// Input: a byte giving the argument buffer's size (0-63), then the text.
#include <stddef.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>
#include <string>
#include <vector>
#include "fuzz/fuzz_support.h"
#include "kernel/command_line.h"
#include "kernel/command_line_state.h"

namespace {

char program_name[] = "fuzzprog";
char* vector[] = {program_name, nullptr};

// Blanks separate tokens; a double quote turns the separating off until
// the next one, and the quotes stay in the token.
std::vector<std::string> reference_split(const std::string& text)
{
    std::vector<std::string> tokens;
    std::string token;
    bool quoted = false, in_token = false;
    for (char c : text) {
        if (c == ' ' && !quoted) {
            if (in_token)
                tokens.push_back(token);
            token.clear();
            in_token = false;
            continue;
        }
        if (c == '"')
            quoted = !quoted;
        token += c;
        in_token = true;
    }
    if (in_token)
        tokens.push_back(token);
    return tokens;
}

void be32(uint8_t* p, uint32_t v)
{
    p[0] = uint8_t(v >> 24), p[1] = uint8_t(v >> 16), p[2] = uint8_t(v >> 8), p[3] = uint8_t(v);
}

// Argument `number` into a heap buffer of exactly `capacity` bytes, each
// 0x5A before the call; answers the status and the buffer's bytes.
uint8_t argument(uint32_t number, uint32_t capacity, std::string* value)
{
    uint8_t n[4], length[4], status = 0xEE;
    be32(n, number);
    be32(length, capacity);
    char* buffer = static_cast<char*>(malloc(capacity ? capacity : 1));
    memset(buffer, 0x5A, capacity ? capacity : 1);
    kQ_get_arg_val(n, buffer, length, &status);
    value->assign(buffer, capacity);
    free(buffer);
    return status;
}

std::string padded(const std::string& token, uint32_t capacity)
{
    std::string s = token.substr(0, capacity);
    return s + std::string(capacity - s.size(), ' ');
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    const uint32_t capacity = data[0] % 64;
    const std::string text(reinterpret_cast<const char*>(data + 1), size - 1);

    rt_cmdline_lock();
    rt_cmdline_state_free(rt_cmdline);
    rt_cmdline_state_reset(rt_cmdline);
    rt_cmdline.vector = vector;
    rt_cmdline.count = 1;
    rt_cmdline.vector_set = true;
    rt_cmdline_unlock();

    FUZZ_CHECK(rt_cmdline_set(text.data(), int(text.size())) == int(text.size()), "the whole text is stored");
    const std::vector<std::string> tokens = reference_split(text);
    const uint32_t count = uint32_t(tokens.size());
    FUZZ_CHECK(rt_cmdline_count() == count, "%u tokens, the split gives %u", rt_cmdline_count(), count);

    uint8_t number[4] = {0xEE, 0xEE, 0xEE, 0xEE};
    kQ_get_num_arg(number);
    FUZZ_CHECK((uint32_t(number[0]) << 24 | uint32_t(number[1]) << 16 | uint32_t(number[2]) << 8 | number[3]) == count,
               "ARGUMENT-NUMBER");
    char digits[4] = {'#', '#', '#', '#'};
    uint8_t status = 0xEE;
    rt_cmdline_arg_count(digits, 3, &status);
    FUZZ_CHECK(digits[3] == '#', "the count's digits stay in their item");
    char want[8];
    snprintf(want, sizeof want, "%03u", count % 1000);
    FUZZ_CHECK(memcmp(digits, want, 3) == 0, "the count's digits %.3s for %u", digits, count);
    FUZZ_CHECK(status == (count >= rt_cmdline_arguments_max ? rt_cmdline_no_argument : 0), "the count's status");

    // Argument 0 is still the program; tokens are numbered from 1.
    std::string value;
    FUZZ_CHECK(argument(0, capacity, &value) == 0 && value == padded(program_name, capacity), "argument 0");
    const uint32_t checked = count < 48 ? count : 48;
    for (uint32_t i = 1; i <= checked; ++i) {
        FUZZ_CHECK(argument(i, capacity, &value) == 0, "token %u of %u is there", i, count);
        FUZZ_CHECK(value == padded(tokens[i - 1], capacity), "token %u is padded to the buffer", i);
    }
    if (count > checked) {
        FUZZ_CHECK(argument(count, capacity, &value) == 0, "the last token is there");
        FUZZ_CHECK(value == padded(tokens.back(), capacity), "the last token is padded to the buffer");
    }
    for (uint32_t past : {count + 1, count + 7, 0x7FFFFFFFu, 0x80000000u, 0xFFFFFFFFu}) {
        FUZZ_CHECK(argument(past, capacity, &value) == rt_cmdline_no_argument, "argument %u past %u", past, count);
        FUZZ_CHECK(value == std::string(capacity, '\x5A'), "the buffer is left alone for argument %u", past);
    }
    return 0;
}
