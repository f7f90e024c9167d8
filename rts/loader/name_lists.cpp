// Name lists and the operations of their entries. A list is read twice:
// once to size its block, once to fill it, both under the table's write
// bracket, so that no other thread sees part of a list.
#include "loader/name_lists.h"
#include <string.h>
#include "loader/load_table_internal.h"
#include "loader/save_area_entries.h"
#include "memory/memory.h"
#include "platform/dbcs_lead.h"
#include "platform/lock.h"

namespace {

// One block per list: this header, the entries, then their names.
struct name_block {
    name_block* next;
    uint32_t count;
};
static_assert(sizeof(name_block) == 8);

name_block* blocks;                        // every loaded list, newest first; under the table's write hold
plat_lock prepare_lock = PLAT_LOCK_INIT;

constexpr uint32_t record_head = 5;        // the flag byte and the address

ld_entry* entries_of(name_block* b) { return reinterpret_cast<ld_entry*>(b + 1); }

// The end of the name without its last "@" part, stepping over double-byte characters.
const char* name_end(const char* name, const char* end)
{
    const char* at = nullptr;
    for (const char* p = name; p < end; p += (plat_dbcs_is_lead_byte(uint8_t(*p)) && p + 1 < end) ? 2 : 1)
        if (*p == '@')
            at = p;
    return at ? at : end;
}

// Resolving answers no entry: the request now carries the entry's address
// as the program found, for the caller to use and for later lookups with
// this record to pass over.
ld_entry* resolve(rt_thread_area*, ld_entry* entry, ld_result* result)
{
    if (result) {
        result->request_flags |= ld_request_skip_found;
        result->found = static_cast<ld_entry*>(entry->address);
    }
    return nullptr;
}

// An entry of a list stands for itself alone, one bound to a program for
// the entries of the program's names.
ld_entry* iterate(rt_thread_area* area, ld_entry* entry, uint32_t next) { return ld_bound_iterate(area, entry, next); }

ld_kind_ops name_list_ops()
{
    ld_kind_ops ops{};
    ops.resolve = resolve;
    ops.cancel = ld_bound_cancel;
    ops.iterate = iterate;
    ops.attach_symbols = reinterpret_cast<ld_kind_routine>(ld_bound_bind);
    ops.find_or_make = reinterpret_cast<ld_kind_routine>(ld_bound_find_or_make);
    ops.file_name = ld_bound_file_name;
    return ops;
}

} // namespace

const ld_kind_ops ld_name_list_ops = name_list_ops();

int kQ_ld_load_ldnames(uint8_t* list)
{
    if (!list)
        return 0;
    int answer = 0;
    kQt_ld_tab_atomic_start();
    if (list[0] != 0) {
        uint32_t count = 0, text = 0;
        for (const uint8_t* r = list; r[record_head]; r += record_head + strlen(reinterpret_cast<const char*>(r + record_head)) + 1) {
            count++;
            text += uint32_t(strlen(reinterpret_cast<const char*>(r + record_head))) + 1;
        }
        uint32_t size = uint32_t(sizeof(name_block)) + count * uint32_t(sizeof(ld_entry)) + text;
        name_block* b = static_cast<name_block*>(mem_alloc_core(size, nullptr, nullptr, 1, mem_key_name_list));
        if (!b) {
            answer = 105;
        } else {
            b->count = count;
            b->next = blocks;
            blocks = b;
            char* names = reinterpret_cast<char*>(entries_of(b) + count);
            const uint8_t* r = list;
            for (uint32_t i = 0; i < count; i++) {
                const char* name = reinterpret_cast<const char*>(r + record_head);
                size_t whole = strlen(name);
                const char* from = name[0] == '_' ? name + 1 : name;
                const char* to = name_end(from, name + whole);
                uint32_t length = uint32_t(to - from);
                memcpy(names, from, length);
                names[length] = 0;
                ld_entry& e = entries_of(b)[i];
                memcpy(&e.address, r + 1, 4);
                e.name = names;
                e.length = length;
                e.ops = &ld_name_list_ops;
                e.flags = r[0] == ' ' ? ld_name_list_flags : ld_name_list_flags_marked;
                e.extra = r[0] == ' ' ? 0 : 0xFFFFFFFFu;
                ld_insert_folded(nullptr, &e, nullptr);
                names += length + 1;
                r += record_head + whole + 1;
            }
            list[0] = 0;
        }
    }
    kQt_ld_tab_atomic_end();
    return answer;
}

void kQ_ld_load_ldnames_lock() { plat_lock_enter(&prepare_lock); }
void kQ_ld_load_ldnames_unlock() { plat_lock_leave(&prepare_lock); }

// A step of the tidy list, which runs once no other thread is busy in the
// run-time, maybe after an error raised under the table's lock: it takes none.
void ld_name_lists_tidy()
{
    while (name_block* b = blocks) {
        blocks = b->next;
        for (uint32_t i = 0; i < b->count; i++) {
            ld_entry* e = &entries_of(b)[i];
            ld_unlink(e, ld_bucket_of(e->name, e->length));
        }
        mem_free_core(b, nullptr, 0);
    }
}
