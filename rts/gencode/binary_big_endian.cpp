// Big-endian (computational) binary items: moves and comparisons by start
// address, addition and subtraction by end address. ECX is the source (or
// operand 1) length, EBX the destination's length minus the source's (for
// comparisons, operand 2's length).
#include "gencode/binary_items.h"
#include "gencode_routines.h"

namespace {

int32_t dest_length(uint32_t ecx, uint32_t ebx) { return clamp_length(static_cast<int32_t>(ecx + ebx)); }
uint32_t address(const uint8_t* p) { return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(p)); }

uint32_t add_items(uint8_t* esi, uint8_t* edi, uint32_t ecx, uint32_t ebx, bool is_signed)
{
    return bin_add(big_endian_from_end(edi, dest_length(ecx, ebx)),
                   big_endian_from_end(esi, clamp_length(static_cast<int32_t>(ecx))), is_signed).eax;
}

uint32_t subtract_items(uint8_t* esi, uint8_t* edi, uint32_t ecx, uint32_t ebx, bool is_signed)
{
    return bin_subtract(big_endian_from_end(edi, dest_length(ecx, ebx)),
                        big_endian_from_end(esi, clamp_length(static_cast<int32_t>(ecx))), is_signed).eax;
}

uint32_t compare_items(uint8_t* esi, uint8_t* edi, uint32_t ecx, uint32_t ebx, bool is_signed)
{
    return static_cast<uint32_t>(bin_compare(big_endian_from_start(esi, clamp_length(static_cast<int32_t>(ecx))),
                                             big_endian_from_start(edi, clamp_length(static_cast<int32_t>(ebx))),
                                             is_signed));
}

} // namespace

uint32_t tmc_1002(uint8_t* esi, uint8_t* edi, uint32_t ecx, uint32_t ebx)
{
    bin_move(big_endian_from_start(edi, dest_length(ecx, ebx)),
             big_endian_from_start(esi, clamp_length(static_cast<int32_t>(ecx))), false);
    return 0;
}

// EAX: the byte after the destination; EDX: the byte after the source.
uint64_t tmc_1003(uint8_t* esi, uint8_t* edi, uint32_t ecx, uint32_t ebx)
{
    const int32_t n = clamp_length(static_cast<int32_t>(ecx)), length = dest_length(ecx, ebx);
    bin_move(big_endian_from_start(edi, length), big_endian_from_start(esi, n), true);
    return (uint64_t{address(esi + n)} << 32) | address(edi + length);
}

uint32_t tmc_1102(uint8_t* esi, uint8_t* edi, uint32_t ecx, uint32_t ebx)
{
    return compare_items(esi, edi, ecx, ebx, false);
}

uint32_t tmc_1202(uint8_t* esi, uint8_t* edi, uint32_t ecx, uint32_t ebx)
{
    return compare_items(esi, edi, ecx, ebx, true);
}

uint32_t tmc_1302(uint8_t* esi, uint8_t* edi, uint32_t ecx, uint32_t ebx)
{
    return add_items(esi, edi, ecx, ebx, false);
}

uint32_t tmc_1303(uint8_t* esi, uint8_t* edi, uint32_t ecx, uint32_t ebx)
{
    return add_items(esi, edi, ecx, ebx, true);
}

uint32_t tmc_1402(uint8_t* esi, uint8_t* edi, uint32_t ecx, uint32_t ebx)
{
    return subtract_items(esi, edi, ecx, ebx, false);
}

uint32_t tmc_1403(uint8_t* esi, uint8_t* edi, uint32_t ecx, uint32_t ebx)
{
    return subtract_items(esi, edi, ecx, ebx, true);
}

uint32_t tmc_1502(uint8_t* esi, uint8_t* edi, uint32_t ecx, uint32_t ebx)
{
    return bin_abs_difference(big_endian_from_end(edi, dest_length(ecx, ebx)),
                              big_endian_from_end(esi, clamp_length(static_cast<int32_t>(ecx)))).eax;
}

GENCODE_EXPORTS_tmc_1002
GENCODE_EXPORTS_tmc_1102
GENCODE_EXPORTS_tmc_1302
GENCODE_EXPORTS_tmc_1402
