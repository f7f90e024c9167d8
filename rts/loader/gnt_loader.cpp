// Loading a generated-code file. The whole file is read into one buffer
// first; nothing is taken from it before its offset and length are found
// inside the buffer, and nothing is written into the image before the place
// and its four bytes are found inside their section.
#include "loader/gnt_loader.h"
#include "loader/code_ranges.h"
#include "loader/find_programs.h"
#include "loader/gnt_entry_listing.h"
#include <string.h>
#include "kernel/debugger_notice.h"
#include "kernel/run_time_errors.h"
#include "kernel/save_areas.h"
#include "kernel/trace.h"
#include "kernel/tunables.h"
#include "loader/locator_chain.h"
#include "memory/memory.h"
#include "tarnrun/export.h"

namespace {

constexpr char header_magic[] = "_KQ_GNT_";
constexpr char other_flavour_magic[] = "_CJA_RGH";

bool fail(ld_result* r, uint32_t error)
{
    if (r->error == 0 || r->status != ld_status_error)
        r->error = error;
    r->status = ld_status_error;
    return false;
}

bool inside(uint32_t offset, uint32_t length, uint32_t size)
{
    return offset <= size && length <= size - offset;
}

uint32_t round16(uint32_t n) { return (n + 15) & ~15u; }

// What one load holds while it runs.
struct load_state {
    const uint8_t* file;
    uint32_t size;
    const gnt_file_header* head;
    const gnt_section_header* sections;
    uint32_t section_count;
    uint8_t* image;
    uint32_t image_size;
    uint8_t* place[gnt_max_sections];   // each section's loaded address
    uint32_t length[gnt_max_sections];  // its room in the image
    gnt_symbol* symbols;                // a writable copy
    uint32_t symbol_count;
    const char* strings;                // the string table, its size word first
    uint32_t string_size;
    ld_result* result;
};

// The symbol's name and length, or null for an offset outside the string
// table or a name without its terminator there.
const char* symbol_name(const load_state& s, const gnt_symbol& sym, uint32_t* length)
{
    if (sym.name[0] | sym.name[1] | sym.name[2] | sym.name[3]) {
        uint32_t n = 0;
        while (n < 8 && sym.name[n])
            n++;
        *length = n;
        return reinterpret_cast<const char*>(sym.name);
    }
    uint32_t offset;
    memcpy(&offset, sym.name + 4, 4);
    if (offset < 4 || offset >= s.string_size)
        return nullptr;
    const void* end = memchr(s.strings + offset, 0, s.string_size - offset);
    if (!end)
        return nullptr;
    *length = uint32_t(static_cast<const char*>(end) - (s.strings + offset));
    return s.strings + offset;
}

bool read_tables(load_state& s)
{
    ld_result* r = s.result;
    const gnt_file_header* h = s.head;
    // symbols, then the string table's size word, all inside the file
    uint64_t bytes = uint64_t(h->symbol_count) * sizeof(gnt_symbol);
    if (h->symbol_count == 0 || bytes > s.size || !inside(h->symbol_offset, uint32_t(bytes), s.size) ||
        !inside(h->symbol_offset + uint32_t(bytes), 4, s.size))
        return fail(r, rts_error_thread_storage_unavailable);
    s.symbol_count = h->symbol_count;
    s.strings = reinterpret_cast<const char*>(s.file + h->symbol_offset + bytes);
    memcpy(&s.string_size, s.strings, 4);
    if (s.string_size < 4 || !inside(h->symbol_offset + uint32_t(bytes), s.string_size, s.size))
        return fail(r, rts_error_thread_storage_unavailable);
    s.symbols = static_cast<gnt_symbol*>(mem_alloc_core(uint32_t(bytes), nullptr, nullptr, 0, mem_key_gnt_file));
    if (!s.symbols)
        return fail(r, rts_error_memory_short);
    memcpy(s.symbols, s.file + h->symbol_offset, uint32_t(bytes));
    return true;
}

// The target and bias of a relocation's symbol; externals are resolved and
// rewritten so that later records reuse them.
bool target_of(rt_thread_area* area, load_state& s, uint32_t index, uint32_t* target, uint32_t* bias)
{
    ld_result* r = s.result;
    if (index >= s.symbol_count)
        return fail(r, rts_error_thread_storage_unavailable);
    gnt_symbol& sym = s.symbols[index];
    if (sym.section >= 1 && sym.section <= int16_t(s.section_count)) {
        *target = uint32_t(uintptr_t(s.place[sym.section - 1]));
        *bias = s.sections[sym.section - 1].virtual_address;
        return true;
    }
    if (sym.section > int16_t(gnt_max_sections)) {
        *target = sym.value;
        *bias = 0;
        return true;
    }
    if (sym.section != 0)
        return fail(r, rts_error_thread_storage_unavailable);
    uint32_t length = 0;
    const char* name = symbol_name(s, sym, &length);
    if (!name || length == 0 || length >= 260)
        return fail(r, rts_error_thread_storage_unavailable);
    char text[260];
    memcpy(text, name, length);
    text[length] = 0;
    // loaded entries first, then the locators, none of which searches the disk
    ld_result inner{};
    ld_entry* e = ld_lookup(area, text, nullptr, 0);
    if (!e)
        e = ld_locate(area, text, gnt_request_no_disk, &inner);
    // A native entry or data item is used as it is; an entry of another
    // kind gets a stub that enters it through its kind, and a name no
    // locator knows one that resolves it at its first call (173 then).
    void* address;
    if (e && (e->flags & 0x40020000) != 0 && !(e->flags & 0x80000000u))
        address = e->address;
    else
        address = ld_stub_make(area, text, e && (e->flags & 0x80000000u) ? e : nullptr);
    if (!address)
        return fail(r, rts_error_memory_short);
    // The resolved address itself is kept, so that every record of the
    // symbol gets the same target as the first.
    sym.section = gnt_resolved_section;
    sym.value = uint32_t(uintptr_t(address));
    *target = sym.value;
    *bias = 0;
    return true;
}

uint32_t load32(const uint8_t* p) { uint32_t v; memcpy(&v, p, 4); return v; }
void store32(uint8_t* p, uint32_t v) { memcpy(p, &v, 4); }
uint32_t swap32(uint32_t v) { return __builtin_bswap32(v); }

bool apply_one(uint8_t* at, uint16_t type, uint32_t target, uint32_t bias, ld_result* r)
{
    const uint32_t place = uint32_t(uintptr_t(at));
    switch (type) {
    case 6:
    case 17:
        store32(at, load32(at) + target - bias);
        return true;
    case 10:
        store32(at, swap32(swap32(load32(at)) + target - bias));
        return true;
    case 20:
        store32(at, target - place - 4);
        return true;
    case 29:
        return true;
    case 33:
        store32(at, load32(at) + place);
        return true;
    case 129: {
        uint32_t word = swap32(load32(at));
        int32_t displacement = int32_t(word << 6) >> 6;
        uint32_t moved = (uint32_t(displacement) * 4 - place - bias + target) / 4;
        store32(at, (word & 0xFC000000u) | (moved & 0x03FFFFFFu));
        return true;
    }
    case 131:
        at[2] = uint8_t(target >> 16);
        at[3] = uint8_t(target >> 24);
        return true;
    case 132:
        at[2] = uint8_t(target);
        at[3] = uint8_t(target >> 8);
        return true;
    case 133:
        store32(at, load32(at) + target);
        return true;
    default:
        return fail(r, rts_error_unexpected_request);
    }
}

bool apply_relocations(rt_thread_area* area, load_state& s, uint32_t n)
{
    const gnt_section_header& sec = s.sections[n];
    ld_result* r = s.result;
    uint32_t count = sec.relocation_count, first = 0;
    if (count == 0)
        return true;
    if (!inside(sec.relocation_offset, sizeof(gnt_relocation), s.size))
        return fail(r, rts_error_thread_storage_unavailable);
    const uint8_t* records = s.file + sec.relocation_offset;
    if ((sec.characteristics & gnt_section_extended_relocations) && count == gnt_extended_count_mark) {
        gnt_relocation head;
        memcpy(&head, records, sizeof head);
        count = head.address;
        first = 1;
    }
    uint64_t bytes = (uint64_t(count) + first) * sizeof(gnt_relocation);
    if (bytes > s.size || !inside(sec.relocation_offset, uint32_t(bytes), s.size))
        return fail(r, rts_error_thread_storage_unavailable);
    for (uint32_t i = first; i < count + first; i++) {
        gnt_relocation rel;
        memcpy(&rel, records + i * sizeof rel, sizeof rel);
        if (rel.type == 0)
            continue;
        uint32_t offset = rel.address - sec.virtual_address;
        if (rel.address < sec.virtual_address || !inside(offset, 4, s.length[n]))
            return fail(r, rts_error_thread_storage_unavailable);
        uint32_t target = 0, bias = 0;
        if (!target_of(area, s, rel.symbol, &target, &bias) || !apply_one(s.place[n] + offset, rel.type, target, bias, r))
            return false;
    }
    return true;
}

// Steps 1-3: the headers, the image and every section's bytes in place.
bool lay_out(load_state& s, uint32_t* code_room, uint32_t* header_section)
{
    ld_result* r = s.result;
    if (s.size < sizeof(gnt_file_header))
        return fail(r, rts_error_thread_storage_unavailable);
    s.head = reinterpret_cast<const gnt_file_header*>(s.file);
    s.section_count = s.head->section_count;
    uint32_t table = sizeof(gnt_file_header) + s.head->optional_size;
    if (s.section_count > gnt_max_sections || !inside(table, s.section_count * sizeof(gnt_section_header), s.size))
        return fail(r, rts_error_thread_storage_unavailable);
    s.sections = reinterpret_cast<const gnt_section_header*>(s.file + table);
    // code sections first, in the pages; the others in the writable tail
    uint32_t code = 0, rest = 0;
    *header_section = gnt_max_sections;
    for (uint32_t i = 0; i < s.section_count; i++) {
        const gnt_section_header& sec = s.sections[i];
        if (sec.raw_offset != 0 && !inside(sec.raw_offset, sec.raw_size, s.size))
            return fail(r, rts_error_thread_storage_unavailable);
        uint32_t room = round16(sec.raw_size);
        if (room < sec.raw_size)
            return fail(r, rts_error_thread_storage_unavailable);
        uint32_t& sum = (sec.characteristics & gnt_section_code) ? code : rest;
        if (!mem_add_checked(sum, room, &sum))
            return fail(r, rts_error_thread_storage_unavailable);
        s.length[i] = room;
        if (sec.characteristics == gnt_section_header_kind)
            *header_section = i;
    }
    if (*header_section == gnt_max_sections || s.length[*header_section] < 12)
        return fail(r, rts_error_thread_storage_unavailable);
    uint32_t pages = code;
    s.image = static_cast<uint8_t*>(mem_code_alloc(&pages, rest));
    if (!s.image)
        return fail(r, rts_error_memory_short);
    *code_room = pages;
    s.image_size = pages + rest;
    uint32_t code_at = 0, rest_at = pages;
    for (uint32_t i = 0; i < s.section_count; i++) {
        const gnt_section_header& sec = s.sections[i];
        uint32_t& at = (sec.characteristics & gnt_section_code) ? code_at : rest_at;
        s.place[i] = s.image + at;
        at += s.length[i];
        if (sec.raw_offset)
            memcpy(s.place[i], s.file + sec.raw_offset, sec.raw_size);
        memset(s.place[i] + (sec.raw_offset ? sec.raw_size : 0), 0, s.length[i] - (sec.raw_offset ? sec.raw_size : 0));
    }
    const char* magic = reinterpret_cast<const char*>(s.place[*header_section] + 4);
    if (memcmp(magic, header_magic, 8) == 0)
        return true;
    return fail(r, memcmp(magic, other_flavour_magic, 8) == 0 ? rts_error_unexpected_code
                                                               : rts_error_thread_storage_unavailable);
}

// The parts of the result's path: directory, base name, extension.
void split_path(const char* path, gnt_program* p)
{
    const char* slash = strrchr(path, '/');
    const char* back = strrchr(path, '\\');
    if (back && (!slash || back > slash))
        slash = back;
    const char* base = slash ? slash + 1 : path;
    size_t dir = size_t(base - path);
    memcpy(p->directory, path, dir < 259 ? dir : 259);
    const char* dot = strrchr(base, '.');
    size_t blen = dot ? size_t(dot - base) : strlen(base);
    memcpy(p->base_name, base, blen < 259 ? blen : 259);
    if (dot)
        strncpy(p->extension, dot + 1, sizeof p->extension - 1);
    for (char* c = p->extension; *c; c++)
        if (*c >= 'A' && *c <= 'Z')
            *c = char(*c - 'A' + 'a');
}

bool case_sensitive() { return rt_tunable_byte(tn_at_case_sensitivity) != 0; }

void upper(char* text, uint32_t length)
{
    for (uint32_t i = 0; i < length; i++)
        if (text[i] >= 'a' && text[i] <= 'z')
            text[i] = char(text[i] - 'a' + 'A');
}

int gnt_kind(ld_entry* entry) { return (entry->flags & 0xFF0FFF) == 0x10202 ? 4 : 0; }

char* gnt_file_name(ld_entry* entry, char* buffer)
{
    gnt_program* p = gnt_program_of(entry);
    if (!p)
        return nullptr;
    strcpy(buffer, p->directory);
    strcat(buffer, p->base_name);
    strcat(buffer, ".");
    strcat(buffer, p->extension);
    return buffer;
}

ld_entry* gnt_iterate(rt_thread_area*, ld_entry* entry, uint32_t next)
{
    gnt_program* p = gnt_program_of(entry);
    if (!p)
        return nullptr;
    p->next_name = next == 0 ? 0 : p->next_name + 1;
    return p->next_name < p->entry_count ? &p->entries[p->next_name] : nullptr;
}

ld_program* gnt_owner(ld_entry* entry)
{
    gnt_program* p = gnt_program_of(entry);
    return p ? &p->program : nullptr;
}

// Kind operation 2. A program still active on a thread cannot go (177); a
// resident one goes only when forced. Once the save-area layer agrees (or
// the program was marked before), it is freed whole, or with the keep
// modes only its other entries leave the table, and mode 0x10 only marks
// it. A refused release still marks it with 0x10. A program that is
// cancelled, freed or kept, has its hooks 3 run once.
int gnt_cancel(rt_thread_area*, ld_entry* entry, uint32_t mode)
{
    gnt_program* p = gnt_program_of(entry);
    if (!p)
        return 0;
    if (ld_program_is_active(&p->program))
        kQt_ld_error_name(rts_error_cancel_active_program, p->main_entry->name);
    if ((p->descriptor->compat_flags & program_compat_cancel_protected) && !(mode & gnt_cancel_force))
        return 0;
    if (!p->marked && !ld_program_release_save_area(&p->program)) {
        if (mode & gnt_cancel_mark_only)
            p->marked = true;
        return 0;
    }
    if (mode & gnt_cancel_mark_only) {
        p->marked = true;
        return 0;
    }
    if (mode & gnt_cancel_keep_image) {
        ld_program_hooks_run(&p->program, ld_hook_left);
        for (uint32_t i = 0; i < p->entry_count; i++)
            if (&p->entries[i] != p->main_entry)
                ld_remove(nullptr, &p->entries[i], ld_bucket_compute);
        p->kept = true;
        return 0;
    }
    ld_program_hooks_run(&p->program, ld_hook_left);
    gnt_program_free(p);
    return 0;
}

// Kind operation 0: a program kept at its cancel has its other entries
// entered again (one batch, rolled back on failure); the entry itself, or
// null with the result's error.
ld_entry* gnt_activate(rt_thread_area* area, ld_entry* entry, ld_result* result)
{
    gnt_program* p = gnt_program_of(entry);
    if (!p)
        return entry;
    ld_result scratch{};
    return gnt_program_activate(area, p, result ? result : &scratch) ? entry : nullptr;
}

// Kind operation 9: the load record, the image and the program's memory
// go. A program still running cannot (177); one whose save-area layer
// keeps it stays.
int gnt_free(rt_thread_area*, ld_entry* entry)
{
    gnt_program* p = gnt_program_of(entry);
    if (!p)
        return 0;
    if (ld_program_is_active(&p->program))
        kQt_ld_error_name(rts_error_cancel_active_program, p->main_entry->name);
    if (!p->marked && !p->kept && !ld_program_release_save_area(&p->program))
        return 0;
    gnt_program_free(p);
    return 0;
}

// Kind operation 12: the program dispatches to its entry of that index
// (a negative index: the entry itself) with the caller's words. An entry
// that is not the program's own, is not in the load table (its program
// was kept with only its main entry), or a count beyond what a CALL
// passes, cannot be dispatched: 198 naming the program.
uint64_t gnt_dispatch(rt_thread_area*, ld_entry* entry, int32_t index, uint32_t count, const uint32_t* arguments)
{
    gnt_program* p = gnt_program_of(entry);
    if (!p)
        kQt_ld_error_name(rts_error_thread_storage_unavailable, entry && entry->name ? entry->name : "");
    ld_entry* target = index < 0 ? entry : uint32_t(index) < p->entry_count ? &p->entries[index] : nullptr;
    bool own = target >= p->entries && target < p->entries + p->entry_count;
    if (!target || !own || !(target->flags & ld_linked) || count > gnt_dispatch_word_limit ||
        (count && !arguments))
        kQt_ld_error_name(rts_error_thread_storage_unavailable, p->main_entry->name);
    return gnt_call_words(target->address, arguments, count);
}

const ld_kind_ops gnt_ops = {
    gnt_activate, nullptr, gnt_cancel, nullptr, gnt_iterate, nullptr, reinterpret_cast<ld_kind_routine>(gnt_owner),
    nullptr, gnt_file_name, reinterpret_cast<ld_kind_routine>(gnt_free), nullptr, nullptr,
    reinterpret_cast<ld_kind_routine>(gnt_dispatch), gnt_kind, nullptr,
};

// Steps 8-10: the entries, the shared data, the batch.
ld_entry* enter(rt_thread_area* area, load_state& s, gnt_program* p)
{
    ld_result* r = s.result;
    char base[260];
    strcpy(base, p->base_name);
    uint32_t base_length = uint32_t(strlen(base));
    if (!case_sensitive())
        upper(base, base_length);
    // count the entries and names, and look for the file's own name and "$DEFAULT$"
    uint32_t count = 0, name_bytes = 0;
    bool has_base = false;
    const gnt_symbol* fallback = nullptr;
    for (uint32_t i = 0; i < s.symbol_count; i += 1 + s.symbols[i].aux_count) {
        const gnt_symbol& sym = s.symbols[i];
        if (sym.section < 1 || sym.section > int16_t(s.section_count))
            continue;
        uint32_t length = 0;
        const char* name = symbol_name(s, sym, &length);
        if (!name)
            return fail(r, rts_error_thread_storage_unavailable), nullptr;
        if (sym.storage_class != gnt_class_external) {
            if (!fallback && length == 9 && memcmp(name, "$DEFAULT$", 9) == 0)
                fallback = &sym;
            continue;
        }
        if (length == 0 || length >= 260)
            return fail(r, rts_error_thread_storage_unavailable), nullptr;
        char folded[260];
        memcpy(folded, name, length);
        if (!case_sensitive())
            upper(folded, length);
        if (length == base_length && memcmp(folded, base, length) == 0)
            has_base = true;
        count++;
        name_bytes += length + 1;
    }
    uint32_t total = count + (has_base ? 0 : 1);
    uint32_t bytes = total * sizeof(ld_entry) + name_bytes + base_length + 1;
    p->entries = static_cast<ld_entry*>(mem_alloc_core(bytes, nullptr, nullptr, 1, mem_key_gnt_program));
    if (!p->entries)
        return fail(r, rts_error_memory_short), nullptr;
    char* names = reinterpret_cast<char*>(p->entries + total);
    uint32_t n = 0;
    auto address_of = [&](const gnt_symbol& sym) {
        return s.place[sym.section - 1] + (sym.value - s.sections[sym.section - 1].virtual_address);
    };
    auto add = [&](const char* name, uint32_t length, void* address, uint32_t flags) {
        ld_entry& e = p->entries[n++];
        memcpy(names, name, length);
        names[length] = 0;
        if (!case_sensitive())
            upper(names, length);
        e.name = names;
        e.length = length;
        e.qualifier = p->extension;
        e.address = address;
        e.flags = flags;
        e.ops = &gnt_ops;
        e.extra = uint32_t(uintptr_t(p));
        names += length + 1;
    };
    if (!has_base)
        add(base, base_length, fallback ? address_of(*fallback) : s.image, gnt_entry_flags);
    for (uint32_t i = 0; i < s.symbol_count; i += 1 + s.symbols[i].aux_count) {
        const gnt_symbol& sym = s.symbols[i];
        if (sym.section < 1 || sym.section > int16_t(s.section_count) || sym.storage_class != gnt_class_external)
            continue;
        uint32_t length = 0;
        const char* name = symbol_name(s, sym, &length);
        add(name, length, address_of(sym), (sym.type & 1) ? gnt_entry_flags_typed : gnt_entry_flags);
    }
    p->entry_count = total;
    p->main_entry = &p->entries[0];
    if (has_base)
        for (uint32_t i = 0; i < total; i++)
            if (p->entries[i].length == base_length && memcmp(p->entries[i].name, base, base_length) == 0)
                p->main_entry = &p->entries[i];
    ld_batch* batch = ld_batch_begin(total, r);
    if (!batch)
        return nullptr;
    // Entries but the main one may stand beside others of their name,
    // unless duplicates are errors and the program does not allow them.
    const bool duplicates = !rt_tunable_byte(tn_at_error_on_duplicate_entry_point) ||
                            (p->descriptor && (p->descriptor->compat_flags & program_compat_duplicates_allowed));
    bool sound = true;
    for (uint32_t i = 0; i < total && sound; i++)
        sound = ld_batch_add_with(area, batch, &p->entries[i],
                                  duplicates && &p->entries[i] != p->main_entry ? uint32_t(ld_insert_duplicates_allowed)
                                                                                : 0u,
                                  r);
    if (!sound && r->status == ld_status_duplicate_loading) {
        ld_batch_end(area, batch, 0, nullptr);
        return nullptr;
    }
    if (!ld_batch_end(area, batch, sound, sound ? r : nullptr) || !sound)
        return fail(r, r->error ? r->error : uint32_t(rts_error_symbol_duplicate)), nullptr;
    return p->main_entry;
}

// Step 9: each common symbol is one shared data item, made once by name.
bool share_data(rt_thread_area* area, load_state& s)
{
    ld_result* r = s.result;
    for (uint32_t i = 0; i < s.symbol_count; i += 1 + s.symbols[i].aux_count) {
        const gnt_symbol& sym = s.symbols[i];
        if (sym.section != 0 || sym.value == 0)
            continue;
        uint32_t length = 0;
        const char* name = symbol_name(s, sym, &length);
        if (!name || length == 0 || length >= 260 || sym.value > gnt_file_limit)
            return fail(r, rts_error_thread_storage_unavailable);
        char text[260];
        memcpy(text, name, length);
        text[length] = 0;
        if (!case_sensitive())
            upper(text, length);
        if (ld_lookup(area, text, nullptr, 0x20000))
            continue;
        uint32_t bytes = sizeof(ld_entry) + length + 1 + sym.value + 4;
        auto* e = static_cast<ld_entry*>(mem_alloc_core(bytes, nullptr, nullptr, 1, mem_key_gnt_shared));
        if (!e)
            return fail(r, rts_error_memory_short);
        char* copy = reinterpret_cast<char*>(e + 1);
        memcpy(copy, text, length);
        e->name = copy;
        e->length = length;
        e->flags = gnt_shared_data_flags;
        e->address = reinterpret_cast<uint8_t*>(e + 1) + ((length + 1 + 3) & ~3u);
        ld_result inner{};
        if (!ld_insert(area, e, ld_bucket_compute, &inner))
            mem_free_core(e, nullptr, 0);   // made meanwhile: the existing item is shared
    }
    return true;
}

// The entry-name list of the program record, in the image: the record's
// place and its name pointer inside the image, every name ended there.
const char* listed_names(const load_state& s, uint32_t header_section)
{
    const uintptr_t start = uintptr_t(s.image), end = start + s.image_size;
    uintptr_t record = load32(s.place[header_section]);
    if (record < start || record > end - 4)
        return nullptr;
    uintptr_t names = load32(reinterpret_cast<const uint8_t*>(record));
    if (names < start || names >= end)
        return nullptr;
    for (const char* p = reinterpret_cast<const char*>(names);;) {
        const void* nul = memchr(p, 0, end - uintptr_t(p));
        if (!nul)
            return nullptr;
        if (nul == p)
            return reinterpret_cast<const char*>(names);
        p = static_cast<const char*>(nul) + 1;
        if (uintptr_t(p) >= end)
            return nullptr;
    }
}

} // namespace

gnt_program* gnt_program_of(const ld_entry* entry)
{
    return entry && entry->ops == &gnt_ops ? reinterpret_cast<gnt_program*>(uintptr_t(entry->extra)) : nullptr;
}

bool gnt_program_activate(rt_thread_area* area, gnt_program* p, ld_result* result)
{
    if (!p->kept)
        return true;
    ld_batch* batch = p->entry_count > 1 ? ld_batch_begin(p->entry_count - 1, result) : nullptr;
    if (p->entry_count > 1 && !batch)
        return false;
    bool sound = true;
    for (uint32_t i = 0; i < p->entry_count && sound; i++)
        if (&p->entries[i] != p->main_entry)
            sound = ld_batch_add(area, batch, &p->entries[i], result);
    if (batch && !ld_batch_end(area, batch, sound, sound ? result : nullptr))
        sound = false;
    if (sound)
        p->kept = p->marked = false;
    return sound;
}

gnt_program* gnt_program_of_file(rt_thread_area* area, const char* path)
{
    gnt_program file{};
    split_path(path, &file);
    char name[sizeof file.base_name];
    strcpy(name, file.base_name);
    if (!case_sensitive())
        upper(name, uint32_t(strlen(name)));
    gnt_program* p = gnt_program_of(ld_lookup(area, name, nullptr, 0x10000));
    if (!p || strcmp(p->directory, file.directory) != 0 || strcmp(p->base_name, file.base_name) != 0 ||
        strcmp(p->extension, file.extension) != 0)
        return nullptr;
    return p;
}

void gnt_program_free(gnt_program* p)
{
    if (!p)
        return;
    // What others keep in the program's memory (cells) goes with it, and
    // its hook words.
    mem_free_chain(&p->program.memory, 1);
    ld_program_release(&p->program);
    if (p->told)
        rt_debugger_tell(nullptr, gnt_debugger_program_gone, uint32_t(uintptr_t(p->descriptor)));
    if (p->entries)
        for (uint32_t i = 0; i < p->entry_count; i++)
            ld_remove(nullptr, &p->entries[i], ld_bucket_compute);
    mem_free_core(p->entries, nullptr, 0);
    if (p->image) {
        rt_code_range_withdraw(uint32_t(uintptr_t(p->image)), uint32_t(uintptr_t(p->image)) + p->code_size);
        mem_code_free(p->image);
    }
    mem_free_core(p, nullptr, 0);
}

int gnt_header_check(const uint8_t* header, uint32_t length, ld_result* result)
{
    if (length < 20)
        return 0;
    gnt_file_header h;
    memcpy(&h, header, sizeof h);
    const bool known = h.characteristics == 0x0204 || h.characteristics == 0x0304 || h.characteristics == 0x0402 ||
                       h.characteristics == 0x0403;
    if (!known || h.time_stamp != 0 || h.optional_size != 0 || h.symbol_offset == 0 || h.symbol_count == 0)
        return 0;
    if (h.machine == gnt_machine)
        return 1;
    result->status = ld_status_error;
    result->error = rts_error_program_other_machine;
    return 0;
}

int gnt_tagged_check(uint16_t version, ld_result* result)
{
    if (version == 11) {
        if (result->request_flags & 0x010) {
            result->status = ld_status_error;
            result->error = rts_error_program_format_unknown;
        } else if (result->error == 0) {
            result->error = rts_error_program_format_unknown;
        }
        return 0;
    }
    result->status = ld_status_error;
    result->error = version == 0 ? rts_error_program_other_version : rts_error_program_other_machine;
    return 0;
}

ld_entry* gnt_load_bytes(rt_thread_area* area, const uint8_t* bytes, uint32_t size, ld_result* result)
{
    load_state s{};
    s.file = bytes;
    s.size = size;
    s.result = result;
    uint32_t code_room = 0, header_section = 0;
    gnt_program* p = nullptr;
    ld_entry* main_entry = nullptr;
    // shared data items exist before the relocations that refer to them
    bool sound = lay_out(s, &code_room, &header_section) && read_tables(s) && share_data(area, s);
    for (uint32_t i = 0; sound && i < s.section_count; i++)
        sound = apply_relocations(area, s, i);
    if (sound && !mem_code_protect(s.image))
        sound = fail(result, rts_error_memory_short);
    if (sound && gnt_listing_wanted()) {
        // A listing keeps the image and its names, and enters nothing.
        if (const char* names = listed_names(s, header_section)) {
            gnt_listing_keep(s.image, names);
            s.image = nullptr;
        }
        sound = fail(result, rts_error_thread_storage_unavailable);
    }
    // The program record lies whole in the image's writable part: the
    // run-time writes into it, starting with the link to the load record.
    gen_program_record* record = nullptr;
    if (sound) {
        uintptr_t at = load32(s.place[header_section]), tail = uintptr_t(s.image) + code_room;
        uintptr_t end = uintptr_t(s.image) + s.image_size;
        if (at < tail || at > end || end - at < sizeof(gen_program_record) || at % alignof(gen_program_record))
            sound = fail(result, rts_error_thread_storage_unavailable);
        else
            record = reinterpret_cast<gen_program_record*>(at);
    }
    if (sound) {
        p = static_cast<gnt_program*>(mem_alloc_core(sizeof(gnt_program), nullptr, nullptr, 1, mem_key_gnt_program));
        if (!p)
            sound = fail(result, rts_error_memory_short);
    }
    if (sound) {
        p->image = s.image;
        p->descriptor = record;
        for (uint32_t i = 0; i < s.section_count; i++)
            if (s.sections[i].characteristics == gnt_section_auxiliary) {
                p->auxiliary = s.place[i];
                p->auxiliary_size = s.sections[i].raw_size;
            }
        split_path(result->name, p);
        sound = (main_entry = enter(area, s, p)) != nullptr;
        if (!sound && result->status == ld_status_duplicate_loading) {
            // the program is present already: its entry is the answer
            main_entry = ld_lookup(area, p->base_name, nullptr, 0x10000);
            p->image = nullptr;
            mem_code_free(s.image);
            mem_free_core(p->entries, nullptr, 0);
            p->entries = nullptr;
            mem_free_core(p, nullptr, 0);
            mem_free_core(s.symbols, nullptr, 0);
            if (main_entry) {
                result->status = ld_status_none;
                result->error = 0;
            } else {
                // Another entry's name was taken: a duplicate, not a program present.
                result->status = ld_status_error;
            }
            return main_entry;
        }
    }
    mem_free_core(s.symbols, nullptr, 0);
    if (sound) {
        // Context markers in the image count while it is loaded.
        p->code_size = code_room;
        rt_code_range_register(uint32_t(uintptr_t(p->image)), uint32_t(uintptr_t(p->image)) + code_room);
        // Linked to its record, registered with execution control, and its hooks 1 run.
        p->descriptor->loader_interface = p;
        p->program.header = p->descriptor;
        if (int error = ld_program_loaded(&p->program)) {
            gnt_program_free(p);
            fail(result, uint32_t(error));
            return nullptr;
        }
        p->told = true;
        // Its file is what an error raised in it names.
        if (rt_savarea_ext* e = rt_savarea_ext_of(p->descriptor)) {
            e->directory = p->directory;
            e->file_extension = p->extension;
        }
        rt_debugger_tell(area, gnt_debugger_program_loaded, uint32_t(uintptr_t(p->descriptor)));
        if (rt_trace_on(rt_trace_pgmload, 1)) {
            rt_trace_program_context traced = {main_entry->name, 0, p->descriptor->flags, nullptr, {}};
            rt_trace_program_event(rt_event_program_loaded, 1, &traced, nullptr);
        }
        result->found = main_entry;
        return main_entry;
    }
    if (p) {
        mem_free_core(p->entries, nullptr, 0);
        mem_free_core(p, nullptr, 0);
    }
    if (s.image)
        mem_code_free(s.image);
    if (result->status != ld_status_error)
        fail(result, rts_error_thread_storage_unavailable);
    return nullptr;
}

ld_entry* gnt_load(rt_thread_area* area, fs_open_file* file, ld_result* result)
{
    const fs_record* ops = file->mount.record;
    uint64_t end = 0;
    ops->seek(file, 0, 0, &end, 2);
    uint64_t start = 0;
    ops->seek(file, 0, 0, &start, 0);
    if (end < sizeof(gnt_file_header) || end > gnt_file_limit) {
        fail(result, rts_error_thread_storage_unavailable);
        return nullptr;
    }
    auto* bytes = static_cast<uint8_t*>(mem_alloc_core(uint32_t(end), nullptr, nullptr, 0, mem_key_gnt_file));
    if (!bytes) {
        fail(result, rts_error_memory_short);
        return nullptr;
    }
    uint32_t got = 0;
    while (got < end) {
        int32_t n = ops->read(file, bytes + got, uint32_t(end) - got);
        if (n <= 0)
            break;
        got += uint32_t(n);
    }
    ld_entry* e = nullptr;
    if (got != end)
        fail(result, rts_error_thread_storage_unavailable);
    else
        e = gnt_load_bytes(area, bytes, got, result);
    mem_free_core(bytes, nullptr, 0);
    return e;
}
