// The double-byte locale sample: which built-in row of the kernel's form
// table suits the configured double-byte code page, and that page's
// double-byte space. The C library's locale is not consulted.
#pragma once
#include <stdint.h>

// 1 for code page 932, 3 for 950, 5 for 936, 6 for 949; 0 with no
// double-byte code page configured (out untouched); -1 when the page's
// ideographic space (U+3000) cannot be converted into it. Otherwise the two
// bytes of that space are stored in out.
int os_dbcs_sample_class(uint8_t out[2]);
