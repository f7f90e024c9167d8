// The disk locator, the program path list and the "$" locator. Every
// candidate path is checked against the 260-byte limit before it is
// composed, so no path is written past its buffer and none that does not
// fit is tried. A thread's outermost search holds the file-type registry
// shared; nested searches (a loader that loads what it depends on) only
// count their depth.
#include "loader/program_search.h"
#include <ctype.h>
#include <string.h>
#include "kernel/environment_reader.h"
#include "kernel/file_system_chain.h"
#include "kernel/run_time_errors.h"
#include "loader/load_table_internal.h"
#include "loader/program_hooks.h"
#include "platform/byte_order.h"
#include "platform/fork_hooks.h"
#include "platform/lock.h"
#include "platform/process_paths.h"
#include "platform/text_file.h"

// A name enters through kQ_ld_disk_search, which picks the directories in search, claims each
// through the file-system chain in try_directories and tests file names in try_directory. A file
// that exists is passed to offer, first for the type of its extension and then, through classify,
// for types that match its header. All these steps share one ld_search record and its result: a
// found entry or any status other than ld_status_none ends the walk. The path list is shared by
// the whole process and built at first need, while the nesting depth belongs to each thread.
ld_search_hooks ld_search_needs = {};

namespace {

enum : uint32_t {
    fs_status_too_many_open = 18,   // the disk's status for a process out of file handles
    header_read = 32,
};

// The path list: built once, under its lock, with a second look at the count.
struct path_list {
    // Two slots are enough because build_paths adds at most "$COBPATH" and the executable's
    // directory. The current program's directory differs from call to call, so search adds it to
    // its own copy.
    char elements[ld_path_elements_most][ld_path_limit];
    uint32_t count;
    bool built;
};
path_list paths;
plat_lock paths_lock = PLAT_LOCK_INIT;   // the environment and the file-system chain are taken under it
__attribute__((constructor)) void renew_after_fork() { plat_fork_renew(&paths_lock); }

// Counted per thread, so that a loader that searches again from inside a search neither takes the
// registry a second time nor gives it up early.
thread_local uint32_t depth;

bool separator(char c) { return c == '/' || c == '\\'; }

// The sum must stay below 260, which leaves one byte for the ending null: 259 characters fit, 260
// do not.
bool fits(size_t a, size_t b = 0, size_t c = 0, size_t d = 0) { return a + b + c + d < ld_path_limit; }

void build_paths()
{
    // The acquire load pairs with the release store at the end of the build, so a thread that sees
    // `built` set also sees the finished elements without taking the lock.
    if (__atomic_load_n(&paths.built, __ATOMIC_ACQUIRE))
        return;
    plat_lock_enter(&paths_lock);
    if (!paths.built) {
        char* cobpath = rt_env_read.lookup_copy ? rt_env_read.lookup_copy("COBPATH") : nullptr;
        // A missing or empty COBPATH becomes "." so that the "$COBPATH" element still names a
        // directory. The element is stored unexpanded, and its text goes to the file-system chain
        // as it stands.
        if ((!cobpath || !cobpath[0]) && ld_search_needs.putenv)
            ld_search_needs.putenv("COBPATH=.");
        if (cobpath && rt_env_read.release)
            rt_env_read.release(cobpath);
        paths.count = 0;
        strcpy(paths.elements[paths.count++], "$COBPATH");
        char executable[ld_path_limit];
        if (plat_executable_path(executable, sizeof executable)) {
            char* last = strrchr(executable, '/');
            // The path is cut at its last slash: "/opt/app/run" gives "/opt/app". For "/run" the
            // cut comes one byte later, since cutting at the slash itself would leave an empty
            // string instead of "/".
            if (last) {
                *(last == executable ? last + 1 : last) = 0;
                strcpy(paths.elements[paths.count++], executable);
            }
        }
        // An element that no file system claims is dropped.
        uint32_t kept = 0;
        for (uint32_t i = 0; i < paths.count; i++) {
            fs_mount h = {};
            // The handle is claimed just to learn whether a file system answers for the text, and
            // is released at once in either case.
            bool claimed = fs_first(&h, paths.elements[i]) != nullptr;
            fs_release(&h);
            if (claimed) {
                // Kept elements move down over dropped ones, so their order holds; the test avoids
                // a strcpy of an element onto itself.
                if (kept != i)
                    strcpy(paths.elements[kept], paths.elements[i]);
                kept++;
            }
        }
        paths.count = kept;
        __atomic_store_n(&paths.built, true, __ATOMIC_RELEASE);
    }
    plat_lock_leave(&paths_lock);
}

// One candidate extension: its text and its type (null when not registered).
struct candidate {
    const char* extension;
    ld_filetype* type;
};
enum : uint32_t { candidates_most = 32 };

// A given extension yields one candidate even when no type is registered for it, because the
// file's header may still identify it. An empty extension yields one candidate for each registered
// type that has an extension, up to 32. Zero means there is nothing to try.
uint32_t candidates_of(const char* extension, candidate* out)
{
    if (extension[0]) {
        out[0] = {extension, ld_filetype_of_extension(extension)};
        return 1;
    }
    uint32_t n = 0;
    for (ld_filetype* t = ld_filetypes_first(); t && n < candidates_most; t = t->next)
        if (t->extension[0])
            out[n++] = {t->extension, t};
    return n;
}


// The order of the tests matters for a type with several flags: the first group that matches
// decides alone. A checker is optional for tagged and signature types, where it can refuse a file
// whose tags agree, but the checked types have no other test and refuse everything without one.
// The type's flags are stored first, so the checker finds them in the search record.
bool accepts(rt_thread_area* area, ld_search* s, const ld_filetype* t)
{
    s->type_flags = t->flags;
    if (t->flags & ld_type_tagged)
        return s->tag1 == ld_tag_tagged && s->tag2 == t->tag2 && (!t->checker || t->checker(area, s));
    if (t->flags & (ld_type_checked_tags | ld_type_checked_header))
        return t->checker && t->checker(area, s);
    if (t->flags & ld_type_signature)
        return s->tag1 == t->tag1 && s->tag2 == t->tag2 && (!t->checker || t->checker(area, s));
    return (t->flags & ld_type_extension_only) != 0;
}

// Offers the file to one type: a probe records the kind, a load answers
// what the loader answers; a loader that binds late is replaced and the
// type tried again.
ld_entry* offer(rt_thread_area* area, ld_search* s, ld_filetype* t)
{
    ld_result* r = s->result;
    for (;;) {
        if (!accepts(area, s, t))
            return nullptr;
        // A probe answers null even when it succeeds, so callers must look at the status as well
        // as the entry to know that the search is over.
        if (r->request_flags & ld_request_probe) {
            r->status = ld_status_probed;
            r->kind = t->kind;
            return nullptr;
        }
        // Another thread may replace the loader while this one reads it; the acquire load pairs
        // with the release store below.
        ld_entry* e = __atomic_load_n(&t->loader, __ATOMIC_ACQUIRE)(area, s);
        if (e) {
            r->found = e;
            return e;
        }
        if (r->status != ld_status_late_bound)
            return nullptr;
        // A loader that reports late binding leaves its replacement in the thread area. Without an
        // area or a routine there the retry could not make progress, so it becomes an error.
        auto routine = area ? reinterpret_cast<ld_filetype_loader>(area->loader_late_bound) : nullptr;
        if (!routine) {
            r->status = ld_status_error;
            r->error = rts_error_internal_fault;
            return nullptr;
        }
        area->loader_late_bound = nullptr;
        __atomic_store_n(&t->loader, routine, __ATOMIC_RELEASE);
        // The status is cleared before the retry. Left as it was, a new loader that simply answers
        // null would seem to ask for late binding again, and with the thread's word now empty that
        // would end as an internal fault.
        r->status = ld_status_none;
        r->error = 0;
    }
}

// Offers the file to every type of a class, in priority order.
ld_entry* offer_class(rt_thread_area* area, ld_search* s, uint32_t type_class, const ld_filetype* tried)
{
    for (ld_filetype* t = ld_filetypes_first(); t; t = t->next) {
        // `tried` is the type of the file's extension, which has had its offer already; it may be
        // null, and then no type is skipped.
        if (t == tried || !(t->flags & type_class))
            continue;
        if (ld_entry* e = offer(area, s, t))
            return e;
        if (s->result->status != ld_status_none)
            return nullptr;
    }
    return nullptr;
}

// A file that carries the tagged mark goes to the tagged types alone when any are registered; if
// they all refuse it, no other class is asked. Other files go through the checked types and then
// the signature types. The union of all registered flags avoids walking the list for a class that
// has no member.
ld_entry* classify(rt_thread_area* area, ld_search* s, const ld_filetype* tried)
{
    uint32_t all = ld_filetypes_union();
    if ((all & ld_type_tagged) && s->tag1 == ld_tag_tagged)
        return offer_class(area, s, ld_type_tagged, tried);
    static const uint32_t order[] = {ld_type_checked_tags, ld_type_checked_header, ld_type_signature};
    for (uint32_t c : order) {
        if (c == ld_type_signature && !(all & ld_type_signature))
            return nullptr;
        ld_entry* e = offer_class(area, s, c, tried);
        if (e || s->result->status != ld_status_none)
            return e;
    }
    return nullptr;
}

// The forms of a file name: as given, in lower case, in upper case, each
// once. Answers the count.
uint32_t case_forms(const char* file, char (*forms)[ld_path_limit])
{
    uint32_t n = 0;
    for (int form = 0; form < 3; form++) {
        // Each form is written into the next free slot, and a repeated one is overwritten by the
        // form after it. "Prog.cbl" gives three forms; "prog.cbl" gives two, since its lower case
        // equals the name as given.
        char* f = forms[n];
        strcpy(f, file);
        for (char* p = f; *p; p++)
            if (form == 1)
                *p = char(tolower(uint8_t(*p)));
            else if (form == 2)
                *p = char(toupper(uint8_t(*p)));
        bool seen = false;
        for (uint32_t i = 0; i < n && !seen; i++)
            seen = strcmp(forms[i], f) == 0;
        if (!seen)
            n++;
    }
    return n;
}

// The directory as an absolute path, with "/" for its separators.
bool absolute(const char* directory, char* out)
{
    char here[ld_path_limit] = "";
    bool relative = !separator(directory[0]);
    if (relative && !plat_current_directory(here, sizeof here))
        return false;
    size_t hl = strlen(here), dl = strlen(directory);
    // One byte is counted for a separator even when none will be added, so the test can refuse a
    // path one byte early but never lets one overflow.
    if (!fits(hl, 1, dl))
        return false;
    char* w = out;
    if (relative) {
        memcpy(w, here, hl);
        w += hl;
        // No slash is added when the current directory already ends in one, as "/" does; otherwise
        // "/" and "sub" would give "//sub".
        if (dl && !(hl && here[hl - 1] == '/'))
            *w++ = '/';
    }
    for (size_t i = 0; i < dl; i++)
        *w++ = directory[i] == '\\' ? '/' : directory[i];
    *w = 0;
    return true;
}

// Joins directory and file name into a path of fewer than 260 bytes
// (false when it would not fit).
bool joined(const char* directory, const char* file, char* out)
{
    size_t dl = strlen(directory), fl = strlen(file);
    // A directory ending in a colon takes no separator, so "C:" and "a.cbl" are counted as
    // "C:a.cbl". An empty directory takes none either, which keeps the name relative.
    bool sep = dl && !separator(directory[dl - 1]) && directory[dl - 1] != ':';
    if (!fits(dl, sep, fl))
        return false;
    if (ld_search_needs.compose)
        return ld_search_needs.compose(out, directory, file, "") == 0;
    memcpy(out, directory, dl);
    if (sep)
        out[dl++] = '/';
    memcpy(out + dl, file, fl + 1);
    return true;
}

void close_file(ld_search* s)
{
    // Clearing the pointer makes a second call harmless and keeps later steps from seeing a closed
    // file.
    if (s->file)
        s->file->mount.record->close(s->file);
    s->file = nullptr;
}

// Tries the candidates in one directory of a handle. `text` is the
// directory as the handle was claimed for it.
ld_entry* try_directory(rt_thread_area* area, ld_search* s, fs_mount* h, const char* text, const char* base,
                        const candidate* candidates, uint32_t count)
{
    ld_result* r = s->result;
    // Two names run side by side from here: `path` starts from the real directory and is what the
    // result reports, while `driver_name` starts from the claimed text and is what the handle's
    // stat and open are given.
    const char* real = h->record->get_base ? h->record->get_base(h, text) : text;
    char directory[ld_path_limit];
    if (!real || !absolute(real, directory))
        return nullptr;
    uint32_t all = ld_filetypes_union();
    for (uint32_t i = 0; i < count; i++) {
        const candidate& c = candidates[i];
        s->candidate = i;
        if (!fits(strlen(base), 1, strlen(c.extension)))
            continue;
        char file[ld_path_limit];
        strcpy(file, base);
        // An extension of "." stands for a name that ends in a dot: "prog" gives "prog." and not
        // "prog..".
        if (strcmp(c.extension, ".") != 0)
            strcat(file, ".");
        strcat(file, c.extension);
        char forms[3][ld_path_limit];
        uint32_t n = case_forms(file, forms);
        char path[ld_path_limit], driver_name[ld_path_limit];
        bool exists = false;
        // The loop stops at the first form that exists, so `path` and `driver_name` still hold
        // that form afterwards.
        for (uint32_t f = 0; f < n && !exists; f++) {
            if (!joined(directory, forms[f], path) || !joined(text, forms[f], driver_name))
                continue;   // a path that does not fit is not tried
            s->attributes = {};
            exists = h->record->stat && h->record->stat(h, driver_name, &s->attributes) == fs_status_ok;
        }
        if (!exists)
            continue;
        ld_result_name(r, path, uint32_t(strlen(path)));
        // A type known by extension alone is offered the file before it is opened, so its loader
        // gets no open file and no header from here. If it declines, the next candidate is tried
        // without classifying this one.
        if ((all & ld_type_extension_only) && c.type && (c.type->flags & ld_type_extension_only)) {
            ld_entry* e = offer(area, s, c.type);
            if (e || r->status != ld_status_none)
                return e;
            continue;
        }
        uint32_t status = fs_status_ok;
        s->file = h->record->open ? h->record->open(h, driver_name, fs_access_read, &status) : nullptr;
        if (!s->file) {
            // Running out of file handles ends the whole search with an error, because going on
            // could report a file that exists as not found. Any other failure to open moves on to
            // the next candidate.
            if (status == fs_status_too_many_open) {
                r->status = ld_status_error;
                r->error = rts_error_file_not_opened;
                memcpy(r->second_name, path, strlen(path) + 1);
                return nullptr;
            }
            continue;
        }
        uint8_t header[header_read];
        int32_t got = s->file->mount.record->read(s->file, header, header_read);
        // A file shorter than 32 bytes, or one that cannot be read, is passed over, so the tags
        // below are always taken from a full header.
        if (got < int32_t(header_read)) {
            close_file(s);
            continue;
        }
        memcpy(s->header, header, sizeof s->header);
        // Tags and version are read with the high byte first whatever the processor: version bytes
        // 0x01 and 0x02 give 0x0102.
        s->tag1 = be32(header);
        s->tag2 = be32(header + 4);
        s->version = uint16_t(header[8] << 8 | header[9]);
        ld_entry* e = nullptr;
        if (c.type)
            e = offer(area, s, c.type);
        if (!e && r->status == ld_status_none)
            e = classify(area, s, c.type);
        close_file(s);
        if (e || r->status != ld_status_none)
            return e;
    }
    return nullptr;
}

// Every directory a handle claimed for the text steps through.
ld_entry* try_directories(rt_thread_area* area, ld_search* s, const char* text, const char* base,
                          const candidate* candidates, uint32_t count)
{
    fs_mount h = {};
    ld_entry* e = nullptr;
    for (fs_mount* m = fs_first(&h, text); m; m = fs_next(&h, nullptr, text)) {
        // The handle is reachable through the search record while its directory is tried, and the
        // pointer is cleared before the handle is released.
        s->directory = &h;
        e = try_directory(area, s, &h, text, base, candidates, count);
        if (e || s->result->status != ld_status_none)
            break;
    }
    s->directory = nullptr;
    fs_release(&h);
    return e;
}

// Whether a directory part names one directory only.
bool only_that_directory(const char* d)
{
    // True for "/lib", "C:lib", "$LIB/x", ".", "./x" and "../x"; false for "lib", ".lib" and
    // "..lib", which are looked for below each element of the path list.
    if (separator(d[0]) || (d[0] && d[1] == ':') || d[0] == '$')
        return true;
    if (d[0] != '.')
        return false;
    if (d[1] == 0 || separator(d[1]))
        return true;
    return d[1] == '.' && (d[2] == 0 || separator(d[2]));
}

ld_entry* search(rt_thread_area* area, ld_search* s, const char* directory, const char* base, const char* extension)
{
    candidate candidates[candidates_most];
    uint32_t count = candidates_of(extension, candidates);
    if (!count)
        return nullptr;
    if (directory[0] && only_that_directory(directory))
        return try_directories(area, s, directory, base, candidates, count);
    build_paths();
    char elements[ld_path_elements_most + 1][ld_path_limit];
    uint32_t n = 0;
    for (uint32_t i = 0; i < paths.count; i++)
        strcpy(elements[n++], paths.elements[i]);
    // The directory is written straight into the spare last slot, which counts only when the
    // routine answers true.
    if (ld_program_needs.current_program_directory && ld_program_needs.current_program_directory(area, elements[n]))
        n++;
    for (uint32_t i = 0; i < n; i++) {
        char text[ld_path_limit];
        // Without a directory the element itself is searched. With one, it goes below the element:
        // "lib" under "/opt/app" becomes "/opt/app/lib". A combination that does not fit is
        // skipped and the next element is tried.
        if (!directory[0])
            strcpy(text, elements[i]);
        else if (!joined(elements[i], directory, text))
            continue;
        ld_entry* e = try_directories(area, s, text, base, candidates, count);
        if (e || s->result->status != ld_status_none)
            return e;
    }
    return nullptr;
}

} // namespace

ld_entry* kQ_ld_disk_search(rt_thread_area* area, ld_name* name, uint32_t request, ld_result* result)
{
    if (request & ld_request_no_disk)
        return nullptr;
    if (!name->base) {
        result->status = ld_status_error;
        result->error = ld_name_error_split;
        return nullptr;
    }
    // From here every path leads to the matching decrement; a return added between them would
    // leave the registry held by this thread.
    if (depth++ == 0)
        ld_filetypes_read();
    ld_search s = {};
    s.result = result;
    s.name = name;
    ld_entry* found = search(area, &s, name->directory, name->base, name->extension);
    if (!found && result->status != ld_status_error && result->status != ld_status_probed && name->extension[0]) {
        // prog.cbl: the whole name as a base name with every registered extension.
        char whole[ld_path_limit];
        if (fits(strlen(name->base), 1, strlen(name->extension))) {
            strcpy(whole, name->base);
            strcat(whole, ".");
            strcat(whole, name->extension);
            found = search(area, &s, name->directory, whole, "");
        } else {
            result->status = ld_status_error;
            result->error = rts_error_file_name_too_long;
        }
    }
    if (--depth == 0)
        ld_filetypes_unread();
    // Candidates that existed but were refused have left their paths in the result, so a plain
    // miss puts back the name that was asked for.
    if (!found && result->status == ld_status_none)
        ld_result_name(result, name->text, name->length);
    return found;
}

ld_entry* ld_dollar_name_map(rt_thread_area*, ld_name* name, uint32_t, ld_result*)
{
    if (name->directory[0] || name->text[0] != '$' || !ld_search_needs.map_name)
        return nullptr;
    char mapped[ld_path_limit];
    if (!ld_search_needs.map_name(name->text, mapped) || strcmp(mapped, name->text) == 0)
        return nullptr;
    ld_name parsed;
    if (ld_name_parse(&parsed, mapped) == 0) {
        *name = parsed;
        // The parts point into the record they were split in.
        name->directory = name->parts + (parsed.directory - parsed.parts);
        // The copied pointers aim into `parsed`, which ends with this function, so each is rebuilt
        // from its offset within the parts.
        name->base = name->parts + (parsed.base - parsed.parts);
        name->extension = name->parts + (parsed.extension - parsed.parts);
    }
    return nullptr;
}

void ld_disk_search_start()
{
    ld_locator_register(0, ld_dollar_locator_kind, ld_request_by_name, ld_name_classes_all, ld_dollar_name_map);
    ld_locator_register(ld_disk_locator_priority, ld_disk_locator_kind, ld_disk_request_mask, ld_name_classes_all,
                        kQ_ld_disk_search);
}

void ld_disk_search_tidy()
{
    // Taking the lock lets a build in progress finish first; the next build reads COBPATH and the
    // executable's path again.
    plat_lock_enter(&paths_lock);
    paths.count = 0;
    __atomic_store_n(&paths.built, false, __ATOMIC_RELEASE);
    plat_lock_leave(&paths_lock);
}

// The pointers lead into the shared list itself, so their text changes if the list is dropped and
// built again. A small capacity cuts the answer short without a sign.
uint32_t ld_path_list(const char** out, uint32_t capacity)
{
    build_paths();
    uint32_t n = 0;
    for (; n < paths.count && n < capacity; n++)
        out[n] = paths.elements[n];
    return n;
}
