#include "platform/locale_ctype.h"
#include <ctype.h>

// Each byte goes to the C library as an unsigned char, never sign-extended.
bool plat_locale_is_alpha(uint8_t b) { return isalpha(static_cast<unsigned char>(b)) != 0; }
bool plat_locale_is_lower(uint8_t b) { return islower(static_cast<unsigned char>(b)) != 0; }
bool plat_locale_is_upper(uint8_t b) { return isupper(static_cast<unsigned char>(b)) != 0; }
