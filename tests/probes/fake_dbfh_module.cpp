// A database module that records: its table answers from fake_dbfh_state
// and notes what the library asked. Names split as
// "sql://host/dir/" + "base" + "ext" (before any "?").
#include <string.h>
#include "probes/fake_dbfh.h"
#include "tarnrun/dbfh_module.h"

// Answers the database calls from one static state and notes their arguments there. A test fetches
// that state through the exported accessor, sets the answers before the library calls through the
// table, and reads the counters and last names afterwards. The name operations share one recorder,
// which overwrites the previous operation. Searches also keep a cursor in a second static object,
// so opening a search restarts one that is still running. Splitting, composing and mapping work on
// the name text alone.
#define FAKE_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

fake_dbfh_state state = {0, 0, 0, {}, 0, {}, 0, 1, 0, 0, 0, 0, 0, 0, {}, {{}, {}}, 0, nullptr};

struct search {
    uint32_t offset;   // where the next part begins
    uint32_t parts;    // parts handed out
} current;

void copy_name(char* to, const char* from)
{
    // strncpy fills the rest with zeros, so a shorter name leaves nothing of the previous one;
    // byte 259 ends a name that was cut.
    strncpy(to, from ? from : "", 259);
    to[259] = 0;
}

// The status goes back unchanged from the name operations; a search open drops it, so op_answer
// does not make a search fail.
uint32_t record(const char* op, const char* a, const char* b, uint32_t flags)
{
    strcpy(state.last_op, op);
    copy_name(state.last_names[0], a);
    copy_name(state.last_names[1], b);
    state.last_flags = flags;
    return state.op_answer;
}

size_t path_length(const char* name) { return strcspn(name, "?"); }

int fake_init()
{
    state.inits++;
    if (state.on_init)
        state.on_init();
    return state.init_answer;
}

void set_time(tarnrun_dbfh_time* t, int year, int month, int day, int hour, int minute, int second)
{
    *t = {year, month, day, hour, minute, second};
}

int fake_stat(const char* name, tarnrun_dbfh_stat* out)
{
    state.stats++;
    // A nonzero stat_answer wins over the missing text, and both ways out leave the result block
    // untouched.
    if (state.stat_answer)
        return state.stat_answer;
    if (state.missing[0] && strstr(name, state.missing))
        return tarnrun_dbfh_not_found;
    size_t n = path_length(name);
    out->kind = state.stat_kind ? state.stat_kind : (n && name[n - 1] == '/' ? tarnrun_dbfh_kind_directory : 1);
    out->size_low = 1234;
    out->size_high = 1;
    set_time(&out->written, 2024, 2, 29, 13, 14, 15);
    set_time(&out->accessed, 2023, 12, 31, 23, 59, 59);
    set_time(&out->created, 1601, 1, 1, 0, 0, 1);
    return 0;
}

// The next part: one entry for each of the first parts, the rest last.
bool next_part(const char** list, uint32_t* length)
{
    if (current.offset >= state.list_length)
        return false;
    uint32_t end = state.list_length;
    // With list_parts 3 the first two calls hand out one entry each and the third all that is
    // left. An entry takes 4 + n bytes, so n = 10 moves the offset by 14.
    if (current.parts + 1 < state.list_parts) {
        uint32_t n;
        memcpy(&n, state.list + current.offset, 4);
        end = current.offset + 4 + n;
    }
    *list = state.list + current.offset;
    *length = end - current.offset;
    current.offset = end;
    current.parts++;
    return true;
}

int fake_search_open(const char* pattern, uint32_t attributes, void** handle, const char** list, uint32_t* length)
{
    state.searches_open++;
    record("search", pattern, nullptr, attributes);
    current = {};
    *handle = &current;
    *list = nullptr;
    *length = 0;
    // The result is ignored: an empty list still opens with 0, a null list and length 0, and the
    // next call answers 1.
    next_part(list, length);
    return 0;
}

int fake_search_next(void*, const char** list, uint32_t* length) { return next_part(list, length) ? 0 : 1; }
int fake_search_end(void*) { return ++state.searches_ended, 0; }

uint32_t fake_rename(const char* a, const char* b, uint32_t flags) { return record("rename", a, b, flags); }
uint32_t fake_make_dir(const char* a) { return record("make_dir", a, nullptr, 0); }
uint32_t fake_remove_dir(const char* a) { return record("remove_dir", a, nullptr, 0); }
uint32_t fake_remove(const char* a) { return record("remove", a, nullptr, 0); }
uint32_t fake_copy(const char* a, const char* b, void*, uint32_t length) { return record("copy", a, b, length); }
uint32_t fake_info(const char* a, void*, uint32_t length, uint32_t* result)
{
    *result = 77;
    return record("info", a, nullptr, length);
}

int fake_split(const char* name, char* directory, char* base, char* extension)
{
    size_t n = path_length(name);
    if (n < 6 || strncmp(name, "sql://", 6) != 0 || n >= 260)
        return 5;
    size_t d = n;
    while (d > 6 && name[d - 1] != '/')
        d--;
    memcpy(directory, name, d);
    directory[d] = 0;
    size_t dot = n;
    while (dot > d && name[dot - 1] != '.')
        dot--;
    if (dot == d) {   // no dot: all base name
        memcpy(base, name + d, n - d);
        base[n - d] = 0;
        extension[0] = 0;
    } else {
        memcpy(base, name + d, dot - 1 - d);
        base[dot - 1 - d] = 0;
        memcpy(extension, name + dot, n - dot);
        extension[n - dot] = 0;
    }
    return 0;
}

int fake_compose(const char* path, const char* name, char* target, int32_t length)
{
    size_t p = strlen(path), n = strlen(name);
    bool slash = p && path[p - 1] != '/';
    if (p + slash + n >= size_t(length))
        return 1;
    memcpy(target, path, p);
    if (slash)
        target[p] = '/';
    memcpy(target + p + slash, name, n + 1);
    return 0;
}

// The element up to ";" with "\" made "/"; the cursor goes past the ";".
int fake_map(const char* name, char* target, int32_t capacity, const char** cursor)
{
    state.maps++;
    size_t n = strcspn(name, ";");
    // On this failure neither the target nor the cursor is written.
    if (n >= size_t(capacity))
        return 1;
    for (size_t i = 0; i < n; ++i)
        target[i] = name[i] == '\\' ? '/' : name[i];
    target[n] = 0;
    *cursor = name + n + (name[n] == ';');
    return 0;
}

// The entries are positional and must keep the member order of tarnrun_dbfh_funcs; the first gives
// the table's size.
const tarnrun_dbfh_funcs table = {
    sizeof(tarnrun_dbfh_funcs), fake_init,     fake_stat,       fake_search_open, fake_search_next,
    fake_search_end,            fake_rename,   fake_make_dir,   fake_remove_dir,  fake_remove,
    fake_copy,                  fake_info,     fake_split,      fake_compose,     fake_map,
};

} // namespace

FAKE_EXPORT const tarnrun_dbfh_funcs* GET_KQDBFH_FUNCS()
{
    state.gets++;
    return &table;
}

FAKE_EXPORT fake_dbfh_state* fake_dbfh_state() { return &state; }
