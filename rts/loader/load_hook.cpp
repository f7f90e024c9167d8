// The load hook and its locator. The locator calls the hook under a lock
// of its own and never re-enters itself; registration puts the locator in
// the chain under a second lock, so that the chain's write lock is never
// asked for while the hook's lock is held (a locate holds the chain's read
// lock when it takes the hook's).
#include "loader/load_hook.h"
#include "kernel/run_time_errors.h"
#include "loader/locator_chain.h"
#include "platform/lock.h"

namespace {

enum : uint32_t {
    hook_priority = 300,
    hook_kind = 8,
    answer_not_handled = 0,
    answer_available = 1,
    answer_not_found = 2,
};

ld_load_hook hook;                  // under hook_lock
bool running;                       // the hook or the locate after it is under way
plat_lock hook_lock = PLAT_LOCK_INIT;
bool locator_registered;            // under registration_lock
plat_lock registration_lock = PLAT_LOCK_INIT;

ld_entry* hook_locate(rt_thread_area* area, ld_name* name, uint32_t request, ld_result* result)
{
    plat_lock_enter(&hook_lock);
    if (running || !hook) {
        plat_lock_leave(&hook_lock);
        return nullptr;
    }
    running = true;
    ld_entry* found = nullptr;
    switch (hook(name->text)) {
    case answer_not_handled:
        break;
    case answer_available:
        found = ld_locate(area, name->text, request, result);
        break;
    case answer_not_found:
        result->status = ld_status_error;
        result->error = rts_error_program_not_found;
        break;
    default:   // a hook that breaks its contract: not found, with the fault's number
        result->status = ld_status_error;
        result->error = rts_error_bad_argument;
        break;
    }
    running = false;
    plat_lock_leave(&hook_lock);
    return found;
}

} // namespace

void* kQ_load_hook_register(void*, ld_load_hook routine)
{
    plat_lock_enter(&hook_lock);
    bool taken = hook != nullptr;
    if (!taken)
        hook = routine;
    plat_lock_leave(&hook_lock);
    if (taken)
        return nullptr;
    plat_lock_enter(&registration_lock);
    if (!locator_registered) {
        ld_locator_register(hook_priority, hook_kind, ld_request_by_name, ld_name_classes_all, hook_locate);
        locator_registered = true;
    }
    plat_lock_leave(&registration_lock);
    return reinterpret_cast<void*>(&hook);
}

int kQ_load_hook_deregister(void*, void* handle)
{
    plat_lock_enter(&hook_lock);
    bool ours = handle == reinterpret_cast<void*>(&hook) && hook;
    if (ours)
        hook = nullptr;
    plat_lock_leave(&hook_lock);
    return ours ? 0 : -1;
}

// The chain's shut-down has freed the locator's record.
void ld_load_hook_tidy()
{
    plat_lock_enter(&registration_lock);
    locator_registered = false;
    plat_lock_leave(&registration_lock);
    plat_lock_enter(&hook_lock);
    hook = nullptr;
    plat_lock_leave(&hook_lock);
}
