// The front ends of numeric editing: display and packed items (70xx), 32-bit
// values (55xx), 64-bit slots (59xx) and accumulator 2, in the ordinary and
// the exponent form (46xx, a8xx). Each turns its source into a digit string
// with status bits and hands it to the edit engine; digits past the
// source's size limit are never read.
#include <string.h>
#include "gencode/acc_load_store.h"
#include "gencode/acc_primitives.h"
#include "gencode/bin_dec_formats.h"
#include "gencode/edit_characters.h"
#include "gencode/numeric_edit.h"
#include "gencode/slot_routines.h"
#include "gencode_routines.h"

namespace {

// Scratch digits for the edit engine, right-aligned. The first edit_digit_positions bytes hold the
// number and the exponent's digits start right after them, so the ordinary form ends its digits at
// edit_digit_positions and the exponent form at the end of the buffer.
struct digit_buffer {
    uint8_t bytes[edit_exponent_buffer];
};

// The common last step of the front ends. The pattern arrives by its end, so its length, held in
// the low bits of options, is subtracted to find the start. The status bits must already be in
// options, because the engine gets the sign and the zero test from there and not from the digits.
void edit_from(const uint8_t* pattern_end, uint8_t* dest_end, uint32_t options, const uint8_t* digits,
               int digit_count, const uint8_t* table, char* fp)
{
    const gen_program_record* program = program_record_of(fp);
    const int length = static_cast<int>(options & edit_length_mask);
    edit_pattern p;
    edit_pattern_prepare(&p, pattern_end - length, length, options, program);
    numeric_edit(p, dest_end, options, digits, digit_count, edit_characters_of(table, program));
}

uint32_t status_bits(bool nonzero, bool negative)
{
    // A zero never reports a sign: an item holding -0 is edited like +0.
    if (!nonzero)
        return 0;
    return negative ? uint32_t{edit_status_nonzero | edit_status_negative} : uint32_t{edit_status_nonzero};
}

// Display source: the last min(count, limit) digits before source_end, the
// sign from the last byte's zone.
uint32_t edit_display(const uint8_t* pattern_end, const uint8_t* source_end, uint8_t* dest_end, uint32_t count,
                      uint32_t options, uint32_t limit, char* fp, bool ebcdic)
{
    const uint8_t* table = char_table_for(ebcdic);
    digit_buffer buf;
    memset(buf.bytes, table[edit_char_zero], sizeof buf.bytes);
    // Both limits apply before any byte is read: the caller's, then the buffer's. With count 20
    // and limit 18 the two high-order digits are skipped, and they do not count towards the
    // nonzero status either.
    int n = static_cast<int>(count < limit ? count : limit);
    if (n > edit_digit_positions)
        n = edit_digit_positions;
    bool nonzero = false;
    for (int i = 1; i <= n; ++i) {
        const unsigned d = source_end[-i] & 0x0F;
        nonzero = nonzero || d != 0;
        // Rebuilding the character from the low nibble drops the source's zone, so a sign carried
        // on the last digit does not reach the engine as a digit character. Positions to the left
        // of the n digits keep the zero from the memset.
        buf.bytes[edit_digit_positions - i] = static_cast<uint8_t>(table[edit_char_zero] + d);
    }
    // The sign test depends on count and not on n, so the sign byte is read even when the limit is
    // 0. An empty item has no such byte and counts as positive.
    const bool negative = count > 0 && embedded_sign_negative(source_end[-1]);
    // Status bits passed in by the caller are cleared first, so that the engine sees those of this
    // value alone.
    options = (options & ~edit_status_mask) | status_bits(nonzero, negative);
    edit_from(pattern_end, dest_end, options, buf.bytes, edit_digit_positions, table, fp);
    return 0;
}

// Packed source of count digits (count / 2 + 1 bytes), read from its last
// min(bytes, limit) bytes: 2 x bytes - 1 digits and the sign nibble.
uint32_t edit_packed(const uint8_t* pattern_end, const uint8_t* source_end, uint8_t* dest_end, uint32_t count,
                     uint32_t options, uint32_t limit, char* fp, bool ebcdic)
{
    const uint8_t* table = char_table_for(ebcdic);
    digit_buffer buf;
    memset(buf.bytes, table[edit_char_zero], sizeof buf.bytes);
    // An even count still fills whole bytes: 4 digits take 3 bytes, as 5 do, and the spare high
    // nibble of the first byte is read as a digit like the others.
    const uint32_t item_bytes = count / 2 + 1;
    const int bytes = static_cast<int>(item_bytes < limit ? item_bytes : limit);
    bool nonzero = false;
    bool negative = false;
    int at = edit_digit_positions;
    // Runs from the last byte to the first while at moves left through the buffer. For 01 23 4C it
    // takes the sign C and the digit 4, then 3 and 2, then 1 and 0, which leaves 01234 at the
    // right end.
    for (int i = 1; i <= bytes; ++i) {
        const uint8_t b = source_end[-i];
        if (i == 1) {
            negative = packed_sign_nibble_negative(b & 0x0F);
        } else if (at > 0) {
            nonzero = nonzero || (b & 0x0F) != 0;
            buf.bytes[--at] = static_cast<uint8_t>(table[edit_char_zero] + (b & 0x0F));
        }
        // Tested again for the high nibble because the low one may just have filled the last free
        // position. Digits that find no room are dropped and leave the nonzero status alone.
        if (at > 0) {
            nonzero = nonzero || (b >> 4) != 0;
            buf.bytes[--at] = static_cast<uint8_t>(table[edit_char_zero] + (b >> 4));
        }
    }
    options = (options & ~edit_status_mask) | status_bits(nonzero, negative);
    edit_from(pattern_end, dest_end, options, buf.bytes, edit_digit_positions, table, fp);
    return 0;
}

// Binary sources: the low-order digit_count digits, the status as the
// display store gives it.
void edit_binary(uint64_t magnitude, bool negative, const uint8_t* pattern_end, uint8_t* dest_end,
                 uint32_t digit_count, uint32_t options, char* fp, bool ebcdic)
{
    const uint8_t* table = char_table_for(ebcdic);
    digit_buffer buf;
    memset(buf.bytes, table[edit_char_zero], sizeof buf.bytes);
    const int32_t n = digit_count > uint32_t{edit_digit_positions} ? int32_t{edit_digit_positions}
                                                                    : static_cast<int32_t>(digit_count);
    // No sign place is given, so the store writes plain digits and reports the sign in its status
    // only; an embedded sign would spoil the last digit character.
    const display_store_kind kind{sign_place::none, ebcdic ? sign_write::ebcdic_embedded : sign_write::ascii_embedded,
                                  table[edit_char_zero]};
    const uint32_t status = display_write(buf.bytes + edit_digit_positions, n, magnitude, negative, kind);
    // Of the store's status only the nonzero and negative bits go on to the engine; anything else
    // it reports is dropped here.
    options = (options & 0xFFFF) | (status & (edit_status_nonzero | edit_status_negative));
    edit_from(pattern_end, dest_end, options, buf.bytes, edit_digit_positions, table, fp);
}

void edit_int32(uint32_t value, const uint8_t* pattern_end, uint8_t* dest_end, uint32_t digit_count,
                uint32_t options, char* fp, bool ebcdic)
{
    const bool negative = static_cast<int32_t>(value) < 0;
    // The upper half is set to ones to sign-extend the value before negating it in 64 bits:
    // 0xFFFFFFFB gives 5, and 0x80000000 gives 2147483648, which a signed 32-bit negation could
    // not hold.
    edit_binary(negative ? 0u - uint64_t{value | 0xFFFFFFFF00000000ull} : value, negative, pattern_end, dest_end,
                digit_count, options, fp, ebcdic);
}

void edit_slot(const work_slot& slot, const uint8_t* pattern_end, uint8_t* dest_end, uint32_t digit_count,
               uint32_t options, char* fp, bool ebcdic)
{
    const uint64_t v = slot_get(slot);
    const bool negative = static_cast<int64_t>(v) < 0;
    // Negated as unsigned, so the most negative value gives 2^63 without signed overflow.
    edit_binary(negative ? 0 - v : v, negative, pattern_end, dest_end, digit_count, options, fp, ebcdic);
}

// Slot B, passed in EDX:EBX and saved in the save words, is copied to slot C
// and edited from there.
void edit_slot_b(const uint8_t* pattern_end, uint8_t* dest_end, uint32_t digit_count, uint32_t options, char* fp,
                 bool ebcdic)
{
    arith_work_area* w = work_area_of(fp);
    // Slot C keeps this copy after the call; what it held before is lost.
    w->slot_c = w->slot_b;
    edit_slot(w->slot_c, pattern_end, dest_end, digit_count, options, fp, ebcdic);
}

bool exponent_all_ones(const dec_acc* a)
{
    // Copied out with memcpy, which needs neither alignment nor a matching type. Bits 52 to 62 are
    // the exponent of an IEEE double, and all ones there mean infinity or NaN.
    uint64_t bits;
    memcpy(&bits, reinterpret_cast<const uint8_t*>(a) + acc_float_offset, sizeof bits);
    return ((bits >> 52) & 0x7FF) == 0x7FF;
}

// Accumulator 2 for the exponent form: decimal, normalized, and rounded to
// n significant digits when rounding is asked for.
const dec_acc* exponent_source(arith_work_area* w, int n)
{
    dec_acc* a = &w->acc2;
    // Read before a can move to the scratch accumulator, since the rounding request belongs to
    // accumulator 2.
    const uint8_t request = a->kind & (acc_kind_round | acc_mode_round38);
    if (acc_is_floating(a)) {
        // The decimal form goes to scratch, so a floating accumulator 2 is not overwritten by its
        // own conversion.
        float_form_to_decimal(a, &w->scratch);
        a = &w->scratch;
    }
    if (acc_is_fixed(a))
        acc_normalize(a);
    // Without a request, with n of 0, or with an exponent of 0 or acc_exponent_overflow, the value
    // is passed on unrounded. The result may lie in scratch or compare, so it must be used before
    // either is written again.
    if (request != 0 && n > 0 && a->exponent != 0 && a->exponent != acc_exponent_overflow) {
        acc_round(a, &w->compare, 0, 0, n);
        return &w->compare;
    }
    return a;
}

// Accumulator 2 edited: ecx_lo bits 0-5 the digit count n, bits 6 up the
// exponent's digit count k; the exponent form when the options ask for it.
uint32_t edit_accumulator(const uint8_t* pattern_end, uint8_t* dest_end, uint32_t ecx_lo, uint32_t ecx_hi,
                          uint32_t alignment, char* fp, bool ebcdic)
{
    const uint8_t* set = edit_set_for(ebcdic);
    const uint8_t zone = set[edit_char_zero];
    arith_work_area* w = work_area_of(fp);
    uint32_t options = ecx_hi & 0xFFFF;
    // Both counts share one word: 0x92 gives n = 18 from the low six bits and k = 2 from the rest.
    // Six bits can hold up to 63, hence the cap on n.
    int n = static_cast<int>(ecx_lo & 0x3F);
    if (n > acc_digit_count_max)
        n = acc_digit_count_max;
    const uint32_t k = ecx_lo >> 6;
    const int s = static_cast<int>(alignment);
    digit_buffer buf;
    memset(buf.bytes, zone, sizeof buf.bytes);
    uint32_t r;
    int digit_count = edit_digit_positions;
    if ((options & edit_exponent_form) != 0) {
        digit_count = edit_exponent_buffer;
        // Tested before exponent_source, so that infinity and NaN never reach the decimal
        // conversion. The buffer then keeps its zeros, and both exponent flags are set to select
        // the third mark below.
        if (acc_is_floating(&w->acc2) && exponent_all_ones(&w->acc2)) {
            // Infinity or NaN: no digits can show it.
            r = uint32_t{store_exponent_low} | store_exponent_high |
                (acc_negative(&w->acc2) ? uint32_t{store_negative} : uint32_t{store_nonzero});
        } else {
            // The store is addressed by the end of its area: the whole buffer here, the digit
            // positions alone in the ordinary form.
            r = acc_store_display(buf.bytes + edit_exponent_buffer, n, s, exponent_source(w, n),
                                  store_exponent_mode | k, zone);
        }
    } else {
        r = acc_store_display(buf.bytes + edit_digit_positions, n, s, acc_store_source(w, s), 0, zone);
    }
    options |= r & edit_status_mask;
    const uint32_t overflow = r & (store_exponent_low | store_exponent_high);
    if (overflow != 0) {
        static const uint8_t ascii_marks[3] = {0x2D, 0x2B, 0x3F};
        static const uint8_t ebcdic_marks[3] = {0x60, 0x4E, 0x6F};
        // The low flag alone selects mark 0, the high flag alone mark 1, and both together mark 2.
        const int which = overflow == (store_exponent_low | store_exponent_high) ? 2
                          : overflow == store_exponent_high                      ? 1
                                                                                 : 0;
        // Done after the store so that the marks replace any exponent digits it wrote; the
        // number's own digits stay.
        memset(buf.bytes + edit_digit_positions, (ebcdic ? ebcdic_marks : ascii_marks)[which], edit_exponent_digits);
    }
    edit_from(pattern_end, dest_end, options, buf.bytes, digit_count, set, fp);
    // The caller gets the store's full status, including the exponent flags that the engine is not
    // given through the status mask.
    return r;
}

// The rounded edited move into an external floating-point item, addressed
// by the starts of its pattern and of the item.
uint32_t edit_external_float(const uint8_t* pattern, uint8_t* dest, uint32_t ecx_lo, uint32_t ecx_hi,
                             uint32_t alignment, char* fp, bool ebcdic)
{
    arith_work_area* w = work_area_of(fp);
    // edit_accumulator keeps the low 16 bits of the options, so the exponent flag has to lie
    // within them to survive the call.
    const uint32_t options = (ecx_hi & 0xFFFF) | edit_exponent_form;
    const int length = static_cast<int>(options & edit_length_mask);
    edit_pattern p;
    // Prepared here just for its print width, since edit_accumulator wants end addresses: a
    // 10-byte pattern printing 12 characters gives pattern + 10 and dest + 12. edit_from prepares
    // the pattern again for the edit itself.
    edit_pattern_prepare(&p, pattern, length, options, program_record_of(fp));
    const uint8_t saved = w->acc2.kind & acc_kind_round;
    // Rounding is forced for this edit through the kind byte, where exponent_source looks for it.
    // Afterwards the rounding bit alone is put back, so other changes made to the kind in between
    // remain.
    w->acc2.kind |= acc_kind_round;
    const uint32_t r = edit_accumulator(pattern + length, dest + p.print_width, ecx_lo, options, alignment, fp, ebcdic);
    w->acc2.kind = static_cast<uint8_t>((w->acc2.kind & ~acc_kind_round) | saved);
    return r;
}

} // namespace

uint32_t tmc_7001(uint32_t eax, uint8_t* esi, uint8_t* edi, uint32_t ecx, uint32_t ebx, uint32_t edx, char* ebp)
{
    // EAX is the pattern's end, ESI the source's end and EDI the destination's end; EBX holds the
    // options and EDX the limit, counted in digits.
    return edit_display(reinterpret_cast<const uint8_t*>(uintptr_t{eax}), esi, edi, ecx, ebx, edx, ebp, false);
}
GENCODE_EXPORTS_tmc_7001

uint32_t tmc_7002(uint32_t eax, uint8_t* esi, uint8_t* edi, uint32_t ecx, uint32_t ebx, uint32_t edx, char* ebp)
{
    // Same registers as the display form, but the limit in EDX counts bytes, the one with the sign
    // included.
    return edit_packed(reinterpret_cast<const uint8_t*>(uintptr_t{eax}), esi, edi, ecx, ebx, edx, ebp, false);
}
GENCODE_EXPORTS_tmc_7002

uint32_t tmc_7003(uint32_t eax, uint8_t* esi, uint8_t* edi, uint32_t ecx, uint32_t ebx, uint32_t edx, char* ebp)
{
    return edit_display(reinterpret_cast<const uint8_t*>(uintptr_t{eax}), esi, edi, ecx, ebx, edx, ebp, true);
}
GENCODE_EXPORTS_tmc_7003

uint32_t tmc_7004(uint32_t eax, uint8_t* esi, uint8_t* edi, uint32_t ecx, uint32_t ebx, uint32_t edx, char* ebp)
{
    return edit_packed(reinterpret_cast<const uint8_t*>(uintptr_t{eax}), esi, edi, ecx, ebx, edx, ebp, true);
}
GENCODE_EXPORTS_tmc_7004

uint32_t tmc_5501(uint32_t edx_or_eax, uint8_t* esi, uint8_t* edi, uint32_t ecx_lo, uint32_t ecx_hi, char* ebp)
{
    // ESI is the pattern's end; the low part of ECX is the digit count and the high part the
    // options.
    edit_int32(edx_or_eax, esi, edi, ecx_lo, ecx_hi, ebp, false);
    return 0;
}

uint32_t tmc_5503(uint32_t edx_or_eax, uint8_t* esi, uint8_t* edi, uint32_t ecx_lo, uint32_t ecx_hi, char* ebp)
{
    edit_int32(edx_or_eax, esi, edi, ecx_lo, ecx_hi, ebp, true);
    return 0;
}

uint32_t tmc_5901(uint8_t* esi, uint8_t* edi, uint32_t ecx_lo, uint32_t ecx_hi, char* ebp)
{
    // Slot B must have been saved in the work area before this runs.
    edit_slot_b(esi, edi, ecx_lo, ecx_hi, ebp, false);
    return 0;
}

uint32_t tmc_5902(uint8_t* esi, uint8_t* edi, uint32_t ecx_lo, uint32_t ecx_hi, char* ebp)
{
    // Edits what slot C already holds and leaves slot B alone.
    edit_slot(work_area_of(ebp)->slot_c, esi, edi, ecx_lo, ecx_hi, ebp, false);
    return 0;
}

uint32_t tmc_5903(uint8_t* esi, uint8_t* edi, uint32_t ecx_lo, uint32_t ecx_hi, char* ebp)
{
    edit_slot_b(esi, edi, ecx_lo, ecx_hi, ebp, true);
    return 0;
}

uint32_t tmc_5904(uint8_t* esi, uint8_t* edi, uint32_t ecx_lo, uint32_t ecx_hi, char* ebp)
{
    edit_slot(work_area_of(ebp)->slot_c, esi, edi, ecx_lo, ecx_hi, ebp, true);
    return 0;
}

uint32_t tmc_4602(uint8_t* esi, uint8_t* edi, uint32_t ecx_lo, uint32_t ecx_hi, uint32_t edx, char* ebp)
{
    // EDX is the alignment handed to the store, and the result is the store's status, not 0 as for
    // the item and binary forms.
    return edit_accumulator(esi, edi, ecx_lo, ecx_hi, edx, ebp, false);
}
GENCODE_EXPORTS_tmc_4602

uint32_t tmc_4604(uint8_t* esi, uint8_t* edi, uint32_t ecx_lo, uint32_t ecx_hi, uint32_t edx, char* ebp)
{
    return edit_accumulator(esi, edi, ecx_lo, ecx_hi, edx, ebp, true);
}
GENCODE_EXPORTS_tmc_4604

uint32_t tmc_a801(uint8_t* esi, uint8_t* edi, uint32_t ecx_lo, uint32_t ecx_hi, uint32_t edx, char* ebp)
{
    // ESI and EDI are start addresses here, unlike the ends that the other edits take.
    return edit_external_float(esi, edi, ecx_lo, ecx_hi, edx, ebp, false);
}
GENCODE_EXPORTS_tmc_a801

uint32_t tmc_a803(uint8_t* esi, uint8_t* edi, uint32_t ecx_lo, uint32_t ecx_hi, uint32_t edx, char* ebp)
{
    return edit_external_float(esi, edi, ecx_lo, ecx_hi, edx, ebp, true);
}
GENCODE_EXPORTS_tmc_a803
