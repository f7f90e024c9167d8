// Relation conditions between alphanumeric and double-byte operands
// (families 07xx and 08xx): byte values with space padding, repeated
// literals, double-byte and EBCDIC space tails, and a collating table.
// Operand 1 is ESI/ECX, operand 2 EDI/EBX. Every routine answers a number
// with the sign of (operand 2 - operand 1); only the sign is defined.
// Negative lengths count as 0, and an empty literal compares as a space.
#include <string.h>
#include "gencode/item_formats.h"
#include "gencode/move_alnum.h"
#include "gencode_routines.h"
#include "kernel/run_time_errors.h"

namespace {

uint32_t answer(int32_t v) { return static_cast<uint32_t>(v); }

// The first difference over n bytes: -1 when operand 2's byte is lower.
int32_t compare_common(const uint8_t* op1, const uint8_t* op2, int32_t n)
{
    const int r = memcmp(op2, op1, static_cast<size_t>(n));
    return r < 0 ? -1 : r > 0 ? 1 : 0;
}

int32_t compare_padded(const uint8_t* op1, int32_t n1, const uint8_t* op2, int32_t n2, uint8_t pad)
{
    const int32_t common = n1 < n2 ? n1 : n2;
    if (const int32_t r = compare_common(op1, op2, common))
        return r;
    for (int32_t i = common; i < n1; ++i)
        if (op1[i] != pad)
            return int32_t{pad} - op1[i];
    for (int32_t i = common; i < n2; ++i)
        if (op2[i] != pad)
            return int32_t{op2[i]} - pad;
    return 0;
}

// A literal of no bytes stands for one space.
const uint8_t one_space[1] = {ascii_space};

void literal_or_space(const uint8_t*& literal, int32_t& length)
{
    if (length <= 0) {
        literal = one_space;
        length = 1;
    }
}

// The item against the literal laid over it in consecutive copies; the
// answer has the sign of (literal - item), negated when the literal is
// operand 1.
int32_t compare_repeat(const uint8_t* item, int32_t n, const uint8_t* literal, int32_t l, bool literal_is_op1)
{
    literal_or_space(literal, l);
    for (int32_t i = 0, k = 0; i < n; ++i, k = k + 1 == l ? 0 : k + 1) {
        if (item[i] != literal[k]) {
            const int32_t r = literal[k] > item[i] ? 1 : -1;
            return literal_is_op1 ? -r : r;
        }
    }
    return 0;
}

// The tail tests answer for a longer operand 1; for a longer operand 2 the
// answer is negated.
using tail_test = uint32_t (*)(uint8_t* tail, uint32_t length, uint32_t two, char* fp);

int32_t compare_with_tail(uint8_t* op1, int32_t n1, uint8_t* op2, int32_t n2, tail_test tail, char* fp)
{
    const int32_t common = n1 < n2 ? n1 : n2;
    if (const int32_t r = compare_common(op1, op2, common))
        return r;
    if (n1 > n2)
        return static_cast<int32_t>(tail(op1 + common, uint32_t(n1 - common), 2, fp));
    if (n2 > n1)
        return -static_cast<int32_t>(tail(op2 + common, uint32_t(n2 - common), 2, fp));
    return 0;
}

// The tail tests are only ever asked with the argument 2.
void check_tail_argument(uint32_t two)
{
    if (two != 2)
        kQt_execerr(rts_error_internal_fault);
}

// ---- collating table -----------------------------------------------------

// Byte values, for a program or caller without a table.
constexpr byte_table identity_weights = [] {
    byte_table t{};
    for (unsigned i = 0; i < t.size(); ++i)
        t[i] = static_cast<uint8_t>(i);
    return t;
}();

const uint8_t* table_or_identity(const uint8_t* table) { return table != nullptr ? table : identity_weights.data(); }

const uint8_t* table_of(char* fp) { return table_or_identity(program_record_of(fp)->collating_table); }

// Weights of the longer and shorter operand over their common length, then
// the longer one's excess against the pad's weight. Equal bytes compare
// equal without the table. The answer is weight(shorter side) - weight(longer side).
int32_t compare_table_padded(const uint8_t* longer, const uint8_t* shorter, int32_t common, int32_t excess,
                             const uint8_t* table, uint8_t pad)
{
    for (int32_t i = 0; i < common; ++i) {
        if (longer[i] != shorter[i]) {
            if (const int32_t d = int32_t{table[shorter[i]]} - table[longer[i]])
                return d;
        }
    }
    for (int32_t i = 0; i < excess; ++i) {
        if (const int32_t d = int32_t{table[pad]} - table[longer[common + i]])
            return d;
    }
    return 0;
}

// The longer operand goes first (operand 1 when the lengths are equal), and
// the answer is negated when that was operand 2.
int32_t compare_table(const uint8_t* op1, int32_t n1, const uint8_t* op2, int32_t n2, const uint8_t* table,
                      uint8_t pad)
{
    if (n1 >= n2)
        return compare_table_padded(op1, op2, n2, n1 - n2, table, pad);
    return -compare_table_padded(op2, op1, n1, n2 - n1, table, pad);
}

// The item's weights against the literal's in consecutive copies; the sign
// of (weight(literal) - weight(item)), negated when the literal is operand 1.
int32_t compare_table_repeat(const uint8_t* item, int32_t n, const uint8_t* literal, int32_t l,
                             const uint8_t* table, bool literal_is_op1)
{
    literal_or_space(literal, l);
    for (int32_t i = 0, k = 0; i < n; ++i, k = k + 1 == l ? 0 : k + 1) {
        if (item[i] != literal[k]) {
            if (const int32_t d = int32_t{table[literal[k]]} - table[item[i]])
                return literal_is_op1 ? -d : d;
        }
    }
    return 0;
}

const uint8_t* table_in(uint32_t eax)
{
    return table_or_identity(reinterpret_cast<const uint8_t*>(static_cast<uintptr_t>(eax)));
}

} // namespace

uint32_t alnum_compare_padded(uint8_t* esi, uint8_t* edi, uint32_t ecx, uint32_t ebx)
{
    return answer(compare_padded(esi, length_or_zero(ecx), edi, length_or_zero(ebx), ascii_space));
}

uint32_t tmc_0705(uint8_t* esi, uint8_t* edi, uint32_t ecx, uint32_t ebx)
{
    return answer(compare_padded(esi, length_or_zero(ecx), edi, length_or_zero(ebx), ebcdic_space));
}

uint32_t tmc_0702(uint8_t* esi, uint8_t* edi, uint32_t ecx, uint32_t ebx)
{
    return answer(compare_repeat(edi, length_or_zero(ebx), esi, static_cast<int32_t>(ecx), true));
}

uint32_t tmc_0703(uint8_t* esi, uint8_t* edi, uint32_t ecx, uint32_t ebx)
{
    return answer(compare_repeat(esi, length_or_zero(ecx), edi, static_cast<int32_t>(ebx), false));
}

// A tail of spaces: 0x20 bytes and the program's double-byte space pairs.
// 0 when the whole tail is spaces, else -1.
uint32_t tmc_0708(uint8_t* esi, uint32_t ecx, uint32_t edx, char* ebp)
{
    check_tail_argument(edx);
    const uint8_t* space = program_dbcs_space(gen_frame_of(ebp));
    const int32_t n = length_or_zero(ecx);
    for (int32_t i = 0; i < n;) {
        if (esi[i] == ascii_space)
            i += 1;
        else if (space != nullptr && n - i >= 2 && esi[i] == space[0] && esi[i + 1] == space[1])
            i += 2;
        else
            return answer(-1);
    }
    return 0;
}

// A tail of EBCDIC spaces: at the first other byte -1 when it is above 0x40,
// +1 when below.
uint32_t tmc_0709(uint8_t* esi, uint32_t ecx, uint32_t edx, char*)
{
    check_tail_argument(edx);
    const int32_t n = length_or_zero(ecx);
    for (int32_t i = 0; i < n; ++i)
        if (esi[i] != ebcdic_space)
            return answer(esi[i] > ebcdic_space ? -1 : 1);
    return 0;
}

uint32_t tmc_0706(uint8_t* esi, uint8_t* edi, uint32_t ecx, uint32_t ebx, char* ebp)
{
    return answer(compare_with_tail(esi, length_or_zero(ecx), edi, length_or_zero(ebx), tmc_0708, ebp));
}

uint32_t tmc_0707(uint8_t* esi, uint8_t* edi, uint32_t ecx, uint32_t ebx, char* ebp)
{
    return answer(compare_with_tail(esi, length_or_zero(ecx), edi, length_or_zero(ebx), tmc_0709, ebp));
}

uint32_t tmc_0710(uint8_t* esi, uint8_t* edi, uint32_t ecx)
{
    return answer(compare_common(esi, edi, length_or_zero(ecx)));
}

uint32_t tmc_0801(uint8_t* esi, uint8_t* edi, uint32_t ecx, uint32_t ebx, char* ebp)
{
    return answer(compare_table(esi, length_or_zero(ecx), edi, length_or_zero(ebx), table_of(ebp), ascii_space));
}

uint32_t tmc_0805(uint8_t* esi, uint8_t* edi, uint32_t ecx, uint32_t ebx, char* ebp)
{
    return answer(compare_table(esi, length_or_zero(ecx), edi, length_or_zero(ebx), table_of(ebp), ebcdic_space));
}

uint32_t tmc_0802(uint8_t* esi, uint8_t* edi, uint32_t ecx, uint32_t ebx, char* ebp)
{
    return answer(compare_table_repeat(edi, length_or_zero(ebx), esi, static_cast<int32_t>(ecx), table_of(ebp), true));
}

uint32_t tmc_0803(uint8_t* esi, uint8_t* edi, uint32_t ecx, uint32_t ebx, char* ebp)
{
    return answer(compare_table_repeat(esi, length_or_zero(ecx), edi, static_cast<int32_t>(ebx), table_of(ebp), false));
}

uint32_t tmc_0806(uint8_t* esi, uint8_t* edi, uint32_t ecx, uint32_t ebx, uint32_t eax)
{
    return answer(compare_table(esi, length_or_zero(ecx), edi, length_or_zero(ebx), table_in(eax), ascii_space));
}

uint32_t tmc_0807(uint8_t* esi, uint8_t* edi, uint32_t ecx, uint32_t ebx, uint32_t eax)
{
    return answer(compare_table(esi, length_or_zero(ecx), edi, length_or_zero(ebx), table_in(eax), ebcdic_space));
}

// Exported names of these routines.
GENCODE_EXPORTS_alnum_compare_padded
GENCODE_EXPORTS_tmc_0702
GENCODE_EXPORTS_tmc_0703
GENCODE_EXPORTS_tmc_0705
GENCODE_EXPORTS_tmc_0706
GENCODE_EXPORTS_tmc_0707
GENCODE_EXPORTS_tmc_0708
GENCODE_EXPORTS_tmc_0709
GENCODE_EXPORTS_tmc_0801
GENCODE_EXPORTS_tmc_0802
GENCODE_EXPORTS_tmc_0803
GENCODE_EXPORTS_tmc_0805
GENCODE_EXPORTS_tmc_0806
GENCODE_EXPORTS_tmc_0807
