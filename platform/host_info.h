// The host's name and the user's locale.
#pragma once
#include <stddef.h>
#include <stdint.h>

// Writes the host name with its NUL; false when it cannot be had or does
// not fit in `size` bytes.
bool plat_host_name(char* buffer, size_t size);
// The international dialling prefix of the user's telephone locale as a
// number ("49" gives 49); 0 when the locale gives none.
uint32_t plat_country_code();
