// The "PC_WIN" locator. Its module is a support module, loaded only by the
// absolute path of the run-time's directory; the look-up inside it passes
// the disk search over, and the locator's own nested locate is let through.
#include "loader/pc_win_locator.h"
#include <string.h>
#include "loader/dynamic_link_loader.h"
#include "loader/support_modules.h"
#include "os/module_loading.h"
#include "os/name_folding.h"
#include "rts_error_numbers.h"

namespace {

constexpr char family[] = "PC_WIN";
constexpr uint32_t family_length = sizeof family - 1;
uint32_t busy = 0;

void not_found(const ld_name* name, ld_result* result)
{
    result->status = ld_status_not_found;
    result->error = rts_error_program_not_found;
    size_t n = strnlen(name->text, sizeof result->name - 1);
    memcpy(result->name, name->text, n);
    result->name[n] = 0;
}

} // namespace

ld_entry* ld_pc_win_locate(rt_thread_area* area, ld_name* name, uint32_t, ld_result* result)
{
    if (name->length < family_length || !os_name_equal_folded(name->text, family, family_length))
        return nullptr;
    const char* path = os_module_qualify(ld_support_module_file(ld_support_pc_win));
    if (__atomic_exchange_n(&busy, 1, __ATOMIC_ACQ_REL))
        return nullptr;
    ld_entry* found = nullptr;
    uint32_t error = 0;
    if (path && ld_dll_module_load(path, 0, &error)) {
        ld_result again{};
        found = ld_locate(area, name->text, ld_request_by_name | ld_request_no_disk, &again);
    }
    __atomic_store_n(&busy, 0, __ATOMIC_RELEASE);
    if (!found)
        not_found(name, result);
    return found;
}

void ld_pc_win_start()
{
    ld_locator_register(int32_t(ld_pc_win_priority), ld_pc_win_kind, ld_pc_win_request_mask, ld_name_bare,
                        ld_pc_win_locate);
}
