// Moves into double-byte items (family 09xx): conversion of single-byte
// text to double-byte characters through the program's table, and plain and
// justified moves padded with the double-byte space. Operands are start
// addresses and byte lengths; EBP is the generated code's frame pointer.
#include <string.h>
#include "exec/dbcs_scans.h"
#include "gencode/item_formats.h"
#include "gencode/move_alnum.h"
#include "gencode_routines.h"

namespace {

bool ebcdic_program(char* fp) { return program_is_ebcdic(program_record_of(fp)); }

// The program's double-byte space pair: 40 40 in EBCDIC programs, else pair
// 0x20 of its table (two single-byte spaces when it has none).
void dbcs_space_pair(char* fp, uint8_t pair[2])
{
    if (ebcdic_program(fp)) {
        pair[0] = pair[1] = ebcdic_space;
        return;
    }
    const uint8_t* space = program_dbcs_space(gen_frame_of(fp));
    pair[0] = space != nullptr ? space[0] : uint8_t{ascii_space};
    pair[1] = space != nullptr ? space[1] : uint8_t{ascii_space};
}

// A single destination byte left over at the end of a double-byte item
// takes a single-byte space: half a character would be wrong, and the byte
// after the item is not the item's.
uint8_t single_space(char* fp) { return ebcdic_program(fp) ? ebcdic_space : ascii_space; }

// Converts the source into double-byte characters: pairs that the run-time
// takes as one character are copied, other bytes go through the program's
// single-to-double table. Returns the destination bytes left unfilled.
int32_t dbcs_from_single(const uint8_t* source, uint8_t* destination, int32_t source_length,
                         int32_t destination_length, char* fp)
{
    gen_frame* frame = gen_frame_of(fp);
    const gen_program_record_2* p2 = frame->program_2;
    const uint8_t* table = p2 != nullptr ? p2->single_to_double : nullptr;
    int32_t i = 0, o = 0;
    while (o < destination_length && i < source_length) {
        if (destination_length - o == 1) {
            destination[o++] = single_space(fp);
            break;
        }
        int32_t flag = 0;
        const dbcs_char_query q{source + i, source_length - i, &flag, frame};
        if (source_length - i >= 2 && dbcs_char_test(&q) != 0) {
            destination[o] = source[i];
            destination[o + 1] = source[i + 1];
            i += 2;
        } else if (table != nullptr) {
            destination[o] = table[2 * source[i]];
            destination[o + 1] = table[2 * source[i] + 1];
            i += 1;
        } else {
            destination[o] = source[i];
            destination[o + 1] = ascii_space;
            i += 1;
        }
        o += 2;
    }
    return destination_length - o;
}

// Fills `length` bytes with double-byte spaces; an odd last byte takes a
// single-byte space.
void fill_dbcs_spaces(uint8_t* at, int32_t length, char* fp)
{
    uint8_t pair[2];
    dbcs_space_pair(fp, pair);
    int32_t k = 0;
    for (; k + 1 < length; k += 2) {
        at[k] = pair[0];
        at[k + 1] = pair[1];
    }
    if (k < length)
        at[k] = single_space(fp);
}

uint32_t address_word(const uint8_t* p) { return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(p)); }

} // namespace

// Converts, then pads with double-byte spaces. Answers the bytes that the
// conversion left unfilled.
uint32_t tmc_0901(uint8_t* esi, uint8_t* edi, uint32_t ecx, uint32_t ebx, char* ebp)
{
    const int32_t d = length_or_zero(ebx);
    const int32_t r = dbcs_from_single(esi, edi, length_or_zero(ecx), d, ebp);
    fill_dbcs_spaces(edi + (d - r), r, ebp);
    return static_cast<uint32_t>(r);
}

// ALL literal into a double-byte item: the converted literal is repeated by
// copying the destination's first bytes, one at a time upwards, over the
// unfilled rest. An empty literal fills with double-byte spaces.
uint32_t tmc_0902(uint8_t* esi, uint8_t* edi, uint32_t ecx, uint32_t ebx, char* ebp)
{
    const int32_t d = length_or_zero(ebx);
    const int32_t r = dbcs_from_single(esi, edi, length_or_zero(ecx), d, ebp);
    const int32_t filled = d - r;
    if (filled == 0) {
        fill_dbcs_spaces(edi, d, ebp);
        return static_cast<uint32_t>(r);
    }
    // volatile: the copy must run byte by byte upwards to repeat the pattern.
    volatile uint8_t* item = edi;
    for (int32_t k = 0; k < r; ++k)
        item[filled + k] = item[k];
    return static_cast<uint32_t>(r);
}

uint32_t tmc_0905(uint8_t* esi, uint8_t* edi, uint32_t ecx, uint32_t ebx, char* ebp)
{
    const int32_t s = length_or_zero(ecx), d = length_or_zero(ebx);
    if (d <= s)
        return address_word(alnum_copy_padded(esi, edi, s, d, ascii_space));
    memmove(edi, esi, static_cast<size_t>(s));
    uint8_t pair[2];
    dbcs_space_pair(ebp, pair);
    alnum_fill_repeated(pair, edi + s, 2, d - s, ascii_space);
    return address_word(edi + s);
}

uint32_t tmc_0908(uint8_t* esi, uint8_t* edi, uint32_t ecx, uint32_t ebx, char* ebp)
{
    const int32_t s = length_or_zero(ecx), d = length_or_zero(ebx);
    if (s >= d) {
        alnum_copy_right(esi, edi, s, d, ascii_space);
        return address_word(edi + d);
    }
    memmove(edi + (d - s), esi, static_cast<size_t>(s));
    fill_dbcs_spaces(edi, d - s, ebp);
    return address_word(edi + d);
}

// Exported names of these routines.
GENCODE_EXPORTS_tmc_0901
GENCODE_EXPORTS_tmc_0902
GENCODE_EXPORTS_tmc_0905
GENCODE_EXPORTS_tmc_0908
