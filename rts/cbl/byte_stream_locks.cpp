// Range locks, semaphores and unlock-all on byte-stream handles, asked of
// the handle's file object while the handle is held; and cob_COYIELD.
// The caller's offset, length and flags fields are only read.
#include "cbl/byte_stream_files.h"
#include "kernel/tunables.h"
#include "os/error_status.h"
#include "platform/sleep.h"
#include "trace_event_numbers.h"

namespace {

enum : uint32_t { os_status_beyond_table = 200 };

uint32_t lock_result(int answer, const fs_open_file* f)
{
    switch (answer) {
    case 0: return 0;
    case 1: return bs_status_locked;
    case 2: return os_error_to_status(f->status);
    case 3: return 1;
    default: return os_error_to_status(os_status_beyond_table);
    }
}

uint32_t unlock_result(int answer, const fs_open_file* f)
{
    switch (answer) {
    case 0: return 0;
    case 1: return bs_status_unlock_refused;
    case 2: return os_error_to_status(f->status);
    default: return os_error_to_status(os_status_beyond_table);
    }
}

enum class lock_op { take, release, release_all };

struct lock_request {
    uint64_t offset;
    uint32_t length;
    uint32_t flags;
    bool range;   // range locks move with the compatible-offsets tunable
};

// Asks the handle's file object for the lock or unlock while the handle is
// held.
uint32_t ask(const void* hp, lock_op op, lock_request q)
{
    bs_hold hold = byte_stream_validate(hp);
    uint32_t status = hold.status;
    if (status == 0) {
        fs_open_file* f = hold.handle->file;
        if (q.range && rt_tunable_value(tn_oc_compat_locking))
            q.offset++;   // the carry goes into the high word
        uint32_t low = uint32_t(q.offset), high = uint32_t(q.offset >> 32);
        const fs_record* r = f->mount.record;
        f->status = 0;
        if (op == lock_op::take)
            status = lock_result(r->lock(f, low, high, q.length, 0, q.flags), f);
        else
            status = unlock_result(r->unlock(f, low, high, q.length, 0, q.flags, op == lock_op::release_all), f);
    }
    byte_stream_unhold(hold);
    return status;
}

uint32_t run(uint32_t routine, const void* field, lock_op op, lock_request q)
{
    const void* hp = bs_handle_field(field);
    bs_trace(true, routine, uint32_t(uintptr_t(hp)), uint32_t(q.offset), q.length, q.flags);
    uint32_t status = ask(hp, op, q);
    bs_trace(false, routine, status);
    return status;
}

uint32_t flags_of(const uint8_t* field) { return field ? uint32_t(bs_get_be(field, 2)) : 0; }
uint64_t be(const uint8_t* field, int n) { return field ? bs_get_be(field, n) : 0; }

// A range lock from the caller's big-endian fields: the offset is 8 bytes
// for byte-stream ranges and 4 for record ranges, the length 4, the flags 2;
// a test adds its flag to the caller's.
uint32_t run_range(uint32_t routine, const void* handle, lock_op op, int offset_width, const uint8_t* offset,
                   const uint8_t* length, const uint8_t* flags, uint32_t added_flags)
{
    return run(routine, handle, op,
               {be(offset, offset_width), uint32_t(be(length, 4)), flags_of(flags) + added_flags, true});
}

} // namespace

int CBL_GET_LOCK(const void* handle, const uint8_t* offset, const uint8_t* length, const uint8_t* flags)
{
    return int(run_range(rt_api_cbl_get_lock, handle, lock_op::take, 8, offset, length, flags, 0));
}

int CBL_TEST_LOCK(const void* handle, const uint8_t* offset, const uint8_t* length, const uint8_t* flags)
{
    return int(run_range(rt_api_cbl_test_lock, handle, lock_op::take, 8, offset, length, flags, fs_lock_test));
}

int CBL_FREE_LOCK(const void* handle, const uint8_t* offset, const uint8_t* length, const uint8_t* flags)
{
    return int(run_range(rt_api_cbl_free_lock, handle, lock_op::release, 8, offset, length, flags, 0));
}

int CBL_GET_RECORD_LOCK(const void* handle, const uint8_t* offset, const uint8_t* length, const uint8_t* flags)
{
    return int(run_range(rt_api_cbl_get_record_lock, handle, lock_op::take, 4, offset, length, flags, 0));
}

int CBL_TEST_RECORD_LOCK(const void* handle, const uint8_t* offset, const uint8_t* length, const uint8_t* flags)
{
    return int(run_range(rt_api_cbl_test_record_lock, handle, lock_op::take, 4, offset, length, flags, fs_lock_test));
}

int CBL_FREE_RECORD_LOCK(const void* handle, const uint8_t* offset, const uint8_t* length, const uint8_t* flags)
{
    return int(run_range(rt_api_cbl_free_record_lock, handle, lock_op::release, 4, offset, length, flags, 0));
}

int CBL_SET_SEMAPHORE(const void* handle, const uint8_t* type)
{
    return int(run(rt_api_cbl_set_semaphore, handle, lock_op::take, {0, 0, uint32_t(type ? *type : 0) + 12, false}));
}

int CBL_FREE_SEMAPHORE(const void* handle, const uint8_t* type)
{
    return int(run(rt_api_cbl_free_semaphore, handle, lock_op::release,
                   {0, 0, uint32_t(type ? *type : 0) + 8, false}));
}

// The older semaphore pair asks the same of the file object, untraced.
int CBL_SETSEMA(const void* handle)
{
    return int(ask(bs_handle_field(handle), lock_op::take, {0, 0, 2 + 12, false}));
}

int CBL_RELSEMA(const void* handle)
{
    return int(ask(bs_handle_field(handle), lock_op::release, {0, 0, 2 + 8, false}));
}

int CBL_UNLOCK(const void* handle)
{
    return int(run(rt_api_cbl_unlock, handle, lock_op::release_all, {0, 0, 0, false}));
}

void cob_COYIELD() { plat_sleep_ms(1); }
