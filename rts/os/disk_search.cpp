// Directory searches of the disk: the pattern of a parsed name, the entry
// filter, and the search object with its find-next and end operations.
#include "os/disk_files.h"
#include "os/os_error.h"
#include "platform/file_services.h"
#include "platform/win32_errors.h"
#include "rts_error_numbers.h"
#include <string.h>

namespace {

// The 24-byte search object.
struct disk_search {
    fs_search head;
    uint32_t attributes;     // what the caller asked for
    void* handle;            // the system's search; null once it has ended
    char* directory;         // the pattern's directory, when full paths were asked for
    char* blind_pattern;     // the pattern in upper case, when case is ignored
};
static_assert(sizeof(disk_search) == 24);

enum : size_t { pattern_size = 256 };

void upper_copy(const char* from, char* to, size_t size)
{
    size_t i = 0;
    for (; from[i] && i + 1 < size; i++)
        to[i] = (from[i] >= 'a' && from[i] <= 'z') ? char(from[i] - 'a' + 'A') : from[i];
    to[i] = 0;
}

// The name against a case-blind pattern; always true without one.
bool blind_match(const disk_search* s, const char* name)
{
    if (!s->blind_pattern)
        return true;
    char upper[pattern_size];
    upper_copy(name, upper, sizeof upper);
    return plat_name_matches(s->blind_pattern, upper);
}

// "!!" is '!' and a lone '!' is dropped. Answers false when it does not fit.
bool unescape(const char* from, uint32_t length, char* out, size_t size)
{
    size_t n = 0;
    for (uint32_t i = 0; i < length; i++) {
        if (from[i] == '!') {
            if (i + 1 < length && from[i + 1] == '!')
                i++;
            else
                continue;
        }
        if (n + 1 >= size)
            return false;
        out[n++] = from[i];
    }
    out[n] = 0;
    return true;
}

bool copy_part(const char* from, uint32_t length, bool escapes, char* out, size_t size)
{
    if (escapes)
        return unescape(from, length, out, size);
    if (length >= size)
        return false;
    memcpy(out, from, length);
    out[length] = 0;
    return true;
}

uint32_t attributes_of(const plat_dir_entry& e)
{
    uint32_t a = 0;
    if (!(e.status.mode & 0200))
        a |= fs_attribute_read_only;
    if (e.name[0] == '.' && strcmp(e.name, ".") != 0 && strcmp(e.name, "..") != 0)
        a |= fs_attribute_hidden;
    if (e.status.kind == plat_file_directory)
        a |= fs_attribute_directory;
    return a;
}

void split_time(uint64_t t, uint32_t* low, uint32_t* high)
{
    *low = uint32_t(t);
    *high = uint32_t(t >> 32);
}

void fill_entry(fs_dir_entry* out, const plat_dir_entry& e, uint32_t attributes)
{
    const plat_file_facts& st = e.status;
    out->kind = st.kind == plat_file_directory ? fs_kind_directory
                : st.kind == plat_file_regular ? fs_kind_disk
                                               : fs_kind_device;
    split_time(st.size, &out->size_low, &out->size_high);
    split_time(st.write_time, &out->write_low, &out->write_high);
    split_time(st.access_time, &out->access_low, &out->access_high);
    split_time(st.creation_time, &out->creation_low, &out->creation_high);
    out->attributes = attributes;
}

enum : size_t { found_name_size = 260 };

// The found name, bare or joined to the pattern's directory (whose final
// separator is its own); false when it does not fit.
bool store_name(const disk_search* s, const char* name, char* found)
{
    size_t d = s->directory ? strlen(s->directory) : 0;
    size_t n = strlen(name);
    if (d + n >= found_name_size)
        return false;
    if (d)
        memcpy(found, s->directory, d);
    memcpy(found + d, name, n + 1);
    return true;
}

// The next entry that passes the filter and whose name fits; the system's
// code otherwise (18 at the end).
uint32_t next_passing(disk_search* s, uint32_t code, plat_dir_entry* e, char* found, fs_dir_entry* entry)
{
    for (; code == win32_success; code = plat_files.find_next(s->handle, e)) {
        uint32_t a = attributes_of(*e);
        if (blind_match(s, e->name) && disk_entry_passes(s->attributes, a) && store_name(s, e->name, found)) {
            fill_entry(entry, *e, a);
            return win32_success;
        }
    }
    return code;
}

int search_end(fs_search* search)
{
    auto* s = reinterpret_cast<disk_search*>(search);
    uint32_t code = s->handle ? plat_files.find_close(s->handle) : win32_success;
    disk_free(s->directory);
    disk_free(s->blind_pattern);
    disk_free(s);
    return code == win32_success ? 0 : 2;
}

// The search ends with its last entry: its handle is closed then.
int search_next(fs_search* search, char* found, fs_dir_entry* entry)
{
    auto* s = reinterpret_cast<disk_search*>(search);
    if (!s->handle)
        return 2;
    plat_dir_entry e;
    uint32_t code = next_passing(s, plat_files.find_next(s->handle, &e), &e, found, entry);
    if (code == win32_success)
        return 0;
    plat_files.find_close(s->handle);
    s->handle = nullptr;
    return code == win32_no_more_files ? 1 : 2;
}

} // namespace

bool disk_entry_passes(uint32_t wanted, uint32_t a)
{
    if (wanted & fs_find_by_attributes) {
        uint32_t mask = wanted & 0x37;
        if (!mask)
            mask = 0x80;
        return !(a & fs_attribute_read_only) || (a & mask);
    }
    uint32_t mask = 0;
    if (wanted & fs_find_directories)
        mask |= 0x10;
    if (wanted & fs_find_files)
        mask |= 0x80;
    if (wanted & fs_find_hidden_system)
        mask |= 0x06;
    if (!mask)
        mask = 0x80;
    if (a & (fs_attribute_hidden | fs_attribute_system))
        return mask & 0x06;
    if (a & fs_attribute_directory)
        return mask & 0x10;
    return mask & 0x80;
}

int disk_find_first(fs_mount*, fs_search** search, const fs_name_head* name, uint32_t attributes, char* found,
                    fs_dir_entry* entry)
{
    *search = nullptr;
    if (!(name->flags & fs_name_split))
        return 2;
    bool escapes = name->flags & fs_name_escapes;
    char directory[disk_path_size], pattern[disk_path_size], path[disk_path_size];
    if (!copy_part(name->directory, name->directory_length, escapes, directory, sizeof directory) ||
        !copy_part(name->rest, name->rest_length, escapes, pattern, sizeof pattern) ||
        !disk_path(directory, path, sizeof path))
        return 2;
    if (!*pattern)
        return 1;
    // A case-blind search lists everything and matches each name itself.
    char* blind = nullptr;
    if (name->flags & fs_name_case_blind) {
        if (strlen(pattern) >= pattern_size)
            return 2;
        blind = static_cast<char*>(disk_alloc(pattern_size));
        if (!blind)
            os_raise(rts_error_memory_short);
        upper_copy(pattern, blind, pattern_size);
    }
    void* handle = nullptr;
    plat_dir_entry e;
    uint32_t code = plat_files.find_first(path, blind ? "*" : pattern, &handle, &e);
    disk_search probe = {{search_next, search_end}, attributes, handle, nullptr, blind};
    char* dir_copy = nullptr;
    if (code == win32_success && (attributes & fs_find_full_paths) && *directory) {
        size_t n = strlen(directory);
        dir_copy = static_cast<char*>(disk_alloc(uint32_t(n + 1)));
        if (!dir_copy) {
            plat_files.find_close(handle);
            disk_free(blind);
            os_raise(rts_error_memory_short);
        }
        memcpy(dir_copy, directory, n + 1);
        probe.directory = dir_copy;
    }
    if (code == win32_success)
        code = next_passing(&probe, code, &e, found, entry);
    if (code != win32_success) {
        if (handle)
            plat_files.find_close(handle);
        disk_free(dir_copy);
        disk_free(blind);
        return (code == win32_file_not_found || code == win32_no_more_files) ? 1 : 2;
    }
    auto* s = static_cast<disk_search*>(disk_alloc(sizeof(disk_search)));
    if (!s) {
        plat_files.find_close(handle);
        disk_free(dir_copy);
        disk_free(blind);
        os_raise(rts_error_memory_short);
    }
    *s = probe;
    *search = &s->head;
    return 0;
}
