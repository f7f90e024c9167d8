// Alphanumeric moves shared by the move and comparison routines: copies
// with padding, repeated-literal fills and right-justified moves. Lengths
// are signed byte counts; a negative length counts as 0. None of them
// writes outside the destination.
#pragma once
#include <stdint.h>

// Copies min(source, destination) bytes, pads the rest with `pad`; returns
// the address after the copied bytes.
uint8_t* alnum_copy_padded(const uint8_t* source, uint8_t* destination, int32_t source_length,
                           int32_t destination_length, uint8_t pad);
// Fills the destination with repeated copies of the literal, the last cut
// short; an empty literal fills with `space`.
void alnum_fill_repeated(const uint8_t* literal, uint8_t* destination, int32_t literal_length,
                         int32_t destination_length, uint8_t space);
// Justified right: a longer source loses its leftmost bytes, a shorter one
// is padded on the left with `pad`.
void alnum_copy_right(const uint8_t* source, uint8_t* destination, int32_t source_length,
                      int32_t destination_length, uint8_t pad);

inline int32_t length_or_zero(uint32_t v) { return static_cast<int32_t>(v) > 0 ? static_cast<int32_t>(v) : 0; }

// The general move with leading fill that compiled code calls directly
// (exported as _tMcmovan): f fill bytes, then up to d - f source bytes, then
// fill to d; the caller guarantees f <= d.
extern "C" __attribute__((visibility("hidden"))) void tmc_movan(const uint8_t* source, uint8_t* destination,
                                                                 int32_t source_length, int32_t fill_count,
                                                                 int32_t destination_length, uint32_t fill);
