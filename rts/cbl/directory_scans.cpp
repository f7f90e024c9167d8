// Directory scans. A handle is the scan record's address, and it is only
// ever compared with the scan list's live set (kernel/handle_registry.h)
// before the record is read; reads on one scan are serialised by its own
// lock, and END retires the record, which goes when its last read does.
#include "cbl/directory_scans.h"
#include "cbl/file_names.h"
#include "iface/filename_settings.h"
#include "kernel/file_system_chain.h"
#include "kernel/handle_registry.h"
#include "kernel/run_time_errors.h"
#include "kernel/trace.h"
#include "memory/memory.h"
#include "platform/file_times.h"
#include "tarnrun/tarnrun.h"
#include <string.h>

namespace {

// Opens, reads and ends directory scans, each held in one heap record whose address is the handle.
// start_scan completes and parses the pattern, fetches the first entry ahead of time and then
// enters the record in the registry. Both readers go through with_scan, which pins and locks the
// record, and next_entry, which hands out the waiting entry before it asks the iterator for more.
// Ending a scan retires its record, and the registry calls destroy_scan once no read pins it.
struct dir_scan {
    rt_lock read_lock;         // one read at a time
    fs_search* search;         // the chain's iterator; null once it has ended
    // Owned by the record from the moment start_scan stores it; destroy_scan releases it.
    rt_fname* pattern;
    uint32_t attributes;       // the find flags asked for
    // Not passed to the iterator: it makes fill_entry report a size of 0.
    uint32_t names_only;
    uint32_t pending;          // the entry find-first gave waits for the first read
    char pending_name[rt_fname_limit];
    fs_dir_entry pending_entry;
};

enum : uint32_t {
    flag_case_blind = 0x1,
    flag_wildcard = 0x2,
    flag_full_paths = 0x4,
    flag_names_only = 0x8,
    mask_kinds = 0x3,
    mask_hidden_system = 0x4,
};

handle_registry scan_list;
plat_lock start_lock = PLAT_LOCK_INIT;
// Guarded by start_lock in scans() and dir_scan_list_end; it tells whether scan_list may be used.
bool scan_list_ready;

// The registry's destructor for a record, also called directly when the record could not be
// registered. It needs read_lock to be initialised already, and accepts a search that has ended
// and been set to null.
void destroy_scan(void* object)
{
    auto* scan = static_cast<dir_scan*>(object);
    if (scan->search)
        scan->search->end(scan->search);
    if (scan->pattern)
        rt_fname_release(scan->pattern);
    rt_lock_delete(&scan->read_lock);
    mem_free_core(scan, nullptr, 0);
}

handle_registry* scans()
{
    // The test and the set-up happen under one lock, so two threads making the first call cannot
    // both initialise the list.
    plat_lock_enter(&start_lock);
    if (!scan_list_ready) {
        handle_registry_init(&scan_list, destroy_scan);
        scan_list_ready = true;
    }
    plat_lock_leave(&start_lock);
    return &scan_list;
}

// The pattern as given: `length` bytes, or up to its NUL when 0.
void pattern_text(const uint8_t* pattern, cbl_name* out)
{
    // The two-byte length prefix has its high byte first, whatever the machine's order: the bytes
    // 1 and 4 mean 260.
    uint32_t length = uint32_t(pattern[0]) << 8 | pattern[1];
    const char* text = reinterpret_cast<const char*>(pattern + 2);
    if (length == 0)
        length = uint32_t(strnlen(text, rt_fname_limit));
    // Cuts an overlong pattern and keeps room for the NUL; strnlen above can also return the limit
    // itself when it finds no NUL.
    if (length >= rt_fname_limit)
        length = rt_fname_limit - 1;
    memcpy(out->text, text, length);
    out->text[length] = 0;
}

bool has_separator(const char* text) { return strchr(text, '\\') || strchr(text, '/'); }

// A directory's name gets "*" after a separator; a name without a
// directory scans the current one. False when the result does not fit.
bool complete_pattern(cbl_name* name, uint32_t* flags)
{
    size_t n = strlen(name->text);
    if (n && fs_is_directory(name->text)) {
        bool separated = filename_ends_with_separator(name->text, int(n));
        if (n + (separated ? 1 : 2) >= sizeof name->text)
            return false;
        if (!separated)
            name->text[n++] = '/';
        name->text[n++] = '*';
        name->text[n] = 0;
        *flags |= flag_wildcard;
    } else if (!has_separator(name->text)) {
        if (n + 2 >= sizeof name->text)
            return false;
        memmove(name->text + 2, name->text, n + 1);
        memcpy(name->text, "./", 2);
    }
    return true;
}

// Whether the pattern's directory part names a directory (none: the current one).
bool directory_exists(const rt_fname* pattern)
{
    uint32_t n = pattern->head.directory_length;
    if (n == 0)
        return true;
    char directory[rt_fname_limit];
    if (n >= sizeof directory)
        return false;
    // The directory part is given by pointer and length within the parsed name, so it is copied to
    // get a NUL of its own.
    memcpy(directory, pattern->head.directory, n);
    directory[n] = 0;
    return fs_is_directory(directory) != 0;
}

int start_scan(void** handle, cbl_name& name, uint32_t mask, uint32_t flags)
{
    // flags is this function's own copy, and complete_pattern may add flag_wildcard to it. It must
    // therefore run before the flags are carried over to the parsed name below.
    if (cbl_name_is_database(name) || !complete_pattern(&name, &flags))
        return dir_scan_failed;
    uint32_t error = 0;
    rt_fname* parsed = rt_fname_parse(name.text, -1, &error, rt_fname_is_split);
    if (!parsed)
        return dir_scan_failed;
    if (flags & flag_case_blind)
        parsed->head.flags |= rt_fname_case_blind;
    if (flags & flag_wildcard)
        parsed->head.flags |= rt_fname_wildcard;
    // The two kind bits pass through unchanged, while bit 2 is translated: a mask of 7 gives 3
    // plus fs_find_hidden_system.
    uint32_t attributes = mask & mask_kinds;
    if (mask & mask_hidden_system)
        attributes |= fs_find_hidden_system;
    if (flags & flag_full_paths)
        attributes |= fs_find_full_paths;
    auto* scan = static_cast<dir_scan*>(mem_alloc_core(sizeof(dir_scan), nullptr, nullptr, 1, mem_key_dir_scan));
    if (!scan) {
        rt_fname_release(parsed);
        kQt_execerr(rts_error_memory_short);
    }
    int found = fs_find_first(&scan->search, parsed, attributes, scan->pending_name, &scan->pending_entry);
    // An existing directory with no match is not a failure: the scan opens empty and its first
    // read answers 3. A result of 1 fails when the directory itself is missing, and 2 fails in
    // either case.
    if (found == 2 || (found == 1 && !directory_exists(parsed))) {
        // The pieces are undone by hand because read_lock is not initialised yet, which
        // destroy_scan would need.
        if (scan->search)
            scan->search->end(scan->search);
        rt_fname_release(parsed);
        mem_free_core(scan, nullptr, 0);
        return dir_scan_failed;
    }
    if (found != 0 && scan->search) {
        scan->search->end(scan->search);
        scan->search = nullptr;
    }
    scan->pending = found == 0;
    scan->pattern = parsed;
    scan->attributes = attributes;
    scan->names_only = flags & flag_names_only ? 1 : 0;
    // The lock must exist before the record is registered, since from then on a read can pin the
    // record and enter it.
    rt_lock_init(&scan->read_lock);
    if (!handle_registry_add(scans(), scan)) {
        destroy_scan(scan);
        kQt_execerr(rts_error_memory_short);
    }
    *handle = scan;
    return dir_scan_ok;
}

// The next entry under the scan's read lock: 0, 3 at the end, 127 on failure.
int next_entry(dir_scan* scan, char* name, fs_dir_entry* entry)
{
    // The entry found at the start is delivered first; without this step the scan would lose it.
    // It is handed out even where the iterator has nothing further.
    if (scan->pending) {
        scan->pending = 0;
        memcpy(name, scan->pending_name, sizeof scan->pending_name);
        *entry = scan->pending_entry;
        return dir_scan_ok;
    }
    if (!scan->search)
        return dir_scan_no_more;
    int r = scan->search->find_next(scan->search, name, entry);
    if (r == 0)
        return dir_scan_ok;
    // Ended at once on either outcome, and set to null so that destroy_scan does not end it again.
    // After a failure the first read answers 127 and later ones answer 3.
    scan->search->end(scan->search);
    scan->search = nullptr;
    return r == 1 ? dir_scan_no_more : dir_scan_refused;
}

// Runs the read on a pinned scan under its lock; 127 for a handle that is
// not an open scan.
template <typename Read>
int with_scan(void* handle, Read read)
{
    handle_registry* list = scans();
    // The pin keeps the record alive if another thread ends the scan during the read. The handle
    // is not dereferenced until the registry has recognised it.
    if (handle_registry_acquire(list, handle) != handle_state::pinned)
        return dir_scan_refused;
    auto* scan = static_cast<dir_scan*>(handle);
    plat_lock_enter(&scan->read_lock.cs);
    int result = read(scan);
    // The lock is left before the pin is dropped, because the release may destroy the record
    // together with its lock.
    plat_lock_leave(&scan->read_lock.cs);
    handle_registry_release(list, handle);
    return result;
}

void fill_entry(dir_scan_entry* out, const char* name, const fs_dir_entry& e, bool names_only)
{
    // A writable plain file gets 1 + 8 + 16 = 25, a read-only one that is not hidden gets 9, and a
    // writable entry of another kind gets 8 + 4 + 16 = 28.
    uint32_t kind = e.kind == fs_kind_disk ? 1 : e.kind == fs_kind_directory ? 2 : 0;
    uint32_t attributes = kind | 0x8;
    if (kind == 0)
        attributes |= 0x4;
    if (!(e.attributes & fs_attribute_read_only) || (e.attributes & fs_attribute_hidden))
        attributes |= 0x10;
    out->attributes = attributes;
    plat_civil_time c;
    plat_filetime_fields(plat_filetime_to_local(uint64_t(e.write_high) << 32 | e.write_low), &c);
    // The year 2024 is stored as 124 and January as 0.
    out->year = uint32_t(c.year - 1900);
    out->month = uint16_t(c.month - 1);
    out->day = uint16_t(c.day);
    out->hour = uint16_t(c.hour);
    out->minute = uint16_t(c.minute);
    out->second = uint16_t(c.second);
    out->zero = 0;
    out->further = 0;
    uint64_t size = names_only ? 0 : uint64_t(e.size_high) << 32 | e.size_low;
    // The packed layout puts size at offset 21 and name_length at 29, both unaligned, so they are
    // copied as bytes.
    memcpy(reinterpret_cast<uint8_t*>(out) + offsetof(dir_scan_entry, size), &size, sizeof size);
    uint16_t field;
    memcpy(&field, reinterpret_cast<uint8_t*>(out) + offsetof(dir_scan_entry, name_length), sizeof field);
    size_t n = strlen(name);
    // name_length is the caller's and stays as set. With a field of 8, "report.txt" is stored as
    // "report.t" and "a.c" gets five spaces; no NUL is added.
    if (n > field)
        n = field;   // a long name is cut
    memcpy(out->name, name, n);
    memset(out->name + n, ' ', field - n);
}

} // namespace

int CBL_DIR_SCAN_START(void** handle, const uint8_t* pattern, uint32_t attribute_mask, uint32_t flags)
{
    cbl_name name;
    name.text[0] = 0;
    if (pattern)
        pattern_text(pattern, &name);
    if (rt_trace_on(rt_trace_api, 1))
        rt_trace_event(rt_event_api_entered, 1, uint32_t(rt_api_cbl_dir_scan_start), uint32_t(uintptr_t(name.text)),
                       attribute_mask, flags);
    // The scan is opened into a local so that the caller's handle is written on success alone. A
    // null handle or pattern answers 1 without trying.
    void* opened = nullptr;
    int result = handle && pattern ? start_scan(&opened, name, attribute_mask, flags) : dir_scan_failed;
    if (result == dir_scan_ok)
        *handle = opened;
    if (rt_trace_on(rt_trace_api, 1))
        rt_trace_event(rt_event_api_left, 1, uint32_t(rt_api_cbl_dir_scan_start), uint32_t(result),
                       uint32_t(uintptr_t(opened)));
    return result;
}

int CBL_DIR_SCAN_READ(void** handle, void* entry_area)
{
    auto* entry = static_cast<dir_scan_entry*>(entry_area);
    void* h = handle ? *handle : nullptr;
    rt_trace_api_event(rt_event_api_entered, rt_api_cbl_dir_scan_read, uint32_t(uintptr_t(h)));
    // A null entry area is refused before the scan is touched, so no entry is used up. Otherwise
    // the lambda runs with the record pinned and locked.
    int result = !entry ? dir_scan_refused : with_scan(h, [entry](dir_scan* scan) {
        char name[rt_fname_limit];
        fs_dir_entry e;
        int r = next_entry(scan, name, &e);
        if (r == dir_scan_ok)
            fill_entry(entry, name, e, scan->names_only);
        return r;
    });
    rt_trace_api_event(rt_event_api_left, rt_api_cbl_dir_scan_read, uint32_t(result));
    return result;
}

int CBL_DIR_SCAN_END(void** handle)
{
    void* h = handle ? *handle : nullptr;
    rt_trace_api_event(rt_event_api_entered, rt_api_cbl_dir_scan_end, uint32_t(uintptr_t(h)));
    handle_registry* list = scans();
    int result = dir_scan_unknown;
    // Retiring answers pinned for an open scan and leaves a pin to be released here. A handle
    // already retired or never registered answers 2.
    if (handle_registry_retire(list, h) == handle_state::pinned) {
        handle_registry_release(list, h);   // the record goes with the last read still running
        result = dir_scan_ok;
    }
    rt_trace_api_event(rt_event_api_left, rt_api_cbl_dir_scan_end, uint32_t(result));
    return result;
}

int dir_scan_read_name(void* handle, char* buffer, size_t size)
{
    if (!buffer || !size)
        return dir_scan_refused;
    // Shares the scan's position with CBL_DIR_SCAN_READ, so an entry taken by one is not seen by
    // the other. With a size of 4, "data" is returned as "dat".
    return with_scan(handle, [buffer, size](dir_scan* scan) {
        char name[rt_fname_limit];
        fs_dir_entry e;
        int r = next_entry(scan, name, &e);
        if (r == dir_scan_ok) {
            size_t n = strnlen(name, size - 1);
            memcpy(buffer, name, n);
            buffer[n] = 0;
        }
        return r;
    });
}

void dir_scan_list_start() { scans(); }

void dir_scan_list_end()
{
    plat_lock_enter(&start_lock);
    if (scan_list_ready) {
        // The list is addressed directly because scans() would enter start_lock, which is already
        // held here.
        handle_registry_walk(
            &scan_list,
            [](void* object, void*) {
                if (handle_registry_retire(&scan_list, object) == handle_state::pinned)
                    handle_registry_release(&scan_list, object);
                return true;
            },
            nullptr);
        // A scan a read still pins stays until that read lets it go; the
        // list itself is left to the process's end then.
        if (handle_registry_count(&scan_list) == 0) {
            handle_registry_tidy(&scan_list);
            scan_list_ready = false;
        }
    }
    plat_lock_leave(&start_lock);
}

uint32_t dir_scan_count() { return scan_list_ready ? handle_registry_count(&scan_list) : 0; }
