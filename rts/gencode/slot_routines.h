// The 64-bit work slots: loads and stores of binary items, scaling by powers
// of ten, slot-by-slot arithmetic and integer roots. Arguments come in the
// order the entry stubs push them; `fp` is the generated code's frame
// pointer (EBP). All arithmetic is modulo 2^64 on the unsigned bit patterns;
// the routines keep no state, take no lock and allocate nothing.
#pragma once
#include <stdint.h>
#include "gencode/item_layouts.h"

#define TMC_ROUTINE extern "C" __attribute__((visibility("hidden")))

// 10^0 .. 10^19, and the half units 0, 5, 50, ..., 5 x 10^18.
extern const uint64_t slot_power_of_ten[20];
extern const uint64_t slot_half_unit[20];

inline uint64_t slot_get(const work_slot& s) { return uint64_t{s.high} << 32 | s.low; }
inline void slot_put(work_slot& s, uint64_t v)
{
    s.low = static_cast<uint32_t>(v);
    s.high = static_cast<uint32_t>(v >> 32);
}

// ---- loads and stores (stack arguments: item address, length 1-8, fp) ------
// Big-endian forms take the item's end address, native forms its start.
TMC_ROUTINE void tmc_6001(const uint8_t* item_end, int32_t length, char* fp);   // slot A, unsigned
TMC_ROUTINE void tmc_6009(const uint8_t* item_end, int32_t length, char* fp);   // slot B, unsigned
TMC_ROUTINE void slot_load_be_signed_a(const uint8_t* item_end, int32_t length, char* fp);
TMC_ROUTINE void slot_load_be_signed_b(const uint8_t* item_end, int32_t length, char* fp);
TMC_ROUTINE void slot_load_native_a(const uint8_t* item, int32_t length, char* fp);
TMC_ROUTINE void slot_load_native_signed_a(const uint8_t* item, int32_t length, char* fp);
TMC_ROUTINE void slot_load_native_b(const uint8_t* item, int32_t length, char* fp);
TMC_ROUTINE void slot_load_native_signed_b(const uint8_t* item, int32_t length, char* fp);
TMC_ROUTINE void tmc_6013(uint8_t* item_end, int32_t length, char* fp);          // slot B to big-endian
TMC_ROUTINE void slot_store_native_b(uint8_t* item, int32_t length, char* fp);

// ---- scaling by 10^n, n = 0..19 (ECX, EBP) -----------------------------------
TMC_ROUTINE void tmc_6201(uint32_t n, char* fp);   // A := A x 10^n
TMC_ROUTINE void tmc_6202(uint32_t n, char* fp);   // B
TMC_ROUTINE void tmc_6203(uint32_t n, char* fp);   // C
TMC_ROUTINE void tmc_6304(uint32_t n, char* fp);   // B := B mod 10^n, unsigned
TMC_ROUTINE void tmc_6305(uint32_t n, char* fp);   // C
TMC_ROUTINE void tmc_6306(uint32_t n, char* fp);   // B := B rem 10^n, signed
TMC_ROUTINE void tmc_6307(uint32_t n, char* fp);   // C
TMC_ROUTINE void tmc_6308(uint32_t n, char* fp);   // B := B / 10^n, unsigned
TMC_ROUTINE void tmc_6309(uint32_t n, char* fp);   // C
TMC_ROUTINE void tmc_6310(uint32_t n, char* fp);   // B := B / 10^n, signed, toward zero
TMC_ROUTINE void tmc_6311(uint32_t n, char* fp);   // C
TMC_ROUTINE void tmc_6312(uint32_t n, char* fp);   // B := (B + half) / 10^n, unsigned
TMC_ROUTINE void tmc_6313(uint32_t n, char* fp);   // C
TMC_ROUTINE void tmc_6314(uint32_t n, char* fp);   // B := B / 10^n, signed, halves away from zero
TMC_ROUTINE void tmc_6315(uint32_t n, char* fp);   // C

// ---- slot by slot (EBP) --------------------------------------------------------
TMC_ROUTINE void tmc_6501(char* fp);      // B := A x B
TMC_ROUTINE uint32_t tmc_6601(char* fp);   // B := B / A unsigned; 1 (B unchanged) when A is 0
TMC_ROUTINE uint32_t tmc_6602(char* fp);   // the same, signed, toward zero

// ---- integer square roots --------------------------------------------------
TMC_ROUTINE uint32_t tmc_8601(uint32_t value);   // EDX := floor(sqrt(EDX))
TMC_ROUTINE void tmc_8602(char* fp);             // B := floor(sqrt(B)), unsigned

// The scaling operations on a 64-bit value, shared by the routines above
// and by other support routines.
uint64_t slot_scale_up(uint64_t v, unsigned n);
uint64_t slot_mod_unsigned(uint64_t v, unsigned n);
uint64_t slot_rem_signed(uint64_t v, unsigned n);
uint64_t slot_div_unsigned(uint64_t v, unsigned n);
uint64_t slot_div_signed(uint64_t v, unsigned n);
uint64_t slot_div_round_unsigned(uint64_t v, unsigned n);
uint64_t slot_div_round_signed(uint64_t v, unsigned n);
uint64_t slot_isqrt64(uint64_t v);
