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

uint32_t run(uint32_t routine, const void* field, lock_op op, lock_request q)
{
    const void* hp = bs_handle_field(field);
    bs_trace(true, routine, uint32_t(uintptr_t(hp)), uint32_t(q.offset), q.length, q.flags);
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
    bs_trace(false, routine, status);
    return status;
}

uint32_t flags_of(const uint8_t* field) { return field ? uint32_t(bs_get_be(field, 2)) : 0; }
uint64_t be(const uint8_t* field, int n) { return field ? bs_get_be(field, n) : 0; }

} // namespace

int CBL_GET_LOCK(const void* handle, const uint8_t* offset, const uint8_t* length, const uint8_t* flags)
{
    return int(run(rt_api_cbl_get_lock, handle, lock_op::take,
                   {be(offset, 8), uint32_t(be(length, 4)), flags_of(flags), true}));
}

int CBL_TEST_LOCK(const void* handle, const uint8_t* offset, const uint8_t* length, const uint8_t* flags)
{
    return int(run(rt_api_cbl_test_lock, handle, lock_op::take,
                   {be(offset, 8), uint32_t(be(length, 4)), flags_of(flags) + fs_lock_test, true}));
}

int CBL_FREE_LOCK(const void* handle, const uint8_t* offset, const uint8_t* length, const uint8_t* flags)
{
    return int(run(rt_api_cbl_free_lock, handle, lock_op::release,
                   {be(offset, 8), uint32_t(be(length, 4)), flags_of(flags), true}));
}

int CBL_GET_RECORD_LOCK(const void* handle, const uint8_t* offset, const uint8_t* length, const uint8_t* flags)
{
    return int(run(rt_api_cbl_get_record_lock, handle, lock_op::take,
                   {be(offset, 4), uint32_t(be(length, 4)), flags_of(flags), true}));
}

int CBL_TEST_RECORD_LOCK(const void* handle, const uint8_t* offset, const uint8_t* length, const uint8_t* flags)
{
    return int(run(rt_api_cbl_test_record_lock, handle, lock_op::take,
                   {be(offset, 4), uint32_t(be(length, 4)), flags_of(flags) + fs_lock_test, true}));
}

int CBL_FREE_RECORD_LOCK(const void* handle, const uint8_t* offset, const uint8_t* length, const uint8_t* flags)
{
    return int(run(rt_api_cbl_free_record_lock, handle, lock_op::release,
                   {be(offset, 4), uint32_t(be(length, 4)), flags_of(flags), true}));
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

int CBL_SETSEMA(const void* handle)
{
    const void* hp = bs_handle_field(handle);
    bs_hold hold = byte_stream_validate(hp);
    uint32_t status = hold.status;
    if (status == 0) {
        fs_open_file* f = hold.handle->file;
        f->status = 0;
        status = lock_result(f->mount.record->lock(f, 0, 0, 0, 0, 2 + 12), f);
    }
    byte_stream_unhold(hold);
    return int(status);
}

int CBL_RELSEMA(const void* handle)
{
    const void* hp = bs_handle_field(handle);
    bs_hold hold = byte_stream_validate(hp);
    uint32_t status = hold.status;
    if (status == 0) {
        fs_open_file* f = hold.handle->file;
        f->status = 0;
        status = unlock_result(f->mount.record->unlock(f, 0, 0, 0, 0, 2 + 8, 0), f);
    }
    byte_stream_unhold(hold);
    return int(status);
}

int CBL_UNLOCK(const void* handle)
{
    return int(run(rt_api_cbl_unlock, handle, lock_op::release_all, {0, 0, 0, false}));
}

void cob_COYIELD() { plat_sleep_ms(1); }
