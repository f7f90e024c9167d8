// Parsing a name for the locators: one split by the file-name splitter,
// then the class bits from the parts.
#include "loader/parsed_names.h"
#include <string.h>

ld_name_hooks ld_name_needs;

uint32_t ld_name_parse(ld_name* out, const char* name)
{
    size_t length = strlen(name);
    if (length == 0)
        return ld_name_error_empty;
    if (length > ld_name_limit || !ld_name_needs.split)
        return ld_name_error_split;
    memcpy(out->text, name, length + 1);
    out->length = uint32_t(length);
    char *directory, *base, *extension;
    if (!ld_name_needs.split(out->text, out->parts, &directory, &base, &extension))
        return ld_name_error_split;
    out->directory = directory;
    out->base = base;
    out->extension = extension;
    out->flags = 0;
    if (!*directory) {
        out->flags |= ld_name_bare;
        size_t base_length = strlen(base);
        if (!*extension && base_length > 0) {
            if (base_length == 1)
                out->flags |= ld_name_one_char;
            if (strspn(base, "0123456789") == base_length)
                out->flags |= ld_name_digits;
        }
    }
    return 0;
}

uint32_t ld_name_class(const ld_name* name)
{
    uint32_t c = name->flags & ld_name_class_bits;
    return c ? c : ld_name_other;
}
