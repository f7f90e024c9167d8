// The database file bridge. The module's table is read only after the
// once-flag is seen set (acquire), and it is set (release) only after the
// table is stored, so no caller sees a half-taken table.
#include "iface/database_bridge.h"
#include "iface/filename_settings.h"
#include "kernel/file_system_chain.h"
#include "kernel/trace.h"
#include "kernel/unsupported_file_slots.h"
#include "loader/module_bind.h"
#include "memory/memory.h"
#include "os/disk_files.h"
#include "os/time_services.h"
#include "platform/lock.h"
#include "tarnrun/dbfh_module.h"
#include <string.h>

namespace {

constexpr char source_name[] = "rtdbfh";
using unsupported = unsupported_file_slots<source_name, 300>;

constexpr int part_size = tarnrun_dbfh_part_size;

plat_lock lock = PLAT_LOCK_INIT;
uint32_t looked;                          // the once-flag
bool loading;                             // the module's start-up runs (under the lock)
const tarnrun_dbfh_funcs* table;
fs_chain_node* node;

bool is_sql(const char* name) { return name && filename_is_sql(name, int(strnlen(name, 6))); }

const tarnrun_dbfh_funcs* load()
{
    void* entry = ld_support_bind("kqdbfh", "GET_KQDBFH_FUNCS", nullptr, nullptr, 0, 0);
    if (!entry)
        return nullptr;
    const tarnrun_dbfh_funcs* t = reinterpret_cast<tarnrun_get_dbfh_funcs>(entry)();
    if (!t || t->size < sizeof(tarnrun_dbfh_funcs))
        return nullptr;
    // Every slot is called without a further test.
    const void* slots[] = {reinterpret_cast<const void*>(t->init),        reinterpret_cast<const void*>(t->stat),
                           reinterpret_cast<const void*>(t->search_open), reinterpret_cast<const void*>(t->search_next),
                           reinterpret_cast<const void*>(t->search_end),  reinterpret_cast<const void*>(t->rename),
                           reinterpret_cast<const void*>(t->make_dir),    reinterpret_cast<const void*>(t->remove_dir),
                           reinterpret_cast<const void*>(t->remove),      reinterpret_cast<const void*>(t->copy),
                           reinterpret_cast<const void*>(t->info),        reinterpret_cast<const void*>(t->split),
                           reinterpret_cast<const void*>(t->compose),     reinterpret_cast<const void*>(t->map)};
    for (const void* slot : slots)
        if (!slot)
            return nullptr;
    // A module that does not start is not used.
    return t->init() == 0 ? t : nullptr;
}

// The table when the module is present, else null.
const tarnrun_dbfh_funcs* module() { return dbfh_available() ? table : nullptr; }

bool trace_on() { return rt_trace_on(dbfh_trace_fsys, 1); }

void trace_entered(uint32_t operation, const char* text)
{
    if (trace_on())
        rt_trace_event(rt_event_dbfh_entered, 1, operation, text);
}

int trace_left(uint32_t operation, int status)
{
    if (trace_on())
        rt_trace_event(rt_event_dbfh_left, 1, operation, uint32_t(status));
    return status;
}

// A file time of a database time taken as it is (no zone); 0 when the
// fields name no valid time.
void store_time(const tarnrun_dbfh_time& t, uint32_t* low, uint32_t* high)
{
    os_tm tm = {t.second, t.minute, t.hour, t.day, t.month - 1, t.year - 1900, 0, 0, -1};
    uint64_t ms = os_tm_to_ms(&tm);
    uint64_t filetime = ms ? (ms - os_ms_day_one) * 10000 : 0;
    *low = uint32_t(filetime);
    *high = uint32_t(filetime >> 32);
}

int status_of(int result)
{
    switch (result) {
    case tarnrun_dbfh_found: return fs_status_ok;
    case tarnrun_dbfh_not_found: return fs_status_not_found;
    case tarnrun_dbfh_denied: return 12;
    case tarnrun_dbfh_bad_name: return fs_status_bad_name;
    default: return 30;
    }
}

// The module's stat of the name; its result and, when found, the facts.
int module_stat(const tarnrun_dbfh_funcs* t, const char* name, tarnrun_dbfh_stat* facts)
{
    *facts = {};
    return t->stat(name, facts);
}

bool is_directory(const tarnrun_dbfh_stat& facts) { return facts.kind == tarnrun_dbfh_kind_directory; }

// The module splits the name into three parts of its own buffers, each
// ended within its size.
int split_parts(const tarnrun_dbfh_funcs* t, const char* name, char (*parts)[part_size])
{
    memset(parts, 0, 3 * part_size);
    int r = t->split(name, parts[0], parts[1], parts[2]);
    for (int i = 0; i < 3; ++i)
        parts[i][part_size - 1] = 0;
    return r;
}

// base, ".", extension (the dot only with an extension) into the target of
// part_size bytes; false when it does not fit.
bool join_base(const char* base, const char* extension, char* target)
{
    size_t b = strlen(base), e = strlen(extension);
    size_t n = b + (e ? e + 1 : 0);
    if (n >= size_t(part_size))
        return false;
    memcpy(target, base, b);
    if (e) {
        target[b] = '.';
        memcpy(target + b + 1, extension, e);
    }
    target[n] = 0;
    return true;
}

// -- the file system ---------------------------------------------------

struct dbfh_search {
    fs_search ops;
    uint32_t attributes;
    void* handle;                  // the module's search
    const char* list;              // the module's result list and where the walk is in it
    uint32_t list_length;
    uint32_t position;
    char directory[part_size];     // the searched name, for the trace
};

// The value of the "folder" parameter of the entry's query part into the
// name, or "/" when it has none.
void folder_name(const char* text, char* found)
{
    const char* q = strchr(text, '?');
    for (const char* p = q; p && *p; p = strchr(p, ';')) {
        ++p;
        if (strncmp(p, "folder=", 7) == 0) {
            p += 7;
            size_t n = strcspn(p, ";");
            if (n >= size_t(part_size))
                n = part_size - 1;
            memcpy(found, p, n);
            found[n] = 0;
            return;
        }
    }
    strcpy(found, "/");
}

// The kind, size and times that a stat's information and a directory
// entry both carry, under the same names.
template <class Record>
void store_facts(const tarnrun_dbfh_stat& facts, Record* r)
{
    r->kind = is_directory(facts) ? fs_kind_directory : fs_kind_disk;
    r->size_low = facts.size_low;
    r->size_high = facts.size_high;
    store_time(facts.written, &r->write_low, &r->write_high);
    store_time(facts.accessed, &r->access_low, &r->access_high);
    store_time(facts.created, &r->creation_low, &r->creation_high);
}

void fill_entry(const tarnrun_dbfh_stat& facts, fs_dir_entry* entry)
{
    *entry = {};
    store_facts(facts, entry);
    entry->attributes = is_directory(facts) ? fs_attribute_directory : fs_attribute_archive;
}

// The next entry of the result list into the name and entry: 0, 1 when
// the list is done, 2 when it is malformed or its module went.
int next_entry(dbfh_search* s, char* found, fs_dir_entry* entry)
{
    const tarnrun_dbfh_funcs* t = table;
    if (!t)
        return 2;
    for (;;) {
        if (s->list_length - s->position < 4) {
            if (!s->handle || t->search_next(s->handle, &s->list, &s->list_length) != 0)
                return 1;
            s->position = 0;
            if (!s->list)
                s->list_length = 0;
            continue;
        }
        uint32_t length;
        memcpy(&length, s->list + s->position, 4);
        if (length > s->list_length - s->position - 4 || length >= uint32_t(part_size))
            return 2;
        char text[part_size];
        memcpy(text, s->list + s->position + 4, length);
        text[length] = 0;
        s->position += 4 + length;
        tarnrun_dbfh_stat facts;
        if (module_stat(t, text, &facts) != tarnrun_dbfh_found)
            facts = {};
        fill_entry(facts, entry);
        if (s->attributes & fs_find_full_paths) {
            memcpy(found, text, length + 1);
        } else if (is_directory(facts)) {
            folder_name(text, found);
        } else {
            char parts[3][part_size];
            if (split_parts(t, text, parts) != 0 || !join_base(parts[1], parts[2], found))
                return 2;
        }
        return 0;
    }
}

int search_next(fs_search* search, char* found, fs_dir_entry* entry)
{
    auto* s = reinterpret_cast<dbfh_search*>(search);
    trace_entered(dbfh_trace_find_next, s->directory);
    return trace_left(dbfh_trace_find_next, next_entry(s, found, entry));
}

int search_end(fs_search* search)
{
    auto* s = reinterpret_cast<dbfh_search*>(search);
    trace_entered(dbfh_trace_end_search, s->directory);
    int answer = 0;
    if (s->handle && table && table->search_end(s->handle) != 0)
        answer = 2;
    mem_free_core(s, nullptr, 0);
    return trace_left(dbfh_trace_end_search, answer);
}

fs_mount* bridge_claim(fs_mount* handle, const char* directory)
{
    if (!is_sql(directory) || !dbfh_available())
        return nullptr;
    handle->record = &dbfh_record;
    handle->state = nullptr;
    return handle;
}

[[noreturn]] fs_mount* bridge_claim_next(fs_mount*, fs_mount*) { unsupported::fail(); }

int bridge_stat(fs_mount*, const char* name, fs_info* info)
{
    trace_entered(dbfh_trace_stat, name);
    const tarnrun_dbfh_funcs* t = module();
    if (!t)
        return trace_left(dbfh_trace_stat, fs_status_not_found);
    tarnrun_dbfh_stat facts;
    int status = status_of(module_stat(t, name, &facts));
    if (status == fs_status_ok)
        store_facts(facts, info);
    return trace_left(dbfh_trace_stat, status);
}

// Nothing is opened here: the database's files are the module's, reached
// through the file handler, not as byte streams. The open answers status
// 30 rather than failing the run unit on a name a program gave.
fs_open_file* bridge_open(fs_mount*, const char*, uint32_t, uint32_t* status)
{
    *status = 30;
    return nullptr;
}

int bridge_info(fs_open_file*, fs_info*) { return 30; }

int bridge_find_first(fs_mount*, fs_search** search, const fs_name_head* name, uint32_t attributes, char* found,
                      fs_dir_entry* entry)
{
    trace_entered(dbfh_trace_find_first, name->text);
    const tarnrun_dbfh_funcs* t = module();
    if (!t)
        return trace_left(dbfh_trace_find_first, 2);
    auto* s = static_cast<dbfh_search*>(mem_alloc_core(sizeof(dbfh_search), nullptr, nullptr, 1, dbfh_search_key));
    if (!s)
        return trace_left(dbfh_trace_find_first, 2);
    s->ops = {search_next, search_end};
    s->attributes = attributes;
    size_t n = strnlen(name->text, part_size - 1);
    memcpy(s->directory, name->text, n);
    s->directory[n] = 0;
    if (t->search_open(name->text, attributes, &s->handle, &s->list, &s->list_length) != 0) {
        mem_free_core(s, nullptr, 0);
        return trace_left(dbfh_trace_find_first, 1);
    }
    if (!s->list)
        s->list_length = 0;
    int answer = next_entry(s, found, entry);
    if (answer != 0) {
        if (s->handle)
            t->search_end(s->handle);
        mem_free_core(s, nullptr, 0);
        return trace_left(dbfh_trace_find_first, answer);
    }
    *search = &s->ops;
    return trace_left(dbfh_trace_find_first, 0);
}

// -- the words of the file-name routines --------------------------------

bool split_word(const char* name, char* buffer, char** directory, char** base, char** extension)
{
    return dbfh_split(name, buffer, directory, base, extension) == 0;
}

// The list element at the cursor in its internal form; a name the module
// cannot map, or a map that takes nothing, ends the list (the target
// empty after a failure), so a walk always comes to its end.
bool list_next_word(const char** cursor, char* target, int size)
{
    const char* before = *cursor;
    bool mapped = dbfh_name_map(before, target, size, cursor) == 0;
    if (!mapped && target && size > 0)
        target[0] = 0;
    if (!mapped || *cursor <= before)
        *cursor = before + strlen(before);
    return **cursor == 0;
}

// The buffer's name rewritten into its internal form; left as it is when
// the module cannot map it.
void directory_word(char* buffer, int capacity)
{
    char copy[part_size];
    size_t n = strnlen(buffer, part_size - 1);
    memcpy(copy, buffer, n);
    copy[n] = 0;
    char mapped[part_size];
    int room = capacity + 1 < part_size ? capacity + 1 : part_size;
    if (dbfh_name_map(copy, mapped, room, nullptr) == 0) {
        mapped[room - 1] = 0;
        memcpy(buffer, mapped, strlen(mapped) + 1);
    }
}

} // namespace

const fs_record dbfh_record = {
    bridge_claim,        disk_release,       bridge_claim_next,     nullptr,
    nullptr,             bridge_stat,        bridge_open,           unsupported::close,
    unsupported::read,   unsupported::write, unsupported::seek,     unsupported::lock,
    unsupported::unlock, bridge_info,        unsupported::truncate, unsupported::flush,
    bridge_find_first,
    0,
};

bool dbfh_available()
{
    if (__atomic_load_n(&looked, __ATOMIC_ACQUIRE))
        return table != nullptr;
    plat_lock_enter(&lock);
    if (!looked && !loading) {
        loading = true;
        table = load();
        loading = false;
        __atomic_store_n(&looked, 1, __ATOMIC_RELEASE);
    }
    bool present = looked && table;
    plat_lock_leave(&lock);
    return present;
}

// The chain's lock is never taken under the bridge's: a claim holds the
// chain's read lock when it asks for the module.
void dbfh_register()
{
    fs_register_held(node, &dbfh_record, dbfh_priority);
    dbfh_names = {directory_word, list_next_word, split_word, dbfh_name_compose, dbfh_available};
    dbfh_files = {dbfh_kind, dbfh_delete, dbfh_copy, dbfh_rename, dbfh_make_dir, dbfh_remove_dir, dbfh_info};
}

void dbfh_unregister()
{
    if (fs_unregister_held(node)) {
        dbfh_names = {};
        dbfh_files = {};
    }
    plat_lock_enter(&lock);
    table = nullptr;
    __atomic_store_n(&looked, 0, __ATOMIC_RELEASE);
    plat_lock_leave(&lock);
}

uint32_t dbfh_rename(const char* old_name, const char* new_name, int same_directory)
{
    if (!same_directory) {
        if (!is_sql(old_name) && !is_sql(new_name))
            return 1;
        const tarnrun_dbfh_funcs* t = module();
        return t ? t->rename(old_name, new_name, 0) : dbfh_status_failed;
    }
    if (!is_sql(old_name) && !is_sql(new_name))
        return 1;
    const tarnrun_dbfh_funcs* t = module();
    if (!t || !is_sql(old_name) || !is_sql(new_name))
        return dbfh_status_failed;
    char old_parts[3][part_size], new_parts[3][part_size];
    if (split_parts(t, old_name, old_parts) != 0 || split_parts(t, new_name, new_parts) != 0 ||
        strcmp(old_parts[0], new_parts[0]) != 0)
        return dbfh_status_failed;
    char base[part_size];
    if (!join_base(new_parts[1], new_parts[2], base))
        return dbfh_status_failed;
    return t->rename(old_name, base, tarnrun_dbfh_rename_in_directory);
}

uint32_t dbfh_make_dir(const char* name)
{
    if (!is_sql(name))
        return 1;
    const tarnrun_dbfh_funcs* t = module();
    return t ? t->make_dir(name) : dbfh_status_failed;
}

uint32_t dbfh_remove_dir(const char* name)
{
    if (!is_sql(name))
        return 1;
    const tarnrun_dbfh_funcs* t = module();
    return t ? t->remove_dir(name) : dbfh_status_failed;
}

uint32_t dbfh_delete(const char* name)
{
    if (!is_sql(name))
        return 1;
    const tarnrun_dbfh_funcs* t = module();
    return t ? t->remove(name) : dbfh_status_failed;
}

uint32_t dbfh_copy(const char* name, const char* name2, void* data, uint32_t length)
{
    if (!is_sql(name) && !is_sql(name2))
        return 1;
    const tarnrun_dbfh_funcs* t = module();
    return t ? t->copy(name, name2, data, length) : dbfh_status_failed;
}

uint32_t dbfh_info(const char* name, void* data, uint32_t length, uint32_t* result)
{
    if (!is_sql(name))
        return 1;
    const tarnrun_dbfh_funcs* t = module();
    return t ? t->info(name, data, length, result) : dbfh_status_failed;
}

uint32_t dbfh_kind(const char* name)
{
    const tarnrun_dbfh_funcs* t = is_sql(name) ? module() : nullptr;
    tarnrun_dbfh_stat facts;
    if (!t || module_stat(t, name, &facts) != tarnrun_dbfh_found)
        return 0;
    return is_directory(facts) ? 0x4000 : 0x8000;
}

int dbfh_split(const char* name, char* buffer, char** directory, char** base, char** extension)
{
    const tarnrun_dbfh_funcs* t = is_sql(name) ? module() : nullptr;
    if (!t)
        return 1;
    char parts[3][part_size];
    if (int r = split_parts(t, name, parts))
        return r;
    char* at = buffer;
    char** outs[3] = {directory, base, extension};
    for (int i = 0; i < 3; ++i) {
        size_t n = strlen(parts[i]);
        memcpy(at, parts[i], n + 1);
        if (outs[i])
            *outs[i] = at;
        at += n + 1;
    }
    return 0;
}

int dbfh_name_compose(const char* path, const char* name, char* target, int length)
{
    const tarnrun_dbfh_funcs* t = is_sql(path) ? module() : nullptr;
    return t && name && target && length > 0 && t->compose(path, name, target, length) == 0 ? 0 : 1;
}

int dbfh_name_map(const char* name, char* target, int capacity, const char** cursor)
{
    const tarnrun_dbfh_funcs* t = is_sql(name) ? module() : nullptr;
    if (!t || !target || capacity <= 0)
        return 1;
    const char* own = name;
    return t->map(name, target, capacity, cursor ? cursor : &own) == 0 ? 0 : 1;
}
