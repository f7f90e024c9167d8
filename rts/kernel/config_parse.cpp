// One line of the configuration file: its tokens and its statement.
//
//   set NAME [ ( INDEX ) ] = VALUE      a tunable
//   setenv NAME VALUE                   an environment setting
//   (empty, or a comment from "#" or character 26 on)
#include "kernel/config_file.h"
#include <string.h>
#include <strings.h>
#include "memory/memory.h"

namespace {

enum class tok { end, word, number, string, open, close, equals, error };

struct token {
    tok kind = tok::error;
    const char* start = nullptr;   // a word: its first character
    uint32_t length = 0;           // a word's or string's length
    uint32_t number = 0;
    char text[rt_config_line_size] = {};   // a string's characters, NUL-terminated
};

bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\f' || c == '\v'; }
bool is_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_'; }
bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_octal(char c) { return c >= '0' && c <= '7'; }

int digit_value(char c)
{
    if (is_digit(c))
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return 99;
}

struct scanner {
    const char* p;

    // A number by C base rules: 0x hexadecimal, a leading 0 octal. One
    // that does not fit 32 bits is an error.
    bool number(token& t)
    {
        uint32_t base = 10;
        if (p[0] == '0' && (p[1] == 'x' || p[1] == 'X')) {
            base = 16;
            p += 2;
            if (digit_value(*p) >= 16)
                return false;
        } else if (p[0] == '0') {
            base = 8;
        }
        uint64_t v = 0;
        for (int d; (d = digit_value(*p)) < int(base); p++) {
            v = v * base + uint32_t(d);
            if (v > 0xFFFFFFFFu)
                return false;
        }
        t.number = uint32_t(v);
        return true;
    }

    // Up to the same quote. A backslash and up to three octal digits give
    // that character (above \377 is an error); a backslash and anything
    // else gives that character.
    bool string(token& t)
    {
        char quote = *p++;
        uint32_t n = 0;
        while (*p != quote) {
            if (!*p || *p == '\n' || n + 1 >= sizeof t.text)
                return false;
            char c = *p++;
            if (c == '\\') {
                if (!*p || *p == '\n')
                    return false;
                if (is_octal(*p)) {
                    uint32_t v = 0;
                    for (int i = 0; i < 3 && is_octal(*p); i++)
                        v = v * 8 + uint32_t(*p++ - '0');
                    if (v > 0377)
                        return false;
                    c = char(v);
                } else {
                    c = *p++;
                }
            }
            t.text[n++] = c;
        }
        p++;
        t.text[n] = 0;
        t.length = n;
        return true;
    }

    token next()
    {
        token t;
        while (is_blank(*p))
            p++;
        char c = *p;
        if (!c || c == '\n' || c == 26 || c == '#') {
            t.kind = tok::end;
        } else if (is_letter(c)) {
            t.kind = tok::word;
            t.start = p;
            while (is_letter(*p) || is_digit(*p))
                p++;
            t.length = uint32_t(p - t.start);
        } else if (is_digit(c)) {
            t.kind = number(t) ? tok::number : tok::error;
        } else if (c == '"' || c == '\'') {
            t.kind = string(t) ? tok::string : tok::error;
        } else if (c == '(' || c == ')' || c == '=') {
            t.kind = c == '(' ? tok::open : c == ')' ? tok::close : tok::equals;
            p++;
        }
        return t;
    }
};

bool is_keyword(const token& t, const char* word)
{
    return t.kind == tok::word && t.length == strlen(word) && memcmp(t.start, word, t.length) == 0;
}

// A number, or a one-character string standing for its character.
bool as_number(const token& t, uint32_t* value)
{
    if (t.kind == tok::number)
        *value = t.number;
    else if (t.kind == tok::string && t.length == 1)
        *value = uint8_t(t.text[0]);
    else
        return false;
    return true;
}

bool is_power(uint32_t value, uint32_t step)
{
    if (step < 2)
        return value == 1;
    uint64_t p = 1;
    while (p < value)
        p *= step;
    return p == value;
}

bool integer_fits(const rt_tunable& t, uint32_t v)
{
    if (t.flags & rt_tunable_bits)
        return v <= 3;   // two bits; min and max name the parent's byte
    if (v < t.min || v > t.max)
        return false;
    return t.flags & rt_tunable_power ? is_power(v, t.step) : (v - t.min) % t.step == 0;
}

// The value of a set statement for the tunable, in the form the set
// routine stores; a string is copied (key 133) into *copy.
int value_of(const rt_tunable& t, const token& v, uintptr_t* value, char** copy)
{
    uint32_t type = t.flags & rt_tunable_type;
    if (type == rt_tunable_boolean && !(t.flags & rt_tunable_char)) {
        if (!is_keyword(v, "true") && !is_keyword(v, "false"))
            return rt_config_bad;
        *value = is_keyword(v, "true");
        return 0;
    }
    if (type == rt_tunable_integer) {
        uint32_t n;
        if (!as_number(v, &n) || !integer_fits(t, n))
            return rt_config_bad;
        *value = n;
        return 0;
    }
    if (type != rt_tunable_string || v.kind != tok::string)
        return rt_config_bad;
    if (t.flags & rt_tunable_char) {
        if (v.length > 1)
            return rt_config_bad;
        *value = uint8_t(v.text[0]);
        return 0;
    }
    *copy = static_cast<char*>(mem_alloc_core(v.length + 1, nullptr, nullptr, 0, mem_key_tunable_text));
    if (!*copy)
        return rt_config_no_memory;
    memcpy(*copy, v.text, v.length + 1);
    *value = uintptr_t(*copy);
    return 0;
}

const rt_tunable* tunable_named(const token& t)
{
    char name[rt_config_line_size];
    memcpy(name, t.start, t.length);
    name[t.length] = 0;
    return rt_tunable_find(name);
}

int set_statement(scanner& s, void* storage, rt_config_set_routine set)
{
    token name = s.next();
    const rt_tunable* t = name.kind == tok::word ? tunable_named(name) : nullptr;
    if (!t)
        return rt_config_bad;
    uint32_t index = 0;
    token next = s.next();
    if (next.kind == tok::open) {
        if (!(t->flags & rt_tunable_array) || !as_number(s.next(), &index) || index > t->count ||
            s.next().kind != tok::close)
            return rt_config_bad;
        next = s.next();
    }
    if (next.kind != tok::equals)
        return rt_config_bad;
    token v = s.next();
    if (s.next().kind != tok::end)
        return rt_config_bad;
    uintptr_t value = 0;
    char* copy = nullptr;
    int rc = value_of(*t, v, &value, &copy);
    if (rc == 0)
        rc = set(storage, t, index, value);
    if (rc != 0)
        mem_free_core(copy, nullptr, 0);
    return rc;
}

// setenv NAME VALUE: the value is the rest of the line, its quotes removed
// when it starts with one. "COBDIR" is not changed this way.
int setenv_statement(scanner& s, rt_config_setenv_routine setenv)
{
    token name = s.next();
    if (name.kind != tok::word)
        return rt_config_bad;
    const char* value = s.p;
    while (is_blank(*value))
        value++;
    size_t n = strcspn(value, "\n");
    while (n > 0 && is_blank(value[n - 1]))
        n--;
    if (n > 0 && (value[0] == '"' || value[0] == '\'')) {
        if (n < 2 || value[n - 1] != value[0])
            return rt_config_bad;
        value++;
        n -= 2;
    }
    if (name.length == 6 && strncasecmp(name.start, "COBDIR", 6) == 0)
        return 0;
    char text[2 * rt_config_line_size];
    memcpy(text, name.start, name.length);
    text[name.length] = '=';
    memcpy(text + name.length + 1, value, n);
    text[name.length + 1 + n] = 0;
    return setenv(text);
}

} // namespace

int rt_config_line(const char* text, void* storage, rt_config_set_routine set, rt_config_setenv_routine setenv)
{
    scanner s{text};
    token first = s.next();
    if (first.kind == tok::end)
        return 0;
    if (is_keyword(first, "set"))
        return set_statement(s, storage, set);
    if (is_keyword(first, "setenv"))
        return setenv_statement(s, setenv);
    return rt_config_bad;
}
