// Expansion of %NAME% references from the process environment.
#pragma once
#include <stdint.h>

// Writes `text` with every "%NAME%" replaced by the variable's value (names
// matched as the environment matches them). A name that is not set, and a
// "%" without a closing one, stay as written. Answers the length of the
// result without its NUL; the result and a NUL are written only when they
// fit in `size` bytes.
uint32_t os_expand_vars(const char* text, char* buffer, uint32_t size);
