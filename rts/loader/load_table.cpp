// The load table: buckets, lookups, insertion and removal, under one
// read-write lock. An entry is only read while the lock is held; a lookup
// that must wait for another thread's batch, and any fault, release the
// hold first.
#include "loader/load_table_internal.h"
#include <string.h>
#include "kernel/monitors.h"
#include "kernel/run_time_errors.h"
#include "kernel/rwlock.h"
#include "kernel/tunables.h"
#include "os/name_folding.h"
#include "os/thread_records.h"

ld_table_state ld_table;

namespace {

const char ident[] = "@(#)$Id: load_table.cpp 1 $";

enum : unsigned {
    line_no_resolver = 120,
    line_bad_bucket = 140,
};

bool kind_satisfied(const ld_entry* e, uint32_t mask)
{
    uint32_t kind = mask & ld_kind_bits;
    return (e->flags & kind) == kind;
}

bool same_name(const ld_entry* e, const char* name, uint32_t length)
{
    return e->length == length && memcmp(e->name, name, length) == 0;
}

bool same_qualifier(const ld_entry* e, const char* qualifier)
{
    return strcmp(e->qualifier ? e->qualifier : "", qualifier) == 0;
}

uint32_t bucket_checked(const ld_entry* e, uint32_t bucket)
{
    if (bucket == ld_bucket_compute)
        return ld_bucket_of(e->name, e->length);
    if (bucket >= ld_buckets)
        ld_table_fault(line_bad_bucket);
    return bucket;
}

void link_at_head(ld_entry* e, uint32_t bucket)
{
    e->flags |= ld_linked;
    e->reserved = 0;
    e->next = ld_table.buckets[bucket];
    ld_table.buckets[bucket] = e;
    ld_table.flags |= e->flags & ld_remembered;
}

// A resolver's step outside the hold (ld_resolve_outside), and the depth
// of the calling thread's lookups.
struct outside_step {
    bool allowed;
    void (*run)(void*);
    void (*finish)(void*);
    void* data;
};
constexpr uint32_t outside_rounds = 4;
thread_local constinit outside_step outside{};
thread_local constinit uint32_t lookups_here = 0;

// What one pass over a bucket found: an entry, a batch to wait for, or nothing.
struct pass {
    ld_entry* entry = nullptr;
    ld_batch* batch = nullptr;
    bool no_resolver = false;   // raised once the hold is released
};

constexpr uint32_t resolve_marked = ld_placeholder | ld_has_resolver;

bool goes_to_resolver(const ld_entry* e, uint32_t mask)
{
    return (mask & ld_resolve_marked_only) != ld_resolve_marked_only || (e->flags & resolve_marked) == resolve_marked;
}

bool resolver_missing(const ld_entry* e, uint32_t mask)
{
    return goes_to_resolver(e, mask) && (!e->ops || !e->ops->resolve);
}

struct request {
    rt_thread_area* area;
    const char* qualifier;   // null: any
    uint32_t mask;
    ld_result* result;       // null, or the record whose `found` is passed over
};

pass walk_bucket(const request& r, const char* name, uint32_t length)
{
    uint32_t me = os_thread_identity();
    const void* skip = r.result && (r.result->request_flags & ld_request_skip_found) ? r.result->found : nullptr;
    for (ld_entry* e = ld_table.buckets[ld_bucket_of(name, length)]; e; e = e->next) {
        if (!same_name(e, name, length) || !kind_satisfied(e, r.mask))
            continue;
        if (r.qualifier && !same_qualifier(e, r.qualifier))
            continue;
        if (skip && e->address == skip)
            continue;
        if (e->flags & ld_being_loaded) {
            if (e->loading_thread == me)
                return {e->final_entry, nullptr};
            if (ld_table_written_by_caller())
                continue;   // waiting would keep the loading thread from ending its batch
            return {nullptr, e->batch};
        }
        if (e->flags & ld_placeholder) {
            if (resolver_missing(e, r.mask)) {
                pass p;
                p.no_resolver = true;
                return p;
            }
            ld_entry* resolved = ld_resolve(r.area, e, r.mask, r.result);
            if (!resolved || ((resolved->flags & ld_placeholder) && !(r.mask & ld_placeholder_wanted)))
                continue;
            return {resolved, nullptr};
        }
        return {e, nullptr};
    }
    return {};
}

// The tries of one lookup: the name, then cut to 30 bytes, then as the
// caller gave it when the mapping changed it.
pass walk_tries(const request& r, const char* name, const char* unmapped)
{
    uint32_t length = uint32_t(strlen(name));
    auto done = [](const pass& p) { return p.entry || p.batch || p.no_resolver; };
    pass p = walk_bucket(r, name, length);
    if (!done(p) && length > ld_short_name)
        p = walk_bucket(r, name, ld_short_name);
    if (!done(p) && unmapped)
        p = walk_bucket(r, unmapped, uint32_t(strlen(unmapped)));
    return p;
}

ld_entry* lookup(const request& given, const char* name, const char* qualifier)
{
    char mapped[ld_name_limit + 1], unmapped[ld_name_limit + 1], folded_qualifier[ld_name_limit + 1];
    size_t length = strlen(name);
    if (length > ld_name_limit)
        return nullptr;
    memcpy(mapped, name, length + 1);
    memcpy(unmapped, name, length + 1);
    bool changed = ld_map_entry_name_n(mapped, uint32_t(length));
    ld_fold_name(mapped, uint32_t(length));
    ld_fold_name(unmapped, uint32_t(length));
    request r = given;
    if (qualifier) {
        size_t q = strlen(qualifier);
        if (q > ld_name_limit)
            return nullptr;
        memcpy(folded_qualifier, qualifier, q + 1);
        ld_fold_qualifier(folded_qualifier, uint32_t(q));
        r.qualifier = folded_qualifier;
    }
    // Only the outermost lookup of a thread that does not hold the table
    // for writing leaves its hold for a resolver's outside step.
    const bool outermost = lookups_here == 0 && !ld_table_written_by_caller();
    struct depth {
        depth() { ++lookups_here; }
        ~depth() { --lookups_here; }
    } counted;
    uint32_t rounds = 0;
    outside_step ran{};
    for (;;) {
        ld_table_lock::read();
        if (outermost) {
            outside = outside_step{};
            outside.allowed = rounds < outside_rounds;
        }
        pass p = walk_tries(r, mapped, changed ? unmapped : nullptr);
        if (outermost)
            outside.allowed = false;
        if (p.batch) {
            ld_batch_wait(p.batch);   // releases the read hold; then start again
            if (outermost && outside.run && outside.finish)
                outside.finish(outside.data);
            continue;
        }
        ld_table_lock::unread();
        if (outermost && !p.entry && outside.run) {
            // A resolver asked for a step with no hold: run it, walk again.
            if (ran.finish)
                ran.finish(ran.data);
            ran = outside;
            ++rounds;
            ran.run(ran.data);
            continue;
        }
        // A step asked for but not needed (another entry answered) ends too.
        if (outermost && outside.run && outside.finish)
            outside.finish(outside.data);
        if (ran.finish)
            ran.finish(ran.data);
        if (p.no_resolver)
            ld_table_fault(line_no_resolver);
        return p.entry;
    }
}

bool begins_with(const ld_entry* e, const char* prefix)
{
    size_t n = strlen(prefix);
    return e->length >= n && memcmp(e->name, prefix, n) == 0;
}

} // namespace

// --- the lock, as the table counts its holds ----------------------------------

namespace ld_table_lock {
void read() { rwlock_read(ld_table.lock); }
void unread() { rwlock_unread(ld_table.lock); }
void write()
{
    rwlock_write(ld_table.lock);
    if (ld_table.write_depth++ == 0)
        __atomic_store_n(&ld_table.writer, os_thread_identity(), __ATOMIC_RELEASE);
}
void unwrite()
{
    if (--ld_table.write_depth == 0)
        __atomic_store_n(&ld_table.writer, 0u, __ATOMIC_RELEASE);
    rwlock_unwrite(ld_table.lock);
}
} // namespace ld_table_lock

bool ld_resolve_outside(void (*run)(void*), void (*finish)(void*), void* data)
{
    if (!outside.allowed || outside.run || !run)
        return false;
    outside.run = run;
    outside.finish = finish;
    outside.data = data;
    return true;
}

// Only the writer stores its own identity there, so no other thread can
// read its own identity from the word.
bool ld_table_written_by_caller()
{
    uint32_t writer = __atomic_load_n(&ld_table.writer, __ATOMIC_ACQUIRE);
    return writer != 0 && writer == os_thread_identity();
}

void ld_table_fault(unsigned line) { rt_assert_fail(rts_error_internal_fault, 0, ident, __FILE__, line, 0); }

void ld_result_name(ld_result* result, const char* name, uint32_t length)
{
    if (length > ld_name_limit)
        length = ld_name_limit;
    memcpy(result->name, name, length);
    result->name[length] = 0;
}

uint32_t ld_bucket_of(const char* name, uint32_t length)
{
    uint32_t h = 1;
    for (uint32_t i = 0; i < length; i++)
        h = h * uint8_t(name[i]) + 1;
    return h % ld_buckets;
}

uint32_t ld_table_flags() { return __atomic_load_n(&ld_table.flags, __ATOMIC_RELAXED); }

void kQt_ld_tab_atomic_start() { ld_table_lock::write(); }
void kQt_ld_tab_atomic_end() { ld_table_lock::unwrite(); }

// --- names --------------------------------------------------------------------

bool ld_map_entry_name_n(char* name, uint32_t length)
{
    if (!rt_tunable_byte(tn_at_entry_name_mapper))
        return false;
    bool changed = false;
    for (uint32_t i = 0; i < length; i++) {
        char c = name[i];
        if (c == '-')
            name[i] = '0';
        else if (c == ' ')
            name[i] = '_';
        changed |= name[i] != c;
    }
    if (length > 0 && name[0] >= '0' && name[0] <= '9') {
        name[0] = name[0] == '0' ? 'J' : char('A' + (name[0] - '1'));
        changed = true;
    }
    return changed;
}

bool ld_map_entry_name(char* name) { return ld_map_entry_name_n(name, uint32_t(strlen(name))); }

void ld_fold_name(char* name, uint32_t length)
{
    if (!rt_tunable_byte(tn_at_case_sensitivity))
        os_name_fold_upper(name, length);
}

void ld_fold_qualifier(char* qualifier, uint32_t length)
{
    if (!rt_tunable_byte(tn_at_case_sensitivity))
        os_name_fold_lower(qualifier, length);
}

// --- lookups ------------------------------------------------------------------

ld_entry* ld_lookup(rt_thread_area* area, const char* name, const char* qualifier, uint32_t kind_mask)
{
    if (!name)
        return nullptr;
    return lookup({area, nullptr, kind_mask, nullptr}, name, qualifier);
}

ld_entry* ld_lookup_file_name(rt_thread_area* area, const char* base, const char* extension, uint32_t request_flags,
                              ld_result* result)
{
    if (!base)
        return nullptr;
    return lookup({area, nullptr, request_flags, result}, base, extension ? extension : "");
}

ld_entry* ld_resolve(rt_thread_area* area, ld_entry* entry, uint32_t kind_mask, ld_result* result)
{
    if (!goes_to_resolver(entry, kind_mask))
        return entry;
    if (resolver_missing(entry, kind_mask))
        ld_table_fault(line_no_resolver);
    ld_entry* resolved = entry->ops->resolve(area, entry, result);
    return resolved && kind_satisfied(resolved, kind_mask) ? resolved : nullptr;
}

ld_entry* ld_lookup_address(const void* address)
{
    ld_entry* found = nullptr;
    ld_table_lock::read();
    for (uint32_t b = 0; b < ld_buckets && !found; b++)
        for (ld_entry* e = ld_table.buckets[b]; e; e = e->next)
            if (e->address == address) {
                found = e;
                break;
            }
    ld_table_lock::unread();
    return found;
}

// --- insertion and removal ------------------------------------------------------

bool ld_insert(rt_thread_area* area, ld_entry* entry, uint32_t bucket, ld_result* result)
{
    return ld_insert_with(area, entry, bucket, 0, result);
}

bool ld_insert_with(rt_thread_area*, ld_entry* entry, uint32_t bucket, uint32_t options, ld_result* result)
{
    bucket = bucket_checked(entry, bucket);
    ld_table_lock::write();
    for (ld_entry* old = ld_table.buckets[bucket]; old && !(options & ld_insert_duplicates_allowed); old = old->next) {
        if (!same_name(old, entry->name, entry->length))
            continue;
        if (old->flags & ld_placeholder)
            break;
        if (old->flags & ld_shadowable)
            continue;
        if ((entry->flags & (ld_placeholder | ld_shadowable)) ||
            ((entry->flags & ld_preferred) && !(old->flags & ld_preferred)))
            break;
        if (result) {
            bool loading = (entry->flags | old->flags) & ld_being_loaded;
            result->status = loading ? ld_status_duplicate_loading : ld_status_error;
            result->error = rts_error_symbol_duplicate;
            ld_result_name(result, entry->name, entry->length);
        }
        ld_table_lock::unwrite();
        return false;
    }
    link_at_head(entry, bucket);
    ld_table_lock::unwrite();
    return true;
}

bool ld_insert_folded(rt_thread_area* area, ld_entry* entry, ld_result* result)
{
    char* name = const_cast<char*>(entry->name);
    ld_map_entry_name_n(name, entry->length);
    ld_fold_name(name, entry->length);
    return ld_insert(area, entry, ld_bucket_compute, result);
}

void ld_unlink(ld_entry* entry, uint32_t bucket)
{
    if (!(entry->flags & ld_linked))
        return;
    for (ld_entry** p = &ld_table.buckets[bucket]; *p; p = &(*p)->next)
        if (*p == entry) {
            *p = entry->next;
            entry->flags &= ~ld_linked;
            return;
        }
}

void ld_remove(rt_thread_area*, ld_entry* entry, uint32_t bucket)
{
    bucket = bucket_checked(entry, bucket);
    ld_table_lock::write();
    ld_unlink(entry, bucket);
    ld_table_lock::unwrite();
}

// --- start-up and shut-down -----------------------------------------------------

void ld_table_start()
{
    // Reader priority: a reader that nests never queues behind a waiting writer.
    rt_monitor_create(&ld_table.lock, uint32_t(rwlock_reader_priority) | rt_monitor_allow_existing);
}

void ld_table_prune_internal()
{
    ld_table_lock::write();
    for (ld_entry*& head : ld_table.buckets)
        for (ld_entry** p = &head; *p;) {
            ld_entry* e = *p;
            if ((e->flags & ld_internal_name) && !begins_with(e, "CBL_") && !begins_with(e, "kQ_")) {
                *p = e->next;
                e->flags &= ~ld_linked;
            } else {
                p = &e->next;
            }
        }
    ld_table_lock::unwrite();
}

// The tidy list runs once no other thread is busy in the run-time, maybe
// after an error raised while this thread held the table: nothing waits.
void ld_table_tidy()
{
    rt_monitor_destroy(&ld_table.lock, rt_monitor_allow_existing);
    ld_table.write_depth = 0;
    __atomic_store_n(&ld_table.writer, 0u, __ATOMIC_RELEASE);
}
