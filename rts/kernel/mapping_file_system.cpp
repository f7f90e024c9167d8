// The mapping file system ("rtmapfs"): the slots of its record and its
// start-up and tidy. A handle's state is used by one thread at a time; its
// record is shared, and its use count changes only under the mapping lock.
#include "kernel/mapping_file_system.h"
#include <string.h>
#include "kernel/file_name_records.h"
#include "kernel/file_system_chain.h"
#include "kernel/mapping_records.h"
#include "kernel/unsupported_file_slots.h"
#include "memory/memory.h"

namespace {

constexpr char source_name[] = "rtmapfs";
using unsupported = unsupported_file_slots<source_name, 585>;

fs_chain_node* node;
void* watch_handle;
bool started;
// Bare references are cached only while the environment-change procedure
// is registered: without it nothing would tell the cache of a change.
bool caching;

mapfs_state* state_of(const fs_mount* handle)
{
    return handle && handle->record == &rt_mapfs_record ? static_cast<mapfs_state*>(handle->state) : nullptr;
}

// The calling thread's run-time area, made when the thread has none yet;
// null before the area key exists.
rt_thread_area* caller_area()
{
    if (!rt_thread_area_key_open())
        return nullptr;
    rt_thread_area* area = rt_thread_area_peek();
    return area ? area : rt_thread_area_current();
}

// The record of the directory part under the mapping lock, or null: a
// reference with a tail is built afresh each time, a bare one comes from
// the cache. A record whose own pair was met again while it was built is
// not used as it is.
mapfs_record* record_for(rt_thread_area* area, const char* directory)
{
    const char* name = directory + 1;
    uint32_t name_length = uint32_t(strcspn(name, "\\/"));
    const char* tail = name + name_length;
    uint32_t tail_length = uint32_t(strlen(tail));
    if (tail_length) {
        mapfs_record* r = mapfs_build(area, name, name_length, tail, tail_length);
        if (r && mapfs_seen_looped(area, name, name_length, tail, tail_length)) {
            mapfs_record_free(r);
            r = nullptr;
        }
        return r;
    }
    mapfs_record* r = caching ? mapfs_cache_find(name, name_length) : nullptr;
    if (r)
        return r;
    r = mapfs_build(area, name, name_length, "", 0);
    if (r && mapfs_seen_looped(area, name, name_length, "", 0)) {
        mapfs_record_free(r);
        r = mapfs_build(area, name, name_length, "", 0);
    }
    if (r && caching)
        mapfs_cache_push(r);
    return r;
}

fs_mount* map_claim(fs_mount* handle, const char* directory)
{
    if (!directory || directory[0] != '$')
        return nullptr;
    rt_thread_area* area = caller_area();
    if (!area || area->mapping_depth >= rt_mapfs_depth_limit)
        return nullptr;
    auto* state = static_cast<mapfs_state*>(
        mem_alloc_core(sizeof(mapfs_state), nullptr, nullptr, 1, mem_key_mapfs_state));
    if (!state)
        return nullptr;
    area->mapping_depth++;
    mapfs_lock();
    mapfs_apply_changes();
    mapfs_record* r = record_for(area, directory);
    if (--area->mapping_depth == 0)
        mapfs_seen_free_all(area);
    if (!r || !r->elements[0].text) {
        if (r && !(r->flags & mapfs_record_cached))
            mapfs_record_free(r);
        mapfs_unlock();
        mem_free_core(state, nullptr, 0);
        return nullptr;
    }
    r->use_count++;
    mapfs_unlock();
    *state = {r, r->elements, {}, 0};
    handle->record = &rt_mapfs_record;
    handle->state = state;
    return handle;
}

int map_release(fs_mount* handle)
{
    if (mapfs_state* s = state_of(handle)) {
        if (s->flags & mapfs_state_owned)
            fs_release(&s->current_handle);
        mapfs_lock();
        mapfs_apply_changes();
        mapfs_record_unuse(s->record);
        mapfs_unlock();
        mem_free_core(s, nullptr, 0);
    }
    handle->record = nullptr;
    handle->state = nullptr;
    return 0;
}

// The file system that serves the current element: the instance's own, or
// from the current element on the first element that keeps a handle or
// whose text the chain claims (then owned). None: back to the first.
bool current_served(mapfs_state* s)
{
    if (s->current_handle.record)
        return true;
    for (mapfs_element* e = s->current; e->text; e++) {
        fs_mount claimed = {};
        if (e->handle.record) {
            s->current_handle = e->handle;
            s->flags &= ~mapfs_state_owned;
        } else if (fs_first(&claimed, e->text)) {
            s->current_handle = claimed;
            s->flags |= mapfs_state_owned;
        } else {
            continue;
        }
        s->current = e;
        return true;
    }
    s->current = s->record->elements;
    return false;
}

// The next location: another of the current element's text in the chain,
// else the first following element that keeps a handle or is claimed.
fs_mount* claim_next_served(fs_mount* handle, fs_mount* destination)
{
    mapfs_state* s = state_of(handle);
    bool in_place = !destination || destination == handle;
    auto none = [&]() -> fs_mount* {
        if (in_place)
            map_release(handle);
        return nullptr;
    };
    if (!s || !current_served(s))
        return none();
    fs_mount found = {};
    bool owned = true;
    mapfs_element* at = s->current;
    if (!fs_next(&s->current_handle, &found, at->text)) {
        for (at = s->current + 1; at->text; at++) {
            found = {};
            if (at->handle.record) {
                found = at->handle;
                owned = false;
                break;
            }
            if (fs_first(&found, at->text))
                break;
        }
        if (!at->text)
            return none();
    }
    mapfs_state* target = s;
    if (!in_place) {
        target = static_cast<mapfs_state*>(
            mem_alloc_core(sizeof(mapfs_state), nullptr, nullptr, 1, mem_key_mapfs_state_copy));
        if (!target) {
            if (owned)
                fs_release(&found);
            return nullptr;
        }
        target->record = s->record;
        target->flags = s->flags;
        mapfs_lock();
        s->record->use_count++;
        mapfs_unlock();
        destination->record = &rt_mapfs_record;
        destination->state = target;
    } else if (s->flags & mapfs_state_owned) {
        fs_release(&s->current_handle);
    }
    target->current = at;
    target->current_handle = found;
    target->flags = owned ? target->flags | mapfs_state_owned : target->flags & ~mapfs_state_owned;
    return in_place ? handle : destination;
}

uint32_t flags_served(fs_mount* handle)
{
    mapfs_state* s = state_of(handle);
    if (!s || !current_served(s))
        return 0;
    const fs_record* served = s->current_handle.record;
    return served->get_flags ? served->get_flags(&s->current_handle) : served->flags;
}

const char* base_served(fs_mount* handle, const char* name)
{
    mapfs_state* s = state_of(handle);
    if (!s || !current_served(s))
        return name;
    const fs_record* served = s->current_handle.record;
    return served->get_base ? served->get_base(&s->current_handle, s->current->text) : s->current->text;
}

// The current element's text with the name's base name and extension;
// false, without a raise, for a name or path too long to be one.
bool composed(const mapfs_state* s, const char* name, char* path)
{
    const rt_fname_hooks& needs = rt_fname_needs;
    size_t length = strlen(name);
    if (!needs.split || !needs.compose || length > mapfs_name_limit)
        return false;
    char parts[mapfs_name_limit + 4];
    char *directory, *base, *extension;
    if (!needs.split(name, parts, &directory, &base, &extension))
        return false;
    if (strlen(s->current->text) + strlen(base) + strlen(extension) + 2 > mapfs_name_limit)
        return false;
    return needs.compose(path, s->current->text, base, extension) == 0;
}

int stat_served(fs_mount* handle, const char* name, fs_info* info)
{
    mapfs_state* s = state_of(handle);
    if (!s || !current_served(s))
        return fs_status_not_found;
    char path[rt_fname_limit];
    const fs_record* served = s->current_handle.record;
    if (!served->stat || !composed(s, name, path))
        return fs_status_not_found;
    return served->stat(&s->current_handle, path, info);
}

fs_open_file* open_served(fs_mount* handle, const char* name, uint32_t mode, uint32_t* status)
{
    mapfs_state* s = state_of(handle);
    if (!s || !current_served(s))
        return nullptr;
    char path[rt_fname_limit];
    const fs_record* served = s->current_handle.record;
    if (!served->open || !composed(s, name, path))
        return nullptr;
    return served->open(&s->current_handle, path, mode, status);
}

// Work on a handle that may claim again, or reach a nested mapping handle,
// counts in the thread's depth as claims do; past the limit the handle
// serves nothing, so a list that names itself with a growing tail ends.
// False when the limit is reached; *area is the one to leave.
bool op_enter(rt_thread_area** area)
{
    *area = caller_area();
    if (!*area)
        return true;
    if ((*area)->mapping_depth >= rt_mapfs_depth_limit) {
        *area = nullptr;
        return false;
    }
    (*area)->mapping_depth++;
    return true;
}

void op_leave(rt_thread_area* area)
{
    if (area && --area->mapping_depth == 0)
        mapfs_seen_free_all(area);
}

fs_mount* map_claim_next(fs_mount* handle, fs_mount* destination)
{
    rt_thread_area* area;
    fs_mount* answer;
    if (op_enter(&area)) {
        answer = claim_next_served(handle, destination);
    } else {
        if (!destination || destination == handle)
            map_release(handle);
        answer = nullptr;
    }
    op_leave(area);
    return answer;
}

uint32_t map_get_flags(fs_mount* handle)
{
    rt_thread_area* area;
    uint32_t answer = op_enter(&area) ? flags_served(handle) : 0;
    op_leave(area);
    return answer;
}

const char* map_get_base(fs_mount* handle, const char* name)
{
    rt_thread_area* area;
    const char* answer = op_enter(&area) ? base_served(handle, name) : name;
    op_leave(area);
    return answer;
}

int map_stat(fs_mount* handle, const char* name, fs_info* info)
{
    rt_thread_area* area;
    int answer = op_enter(&area) ? stat_served(handle, name, info) : int(fs_status_not_found);
    op_leave(area);
    return answer;
}

fs_open_file* map_open(fs_mount* handle, const char* name, uint32_t mode, uint32_t* status)
{
    *status = fs_status_not_found;
    rt_thread_area* area;
    fs_open_file* answer = op_enter(&area) ? open_served(handle, name, mode, status) : nullptr;
    op_leave(area);
    return answer;
}

} // namespace

const fs_record rt_mapfs_record = {
    map_claim,           map_release,           map_claim_next,         map_get_flags,
    map_get_base,        map_stat,              map_open,               unsupported::close,
    unsupported::read,   unsupported::write,    unsupported::seek,      unsupported::lock,
    unsupported::unlock, unsupported::info,     unsupported::truncate,  unsupported::flush,
    unsupported::find_first,
    rt_mapfs_flags,
};

void rt_mapfs_start()
{
    if (started)
        return;
    mapfs_records_start();
    started = true;
    node = fs_register(&rt_mapfs_record, rt_mapfs_priority);
    watch_handle = rt_mapfs_needs.watch ? rt_mapfs_needs.watch() : nullptr;
    caching = watch_handle != nullptr;
}

// No claim starts once the record has left the chain, and no change is
// recorded once the procedure is removed; then the cache goes.
void rt_mapfs_tidy()
{
    if (!started)
        return;
    fs_chain_node* registered = node;
    node = nullptr;
    fs_unregister(registered);
    void* watched = watch_handle;
    watch_handle = nullptr;
    if (watched && rt_mapfs_needs.unwatch)
        rt_mapfs_needs.unwatch(watched);
    mapfs_records_tidy();
    caching = false;
    started = false;
}

uint32_t rt_mapfs_texts(const fs_mount* handle, const char** texts, uint32_t capacity)
{
    const mapfs_state* s = state_of(handle);
    uint32_t n = 0;
    for (const mapfs_element* e = s ? s->record->elements : nullptr; e && e->text; e++, n++)
        if (n < capacity)
            texts[n] = e->text;
    return n;
}

const void* rt_mapfs_record_of(const fs_mount* handle)
{
    const mapfs_state* s = state_of(handle);
    return s ? s->record : nullptr;
}
