// The names a byte-stream open uses: "$VAR" search lists, the file-name
// mapping, and the test of whether a device file system claims a name.
//
// The list being walked is a copy kept in the calling thread's run-time
// area, with the position of its next element, so that "next element"
// continues it; the thread's tidy frees the copy.
#include "cbl/byte_stream_files.h"
#include "iface/cobol_text.h"
#include "iface/environment.h"
#include "iface/file_name_mapping.h"
#include "iface/filename_settings.h"
#include "kernel/file_name_records.h"
#include "kernel/file_system_chain.h"
#include "memory/memory.h"
#include "os/disk_files.h"
#include <string.h>

namespace {

bool is_separator(char c) { return c == '\\' || c == '/'; }

void forget_list(rt_thread_area* area)
{
    mem_free_core(area->byte_stream_list_value, nullptr, 0);
    area->byte_stream_list_value = nullptr;
    area->byte_stream_list_offset = 0;
    area->byte_stream_list_state = 0;
    area->byte_stream_list_index = 0;
}

bool keep_list(rt_thread_area* area, const char* value)
{
    forget_list(area);
    size_t n = strlen(value);
    auto* copy = static_cast<char*>(mem_alloc_core(uint32_t(n + 1), nullptr, nullptr, 0, byte_stream_memory_key));
    if (!copy)
        return false;
    memcpy(copy, value, n + 1);
    area->byte_stream_list_value = copy;
    area->byte_stream_list_index = 1;   // before the first element
    return true;
}

// The kept list's next element; false when none is left.
bool next_element(rt_thread_area* area, char* element)
{
    if (!area->byte_stream_list_value)
        return false;
    const char* cursor = area->byte_stream_list_value + area->byte_stream_list_offset;
    uint32_t state = area->byte_stream_list_state;
    element[0] = 0;
    path_list_next(&cursor, element, rt_fname_limit, &state);
    area->byte_stream_list_offset = uint32_t(cursor - area->byte_stream_list_value);
    area->byte_stream_list_state = state;
    if (state & path_list_exhausted)
        return false;
    area->byte_stream_list_index++;
    return true;
}

// The element and the rest of the name as one; false when it does not fit.
bool join(const char* element, const char* rest, char* out, size_t size)
{
    size_t e = strlen(element);
    if (e && is_separator(element[e - 1]) && is_separator(rest[0]))
        rest++;
    size_t r = strlen(rest);
    if (e + r + 1 > size)
        return false;
    memcpy(out, element, e);
    memcpy(out + e, rest, r + 1);
    return true;
}

// A name that does not begin with "$" through the file-name mapping.
void map_name(char* work, int mode)
{
    if (work[0] == '$' || !work[0])
        return;
    char value[fh_map_text_size] = "";
    fh_map_record record = {0, {value, nullptr, nullptr}};
    int32_t kind = fh_map_filename(work, &record, 0, mode == bs_lookup_first);
    if ((kind == fh_map_path || kind == fh_map_cobdata) && value[0])
        memcpy(work, value, strlen(value) + 1);
}

// A database name is asked of the database bridge.
bool exists(const char* name)
{
    if (filename_is_sql(name, int(strnlen(name, 6))) && dbfh_facility_ready() && dbfh_files.kind)
        return dbfh_files.kind(name) != 0;
    fs_info info = {};
    return fs_stat(name, &info) == 0;
}

// The directory part of the name exists (or there is none).
bool directory_exists(const char* name)
{
    size_t n = strlen(name);
    while (n && !is_separator(name[n - 1]))
        n--;
    if (n == 0)
        return true;
    char directory[rt_fname_limit];
    if (n >= sizeof directory)
        return false;
    memcpy(directory, name, n);
    directory[n == 1 ? 1 : n - 1] = 0;   // "/" stays the root
    return fs_is_directory(directory) != 0;
}

bool store(const char* work, char* out, uint32_t size)
{
    size_t n = strlen(work);
    if (n + 1 > size) {
        out[0] = 0;
        return false;
    }
    memcpy(out, work, n + 1);
    return true;
}

} // namespace

uint32_t byte_stream_lookup(rt_thread_area* area, const char* name, int mode, char* out, uint32_t size,
                            uint8_t* device_kind, uint8_t* element_index)
{
    if (!out || size == 0)
        return 0;
    out[0] = 0;
    if (!name)
        name = "";
    if (!area)
        area = rt_thread_area_current();
    size_t n = strlen(name);
    char work[rt_fname_limit];
    const char* rest = nullptr;   // set when the name walks a list
    if (name[0] == '$' && !(n > 1 && is_separator(name[n - 1])) && rts_env_lookup(name + 1, 0)) {
        // The whole remainder names a variable: taken unchanged.
    } else if (name[0] == '$') {
        size_t v = 1;
        while (name[v] && !is_separator(name[v]))
            v++;
        char variable[rt_fname_limit];
        if (v - 1 < sizeof variable) {
            memcpy(variable, name + 1, v - 1);
            variable[v - 1] = 0;
            const char* value = v > 1 ? rts_env_lookup(variable, 0) : nullptr;
            if (value) {
                if (mode == bs_lookup_next && area->byte_stream_list_value)
                    rest = name + v;
                else if (keep_list(area, value))
                    rest = name + v;
            }
        }
    }
    if (!rest) {
        if (n + 1 > sizeof work)
            return 0;
        memcpy(work, name, n + 1);
        map_name(work, mode);
        if (mode == bs_lookup_existing && device_kind) {
            uint32_t device = byte_stream_query(work, nullptr);
            if (device)
                *device_kind = uint8_t(device);
        }
        store(work, out, size);
        if (mode == bs_lookup_first && !directory_exists(out))
            return 4;
        return 0;
    }

    // A search list: one element, or in mode 0 the first under which the name exists.
    char element[rt_fname_limit];
    char first[rt_fname_limit] = "";
    uint32_t first_index = 0;
    bool found = false;
    while (next_element(area, element)) {
        if (!join(element, rest, work, sizeof work))
            work[0] = 0;
        else
            map_name(work, mode);
        if (mode != bs_lookup_existing) {
            found = true;
            break;
        }
        if (!first_index) {
            memcpy(first, work, strlen(work) + 1);
            first_index = area->byte_stream_list_index;
        }
        if (!work[0])
            continue;
        uint32_t device = byte_stream_query(work, nullptr);
        if (device) {
            if (device_kind)
                *device_kind = uint8_t(device);
            found = true;
            break;
        }
        if (exists(work)) {
            found = true;
            break;
        }
    }
    if (!found) {
        if (!first_index)
            return 0;   // no element left
        memcpy(work, first, strlen(first) + 1);
        area->byte_stream_list_index = first_index;
    }
    if (element_index)
        *element_index = uint8_t(area->byte_stream_list_index);
    store(work, out, size);
    if (mode == bs_lookup_first && out[0] && !directory_exists(out))
        return 4;
    return 0;
}

uint32_t byte_stream_query(const char* name, char*)
{
    if (!name || !*name)
        return 0;
    uint32_t error = 0;
    rt_fname* parsed = rt_fname_parse(name, -1, &error, rt_fname_is_split);
    if (!parsed)
        return 0;
    uint32_t answer = 0;
    const char* directory = parsed->head.directory;
    fs_mount h = {};
    for (fs_mount* m = fs_first(&h, directory); m; m = fs_next(&h, nullptr, directory)) {
        const fs_record* r = h.record;
        if (r == &os_disk_record || !(r->flags & fs_system_file_system) || !r->stat)
            continue;
        fs_info info = {};
        if (r->stat(&h, parsed->head.text, &info) == 0) {
            answer = 2;
            break;
        }
    }
    fs_release(&h);
    rt_fname_release(parsed);
    return answer;
}

void byte_stream_thread_start(rt_thread_area* area)
{
    area->byte_stream_list_value = nullptr;
    area->byte_stream_list_offset = 0;
    area->byte_stream_list_state = 0;
    area->byte_stream_list_index = 0;
}

void byte_stream_thread_tidy(rt_thread_area* area) { forget_list(area); }

// The mode-1 branch of the mapping's "$" names: the first element of the list.
bool byte_stream_first_element(const char* name, char* target)
{
    uint8_t kind = 0, index = 0;
    byte_stream_lookup(nullptr, name, bs_lookup_first, target, fh_map_text_size, &kind, &index);
    return target[0] != 0;
}
