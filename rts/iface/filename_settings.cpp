// The tunables' initial values, the double-byte stepping over names and the
// database file facility's words.
#include "iface/filename_settings.h"
#include "platform/dbcs_lead.h"
#include <string.h>

const filename_tunables filename_tunables_initial = {'"', 0, 1, 0};
const filename_tunables* filename_tunables_now = &filename_tunables_initial;

dbfh_name_ops dbfh_names = {};
dbfh_file_ops dbfh_files = {};

int filename_char_length(const char* s, int n)
{
    return n >= 2 && plat_dbcs_is_lead_byte(uint8_t(s[0])) && s[1] != 0 ? 2 : 1;
}

bool filename_ends_with_separator(const char* s, int n)
{
    if (n < 1 || !filename_is_separator(s[n - 1]))
        return false;
    if (plat_dbcs_code_page() == 0)
        return true;
    int i = 0;
    while (i < n - 1)
        i += filename_char_length(s + i, n - i);
    return i == n - 1;   // the last byte starts a character of its own
}

bool filename_is_sql(const char* name, int length)
{
    return length >= 6 && strncmp(name, "sql://", 6) == 0;
}
