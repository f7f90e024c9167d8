// The call-by-number locator: a name of one byte 0x80-0xFF is a CALL of a
// routine by its number, served by the routine named "_kQiD7" and the
// number's two hexadecimal digits. Found routines are kept in a cache of
// 128, read without a lock and filled under the locator's own.
#include <string.h>
#include "kernel/run_time_errors.h"
#include "loader/load_table_internal.h"
#include "loader/locator_chain.h"
#include "platform/lock.h"

namespace {

constexpr uint32_t routine_request = 0x1;   // the request the routine's name is located with

ld_entry* cache[128];
plat_lock fill_lock = PLAT_LOCK_INIT;

} // namespace

ld_entry* ld_call_by_number_locate(rt_thread_area* area, ld_name* name, uint32_t request, ld_result* result)
{
    uint8_t code = uint8_t(name->text[0]);
    if (code < 0x80 || !(request & ld_request_by_name))
        return nullptr;
    ld_entry** slot = &cache[code & 0x7F];
    if (ld_entry* e = __atomic_load_n(slot, __ATOMIC_ACQUIRE))
        return e;
    plat_lock_enter(&fill_lock);
    ld_entry* e = *slot;
    if (!e) {
        char routine[] = "_kQiD7??";
        routine[6] = "89ABCDEF"[(code >> 4) & 7];
        routine[7] = "0123456789ABCDEF"[code & 0xF];
        ld_result inner{};
        e = ld_locate(area, routine, routine_request, &inner);
        if (e) {
            __atomic_store_n(slot, e, __ATOMIC_RELEASE);
        } else {
            result->status = ld_status_error;
            result->error = rts_error_thread_storage_unavailable;
            ld_result_name(result, routine, uint32_t(strlen(routine)));
        }
    }
    plat_lock_leave(&fill_lock);
    return e;
}

void ld_call_by_number_tidy()
{
    plat_lock_enter(&fill_lock);
    memset(cache, 0, sizeof cache);
    plat_lock_leave(&fill_lock);
}
