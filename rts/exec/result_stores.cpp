/*
 * Stores a 32-bit result in a binary item, with one check and one byte loop serving signed and
 * unsigned values.
 */
#include "exec/result_stores.h"
#include "kernel/run_time_errors.h"

namespace {
const char source_name[] = "xecall";
enum : uint16_t { binary_type_limit = 12 };

void store_binary(const xe_item* item, uint32_t value)
{
    if (!item || item->type >= binary_type_limit || item->length == 0 || item->length > 4)
        rt_assert_fail(rts_error_internal_fault, 0, nullptr, source_name, __LINE__, 0);
    // Filled from the last byte back: 0x01020304 in 2 bytes becomes 03 04.
    for (uint32_t i = item->length; i-- > 0; value >>= 8)
        item->address[i] = uint8_t(value);
}
}  // namespace

void xe_store_int(const xe_item* item, int32_t value) { store_binary(item, uint32_t(value)); }
void xe_store_uint(const xe_item* item, uint32_t value) { store_binary(item, value); }
