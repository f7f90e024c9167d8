/*
 * Sets the process locale and answers from it, so results follow whichever locale was set last.
 */
#include "platform/locale_numeric.h"
#include <locale.h>
#include <string.h>

bool plat_locale_set_from_environment() { return setlocale(LC_ALL, "") != nullptr; }

void plat_locale_numeric(char* currency, uint32_t size, char* decimal_point, char* thousands_separator)
{
    const lconv* c = localeconv();
    const char* symbol = c && c->currency_symbol ? c->currency_symbol : "";
    uint32_t n = uint32_t(strlen(symbol));
    // With no room even for a NUL, none of the three outputs is written.
    if (size == 0)
        return;
    if (n >= size)
        n = size - 1;
    memcpy(currency, symbol, n);
    currency[n] = 0;
    *decimal_point = c && c->decimal_point ? c->decimal_point[0] : '.';
    *thousands_separator = c && c->thousands_sep ? c->thousands_sep[0] : 0;
}

int plat_locale_compare(const char* a, const char* b)
{
    // strcoll promises only a sign, so the result is brought to -1, 0 or 1.
    int r = strcoll(a, b);
    return r < 0 ? -1 : r > 0 ? 1 : 0;
}
