// Binary items into and out of the 64-bit work slots. An item is 1 to 8
// bytes; a longer length is taken as 8 so that a slot is never overrun.
#include "gencode/slot_routines.h"
#include "gencode_routines.h"

namespace {

int clamp_length(int32_t length)
{
    return length < 0 ? 0 : length > 8 ? 8 : length;
}

// Slot byte i := big-endian item byte (last - i); the fill is the sign of
// the item's first byte when signed.
void load_be(work_slot& slot, const uint8_t* item_end, int32_t length, bool is_signed)
{
    const int n = clamp_length(length);
    uint64_t v = is_signed && n > 0 && (item_end[-n] & 0x80) ? ~uint64_t{0} : 0;
    for (int i = 0; i < n; ++i) {
        v &= ~(uint64_t{0xFF} << (8 * i));
        v |= uint64_t{item_end[-1 - i]} << (8 * i);
    }
    slot_put(slot, v);
}

void load_native(work_slot& slot, const uint8_t* item, int32_t length, bool is_signed)
{
    const int n = clamp_length(length);
    uint64_t v = is_signed && n > 0 && (item[n - 1] & 0x80) ? ~uint64_t{0} : 0;
    for (int i = 0; i < n; ++i) {
        v &= ~(uint64_t{0xFF} << (8 * i));
        v |= uint64_t{item[i]} << (8 * i);
    }
    slot_put(slot, v);
}

} // namespace

void tmc_6001(const uint8_t* item_end, int32_t length, char* fp)
{
    load_be(work_area_of(fp)->slot_a, item_end, length, false);
}

void tmc_6009(const uint8_t* item_end, int32_t length, char* fp)
{
    load_be(work_area_of(fp)->slot_b, item_end, length, false);
}

void slot_load_be_signed_a(const uint8_t* item_end, int32_t length, char* fp)
{
    load_be(work_area_of(fp)->slot_a, item_end, length, true);
}

void slot_load_be_signed_b(const uint8_t* item_end, int32_t length, char* fp)
{
    load_be(work_area_of(fp)->slot_b, item_end, length, true);
}

void slot_load_native_a(const uint8_t* item, int32_t length, char* fp)
{
    load_native(work_area_of(fp)->slot_a, item, length, false);
}

void slot_load_native_signed_a(const uint8_t* item, int32_t length, char* fp)
{
    load_native(work_area_of(fp)->slot_a, item, length, true);
}

void slot_load_native_b(const uint8_t* item, int32_t length, char* fp)
{
    load_native(work_area_of(fp)->slot_b, item, length, false);
}

void slot_load_native_signed_b(const uint8_t* item, int32_t length, char* fp)
{
    load_native(work_area_of(fp)->slot_b, item, length, true);
}

// The slot's low n bytes, from the item's last byte backwards: the item's
// high-order bytes of the value are cut off, with no size check.
void tmc_6013(uint8_t* item_end, int32_t length, char* fp)
{
    const uint64_t v = slot_get(work_area_of(fp)->slot_b);
    const int n = clamp_length(length);
    for (int i = 0; i < n; ++i)
        item_end[-1 - i] = static_cast<uint8_t>(v >> (8 * i));
}

void slot_store_native_b(uint8_t* item, int32_t length, char* fp)
{
    const uint64_t v = slot_get(work_area_of(fp)->slot_b);
    const int n = clamp_length(length);
    for (int i = 0; i < n; ++i)
        item[i] = static_cast<uint8_t>(v >> (8 * i));
}

// Exported names of these routines.
GENCODE_EXPORTS_tmc_6001
GENCODE_EXPORTS_tmc_6009
GENCODE_EXPORTS_tmc_6013
