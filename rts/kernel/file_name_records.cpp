// File-name records: parsing, splitting, folding and the variants. A
// record's parts all point into its own split buffer or text, and the
// buffer is sized from the text it was split from, so no part outlives or
// overruns it.
#include "kernel/file_name_records.h"
#include "kernel/run_time_errors.h"
#include "memory/memory.h"
#include "os/name_folding.h"
#include "platform/lock.h"
#include <string.h>

// Until the layer above fills these words, a split fails with rt_fname_cannot_split and a
// composition ends with the same code.
rt_fname_hooks rt_fname_needs;

namespace {

const char ident[] = "rtfname";
enum : uint32_t { sql_split_size = 3 * rt_fname_limit };

// The free list: a leaf lock, usable from process start.
plat_lock free_lock = PLAT_LOCK_INIT;
// The list is linked through next_free; the head and the count change together under free_lock.
rt_fname* free_head;
uint32_t free_count;

// Answers a cleared record, or null when the list is empty and memory has run out. The allocation
// is made after the lock is left.
rt_fname* take_record()
{
    plat_lock_enter(&free_lock);
    rt_fname* r = free_head;
    if (r) {
        free_head = r->next_free;
        free_count--;
    }
    plat_lock_leave(&free_lock);
    if (!r)
        return static_cast<rt_fname*>(mem_alloc_core(sizeof(rt_fname), nullptr, nullptr, 1, rt_fname_key_record));
    // The split buffer is kept for the next name that fits in it.
    char* buffer = r->split_buffer;
    uint32_t size = r->split_size;
    // Wipes the old name, its flags, its error and the list link; the buffer and its size go back
    // as a pair, since rt_fname_split trusts the size to decide on reuse.
    memset(r, 0, sizeof *r);
    r->split_buffer = buffer;
    r->split_size = size;
    return r;
}

// Needs the flags of the old text to know whether to free it, so it must run before clear_parts.
// It leaves the owned flag standing; clear_parts, or the wipe in take_record, removes it before
// new text is stored.
void drop_text(rt_fname* r)
{
    if (r->head.flags & rt_fname_owned_text)
        mem_free_core(const_cast<char*>(r->head.text), nullptr, 0);
    r->head.text = r->inline_text;
    r->inline_text[0] = 0;
    r->head.text_length = 0;
}

// Everything derived from the text is forgotten with it.
void clear_parts(rt_fname* r, uint32_t flags)
{
    // Only the bits that describe how to treat the text survive. Flags 0x202 leave 0x200: the
    // split bit is a result, which rt_fname_split sets again once the parts are valid.
    r->head.flags = flags & rt_fname_kept_flags;
    r->head.directory = r->head.rest = nullptr;
    r->head.directory_length = r->head.rest_length = 0;
    r->base = r->extension = r->folded = nullptr;
    r->upper_base = r->upper_extension = r->lower_base = r->lower_extension = nullptr;
    r->base_length = r->extension_length = 0;
}

bool fail(rt_fname* r, uint32_t error)
{
    r->error = error;
    return false;
}

// Replaces the text and forgets all parts. The old text is dropped first, so `text` must not point
// into the record's own text.
bool store_text(rt_fname* r, const char* text, int length, uint32_t flags)
{
    drop_text(r);
    clear_parts(r, flags);
    char converted[rt_fname_limit];
    // The conversion yields a NUL-terminated string, hence length -1. With no converter installed
    // the name becomes empty, which rt_fname_refuse_empty then rejects.
    if (flags & rt_fname_cobol_text) {
        converted[0] = 0;
        if (text && rt_text_needs.text_to_cstr)
            rt_text_needs.text_to_cstr(text, length, converted, sizeof converted, 0);
        text = converted;
        length = -1;
    }
    if (!text)
        text = "";
    size_t n = length < 0 ? strlen(text) : size_t(length);
    if (n == 0 && (flags & rt_fname_refuse_empty))
        return fail(r, rt_fname_empty);
    // 31 characters and their NUL fill the 32 inline bytes; a name of 32 characters gets a block
    // of its own.
    char* target = r->inline_text;
    if (n >= sizeof r->inline_text) {
        target = static_cast<char*>(mem_alloc_core(uint32_t(n + 1), nullptr, nullptr, 0, rt_fname_key_text));
        if (!target)
            return fail(r, rt_fname_no_memory);
        // Set only once the block exists, so that drop_text never tries to free the inline array.
        // If the allocation fails, the record is left with an empty inline name.
        r->head.flags |= rt_fname_owned_text;
    }
    memcpy(target, text, n);
    target[n] = 0;
    r->head.text = target;
    r->head.text_length = uint32_t(n);
    return true;
}

// Tells the "." that stands for a trailing dot from a real extension, which is held without its
// dot.
bool is_dot_marker(const rt_fname* r) { return r->extension_length == 1 && r->extension[0] == '.'; }

// The start of one of the two spare areas behind the parts.
char* spare_area(rt_fname* r, int which)
{
    // Valid only after a split, which sets the offset and the size. Area 0 holds the folded,
    // unfolded or upper-case copy; area 1 holds the lower-case one.
    return r->split_buffer + r->spare_offset + uint32_t(which) * r->spare_size;
}

// A copy of the base name (and of a real extension after it), cased as
// asked (0 as it is, 1 upper, 2 lower); *extension_at gets the extension's copy.
char* copy_base(rt_fname* r, int which, int casing, const char** extension_at)
{
    // Base and extension fit one area together: "file.txt" has length 8, and 4 + 1 + 3 + 1 bytes
    // make exactly the 9 the area has.
    char* s = spare_area(r, which);
    memcpy(s, r->base, r->base_length);
    s[r->base_length] = 0;
    if (casing == 1)
        os_name_fold_upper(s, r->base_length);
    else if (casing == 2)
        os_name_fold_lower(s, r->base_length);
    // An empty extension and the lone "." have no letter case, so the variants share the original
    // pointer instead of a copy.
    if (extension_at) {
        *extension_at = r->extension;
        if (r->extension_length && !is_dot_marker(r)) {
            char* e = s + r->base_length + 1;
            memcpy(e, r->extension, r->extension_length + 1);
            if (casing == 1)
                os_name_fold_upper(e, r->extension_length);
            else if (casing == 2)
                os_name_fold_lower(e, r->extension_length);
            *extension_at = e;
        }
    }
    return s;
}

void mark_folded(rt_fname* r, const char* folded)
{
    // The copy has the length of the base name, so a plain comparison shows whether folding
    // changed anything.
    r->folded = folded;
    r->head.flags |= rt_fname_folded;
    if (memcmp(folded, r->base, r->base_length) != 0)
        r->head.flags |= rt_fname_fold_differs;
    else
        r->head.flags &= ~rt_fname_fold_differs;
}

bool all_digits(const char* s, uint32_t n)
{
    for (uint32_t i = 0; i < n; i++)
        if (s[i] < '0' || s[i] > '9')
            return false;
    // An empty string does not count as digits.
    return n > 0;
}

} // namespace

rt_fname* rt_fname_parse(const char* text, int length, uint32_t* error, uint32_t flags)
{
    rt_fname* r = take_record();
    // This code stands when no record could be had at all; otherwise the record's own error
    // replaces it.
    uint32_t code = rt_fname_no_memory;
    if (r) {
        if (store_text(r, text, length, flags) && rt_fname_prepare(r, flags)) {
            if (error)
                *error = 0;
            return r;
        }
        // Read before the release, after which another thread may take the record and wipe it.
        code = r->error;
        rt_fname_release(r);
    }
    if (error)
        *error = code;
    return nullptr;
}

// Frees long text but leaves the split buffer with the record for its next user. Pointers to the
// text or the parts must not be used afterwards.
void rt_fname_release(rt_fname* r)
{
    if (!r)
        return;
    drop_text(r);
    plat_lock_enter(&free_lock);
    r->next_free = free_head;
    free_head = r;
    free_count++;
    plat_lock_leave(&free_lock);
}

// On failure the record still belongs to the caller, but its former name is gone.
int rt_fname_reparse(rt_fname* r, const char* text, int length, uint32_t flags)
{
    return store_text(r, text, length, flags) && rt_fname_prepare(r, flags) ? 1 : 0;
}

rt_fname* rt_fname_compose(rt_fname* record, char* buffer, const char* directory, const char* base,
                           const char* extension, uint32_t* error, uint32_t flags)
{
    // A composed name is already a C string, so a request to convert COBOL text is reported as an
    // internal fault.
    if (flags & rt_fname_cobol_text)
        rt_assert_fail(rts_error_internal_fault, 0, ident, __FILE__, __LINE__, 0);
    char* own = nullptr;
    if (!buffer || (flags & rt_fname_owned_text)) {
        own = static_cast<char*>(mem_alloc_core(rt_fname_limit, nullptr, nullptr, 0, rt_fname_key_composed));
        if (!own) {
            if (error)
                *error = rt_fname_no_memory;
            return nullptr;
        }
        buffer = own;
    }
    uint32_t code = rt_fname_cannot_split;
    rt_fname* result = nullptr;
    if (rt_fname_needs.compose)
        code = uint32_t(rt_fname_needs.compose(buffer, directory ? directory : "", base ? base : "",
                                               extension ? extension : ""));
    if (code == 0) {
        // Here the owned-text bit only asked for a scratch block. The parse copies the name into
        // the record, so the block can be freed below.
        uint32_t parse_flags = flags & ~rt_fname_owned_text;
        if (record) {
            result = rt_fname_reparse(record, buffer, -1, parse_flags) ? record : nullptr;
            code = result ? 0 : record->error;
        } else {
            result = rt_fname_parse(buffer, -1, &code, parse_flags);
        }
    } else if (record) {
        // The record keeps its former name here, because nothing has been stored in it yet.
        record->error = code;
    }
    if (own)
        mem_free_core(own, nullptr, 0);
    if (error)
        *error = code;
    return result;
}

// Does nothing on a record already split. A failed attempt leaves the split bit clear, so a later
// call tries again.
int rt_fname_split(rt_fname* r)
{
    if (r->head.flags & rt_fname_is_split)
        return 1;
    if (!rt_fname_needs.split)
        return fail(r, rt_fname_cannot_split);
    bool no_extension = r->head.flags & rt_fname_no_extension;
    const char* source = r->head.text;
    uint32_t length = r->head.text_length;
    // Room for the longest accepted name, 259 characters, plus the dot and the NUL.
    char dotted[rt_fname_limit + 1];
    // A name too long to split raises its error in the splitter itself.
    if (no_extension && length < rt_fname_limit) {
        memcpy(dotted, source, length);
        dotted[length] = '.';
        dotted[length + 1] = 0;
        source = dotted;
        length++;
    }
    bool sql = length >= 6 && memcmp(source, "sql://", 6) == 0;
    uint32_t parts = sql ? sql_split_size : length + 3;
    // Parts, two spare areas and one more byte. For "file.txt", length 8, that is 11 + 18 + 1 =
    // 30, with the spare areas at 11 and 20.
    uint32_t size = parts + 2 * (length + 1) + 1;
    if (!r->split_buffer || r->split_size < size) {
        mem_free_core(r->split_buffer, nullptr, 0);
        // Cleared before the allocation, so that a failure leaves a null buffer with size 0.
        r->split_size = 0;
        r->split_buffer = static_cast<char*>(mem_alloc_core(size, nullptr, nullptr, 0, rt_fname_key_split));
        if (!r->split_buffer)
            return fail(r, rt_fname_no_memory);
        r->split_size = size;
    }
    // Set again even when the buffer is reused, because the layout follows the length of this
    // name.
    r->spare_offset = parts;
    r->spare_size = length + 1;
    char *directory, *base, *extension;
    if (!rt_fname_needs.split(source, r->split_buffer, &directory, &base, &extension))
        return fail(r, rt_fname_cannot_split);
    r->head.directory = directory;
    r->head.directory_length = uint32_t(strlen(directory));
    r->base = base;
    r->base_length = uint32_t(strlen(base));
    r->extension = extension;
    r->extension_length = uint32_t(strlen(extension));
    uint32_t rest = r->base_length;
    if (no_extension) {
        // Moves the pointer to the terminator, so the extension reads as an empty string as well
        // as having length 0.
        r->extension += r->extension_length;   // the appended dot is no extension
        r->extension_length = 0;
    } else if (r->extension_length) {
        // Counts the characters of the original text: "file.txt" gives 4 + 3 + 1 = 8, and "file."
        // gives 4 + 1 = 5.
        rest += is_dot_marker(r) ? 1 : r->extension_length + 1;
    }
    // Keeps `rest` from starting before the text if the splitter's parts come out longer than the
    // name.
    if (rest > r->head.text_length)
        rest = r->head.text_length;
    r->head.rest = r->head.text + r->head.text_length - rest;
    r->head.rest_length = rest;
    // Only a bare name qualifies: "7" gets both flags, "12" the digits flag alone, and "7.txt"
    // neither.
    if (r->head.directory_length == 0 && r->extension_length == 0 && r->base_length > 0) {
        if (all_digits(r->base, r->base_length))
            r->head.flags |= rt_fname_all_digits;
        if (r->base_length == 1)
            r->head.flags |= rt_fname_one_character;
    }
    r->head.flags |= rt_fname_is_split;
    return 1;
}

int rt_fname_fold(rt_fname* r)
{
    if (!rt_fname_split(r))
        return 0;
    mark_folded(r, copy_base(r, 0, 1, nullptr));
    // Area 0 now holds the folded copy, so the record no longer has an unfolded one there.
    r->head.flags &= ~rt_fname_spare_copy;
    return 1;
}

int rt_fname_variants(rt_fname* r)
{
    if (!rt_fname_split(r))
        return 0;
    r->upper_base = copy_base(r, 0, 1, &r->upper_extension);
    r->lower_base = copy_base(r, 1, 2, &r->lower_extension);
    mark_folded(r, r->upper_base);   // the upper-case variant is the folded copy
    r->head.flags = (r->head.flags & ~rt_fname_spare_copy) | rt_fname_has_variants;
    return 1;
}

// Only the low eight bits ask for work; flags such as 0x200 alone leave the name unsplit. The
// strongest request wins: variants, then the unfolded copy, then folding, and a plain split for
// the other bits.
int rt_fname_prepare(rt_fname* r, uint32_t flags)
{
    if ((flags & 0xFF) == 0)
        return 1;
    if (flags & rt_fname_has_variants)
        return rt_fname_variants(r);
    if (flags & rt_fname_spare_copy) {
        if (!rt_fname_split(r))
            return 0;
        r->folded = copy_base(r, 0, 0, nullptr);
        // The copy overwrote the upper-case variant in area 0, so the variants flag must go; and
        // an unfolded copy cannot differ from the base name.
        r->head.flags = (r->head.flags & ~(rt_fname_fold_differs | rt_fname_has_variants)) | rt_fname_folded |
                        rt_fname_spare_copy;
        return 1;
    }
    if (flags & rt_fname_folded)
        return rt_fname_fold(r);
    return rt_fname_split(r);
}

uint32_t rt_fname_free_count()
{
    plat_lock_enter(&free_lock);
    uint32_t n = free_count;
    plat_lock_leave(&free_lock);
    return n;
}
