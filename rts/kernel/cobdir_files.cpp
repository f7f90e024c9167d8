// The "$COBDIR" lookups. Every instance the chain hands out is released on
// every path, and a composed path is checked against its buffer before it
// is written.
#include "kernel/cobdir_files.h"
#include <string.h>
#include "kernel/file_system_chain.h"
#include "kernel/run_time_errors.h"
#include "memory/memory.h"

namespace {

constexpr const char cobdir[] = "$COBDIR";
// The size counts the closing NUL, so the longest path is 259 characters.
constexpr uint32_t path_size = 260;

bool separator(char c) { return c == '/' || c == '\\'; }

// directory + one "/" + name without its leading separators, into `out`
// (path_size bytes); false when it would not fit.
bool join(char* out, const char* directory, const char* name)
{
    while (separator(*name))
        ++name;
    size_t dl = strlen(directory), nl = strlen(name);
    // A slash goes in only between two non-empty parts, and not after a separator or a drive
    // colon: "$COBDIR" and "/a.cfg" give "$COBDIR/a.cfg", while "C:" and "x" give "C:x".
    bool slash = dl && nl && !separator(directory[dl - 1]) && directory[dl - 1] != ':';
    // Equality fails too, because the NUL needs the last byte: 259 characters fit and 260 do not.
    if (dl + slash + nl >= path_size)
        return false;
    memmove(out, directory, dl);
    if (slash)
        out[dl++] = '/';
    memcpy(out + dl, name, nl + 1);
    return true;
}

void join_or_raise(char* out, const char* directory, const char* name)
{
    if (!join(out, directory, name))
        kQt_execerr(rts_error_file_name_too_long);
}

// The instance's base directory for "$COBDIR".
const char* base_of(fs_mount* instance)
{
    const char* base = instance->record->get_base ? instance->record->get_base(instance, cobdir) : nullptr;
    return base ? base : cobdir;
}

// "$COBDIR/name", or false when it would not fit.
bool cobdir_name(char* out, const char* name) { return join(out, cobdir, name); }

// The growing result of rt_cobdir_locate, in steps of 260 bytes.
struct result_text {
    // Owned by the caller once the search ends; `used` leaves out the NUL, while `size` is the
    // whole allocation.
    char* text = nullptr;
    uint32_t used = 0, size = 0;
    // False when memory runs out (the text is freed then).
    bool append(const char* part, size_t n)
    {
        // The extra byte is for the NUL. With 250 bytes used of 260, a part of 20 needs 271, so
        // `want` steps to 520.
        if (used + n + 1 > size) {
            uint32_t want = size;
            while (used + n + 1 > want)
                want += path_size;
            auto* grown = static_cast<char*>(mem_alloc_core(want, nullptr, nullptr, 0, mem_key_cobdir_locate));
            if (!grown) {
                mem_free_core(text, nullptr, 0);
                text = nullptr;
                return false;
            }
            if (used)
                memcpy(grown, text, used);
            mem_free_core(text, nullptr, 0);
            text = grown;
            size = want;
        }
        memcpy(text + used, part, n);
        used += uint32_t(n);
        text[used] = '\0';
        return true;
    }
};

} // namespace

char* rt_cobdir_path(const char* name, char* buffer, int resolve)
{
    if (!buffer)
        return nullptr;
    char base[path_size];
    strcpy(base, cobdir);
    if (resolve) {
        // With no instance the base stays empty, and the result is the name without its leading
        // separators.
        base[0] = '\0';
        fs_mount h = {};
        if (fs_first(&h, cobdir)) {
            const char* b = base_of(&h);
            if (strlen(b) < path_size)
                strcpy(base, b);
            else {
                // The raise jumps out of this routine, so the instance has to be released first.
                fs_release(&h);
                kQt_execerr(rts_error_file_name_too_long);
            }
        }
        fs_release(&h);
    }
    join_or_raise(buffer, base, name ? name : "");
    return buffer;
}

fs_stream* rt_cobdir_open(const char* name, char* resolved, const char* mode)
{
    char path[path_size];
    if (!name || !cobdir_name(path, name))
        return nullptr;
    fs_stream* stream = nullptr;
    fs_mount h = {};
    bool fits = true;
    for (fs_mount* m = fs_first(&h, cobdir); m; m = fs_next(&h, nullptr, cobdir)) {
        stream = fs_stream_open_on(&h, path, mode, nullptr);
        if (stream) {
            // An overlong resolved path is only noted here, since the instance and the open stream
            // must both be given up before the error is raised.
            fits = !resolved || join(resolved, base_of(&h), name);
            break;
        }
    }
    fs_release(&h);
    if (!fits) {
        fs_stream_close(stream);
        kQt_execerr(rts_error_file_name_too_long);
    }
    return stream;
}

char* rt_cobdir_locate(const char* name, const char* suffix, int all)
{
    char path[path_size];
    if (!name || !cobdir_name(path, name))
        return nullptr;
    result_text result;
    fs_mount h = {};
    for (fs_mount* m = fs_first(&h, cobdir); m; m = fs_next(&h, nullptr, cobdir)) {
        fs_info info = {};
        // An instance that has no stat operation, or whose stat answers non-zero, counts as not
        // having the file.
        if (!h.record->stat || h.record->stat(&h, path, &info) != 0)
            continue;
        char candidate[path_size];
        // A candidate that does not fit is passed over and the search goes on, where the other two
        // lookups raise an error.
        if (!join(candidate, base_of(&h), name))
            continue;
        // The ";" precedes every path but the first, so two hits read "/a/x;/b/x". The chain stops
        // at the first failed append, which has already freed the text, leaving only the instance
        // to release.
        bool kept = (!result.used || result.append(";", 1)) && result.append(candidate, strlen(candidate)) &&
                    (!suffix || result.append(suffix, strlen(suffix)));
        if (!kept) {
            fs_release(&h);
            kQt_execerr(rts_error_memory_short);
        }
        if (!all)
            break;
    }
    fs_release(&h);
    // Still null when no instance had the file, as nothing was ever appended.
    return result.text;
}
