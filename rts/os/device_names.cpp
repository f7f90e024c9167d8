// The device-name table and its parse.
#include "os/device_names.h"
#include <string.h>

// The row index is what dev_parse_name returns, and dev_open compares it with dev_row_console, so
// moving rows can break that match. The small n in "LPTn" and "COMn" is deliberate: typed letters
// are raised to capitals, so only a digit can lead to these rows.
const dev_row dev_rows[dev_row_count] = {
    {":BB", "nul", dev_access_both, dev_stream_none, dev_share_both},
    {":CI", "con", dev_access_read, dev_stream_input, dev_share_both},
    {":CO", "con", dev_access_write, dev_stream_output, dev_share_both},
    {"RDR", "com1", dev_access_read, dev_stream_none, dev_share_exclusive},
    {":LP", "lpt1", dev_access_write, dev_stream_none, dev_share_write},
    {"CON", "con", dev_access_both, dev_stream_console, dev_share_both},
    {"LPT", "lpt1", dev_access_write, dev_stream_none, dev_share_write},
    {"ERR", "con", dev_access_write, dev_stream_error, dev_share_both},
    {"PRN", "lpt1", dev_access_write, dev_stream_none, dev_share_write},
    {"LST", "lpt1", dev_access_write, dev_stream_none, dev_share_write},
    {"NUL", "nul", dev_access_both, dev_stream_none, dev_share_both},
    {"PUN", "com1", dev_access_write, dev_stream_none, dev_share_exclusive},
    {"LPTn", "lptn", dev_access_write, dev_stream_none, dev_share_write},
    {"AUX", "com1", dev_access_both, dev_stream_none, dev_share_exclusive},
    {"COMn", "comn", dev_access_both, dev_stream_none, dev_share_exclusive},
    {":CE", "con", dev_access_write, dev_stream_error, dev_share_both},
    {"STDIN", "con", dev_access_read, dev_stream_input, dev_share_both},
    {"STDOUT", "con", dev_access_write, dev_stream_output, dev_share_both},
    {"STDERR", "con", dev_access_write, dev_stream_error, dev_share_both},
};

int dev_parse_name(const char* name, int length, char* device)
{
    if (!name)
        return -1;
    size_t n = length < 0 ? strlen(name) : size_t(length);
    // One trailing colon and one leading slash are dropped: "/con:" finds "CON". A lone ":" leaves
    // nothing and is refused below.
    if (n && name[n - 1] == ':')
        n--;
    if (n && (name[0] == '\\' || name[0] == '/')) {
        name++;
        n--;
    }
    // Six is the length of "STDOUT", the longest name, and key holds that plus its terminator.
    if (n == 0 || n > 6)
        return -1;
    char key[7];
    for (size_t i = 0; i < n; i++) {
        char c = name[i];
        // With an explicit length a null byte inside the name would cut the comparison short and
        // let a longer name match.
        if (!c)
            return -1;
        key[i] = c >= 'a' && c <= 'z' ? char(c - 'a' + 'A') : c;
    }
    key[n] = 0;
    char digit = 0;
    // "com3" becomes the key "COMn" with the digit kept, and the device comes out as "com3".
    // "COM10" has five characters, keeps its digits and matches no row.
    if (n == 4 && key[3] >= '0' && key[3] <= '9') {
        digit = key[3];
        key[3] = 'n';
    }
    for (int row = 0; row < int(dev_row_count); row++) {
        if (strcmp(dev_rows[row].name, key) != 0)
            continue;
        if (device) {
            strcpy(device, dev_rows[row].device);
            if (digit)
                device[strlen(device) - 1] = digit;   // "lptn", "comn"
        }
        return row;
    }
    return -1;
}
