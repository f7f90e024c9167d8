#include "loader/dll_info.h"
#include "kernel/tunables.h"
#include "loader/load_table.h"
#include "os/module_loading.h"
#include "os/name_folding.h"
#include <string.h>

ld_dllinfo_state ld_dllinfo_check(const ld_dllinfo* info)
{
    if (!info)
        return ld_dllinfo_absent;
    uint32_t v = info->version;
    if (v < 0x01000000 || v > 0x01FFFFFF || (v & 1))
        return ld_dllinfo_not_executable;
    return (v & ld_dllinfo_ignored) ? ld_dllinfo_absent : ld_dllinfo_valid;
}

bool ld_dllinfo_initialise(ld_dllinfo* info, void* module_record)
{
    if (!(__atomic_fetch_or(&info->version, ld_dllinfo_init_ran, __ATOMIC_ACQ_REL) & ld_dllinfo_init_ran))
        for (void (**routine)() = info->init_list; routine && *routine; ++routine)
            (*routine)();
    if (!info->module_cell)
        return false;
    __atomic_store_n(info->module_cell, module_record, __ATOMIC_RELEASE);
    return true;
}

void ld_dllinfo_terminate(ld_dllinfo* info)
{
    if (!(__atomic_fetch_or(&info->version, ld_dllinfo_term_ran, __ATOMIC_ACQ_REL) & ld_dllinfo_term_ran))
        for (void (**routine)() = info->term_list; routine && *routine; ++routine)
            (*routine)();
    if (info->module_cell)
        __atomic_store_n(info->module_cell, nullptr, __ATOMIC_RELEASE);
}

namespace {

// Tries the three forms of a name of `length` bytes in `buffer`.
void* try_forms(void* module, char* buffer, uint32_t length, char* found_name)
{
    char forms[3][ld_name_limit + 1];
    uint32_t count = 0;
    memcpy(forms[count], buffer, length);
    forms[count][length] = '\0';
    if (rt_tunable_byte(tn_at_entry_name_mapper))
        ld_map_entry_name_n(forms[count], length);
    ++count;
    memcpy(forms[count], forms[0], length + 1);
    os_name_fold_upper(forms[count], length);
    if (strcmp(forms[count], forms[0]) != 0)
        ++count;
    memcpy(forms[count], forms[0], length + 1);
    os_name_fold_lower(forms[count], length);
    if (strcmp(forms[count], forms[0]) != 0 && (count == 1 || strcmp(forms[count], forms[1]) != 0))
        ++count;
    for (uint32_t i = 0; i < count; ++i)
        if (void* address = os_get_module_symbol(module, forms[i])) {
            if (found_name)
                memcpy(found_name, forms[i], length + 1);
            return address;
        }
    return nullptr;
}

} // namespace

void* ld_module_symbol_variants(void* module, const char* name, char* found_name)
{
    size_t n = name ? strlen(name) : 0;
    if (!module || n == 0 || n > ld_name_limit)
        return nullptr;
    char buffer[ld_name_limit + 1];
    memcpy(buffer, name, n + 1);
    uint32_t length = uint32_t(n);
    if (!rt_tunable_byte(tn_at_case_sensitivity)) {
        // Base name upper case, extension lower case.
        const char* dot = strrchr(buffer, '.');
        uint32_t base = dot ? uint32_t(dot - buffer) : length;
        os_name_fold_upper(buffer, base);
        if (dot)
            os_name_fold_lower(buffer + base, length - base);
    }
    if (void* address = try_forms(module, buffer, length, found_name))
        return address;
    if (length > ld_short_name)
        return try_forms(module, buffer, ld_short_name, found_name);
    return nullptr;
}
