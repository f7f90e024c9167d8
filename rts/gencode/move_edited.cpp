// MOVE to alphanumeric-edited items (families 48xx and 49xx) and to
// double-byte edited items (50xx): each position of the edit pattern is an
// insertion character or the next source character. The pattern alone
// decides how many bytes are written, and no source byte past its length
// is read.
#include "exec/dbcs_scans.h"
#include "gencode/acc_load_store.h"
#include "gencode/edit_characters.h"
#include "gencode/move_alnum.h"
#include "gencode_routines.h"

namespace {

// What one position of the edit pattern does.
enum class position { insert, data, none };

// Codes 0 (B), 3 (0) and 9 (/) insert the character table's space, zero and
// slash; 1, 4 and 8 take a source character; the other codes have no position.
position single_byte_position(uint8_t code)
{
    switch (code) {
    case 0x0: case 0x3: case 0x9: return position::insert;
    case 0x1: case 0x4: case 0x8: return position::data;
    default: return position::none;
    }
}

// In a double-byte pattern, bytes from 0xA0 up have no position; the codes
// below that are insertions (0, 3, 9) or data positions.
position double_byte_position(uint8_t code)
{
    if (code >= 0xA)
        return position::none;
    return code == 0x0 || code == 0x3 || code == 0x9 ? position::insert : position::data;
}

// The character-table entry an insertion code writes.
uint8_t inserted(const uint8_t* characters, uint8_t code)
{
    return characters[code == 0x0 ? edit_char_space : code == 0x3 ? edit_char_zero : edit_char_slash];
}

// Runs the pattern: each byte stands for (low nibble + 1) positions of
// its code. emit(code, kind) writes one position. Answers the code of the
// last pattern byte (0 for an empty pattern).
template <class Classify, class Emit>
uint32_t run_pattern(const uint8_t* pattern, int32_t length, Classify classify, Emit emit)
{
    uint32_t code = 0;
    for (int32_t i = 0; i < length; ++i) {
        code = pattern[i] >> 4;
        const position kind = classify(uint8_t(code));
        if (kind == position::none)
            continue;
        for (int k = 0; k <= (pattern[i] & 0x0F); ++k)
            emit(uint8_t(code), kind);
    }
    return code;
}

// A source read left to right: when it runs out, every later data position
// gets a space, or for a repeated source (an ALL literal) the source starts
// again; an empty repeated source gives spaces too.
struct byte_source {
    const uint8_t* text;
    int32_t length;
    bool repeat;
    int32_t at = 0;

    bool next(uint8_t& c)
    {
        if (at >= length) {
            if (!repeat || length == 0)
                return false;
            at = 0;
        }
        c = text[at++];
        return true;
    }
};

// Accumulator 2 as n unsigned display digits at an alignment, produced a
// window of 40 digits at a time, so that any digit count is served from a
// small buffer.
struct digit_source {
    const dec_acc* acc;
    int32_t count;
    int alignment;
    uint8_t zone;
    int32_t at = 0;
    int32_t window_start = 0;
    int32_t window_length = 0;
    uint8_t window[store_all_digits] = {};

    bool next(uint8_t& c)
    {
        if (at >= count)
            return false;
        if (at >= window_start + window_length) {
            window_start = at;
            window_length = count - at < store_all_digits ? count - at : store_all_digits;
            // The digits after the window shift the alignment left.
            const int after = count - (window_start + window_length);
            acc_store_display(window + window_length, window_length, alignment + after, acc, 0, zone);
        }
        c = window[at - window_start];
        ++at;
        return true;
    }
};

template <class Source>
uint32_t single_byte_move(const uint8_t* pattern, int32_t pattern_length, uint8_t* destination, Source& source,
                          const uint8_t* characters)
{
    uint8_t* out = destination;
    return run_pattern(pattern, pattern_length, single_byte_position, [&](uint8_t code, position kind) {
        uint8_t c = characters[edit_char_space];
        if (kind == position::insert)
            c = inserted(characters, code);
        else
            source.next(c);
        *out++ = c;
    });
}

uint32_t edited_move(const uint8_t* pattern, const uint8_t* source, uint8_t* destination, uint32_t source_length,
                     uint32_t pattern_length, bool repeat, const uint8_t* characters)
{
    byte_source s{source, length_or_zero(source_length), repeat};
    return single_byte_move(pattern, length_or_zero(pattern_length), destination, s, characters);
}

const uint8_t* program_characters(char* fp)
{
    return char_table_for(program_is_ebcdic(program_record_of(fp)));
}

uint32_t numeric_edited_move(const uint8_t* pattern, uint8_t* destination, uint32_t digits, uint32_t pattern_length,
                             uint32_t alignment, char* fp, const uint8_t* characters)
{
    // Any alignment past the accumulator's exponent range stores only zeros;
    // held within one, the window arithmetic cannot overflow.
    constexpr int32_t far = 1 << 20;
    const int32_t given = static_cast<int32_t>(alignment);
    const int a = given < -far ? -far : given > far ? far : given;
    digit_source s{acc_store_source(work_area_of(fp), a), static_cast<int32_t>(digits), a,
                   characters[edit_char_zero]};
    return single_byte_move(pattern, static_cast<int32_t>(pattern_length), destination, s, characters);
}

// ---- double-byte edited moves ----------------------------------------------

// The program's double-byte form of a single-byte character: its pair in the
// single-to-double table, or, with no table, the byte and a space.
struct double_forms {
    const uint8_t* table;
    uint8_t space;

    void write(uint8_t c, uint8_t* out) const
    {
        out[0] = table != nullptr ? table[2 * c] : c;
        out[1] = table != nullptr ? table[2 * c + 1] : space;
    }
};

// The characters of a double-byte item's source, left to right. A pure
// source is pairs (a lone last byte is no character). In a mixed source a
// pair that dbcs_char_test takes as one character is copied, two single-byte
// spaces become the double-byte space and any other byte is converted.
struct double_source {
    const uint8_t* text;
    int32_t length;
    bool repeat;
    bool mixed;
    gen_frame* frame;
    const double_forms& forms;
    uint8_t space;
    int32_t at = 0;

    bool next(uint8_t* out)
    {
        const int32_t characters_end = mixed ? length : length & ~1;
        if (at >= characters_end) {
            if (!repeat || characters_end == 0)
                return false;
            at = 0;
        }
        int32_t two_spaces = 0;
        const dbcs_char_query q{text + at, length - at, &two_spaces, frame};
        if (!mixed || dbcs_char_test(&q) != 0) {
            if (two_spaces != 0) {
                forms.write(space, out);
            } else {
                out[0] = text[at];
                out[1] = text[at + 1];
            }
            at += 2;
            return true;
        }
        forms.write(text[at], out);
        at += 1;
        return true;
    }
};

uint32_t double_byte_move(const uint8_t* pattern, const uint8_t* source, uint8_t* destination,
                          uint32_t source_length, uint32_t pattern_length, char* fp, bool mixed, bool repeat)
{
    gen_frame* frame = gen_frame_of(fp);
    const uint8_t* characters = program_characters(fp);
    const double_forms forms{frame->program_2 != nullptr ? frame->program_2->single_to_double : nullptr,
                             characters[edit_char_space]};
    double_source s{source, length_or_zero(source_length), repeat, mixed, frame, forms, characters[edit_char_space]};
    uint8_t* out = destination;
    return run_pattern(pattern, length_or_zero(pattern_length), double_byte_position,
                       [&](uint8_t code, position kind) {
                           if (kind == position::insert)
                               forms.write(inserted(characters, code), out);
                           else if (!s.next(out))
                               forms.write(characters[edit_char_space], out);
                           out += 2;
                       });
}

// EAX carries the pattern's address.
const uint8_t* pattern_at(uint32_t eax) { return reinterpret_cast<const uint8_t*>(static_cast<uintptr_t>(eax)); }

} // namespace

uint32_t tmc_4901(uint32_t eax, uint8_t* esi, uint8_t* edi, uint32_t ecx, uint32_t ebx)
{
    return edited_move(pattern_at(eax), esi, edi, ecx, ebx, false, ascii_char_table());
}
GENCODE_EXPORTS_tmc_4901

uint32_t tmc_4902(uint32_t eax, uint8_t* esi, uint8_t* edi, uint32_t ecx, uint32_t ebx)
{
    return edited_move(pattern_at(eax), esi, edi, ecx, ebx, true, ascii_char_table());
}
GENCODE_EXPORTS_tmc_4902

uint32_t tmc_4903(uint32_t eax, uint8_t* esi, uint8_t* edi, uint32_t ecx, uint32_t ebx)
{
    return edited_move(pattern_at(eax), esi, edi, ecx, ebx, false, ebcdic_char_table());
}
GENCODE_EXPORTS_tmc_4903

uint32_t tmc_4904(uint32_t eax, uint8_t* esi, uint8_t* edi, uint32_t ecx, uint32_t ebx)
{
    return edited_move(pattern_at(eax), esi, edi, ecx, ebx, true, ebcdic_char_table());
}
GENCODE_EXPORTS_tmc_4904

// The source is the one figurative-constant byte the index selects, repeated.
// An index past the program's 16 figurative bytes selects nothing, and the
// data positions get spaces: the byte after the table is not a constant.
uint32_t tmc_4905(uint32_t eax, uint8_t* esi, uint8_t* edi, uint32_t, uint32_t ebx, char* ebp)
{
    const gen_program_record* program = program_record_of(ebp);
    const uint8_t index = *esi;
    const bool known = index < sizeof program->figurative_constants;
    const uint8_t* constant = known ? &program->figurative_constants[index] : nullptr;
    return edited_move(pattern_at(eax), constant, edi, known ? 1 : 0, ebx, true, program_characters(ebp));
}
GENCODE_EXPORTS_tmc_4905

uint32_t tmc_4802(uint8_t* esi, uint8_t* edi, uint32_t ecx_lo, uint32_t ecx_hi, uint32_t edx, char* ebp)
{
    return numeric_edited_move(esi, edi, ecx_lo, ecx_hi, edx, ebp, ascii_char_table());
}
GENCODE_EXPORTS_tmc_4802

uint32_t tmc_4804(uint8_t* esi, uint8_t* edi, uint32_t ecx_lo, uint32_t ecx_hi, uint32_t edx, char* ebp)
{
    return numeric_edited_move(esi, edi, ecx_lo, ecx_hi, edx, ebp, ebcdic_char_table());
}
GENCODE_EXPORTS_tmc_4804

uint32_t tmc_5001(uint32_t eax, uint8_t* esi, uint8_t* edi, uint32_t ecx, uint32_t ebx, char* ebp)
{
    return double_byte_move(pattern_at(eax), esi, edi, ecx, ebx, ebp, true, false);
}
GENCODE_EXPORTS_tmc_5001

uint32_t tmc_5002(uint32_t eax, uint8_t* esi, uint8_t* edi, uint32_t ecx, uint32_t ebx, char* ebp)
{
    return double_byte_move(pattern_at(eax), esi, edi, ecx, ebx, ebp, true, true);
}
GENCODE_EXPORTS_tmc_5002

uint32_t tmc_5005(uint32_t eax, uint8_t* esi, uint8_t* edi, uint32_t ecx, uint32_t ebx, char* ebp)
{
    return double_byte_move(pattern_at(eax), esi, edi, ecx, ebx, ebp, false, false);
}
GENCODE_EXPORTS_tmc_5005

uint32_t tmc_5006(uint32_t eax, uint8_t* esi, uint8_t* edi, uint32_t ecx, uint32_t ebx, char* ebp)
{
    return double_byte_move(pattern_at(eax), esi, edi, ecx, ebx, ebp, false, true);
}
GENCODE_EXPORTS_tmc_5006
