// The process locale's numeric conventions and its collating order.
#pragma once
#include <stdint.h>

// Sets every category of the process locale from the user's environment;
// false when the locale it names is not available.
bool plat_locale_set_from_environment();
// The current locale's currency symbol (NUL-ended, cut to `size` - 1
// characters), decimal point and thousands separator (0 when it has none).
void plat_locale_numeric(char* currency, uint32_t size, char* decimal_point, char* thousands_separator);
// The sign of the current locale's comparison of two NUL-ended texts.
int plat_locale_compare(const char* a, const char* b);
