// Splitting names into directory, base and extension.
#include "iface/file_names.h"
#include "iface/filename_settings.h"
#include "iface/path_utils.h"
#include "kernel/run_time_errors.h"
#include "memory/memory.h"
#include <string.h>

namespace {
enum : int { name_limit = 260 };
enum : uint32_t { split_buffer_key = 179 };

// Copies the bytes from `from` up to `to`, adds a NUL and returns where the next part goes. A null
// `from` or an empty range still stores a lone NUL, so an absent part reads as "".
char* store_part(char* w, const char* from, const char* to)
{
    size_t n = from && to > from ? size_t(to - from) : 0;
    if (n)
        memcpy(w, from, n);
    w[n] = 0;
    return w + n + 1;
}
}

// Answers with pointers into the name and copies nothing: the directory runs up to the base, and
// the extension starts after the last dot. For "a/b.c.d" the base is "b.c.d" and the extension
// "d". An absent directory or extension is null.
int filename_split_pointers(const char* name, const char* end, const char** directory, const char** base,
                            const char** extension, int length)
{
    if (length < 0)
        length = int(end - name);
    const char* dir = nullptr;
    const char* ext = nullptr;
    const char* b = name;
    if (length > 0 && (name[0] == '|' || name[0] == '>' || name[0] == '<')) {
        dir = name;
        b = end;
    } else {
        // Stepping by whole characters keeps the second byte of a double-byte character from being
        // taken for a separator.
        for (const char* p = name; p < end; p += filename_char_length(p, int(end - p)))
            if (filename_is_separator(*p) || *p == ':')
                b = p + 1;
        if (b > name)
            dir = name;
        // Leading dots are passed over first, so ".profile" is all base and has no extension.
        const char* p = b;
        while (p < end && *p == '.')
            ++p;
        if (p == end && p > b) {
            dir = name;   // "." and "..": a directory, no base name
            b = end;
        } else {
            for (; p < end; p += filename_char_length(p, int(end - p)))
                if (*p == '.')
                    ext = p + 1;
        }
    }
    if (directory)
        *directory = dir;
    if (base)
        *base = b;
    if (extension)
        *extension = ext;
    return 0;
}

// Stores the three parts one after another in the buffer and returns it, or null when the name is
// refused. With a null buffer the result is a newly allocated block that passes to the caller.
char* filename_split(const char* name, char* buffer, char** directory, char** base, char** extension)
{
    int length = int(strnlen(name, name_limit));
    if (length >= name_limit)
        kQt_execerr(rts_error_file_name_too_long);
    bool sql_name = filename_is_sql(name, length);
    bool sql = sql_name && dbfh_facility_ready();
    char* own = nullptr;
    if (!buffer) {
        // A plain split needs at most the name's bytes and three NULs: "dir/prog.cbl" (12) becomes
        // "dir/", "prog" and "cbl", 14 bytes of the 15.
        uint32_t size = sql_name ? 3 * name_limit : uint32_t(length) + 3;
        own = static_cast<char*>(mem_alloc_core(size, nullptr, nullptr, 0, split_buffer_key));
        if (!own)
            kQt_execerr(rts_error_memory_short);
        buffer = own;
    }
    // Frees only a block allocated here, never the caller's buffer.
    auto fail = [&]() -> char* {
        if (own)
            mem_free_core(own, nullptr, 0);
        return nullptr;
    };
    if (sql)
        return dbfh_names.split(name, buffer, directory, base, extension) ? buffer : fail();
    const char* end = name + length;
    const char* rest = name;
    int name_class = filename_classify(&rest, length);
    const char* dir = nullptr;
    const char* b = end;
    const char* ext = nullptr;
    const char* dir_end = nullptr;
    if (name_class == filename_bad_dots)
        return fail();
    if (name_class == filename_device) {
        dir = name;
        dir_end = end;
    } else if (name_class == filename_drive && length == 2) {
        dir = name;
        dir_end = name + 1;   // the drive letter alone
    } else {
        if (filename_validate(name_class, rest, int(end - rest)))
            return fail();
        filename_split_pointers(name, end, &dir, &b, &ext, length);
        dir_end = b;
    }
    const char* base_end = ext ? ext - 1 : end;
    const char* ext_from = ext;
    const char* ext_to = end;
    // Keeping the dot tells "prog." (extension ".") from "prog" (extension "").
    if (ext == end) {
        ext_from = end - 1;   // a name ending in a dot: the extension "."
    }
    char* w = buffer;
    char* d = w;
    w = store_part(w, dir, dir_end);
    char* bs = w;
    w = store_part(w, b, base_end);
    char* e = w;
    store_part(w, ext_from, ext_from ? ext_to : nullptr);
    if (directory)
        *directory = d;
    if (base)
        *base = bs;
    if (extension)
        *extension = e;
    return buffer;
}
