// File-name mapping through the environment. The table and the COBDATA
// copy are built, read and freed only under the environment lock, and are
// never written once built: every answer is copied into the caller's
// buffers or the calling thread's own results, so no answer points into a
// table that another thread's change of the environment may free.
#include "iface/file_name_mapping.h"
#include <string.h>
#include "iface/cobol_text.h"
#include "iface/environment.h"
#include "iface/filename_settings.h"
#include "kernel/run_time_errors.h"
#include "kernel/tunables.h"
#include "memory/memory.h"
#include "os/library_attach.h"
#include "os/name_folding.h"
#include "platform/dbcs_lead.h"
#include "platform/environment.h"
#include "platform/path_kind.h"

bool (*fh_map_search_list_lookup)(const char* name, char* target) = nullptr;

namespace {

enum : uint32_t {
    mem_key_map_table = 385,
    mem_key_map_cobdata = 386,
    empty_slot = 0x8000,
    text_limit = fh_map_text_size - 1,
    listener_context_size = 256,
    build_attempts = 4,
};

// A slot of the table. Key and values point at the texts behind the slots
// in the same block, or at the built-in keys.
struct map_entry {
    uint32_t hash;          // empty_slot when free
    const char* key;        // "." stored as "_"
    int32_t kind;
    const char* value[3];   // null when the kind has no such value
};
static_assert(sizeof(map_entry) == 24);

enum : int32_t { table_none = 0, table_built = 1, table_failed = -1 };

// Guarded by the environment lock.
constinit map_entry* table = nullptr;
constinit uint32_t table_slots = 0;
constinit bool table_case_sensitive = false;
constinit int32_t table_state = table_none;
constinit char* cobdata = nullptr;   // null when unset or empty
constinit void* listener = nullptr;

// The calling thread's results, and its copies of names that were results.
thread_local char results[3][fh_map_text_size];
thread_local char name_copy[fh_map_text_size];
thread_local char indirect_copy[fh_map_text_size];

struct builtin_name {
    const char* key;
    int32_t kind;
};
constexpr builtin_name builtins[] = {
    {"stdin", fh_map_stdin}, {"stdout", fh_map_stdout}, {"stderr", fh_map_stderr}, {":CI:", fh_map_stdin},
    {":CO:", fh_map_stdout}, {":CE:", fh_map_stderr}, {"ERR:", fh_map_stderr},
};
constexpr uint32_t builtin_count = sizeof builtins / sizeof builtins[0];

// --- keys ------------------------------------------------------------------

// Keys compare with "." as "_" and, unless names are case-sensitive,
// upper-cased; the bytes of a double-byte character are taken as they are.
struct key_reader {
    const char* key;
    bool case_sensitive;
    bool trail = false;

    uint8_t at(size_t i)
    {
        uint8_t c = uint8_t(key[i]);
        bool raw = trail || plat_dbcs_is_lead_byte(c);
        trail = !trail && plat_dbcs_is_lead_byte(c);
        if (raw)
            return c;
        if (c == '.')
            c = '_';
        return case_sensitive ? c : os_fold_upper(c);
    }
};

uint32_t key_hash(const char* key, size_t length, bool case_sensitive)
{
    key_reader r{key, case_sensitive};
    uint32_t h = 0;
    for (size_t i = 0; i < length; ++i)
        h = 3 * h + r.at(i);
    return h & 0x7FFF;
}

// Whether the stored key is the `length` bytes at `key`.
bool key_equal(const char* stored, const char* key, size_t length, bool case_sensitive)
{
    key_reader a{stored, case_sensitive};
    key_reader b{key, case_sensitive};
    for (size_t i = 0; i < length; ++i)
        if (!stored[i] || a.at(i) != b.at(i))
            return false;
    return stored[length] == 0;
}

bool case_sensitive_now() { return rt_tunable_value(tn_case_sensitivity) != 0; }

// The database module is asked for only when a database name is met.
bool is_sql(const char* s) { return filename_is_sql(s, int(strnlen(s, 6))) && dbfh_facility_ready(); }

bool is_inside(const char* p, const void* area, size_t size)
{
    uintptr_t a = uintptr_t(area);
    return uintptr_t(p) >= a && uintptr_t(p) < a + size;
}

// --- the table -----------------------------------------------------------

// The key of a "dd_" variable (without its prefix) or a "COB" variable
// (its whole name), both prefixes in any case; false for other variables
// and for "dd_" alone.
bool variable_key(const char* entry, const char** key, size_t* key_length, const char** value)
{
    const char* equals = entry[0] ? strchr(entry + 1, '=') : nullptr;
    if (!equals)
        return false;
    size_t name_length = size_t(equals - entry);
    *value = equals + 1;
    auto is = [entry](size_t i, char lower) { return (entry[i] | 0x20) == lower; };
    if (name_length >= 3 && is(0, 'd') && is(1, 'd') && entry[2] == '_') {
        *key = entry + 3;
        *key_length = name_length - 3;
        return *key_length != 0;
    }
    if (name_length >= 3 && is(0, 'c') && is(1, 'o') && is(2, 'b')) {
        *key = entry;
        *key_length = name_length;
        return true;
    }
    return false;
}

// A variable's value split by its kind: stretches of the value.
struct value_parts {
    int32_t kind;
    const char* text[3];   // null: no such value
    size_t length[3];
};

bool is_redirection(char c) { return c == '<' || c == '>' || c == '|'; }

void trim_blanks(const char** text, size_t* length)
{
    while (*length && (*text)[0] == ' ') {
        ++*text;
        --*length;
    }
    while (*length && (*text)[*length - 1] == ' ')
        --*length;
}

value_parts parse_value(const char* v)
{
    size_t n = strlen(v);
    if (v[0] == '&') {   // "&value1&value2"
        const char* second = static_cast<const char*>(memchr(v + 1, '&', n - 1));
        size_t first_length = second ? size_t(second - v - 1) : n - 1;
        const char* rest = second ? second + 1 : v + n;
        return {fh_map_pair, {v + 1, rest, nullptr}, {first_length, strlen(rest), 0}};
    }
    bool quoted = v[0] == '"';
    if (!is_redirection(v[quoted]))
        return {fh_map_path, {v, nullptr, nullptr}, {n, 0, 0}};
    // Each "<", ">" or "|" starts its own value; a quote closes a quoted opening.
    value_parts p = {fh_map_redirection, {nullptr, nullptr, nullptr}, {0, 0, 0}};
    int part = 0;
    for (size_t i = quoted; i < n && !(quoted && v[i] == '"');) {
        int step = filename_char_length(v + i, int(n - i));
        if (step == 1 && is_redirection(v[i])) {
            part = v[i] == '<' ? 0 : v[i] == '>' ? 1 : 2;
            p.text[part] = v + i + 1;
            p.length[part] = 0;
        } else {
            p.length[part] += size_t(step);
        }
        i += size_t(step);
    }
    for (int i = 0; i < 3; ++i)
        if (p.text[i])
            trim_blanks(&p.text[i], &p.length[i]);
    return p;
}

void table_insert(map_entry* entries, uint32_t slots, bool case_sensitive, const char* key, int32_t kind,
                  const char* const value[3])
{
    uint32_t h = key_hash(key, strlen(key), case_sensitive);
    uint32_t i = h % slots;
    while (entries[i].hash != empty_slot)
        i = (i + 1) % slots;
    entries[i] = {h, key, kind, {value[0], value[1], value[2]}};
}

// The two walks of the environment: the first counts the variables and
// their texts, the second stores them behind the slots.
struct table_walk {
    bool case_sensitive;
    bool last_attempt;     // keep what fits instead of starting again
    bool overflow;
    uint32_t count;
    size_t text_bytes;
    map_entry* entries;    // null during the first walk
    uint32_t slots;
    uint32_t stored;
    char* text;
    char* text_end;
};

// Key, its NUL, and the value's parts with a NUL each.
size_t text_bytes_of(size_t key_length, const char* value) { return key_length + 1 + strlen(value) + 3; }

bool table_visit(const char* entry, void* context)
{
    auto* w = static_cast<table_walk*>(context);
    const char *key, *value;
    size_t key_length;
    if (!variable_key(entry, &key, &key_length, &value))
        return true;
    size_t need = text_bytes_of(key_length, value);
    if (!w->entries) {
        ++w->count;
        w->text_bytes += need;
        return true;
    }
    if (w->stored == w->count || size_t(w->text_end - w->text) < need) {   // grown since the count
        w->overflow = true;
        return w->last_attempt;
    }
    ++w->stored;
    char* stored_key = w->text;
    for (size_t i = 0; i < key_length; ++i)
        stored_key[i] = key[i] == '.' ? '_' : key[i];
    stored_key[key_length] = 0;
    w->text += key_length + 1;
    value_parts parts = parse_value(value);
    const char* values[3] = {nullptr, nullptr, nullptr};
    for (int i = 0; i < 3; ++i) {
        if (!parts.text[i])
            continue;
        values[i] = w->text;
        memcpy(w->text, parts.text[i], parts.length[i]);
        w->text[parts.length[i]] = 0;
        w->text += parts.length[i] + 1;
    }
    table_insert(w->entries, w->slots, w->case_sensitive, stored_key, parts.kind, values);
    return true;
}

// The built-in names, then every "dd_" and "COB" variable, in one block.
// Answers false when memory runs out.
bool table_build(bool case_sensitive)
{
    for (uint32_t attempt = 1; attempt <= build_attempts; ++attempt) {
        table_walk w = {};
        w.case_sensitive = case_sensitive;
        w.last_attempt = attempt == build_attempts;
        plat_env_walk(table_visit, &w);
        uint64_t n = uint64_t(w.count) + builtin_count;
        uint64_t slots = n + n / 3 + 5;
        uint64_t size = slots * sizeof(map_entry) + w.text_bytes;
        if (size > 0xFFFF0000u)
            return false;
        auto* entries = static_cast<map_entry*>(
            mem_alloc_core(uint32_t(size), nullptr, nullptr, 1, mem_key_map_table));
        if (!entries)
            return false;
        for (uint64_t i = 0; i < slots; ++i)
            entries[i].hash = empty_slot;
        const char* none[3] = {nullptr, nullptr, nullptr};
        for (const builtin_name& b : builtins)
            table_insert(entries, uint32_t(slots), case_sensitive, b.key, b.kind, none);
        w.entries = entries;
        w.slots = uint32_t(slots);
        w.text = reinterpret_cast<char*>(entries + slots);
        w.text_end = w.text + w.text_bytes;
        plat_env_walk(table_visit, &w);
        if (w.overflow && !w.last_attempt) {
            mem_free_core(entries, nullptr, 0);
            continue;
        }
        table = entries;
        table_slots = uint32_t(slots);
        table_case_sensitive = case_sensitive;
        return true;
    }
    return false;
}

void table_drop()
{
    mem_free_core(table, nullptr, 0);
    mem_free_core(cobdata, nullptr, 0);
    table = nullptr;
    table_slots = 0;
    cobdata = nullptr;
    table_state = table_none;
}

const map_entry* table_find(const char* key, size_t length)
{
    if (table_state != table_built)
        return nullptr;
    bool cs = table_case_sensitive;
    uint32_t h = key_hash(key, length, cs);
    uint32_t i = h % table_slots;
    for (uint32_t probes = 0; probes < table_slots; ++probes, i = (i + 1) % table_slots) {
        const map_entry& e = table[i];
        if (e.hash == empty_slot)
            return nullptr;
        if (e.hash == h && key_equal(e.key, key, length, cs))
            return &e;
    }
    return nullptr;
}

// --- one mapping ---------------------------------------------------------

// Results are made in the calling thread's results; the record receives
// them once the lock is left.
struct mapping {
    const char* name;
    bool has[3];            // results[i] holds a value
    bool name_as_value;     // value 1 is the name unchanged
    int error;              // raised once the lock is left
};

bool fail(mapping& m, int error)
{
    if (!m.error)
        m.error = error;
    return false;
}

bool put(mapping& m, int i, const char* text)
{
    size_t n = strlen(text);
    if (n > text_limit)
        return fail(m, rts_error_file_name_too_long);
    memmove(results[i], text, n + 1);
    m.has[i] = true;
    return true;
}

// The directory, "/" unless the directory is empty or ends with a
// separator or ":", and the rest, into result i.
bool compose(mapping& m, int i, const char* directory, const char* rest)
{
    size_t dl = strlen(directory);
    size_t rl = strlen(rest);
    bool separator = dl && rl && !filename_ends_with_separator(directory, int(dl)) && directory[dl - 1] != ':';
    if (dl + separator + rl > text_limit)
        return fail(m, rts_error_file_name_too_long);
    char* t = results[i];
    memmove(t, directory, dl);
    if (separator)
        t[dl] = filename_separator;
    memcpy(t + dl + separator, rest, rl + 1);
    m.has[i] = true;
    return true;
}

// Whether a composed path names something, "\" read as "/" as the disk reads it.
bool exists(const char* path)
{
    if (is_sql(path))
        return true;
    char local[fh_map_text_size];
    int n = int(strlen(path));
    for (int i = 0; i < n;) {
        int step = filename_char_length(path + i, n - i);
        local[i] = step == 1 && path[i] == '\\' ? '/' : path[i];
        if (step == 2)
            local[i + 1] = path[i + 1];
        i += step;
    }
    local[n] = 0;
    return plat_path_kind(local) != plat_path_none;
}

enum search_result { search_found, search_unchanged, search_error };

bool has_drive(const char* s)
{
    char c = char(s[0] | 0x20);
    return c >= 'a' && c <= 'z' && s[1] == ':';
}

// The directory search: each element of the list with the remainder (else
// the name) behind it, the first that exists, else the first element's;
// with first_element, the first element's at once. Its answer is result 0.
search_result dir_search(mapping& m, const char* name, const char* list, const char* remainder,
                         bool first_element)
{
    if (is_sql(name) || has_drive(name) || (!remainder && filename_is_separator(name[0])) || !list || !list[0])
        return search_unchanged;
    const char* item = remainder ? remainder : name;
    char element[fh_map_text_size];
    char first[fh_map_text_size];
    bool have_first = false;
    const char* cursor = list;
    uint32_t state = 0;
    for (;;) {
        path_list_next(&cursor, element, sizeof element, &state);
        if (state & path_list_exhausted)
            break;
        if ((state & path_list_did_not_fit) || !element[0])
            continue;
        if (!have_first) {
            memcpy(first, element, sizeof first);
            have_first = true;
            if (first_element)
                break;
        }
        if (!compose(m, 0, element, item))
            return search_error;
        if (exists(results[0]))
            return search_found;
    }
    if (!have_first)
        return search_unchanged;
    return compose(m, 0, first, item) ? search_found : search_error;
}

// A search on behalf of a kind-1 answer: unchanged, value 1 is the name.
int32_t path_by_search(mapping& m, const char* name, const char* list, const char* remainder, bool first_element)
{
    search_result r = dir_search(m, name, list, remainder, first_element);
    if (r == search_error)
        return fh_map_failed;
    if (r == search_unchanged)
        m.name_as_value = true;
    return fh_map_path;
}

int32_t from_entry(mapping& m, const map_entry& e, const char* remainder, bool first_element)
{
    bool list = e.kind == fh_map_path && strchr(e.value[0], ';');
    if (!remainder) {
        if (list) {
            search_result r = dir_search(m, "", e.value[0], nullptr, first_element);
            if (r == search_unchanged)
                put(m, 0, "");
            return r == search_error ? fh_map_failed : fh_map_path;
        }
        for (int i = 0; i < 3; ++i)
            if (e.value[i] && !put(m, i, e.value[i]))
                return fh_map_failed;
        return e.kind;
    }
    switch (e.kind) {
    case fh_map_path:
        if (list)
            return path_by_search(m, m.name, e.value[0], remainder, first_element);
        return compose(m, 0, e.value[0], remainder) ? fh_map_path : fh_map_failed;
    case fh_map_pair:
    case fh_map_pair_path:
        for (int i = 0; i < 2; ++i)
            if (e.value[i] && !compose(m, i, e.value[i], remainder))
                return fh_map_failed;
        return e.kind;
    default:
        m.name_as_value = true;
        return fh_map_unmapped;
    }
}

int32_t not_in_table(mapping& m, const char* key, size_t key_length, const char* remainder, bool dollar,
                     bool environment, bool first_element)
{
    if (dollar && key_length == 6 && key_equal("COBDIR", key, 6, case_sensitive_now()) && os_module_directory_ptr)
        return compose(m, 0, os_module_directory_ptr, remainder ? remainder : "") ? fh_map_path : fh_map_failed;
    if ((environment || dollar) && key_length && key_length <= text_limit) {
        char variable[fh_map_text_size];
        memcpy(variable, key, key_length);
        variable[key_length] = 0;
        const char* value;
        if (!env_lookup_held(variable, &value)) {
            fail(m, rts_error_memory_short);
            return fh_map_failed;
        }
        if (value && value[0]) {
            if (!remainder)
                return put(m, 0, value) ? fh_map_path : fh_map_failed;
            if (is_sql(value)) {
                if (!dbfh_names.compose || dbfh_names.compose(value, remainder, results[0], fh_map_text_size) != 0)
                    return fh_map_failed;
                m.has[0] = true;
                return fh_map_path;
            }
            return path_by_search(m, m.name, value, remainder, first_element);
        }
    }
    // An unset or empty "$" variable is searched for with its "$".
    search_result r = dir_search(m, m.name, cobdata, nullptr, first_element);
    if (r == search_error)
        return fh_map_failed;
    if (r == search_found && strcmp(results[0], m.name) != 0)
        return fh_map_cobdata;
    m.has[0] = false;
    m.name_as_value = true;
    return fh_map_unmapped;
}

// The table and COBDATA, built when the table is not there (or was hashed
// for the other case rule). A failed table stays failed until the
// environment next changes, and mapping goes on without it.
bool table_ready(mapping& m)
{
    bool cs = case_sensitive_now();
    if (table_state == table_built && table_case_sensitive != cs)
        table_drop();
    if (table_state != table_none)
        return true;
    const char* value;
    bool ok = env_lookup_held("COBDATA", &value);
    if (ok && value && value[0]) {
        size_t n = strlen(value);
        cobdata = static_cast<char*>(mem_alloc_core(uint32_t(n + 1), nullptr, nullptr, 0, mem_key_map_cobdata));
        if (cobdata)
            memcpy(cobdata, value, n + 1);
        ok = cobdata != nullptr;
    }
    ok = ok && table_build(cs);
    table_state = ok ? table_built : table_failed;
    return ok || fail(m, rts_error_memory_short);
}

size_t first_element_length(const char* s)
{
    int n = int(strlen(s));
    int i = 0;
    while (i < n && !filename_is_separator(s[i]))
        i += filename_char_length(s + i, n - i);
    return size_t(i);
}

int32_t map_held(mapping& m, bool environment, bool first_element)
{
    if (!table_ready(m))
        return fh_map_failed;
    bool dollar = m.name[0] == '$';
    const char* key = m.name + dollar;
    size_t key_length = is_sql(key) ? strlen(key) : first_element_length(key);
    const char* remainder = key[key_length] && key[key_length + 1] ? key + key_length + 1 : nullptr;
    if (const map_entry* e = table_find(key, key_length))
        return from_entry(m, *e, remainder, first_element);
    return not_in_table(m, key, key_length, remainder, dollar, environment, first_element);
}

// Value i of the record: a copy into the caller's buffer, else a pointer.
void give(fh_map_record* record, int i, const char* text)
{
    char* buffer = record->value[i];
    if (!buffer) {
        record->value[i] = const_cast<char*>(text);
        return;
    }
    if (!text) {
        buffer[0] = 0;
        return;
    }
    size_t n = strlen(text);
    if (n > text_limit)
        kQt_execerr(rts_error_file_name_too_long);
    memmove(buffer, text, n + 1);
}

int32_t deliver(const mapping& m, fh_map_record* record, int32_t kind)
{
    for (int i = 0; i < 3; ++i) {
        if (i == 0 && m.name_as_value)
            give(record, 0, m.name);
        else
            give(record, i, m.has[i] ? results[i] : nullptr);
    }
    record->kind = kind;
    return kind;
}

int on_environment_change(env_event* record, void*)
{
    if (record->event == env_event_rescan || record->event == env_event_changed)
        table_drop();
    return 0;
}

} // namespace

int32_t fh_map_filename(const char* name, fh_map_record* record, int environment, int first_element)
{
    mapping m = {};
    m.name = name ? name : "";
    if (is_inside(m.name, results, sizeof results)) {   // a result of this thread's last mapping
        memmove(name_copy, m.name, strlen(m.name) + 1);
        m.name = name_copy;
    }
    env_lock_enter();
    int32_t kind = map_held(m, environment != 0, first_element != 0);
    if (!listener)   // nothing would tell a kept table of changes
        table_drop();
    env_lock_leave();
    if (m.error)
        kQt_execerr(m.error);
    return record ? deliver(m, record, kind) : kind;
}

int32_t fh_map_filename_indirect(const char* name, fh_map_record* record, int environment, int mode)
{
    if (!record)
        return fh_map_filename(name, nullptr, environment, mode == 1);
    const char* own = name ? name : "";
    if (is_inside(own, results, sizeof results) || is_inside(own, name_copy, sizeof name_copy)) {
        memmove(indirect_copy, own, strlen(own) + 1);
        own = indirect_copy;
    }
    char* preset[3] = {record->value[0], record->value[1], record->value[2]};
    bool first = mode == 1;
    int32_t kind = fh_map_filename(own, record, environment, first);
    if (kind == fh_map_path && record->value[0][0] == '$') {   // one level of indirection
        const char* again = record->value[0];
        for (int i = 0; i < 3; ++i)
            record->value[i] = preset[i];
        kind = fh_map_filename(again, record, environment, first);
    }
    if (own[0] == '$') {
        if (kind == fh_map_path && mode == 1) {
            char* target = preset[0] ? preset[0] : results[0];
            if (fh_map_search_list_lookup && fh_map_search_list_lookup(own, target))
                record->value[0] = target;
        } else if (kind == fh_map_unmapped) {
            record->value[0] = preset[0];
            give(record, 0, own);
        } else if (!record->value[0] || !record->value[0][0] || record->value[0][0] == '$') {
            record->value[0] = preset[0];
            give(record, 0, own + 1);
        }
    }
    record->kind = kind;
    return kind;
}

void fh_map_start()
{
    env_lock_enter();
    if (!listener)
        listener = env_listener_add(on_environment_change, listener_context_size, 0);
    bool failed = !listener;
    env_lock_leave();
    if (failed)
        kQt_execerr(rts_error_memory_short);
}

void fh_map_tidy()
{
    env_lock_enter();
    if (listener)
        env_listener_remove(listener);
    listener = nullptr;
    table_drop();
    env_lock_leave();
}
