// The file-system chain and the operations that walk it. A node is only
// followed under the chain's read lock; the disk's node is static and is
// never freed.
#include "kernel/file_system_chain.h"
#include "kernel/monitors.h"
#include "kernel/run_time_errors.h"
#include "memory/memory.h"
#include "os/disk_files.h"
#include "platform/lock.h"

namespace {

fs_chain_node disk_node = {nullptr, fs_disk_priority, &os_disk_record};
// Kept in ascending priority, so the file system with the lowest number is asked first. The disk
// is in the chain from the start.
fs_chain_node* chain_head = &disk_node;

// Made on first use. Reader priority: a nested read never waits behind a
// writer that waits for the outer read.
rwlock* chain_lock;
plat_lock chain_lock_made = PLAT_LOCK_INIT;

// The fast path takes no lock. Its acquire load pairs with the release store below, so a thread
// that sees the pointer also sees the finished lock.
rwlock* lock_of_chain()
{
    rwlock* lock = __atomic_load_n(&chain_lock, __ATOMIC_ACQUIRE);
    if (lock)
        return lock;
    plat_lock_enter(&chain_lock_made);
    // Checked again, because another thread may have made the lock while this one waited.
    if (!chain_lock) {
        rwlock* made = nullptr;
        rt_monitor_create(&made, rwlock_reader_priority);
        __atomic_store_n(&chain_lock, made, __ATOMIC_RELEASE);
    }
    plat_lock_leave(&chain_lock_made);
    return chain_lock;
}

void read_chain() { rwlock_read(lock_of_chain()); }
void unread_chain() { rwlock_unread(lock_of_chain()); }

// Claims the directory with the nodes from `node` on; the chain is read.
fs_mount* claim_from(const fs_chain_node* node, fs_mount* instance, const char* directory)
{
    // Stops at the first node that claims the directory; a record without a claim routine is
    // passed over.
    for (; node; node = node->next)
        if (node->record->claim && node->record->claim(instance, directory))
            return instance;
    return nullptr;
}

// Statuses after which fs_open asks the next file system. Zero is among them because an open can
// fail without setting one; fs_open turns that into "not found" at the end.
bool passes_on(uint32_t status) { return status == 0 || status == 20 || status == 27; }

// The directory part of a name that could be split.
const char* directory_of(rt_fname* name) { return rt_fname_split(name) ? name->head.directory : nullptr; }

} // namespace

// Places the node behind those of equal priority: with 10 and 20 in the chain, a new 10 lands
// between them. The answer is the handle fs_unregister needs.
fs_chain_node* fs_register(const fs_record* record, uint32_t priority)
{
    auto* node = static_cast<fs_chain_node*>(
        mem_alloc_core(sizeof(fs_chain_node), nullptr, nullptr, 1, rt_fname_key_chain_node));
    // A shortage of memory is raised as a run-time error here, not handed back as null.
    if (!node)
        kQt_execerr(rts_error_memory_short);
    node->priority = priority;
    node->record = record;
    rwlock_write(lock_of_chain());
    fs_chain_node** at = &chain_head;
    while (*at && (*at)->priority <= priority)
        at = &(*at)->next;
    node->next = *at;
    *at = node;
    rwlock_unwrite(lock_of_chain());
    return node;
}

void fs_unregister(fs_chain_node* node)
{
    if (!node || node == &disk_node)
        return;
    rwlock_write(lock_of_chain());
    fs_chain_node** at = &chain_head;
    // Compares addresses only, so a node that is not in the chain is neither read nor, further
    // down, freed.
    while (*at && *at != node)
        at = &(*at)->next;
    bool found = *at == node;
    if (found)
        *at = node->next;
    rwlock_unwrite(lock_of_chain());
    // Freed after the unlink under the write lock, when no reader can still be standing on the
    // node.
    if (found)
        mem_free_core(node, nullptr, 0);
}

// `node` is the caller's own word for one registration; while it is filled, further calls do
// nothing.
void fs_register_held(fs_chain_node*& node, const fs_record* record, uint32_t priority)
{
    if (!node)
        node = fs_register(record, priority);
}

bool fs_unregister_held(fs_chain_node*& node)
{
    // The exchange empties the word in one step, so of two threads ending the same registration
    // only one gets the node and unregisters it.
    fs_chain_node* registered = __atomic_exchange_n(&node, nullptr, __ATOMIC_ACQ_REL);
    if (!registered)
        return false;
    fs_unregister(registered);
    return true;
}

// The lock covers only the search. The caller works on the claimed mount without it and ends with
// fs_release.
fs_mount* fs_first(fs_mount* instance, const char* directory)
{
    read_chain();
    fs_mount* claimed = claim_from(chain_head, instance, directory);
    unread_chain();
    return claimed;
}

fs_mount* fs_next(fs_mount* instance, fs_mount* result, const char* directory)
{
    // Saved first, because the release below may clear the record from the instance, and it marks
    // the place to go on from.
    const fs_record* current = instance->record;
    bool in_place = !result || result == instance;
    if (!current)
        return nullptr;
    // Such a record continues the walk by itself; a null result tells it to work in place.
    if (current->flags & fs_has_claim_next)
        return current->claim_next(instance, in_place ? nullptr : result);
    fs_mount* target = in_place ? instance : result;
    // The old claim must be given up before a new one overwrites the same instance. With a
    // separate result the caller keeps both.
    if (in_place)
        fs_release(instance);
    if (current->flags & fs_last)
        return nullptr;
    read_chain();
    const fs_chain_node* node = chain_head;
    // The place is found again by record, since the lock was dropped between calls. If the record
    // has been unregistered meanwhile, the walk ends.
    while (node && node->record != current)
        node = node->next;
    fs_mount* claimed = node ? claim_from(node->next, target, directory) : nullptr;
    unread_chain();
    return claimed;
}

// Accepts null and an empty instance, so loops can call it after the walk has run out. Without a
// release routine, clearing both words makes a second call harmless.
int fs_release(fs_mount* instance)
{
    if (!instance || !instance->record)
        return 0;
    if (instance->record->release)
        return instance->record->release(instance);
    instance->record = nullptr;
    instance->state = nullptr;
    return 0;
}

fs_open_file* fs_open(rt_fname* name, uint32_t mode, uint32_t* status)
{
    uint32_t last = fs_status_not_found;
    // Points into the name's split buffer, so the name must stay as it is until the walk is over.
    const char* directory = directory_of(name);
    if (!directory) {
        *status = fs_status_bad_name;
        return nullptr;
    }
    fs_mount h = {};
    fs_open_file* file = nullptr;
    for (fs_mount* m = fs_first(&h, directory); m; m = fs_next(&h, nullptr, directory)) {
        file = h.record->open(&h, name->head.text, mode, &last);
        if (file) {
            // Clears what an earlier file system's failure may have left in the status.
            last = fs_status_ok;
            break;
        }
        if (!passes_on(last))
            break;
    }
    fs_release(&h);
    // A file system that failed the open without a status does not make
    // the failure a success.
    if (!file && last == fs_status_ok)
        last = fs_status_not_found;
    *status = last;
    return file;
}

int fs_stat(const char* text, fs_info* info)
{
    uint32_t error;
    rt_fname* name = rt_fname_parse(text, -1, &error, rt_fname_is_split);
    if (!name)
        return fs_status_not_found;
    int answer = fs_status_not_found;
    fs_mount h = {};
    for (fs_mount* m = fs_first(&h, name->head.directory); m; m = fs_next(&h, nullptr, name->head.directory)) {
        // Any failure moves on to the next file system, so the caller learns only "ok" or "not
        // found", not the reason.
        if (h.record->stat && h.record->stat(&h, name->head.text, info) == 0) {
            answer = fs_status_ok;
            break;
        }
    }
    fs_release(&h);
    rt_fname_release(name);
    return answer;
}

int fs_is_directory(const char* name)
{
    fs_info info = {};
    // A failed query also answers 0, so 0 does not prove that the name exists as something else.
    return fs_stat(name, &info) == 0 && info.kind == fs_kind_directory ? 1 : 0;
}

int fs_find_first(fs_search** search, rt_fname* name, uint32_t attributes, char* found, fs_dir_entry* entry)
{
    const char* directory = directory_of(name);
    if (!directory)
        return 2;
    int answer = 2;
    fs_mount h = {};
    for (fs_mount* m = fs_first(&h, directory); m; m = fs_next(&h, nullptr, directory)) {
        // Only the answer 2 moves on; success and any other error end the walk. A record without a
        // search routine counts as 2, as does a name that cannot be split.
        answer = h.record->find_first ? h.record->find_first(&h, search, &name->head, attributes, found, entry) : 2;
        if (answer != 2)
            break;
    }
    fs_release(&h);
    return answer;
}

int fs_find_first_name(fs_search** search, const char* text, uint32_t attributes, char* found, fs_dir_entry* entry)
{
    uint32_t error;
    rt_fname* name = rt_fname_parse(text, -1, &error, rt_fname_is_split);
    if (!name)
        return 2;
    int answer = fs_find_first(search, name, attributes, found, entry);
    rt_fname_release(name);
    return answer;
}

uint32_t fs_chain_records(const fs_record** out, uint32_t capacity)
{
    read_chain();
    uint32_t n = 0;
    // Counts past the capacity: five nodes with room for three fill three entries and answer 5.
    // With capacity 0 nothing is written, which gives just the count.
    for (const fs_chain_node* node = chain_head; node; node = node->next, n++)
        if (n < capacity)
            out[n] = node->record;
    unread_chain();
    return n;
}
