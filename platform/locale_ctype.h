// Character classes of the process's current locale (LC_CTYPE), one byte
// at a time, for the class tests that follow the platform's alphabet.
#pragma once
#include <stdint.h>

bool plat_locale_is_alpha(uint8_t b);
bool plat_locale_is_lower(uint8_t b);
bool plat_locale_is_upper(uint8_t b);
