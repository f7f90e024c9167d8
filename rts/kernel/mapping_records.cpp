// The mapping file system's expansion records, their cache, the recorded
// environment changes and the per-thread seen list. Records, use counts
// and the cache are only touched under the mapping lock; the recorded
// changes only under their own leaf lock, which is taken last.
#include "kernel/mapping_records.h"
#include <string.h>
#include "kernel/file_system_chain.h"
#include "kernel/mapping_file_system.h"
#include "kernel/registered_locks.h"
#include "kernel/trace.h"
#include "memory/memory.h"
#include "os/name_folding.h"

// Expands an environment variable's directory list into a record that holds one text per directory
// and, where a file system claims that text, its mount handle. mapfs_build fetches the value and
// build_from cuts it into elements; claiming an element can start another build on the same
// thread, and the seen list keeps such nesting from going round for ever. A new record is neither
// cached nor in use, so its caller has to give it one of the two. Environment changes are only
// noted as they happen and reach the cache when mapfs_apply_changes runs, which has to come before
// a lookup.
rt_mapfs_hooks rt_mapfs_needs;

namespace {

constinit rt_lock mapping_lock = {PLAT_LOCK_INIT, nullptr, nullptr};
mapfs_record* cache_head;
uint32_t live_records;

// Variables set since the claims last looked; past its slots, "all".
enum : uint32_t { change_slots = 8 };
struct change_list {
    bool all;
    uint32_t count;
    uint32_t lengths[change_slots];
    char names[change_slots][mapfs_name_limit + 1];
};
constinit rt_lock changes_lock = {PLAT_LOCK_INIT, nullptr, nullptr};
change_list changes;

bool is_separator(char c) { return c == '\\' || c == '/'; }

// --- the seen list ------------------------------------------------------------

char* seen_name(mapfs_seen* s) { return reinterpret_cast<char*>(s + 1); }
// Depends on name_length, so the lengths have to be stored before this is called; the 1 steps over
// the name's terminator.
char* seen_tail(mapfs_seen* s) { return seen_name(s) + s->name_length + 1; }

// A reference into the thread area, so assigning to it replaces the list head itself.
mapfs_seen*& seen_head(rt_thread_area* area) { return reinterpret_cast<mapfs_seen*&>(area->mapping_seen); }

// The entry of the pair; the name is given folded.
mapfs_seen* seen_find(rt_thread_area* area, const char* folded, uint32_t name_length, const char* tail,
                      uint32_t tail_length)
{
    // The name is compared folded but the tail byte for byte, so "\Data" and "\data" make two
    // different pairs.
    for (mapfs_seen* s = seen_head(area); s; s = s->next)
        if (s->name_length == name_length && s->tail_length == tail_length &&
            memcmp(seen_name(s), folded, name_length) == 0 && memcmp(seen_tail(s), tail, tail_length) == 0)
            return s;
    return nullptr;
}

// The pair's entry, added unless it is there; null when memory runs out or
// the claim has built as many pairs as it may.
mapfs_seen* seen_add(rt_thread_area* area, const char* folded, uint32_t name_length, const char* tail,
                     uint32_t tail_length)
{
    if (mapfs_seen* s = seen_find(area, folded, name_length, tail, tail_length))
        return s;
    uint32_t count = 0;
    for (mapfs_seen* s = seen_head(area); s; s = s->next)
        count++;
    // Entries stay after their pair is built, until mapfs_seen_free_all, so the count covers
    // finished pairs as well as those still being built.
    if (count >= mapfs_seen_limit)
        return nullptr;
    // The 2 is for the two terminators. Neither they nor the flags are written below, so the block
    // has to arrive zeroed.
    uint32_t size = uint32_t(sizeof(mapfs_seen)) + name_length + tail_length + 2;
    auto* s = static_cast<mapfs_seen*>(mem_alloc_core(size, nullptr, nullptr, 1, mem_key_mapfs_seen));
    if (!s)
        return nullptr;
    s->name_length = name_length;
    s->tail_length = tail_length;
    memcpy(seen_name(s), folded, name_length);
    memcpy(seen_tail(s), tail, tail_length);
    s->next = seen_head(area);
    seen_head(area) = s;
    return s;
}

// Copies the name folded to upper case and terminated (at most the limit).
void fold_copy(char* out, const char* name, uint32_t length)
{
    memcpy(out, name, length);
    out[length] = 0;
    os_name_fold_upper(out, length);
}

// --- records --------------------------------------------------------------------

void cache_unlink(mapfs_record* r)
{
    // A record outside the cache has null links and is not the head, so unlinking it changes
    // nothing.
    if (r->previous)
        r->previous->next = r->next;
    else if (cache_head == r)
        cache_head = r->next;
    if (r->next)
        r->next->previous = r->previous;
    r->next = r->previous = nullptr;
    r->flags &= ~mapfs_record_cached;
}

// A record leaves the cache; it goes now unless a handle still uses it.
void cache_drop(mapfs_record* r)
{
    // Unlinking comes first because freeing releases the elements' handles, and a nested mapping
    // handle can lead back to the cache. A record still in use is left to its last
    // mapfs_record_unuse.
    cache_unlink(r);
    if (!r->use_count)
        mapfs_record_free(r);
}

// The text of one element, joined to the tail and without trailing
// separators (a lone one, and one after ':', stay). False when it is too
// long to be a directory.
bool element_text(const char* entry, const char* tail, uint32_t tail_length, char* out)
{
    // Room for an entry of 259 characters, a separator, a tail of 259 and the terminator: 520 at
    // most.
    char joined[2 * (mapfs_name_limit + 1) + 2];
    if (tail_length)
        rt_mapfs_needs.join(joined, entry, tail);
    else
        strcpy(joined, entry);
    size_t n = strlen(joined);
    if (n > mapfs_name_limit)
        return false;
    // "C:\data\" becomes "C:\data", while "C:\" keeps its separator because a ':' stands before
    // it. The length limit was applied before this trimming.
    while (n > 1 && is_separator(joined[n - 1]) && joined[n - 2] != ':')
        n--;
    memcpy(out, joined, n);
    out[n] = 0;
    return true;
}

// A text that refers back to a pair this thread is building stands for an
// empty directory; the pair is marked.
void cut_loop(rt_thread_area* area, const char* building, char* text)
{
    if (text[0] != '$')
        return;
    const char* nested = text + 1;
    uint32_t name_length = uint32_t(strcspn(nested, "\\/"));
    char folded[mapfs_name_limit + 1];
    fold_copy(folded, nested, name_length);
    const char* tail = nested + name_length;
    // The tail has to match too. With A set to "$A", building (A, "") meets the same pair again
    // and is cut. With A set to "$A\x" the tail grows at each nesting, so no pair repeats and only
    // a limit ends it.
    mapfs_seen* s = seen_find(area, folded, name_length, tail, uint32_t(strlen(tail)));
    if (!s || !(s->flags & mapfs_seen_building))
        return;
    s->flags |= mapfs_seen_loop_met;
    if (rt_trace_on(rt_trace_env, 2))
        rt_trace_event(rt_event_name_loop, 2, 2u, building, folded);
    // The text becomes empty, not null: a null text would end the array and hide the elements
    // after it.
    text[0] = 0;
}

// The element keeps the handle of the file system that claims its text,
// unless that file system's handles are released at once.
void claim_element(mapfs_element* e)
{
    // The claim goes into a local handle, so the element's own stays 0 unless it is to be kept;
    // mapfs_record_free releases just the handles whose record is set.
    fs_mount h = {};
    if (!fs_first(&h, e->text))
        return;
    if (h.record->flags & fs_not_kept)
        fs_release(&h);
    else
        e->handle = h;
}

// Sizes the record from the value, marks the pair as being built, then takes the entries in list
// order. Entries that are too long are left out, so a record can have fewer elements than slots,
// or none. The mapping lock has to be held, since live_records changes here.
mapfs_record* build_from(rt_thread_area* area, const char* variable, uint32_t name_length, const char* tail,
                         uint32_t tail_length, const char* value)
{
    size_t value_length = strlen(value);
    // One slot more than there are semicolons, and one more element for the null text at the end.
    // For "A;B" with the tail "\x" there are 2 slots and 3 elements; the texts need 4 bytes each,
    // 8 in all, and the size allows 3 + 2 * 4 = 11.
    uint64_t slots = 1;
    for (const char* p = value; *p; p++)
        slots += *p == ';';
    uint64_t size = sizeof(mapfs_record) + (slots + 1) * sizeof(mapfs_element) + name_length + value_length +
                    slots * (tail_length + 2);
    if (size > 0x7FFFFFFF)
        return nullptr;
    auto* r = static_cast<mapfs_record*>(mem_alloc_core(uint32_t(size), nullptr, nullptr, 1, mem_key_mapfs_record));
    if (!r)
        return nullptr;
    // Counted before the next step that can fail, because mapfs_record_free counts down again.
    live_records++;
    r->elements = reinterpret_cast<mapfs_element*>(r + 1);
    char* name = reinterpret_cast<char*>(r->elements + slots + 1);
    memcpy(name, variable, name_length);
    os_name_fold_upper(name, name_length);
    r->name = name;
    r->name_length = name_length;
    char building[mapfs_name_limit + 1];
    fold_copy(building, variable, name_length);
    mapfs_seen* seen = seen_add(area, building, name_length, tail, tail_length);
    if (!seen) {
        // No element has a text yet, so this releases no handles and frees just the block.
        mapfs_record_free(r);
        return nullptr;
    }
    seen->flags |= mapfs_seen_building;
    char* text_at = name + name_length;
    mapfs_element* e = r->elements;
    const char* cursor = value;
    uint32_t state = 0;
    // The bound keeps the last element null, however many entries the list reader delivers.
    while (uint64_t(e - r->elements) < slots) {
        char entry[mapfs_name_limit + 1];
        rt_mapfs_needs.list_next(&cursor, entry, sizeof entry, &state);
        if (state & rt_mapfs_list_exhausted)
            break;
        if ((state & rt_mapfs_list_did_not_fit) || !element_text(entry, tail, tail_length, text_at))
            continue;
        cut_loop(area, building, text_at);
        e->text = text_at;
        text_at += strlen(text_at) + 1;
        claim_element(e);
        e++;
    }
    // Left set, this mark would make a later reference to the finished pair in the same claim look
    // like a loop.
    seen->flags &= ~mapfs_seen_building;
    return r;
}

} // namespace

void mapfs_lock() { plat_lock_enter(&mapping_lock.cs); }
void mapfs_unlock() { plat_lock_leave(&mapping_lock.cs); }

mapfs_record* mapfs_build(rt_thread_area* area, const char* name, uint32_t name_length, const char* tail,
                          uint32_t tail_length)
{
    const rt_mapfs_hooks& needs = rt_mapfs_needs;
    if (name_length > mapfs_name_limit || tail_length > mapfs_name_limit || !needs.value_copy || !needs.list_next ||
        !needs.join)
        return nullptr;
    char variable[mapfs_name_limit + 1];
    memcpy(variable, name, name_length);
    variable[name_length] = 0;
    // The record copies what it needs from the value, so the value can be released whether or not
    // the build succeeded. An empty value builds nothing, like an unset variable.
    char* value = needs.value_copy(variable);
    if (!value)
        return nullptr;
    mapfs_record* r = *value ? build_from(area, variable, name_length, tail, tail_length, value) : nullptr;
    needs.value_release(value);
    return r;
}

void mapfs_record_free(mapfs_record* r)
{
    for (mapfs_element* e = r->elements; e->text; e++)
        if (e->handle.record)
            fs_release(&e->handle);
    mem_free_core(r, nullptr, 0);
    live_records--;
}

void mapfs_record_unuse(mapfs_record* r)
{
    // A count that is already 0 stays 0 instead of wrapping, and a cached record outlives its last
    // handle.
    if (r->use_count)
        r->use_count--;
    if (!r->use_count && !(r->flags & mapfs_record_cached))
        mapfs_record_free(r);
}

mapfs_record* mapfs_cache_find(const char* name, uint32_t length)
{
    // Lengths are compared first, as the record's name has no terminator to stop at.
    for (mapfs_record* r = cache_head; r; r = r->next)
        if (r->name_length == length && os_name_equal_folded(r->name, name, length))
            return r;
    return nullptr;
}

// Does not look for a record of the same name. The caller has to know there is none, because
// mapfs_apply_changes drops only the first match for a changed name.
void mapfs_cache_push(mapfs_record* r)
{
    r->previous = nullptr;
    r->next = cache_head;
    if (cache_head)
        cache_head->previous = r;
    cache_head = r;
    r->flags |= mapfs_record_cached;
}

void mapfs_apply_changes()
{
    // The changes are copied out and cleared under their lock, but records are dropped after it is
    // released: dropping can release handles, and nothing else may be locked under a leaf lock. A
    // change noted meanwhile waits for the next call.
    change_list now;
    plat_lock_enter(&changes_lock.cs);
    now.all = changes.all;
    now.count = changes.count;
    for (uint32_t i = 0; i < now.count; i++) {
        now.lengths[i] = changes.lengths[i];
        memcpy(now.names[i], changes.names[i], changes.lengths[i]);
    }
    changes.all = false;
    changes.count = 0;
    plat_lock_leave(&changes_lock.cs);
    if (now.all) {
        // The head is read afresh each time, as dropping one record can change the cache through
        // the handles it releases.
        while (cache_head)
            cache_drop(cache_head);
        return;
    }
    for (uint32_t i = 0; i < now.count; i++)
        if (mapfs_record* r = mapfs_cache_find(now.names[i], now.lengths[i]))
            cache_drop(r);
}

int rt_mapfs_env_change(int32_t event, const char* name, uint32_t length)
{
    if (event != rt_mapfs_env_rescan && event != rt_mapfs_env_changed)
        return 1;
    // No record can carry a name longer than the limit.
    if (event == rt_mapfs_env_changed && (!name || length > mapfs_name_limit))
        return 1;
    plat_lock_enter(&changes_lock.cs);
    // Each change takes a slot, even for a name already noted. After eight, the ninth sets "all",
    // and names are no longer stored until the changes have been applied.
    if (event == rt_mapfs_env_rescan || changes.count == change_slots) {
        changes.all = true;
    } else if (!changes.all) {
        memcpy(changes.names[changes.count], name, length);
        changes.lengths[changes.count++] = length;
    }
    plat_lock_leave(&changes_lock.cs);
    return 1;
}

bool mapfs_seen_looped(rt_thread_area* area, const char* name, uint32_t name_length, const char* tail,
                       uint32_t tail_length)
{
    char folded[mapfs_name_limit + 1];
    if (name_length > mapfs_name_limit)
        return false;
    fold_copy(folded, name, name_length);
    // Has an answer only until mapfs_seen_free_all empties the list, so the question has to be
    // asked before that.
    mapfs_seen* s = seen_find(area, folded, name_length, tail, tail_length);
    return s && (s->flags & mapfs_seen_loop_met);
}

void mapfs_seen_free_all(rt_thread_area* area)
{
    mapfs_seen* s = seen_head(area);
    seen_head(area) = nullptr;
    while (s) {
        mapfs_seen* next = s->next;
        mem_free_core(s, nullptr, 0);
        s = next;
    }
}

void mapfs_records_start()
{
    rt_lock_init(&mapping_lock);
    rt_lock_init(&changes_lock);
    changes.all = false;
    changes.count = 0;
    cache_head = nullptr;
}

void mapfs_records_tidy()
{
    // Dropping cached records releases handles, so it happens while both locks still exist.
    mapfs_lock();
    while (cache_head)
        cache_drop(cache_head);
    mapfs_unlock();
    // Reset without the changes lock, which is deleted next: the environment-change procedure must
    // no longer run by now.
    changes.all = false;
    changes.count = 0;
    rt_lock_delete(&changes_lock);
    rt_lock_delete(&mapping_lock);
}

uint32_t rt_mapfs_cached_count()
{
    mapfs_lock();
    uint32_t n = 0;
    for (mapfs_record* r = cache_head; r; r = r->next)
        n++;
    mapfs_unlock();
    return n;
}

uint32_t rt_mapfs_live_records()
{
    mapfs_lock();
    // Includes records that have left the cache but are still used by a handle.
    uint32_t n = live_records;
    mapfs_unlock();
    return n;
}
