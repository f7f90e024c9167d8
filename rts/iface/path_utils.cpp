// Path composition, joining, classes and validation.
#include "iface/path_utils.h"
#include "iface/filename_settings.h"
#include "kernel/run_time_errors.h"
#include "os/name_folding.h"
#include "platform/dbcs_lead.h"
#include <string.h>

namespace {
enum : int { base_limit = 256, name_limit = 260, device_limit = 6 };

const char* const device_names[] = {
    ":BB", ":CI", ":CO", "RDR", ":LP", "CON", "LPT", "ERR", "PRN", "LST",
    "NUL", "PUN", "LPTn", ":CE", "AUX", "COMn", "STDIN", "STDOUT", "STDERR",
};

bool is_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_digit(char c) { return c >= '0' && c <= '9'; }

bool is_refused(char c)
{
    return c == 0 || filename_is_separator(c) || c == '"' || c == ':' || c == '|' || c == '<' || c == '>';
}

// Strips one trailing colon, then one leading separator, and compares without regard to case. A
// final digit in a four-character name becomes 'n', so "com3:" turns into "COM3", then "COMn", and
// matches the table.
bool is_device(const char* s, int length)
{
    if (length > 0 && s[length - 1] == ':')
        --length;
    if (length > 0 && filename_is_separator(s[0])) {
        ++s;
        --length;
    }
    if (length < 1 || length > device_limit)
        return false;
    char up[device_limit + 1];
    for (int i = 0; i < length; ++i)
        up[i] = char(os_fold_upper(uint8_t(s[i])));
    up[length] = 0;
    if (length == 4 && is_digit(up[3]))
        up[3] = 'n';
    for (const char* d : device_names)
        if (strcmp(up, d) == 0)
            return true;
    return false;
}
}

int filename_classify(const char** name, int length)
{
    const char* p = *name;
    // Tested before the single-dot case below, which would otherwise accept it: ".../x" is
    // refused, "...x" is ordinary.
    if (length >= 3 && p[0] == '.' && p[1] == '.' && p[2] == '.') {
        int i = 3;
        while (i < length && p[i] == '.')
            ++i;
        // Only a component of dots alone is refused: "..." names a file.
        return i < length && filename_is_separator(p[i]) ? filename_bad_dots : filename_ordinary;
    }
    if (length >= 1 && p[0] == '.')
        return filename_ordinary;
    if (length >= 1 && (p[0] == '|' || p[0] == '>' || p[0] == '<'))
        return filename_device;
    if (length < 2)
        return filename_ordinary;
    // Only the pointer moves, so the caller must take the two bytes off its length. The device
    // test is skipped after a prefix, which makes "C:CON" a drive name.
    if (is_letter(p[0]) && p[1] == ':') {
        *name = p + 2;
        return filename_drive;
    }
    if (filename_tunables_read().device_detection && is_device(p, length))
        return filename_device;
    return filename_ordinary;
}

int filename_validate(int name_class, const char* name, int length)
{
    // Nothing may be left after a drive prefix, so a bare "C:" is invalid.
    if (length <= 0 || name_class >= filename_device || !name)
        return 1;
    int i = 0;
    bool after_separator = false;
    if (filename_is_separator(name[0])) {
        if (length == 1)
            return 0;
        i = 1;
        // Two leading separators are accepted only without a drive; a third one fails in the loop
        // because after_separator is set.
        if (filename_is_separator(name[1])) {
            if (name_class == filename_drive)
                return 1;
            i = 2;   // a network name
        }
        after_separator = true;
    }
    while (i < length) {
        char c = name[i];
        if (filename_is_separator(c)) {
            if (after_separator)
                return 1;
            if (i + 1 == length)
                return 0;
            after_separator = true;
            ++i;
            continue;
        }
        if (is_refused(c))
            return 1;
        // Steps by whole characters, so a trail byte equal to a backslash is not taken for a
        // separator.
        int step = filename_char_length(name + i, length - i);
        if (step == 1 && plat_dbcs_is_lead_byte(uint8_t(c)))
            return 1;   // a lead byte whose trail lies past the length
        after_separator = false;
        i += step;
    }
    return 0;
}

int path_compose(char* target, const char* directory, const char* base, const char* extension)
{
    size_t dl = strlen(directory);
    size_t bl = strlen(base);
    size_t el = strlen(extension);
    // Counts as 0 or 1 in the sums below: "a", "b" and "c" give 1 + 1 + 1 + 1 + 1 = 5 bytes,
    // "a/b.c".
    bool dot = el && extension[0] != '.';
    if (bl + dot + el >= size_t(base_limit))
        kQt_execerr(rts_error_file_name_too_long);
    // No separator goes after a drive colon ("C:" and "x" give "C:x") or when only a directory is
    // given.
    bool separator = dl && !filename_ends_with_separator(directory, int(dl)) && directory[dl - 1] != ':' &&
                     (bl || el);
    size_t total = dl + separator + bl + dot + el;
    // At most 259 characters pass, which with the NUL fill the 260-byte target.
    if (total >= size_t(name_limit))
        kQt_execerr(rts_error_file_name_too_long);
    char* w = target;
    // The three parts must not overlap the target, unlike in path_join.
    memcpy(w, directory, dl);
    w += dl;
    if (separator)
        *w++ = filename_separator;
    memcpy(w, base, bl);
    w += bl;
    if (dot)
        *w++ = '.';
    memcpy(w, extension, el);
    w[el] = 0;
    const char* rest = target;
    int name_class = filename_classify(&rest, int(total));
    // Answered here because filename_validate refuses the device class.
    if (name_class == filename_device)
        return 0;
    return filename_validate(name_class, rest, int(total - size_t(rest - target))) ? 4 : 0;
}

// The target may be the directory's own buffer, which then grows in place. It must have room for
// both parts, a separator and the NUL, as no size is checked.
char* path_join(char* target, const char* directory, const char* name)
{
    while (filename_is_separator(*name))
        ++name;
    size_t dl = strlen(directory);
    if (target != directory)
        memmove(target, directory, dl + 1);
    if (dl && *name && !filename_ends_with_separator(target, int(dl)) && target[dl - 1] != ':')
        target[dl++] = filename_separator;
    memmove(target + dl, name, strlen(name) + 1);
    return target;
}
