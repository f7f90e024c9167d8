/*
 * Indexes a fixed table of file names by module number.
 */
#include "loader/support_modules.h"

namespace {
const char* const files[ld_support_count] = {
    "kqint.so",
    "kqxml.so",
    "kq390.so",
    "kqdebug.so",
    "kqusage.so",
    "pcwin.so",
};
}

const char* ld_support_module_file(ld_support_module module)
{
    // Cast to unsigned, a negative number fails the bound too.
    return unsigned(module) < ld_support_count ? files[module] : nullptr;
}
