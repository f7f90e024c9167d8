// Native (little-endian, computational-5) binary items: moves and
// comparisons by end address, addition and subtraction by start address,
// carrying upwards. Lengths as for the big-endian items.
#include "gencode/binary_items.h"
#include "gencode_routines.h"

namespace {

int32_t source_length(uint32_t ecx) { return clamp_length(static_cast<int32_t>(ecx)); }
int32_t dest_length(uint32_t ecx, uint32_t ebx) { return clamp_length(static_cast<int32_t>(ecx + ebx)); }
uint32_t address(const uint8_t* p) { return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(p)); }
uint64_t two_words(uint32_t eax, uint32_t edx) { return (uint64_t{edx} << 32) | eax; }

// EAX: the destination's start; EDX: the source's start.
uint64_t move_items(uint8_t* esi, uint8_t* edi, uint32_t ecx, uint32_t ebx, bool is_signed)
{
    const int32_t n = source_length(ecx), length = dest_length(ecx, ebx);
    bin_move(native_from_end(edi, length), native_from_end(esi, n), is_signed);
    return two_words(address(edi - length), address(esi - n));
}

uint32_t compare_items(uint8_t* esi, uint8_t* edi, uint32_t ecx, uint32_t ebx, bool is_signed)
{
    return static_cast<uint32_t>(
        bin_compare(native_from_end(esi, source_length(ecx)), native_from_end(edi, source_length(ebx)), is_signed));
}

} // namespace

uint64_t tmc_1602(uint8_t* esi, uint8_t* edi, uint32_t ecx, uint32_t ebx)
{
    return move_items(esi, edi, ecx, ebx, false);
}

uint64_t tmc_1603(uint8_t* esi, uint8_t* edi, uint32_t ecx, uint32_t ebx)
{
    return move_items(esi, edi, ecx, ebx, true);
}

uint32_t tmc_1702(uint8_t* esi, uint8_t* edi, uint32_t ecx, uint32_t ebx)
{
    return compare_items(esi, edi, ecx, ebx, false);
}

uint32_t tmc_1802(uint8_t* esi, uint8_t* edi, uint32_t ecx, uint32_t ebx)
{
    return compare_items(esi, edi, ecx, ebx, true);
}

namespace {

// EAX as the big-endian addition; EDX: the byte after the last destination byte written.
uint64_t add_items(uint8_t* esi, uint8_t* edi, uint32_t ecx, uint32_t ebx, bool is_signed)
{
    const bin_sum s = bin_add(native_from_start(edi, dest_length(ecx, ebx)),
                              native_from_start(esi, source_length(ecx)), is_signed);
    return two_words(s.eax, address(edi + s.touched));
}

uint32_t subtract_items(uint8_t* esi, uint8_t* edi, uint32_t ecx, uint32_t ebx, bool is_signed)
{
    return bin_subtract(native_from_start(edi, dest_length(ecx, ebx)), native_from_start(esi, source_length(ecx)),
                        is_signed).eax;
}

} // namespace

uint64_t tmc_1902(uint8_t* esi, uint8_t* edi, uint32_t ecx, uint32_t ebx)
{
    return add_items(esi, edi, ecx, ebx, false);
}

uint64_t tmc_1903(uint8_t* esi, uint8_t* edi, uint32_t ecx, uint32_t ebx)
{
    return add_items(esi, edi, ecx, ebx, true);
}

uint32_t tmc_2002(uint8_t* esi, uint8_t* edi, uint32_t ecx, uint32_t ebx)
{
    return subtract_items(esi, edi, ecx, ebx, false);
}

uint32_t tmc_2003(uint8_t* esi, uint8_t* edi, uint32_t ecx, uint32_t ebx)
{
    return subtract_items(esi, edi, ecx, ebx, true);
}

uint32_t tmc_2102(uint8_t* esi, uint8_t* edi, uint32_t ecx, uint32_t ebx)
{
    return bin_abs_difference(native_from_start(edi, dest_length(ecx, ebx)), native_from_start(esi, source_length(ecx)))
        .eax;
}
