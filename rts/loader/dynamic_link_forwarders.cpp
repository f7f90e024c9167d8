// The dynamic-link forwarders: each calls its registered routine, or
// answers as if none did anything.
#include "loader/dynamic_link_forwarders.h"

ld_dynlnk_routines ld_dynlnk;

void* kQ_ld_dynlnk_lib_check(void* value)
{
    auto routine = __atomic_load_n(&ld_dynlnk.lib_check, __ATOMIC_ACQUIRE);
    return routine ? routine(value) : nullptr;
}

void* kQ_ld_dynlnk_lib_init(void* data, void* value)
{
    auto routine = __atomic_load_n(&ld_dynlnk.lib_init, __ATOMIC_ACQUIRE);
    return routine ? routine(data, value) : nullptr;
}

int kQ_ld_dynlnk_lib_deinit(void* data, void* value)
{
    __atomic_store_n(&ld_dynlnk.deinit_value, value, __ATOMIC_RELEASE);
    auto routine = __atomic_load_n(&ld_dynlnk.lib_term, __ATOMIC_ACQUIRE);
    return routine ? routine(data, value) : 0;
}

int kQ_ld_dynlnk_lib_term(void* data)
{
    auto routine = __atomic_load_n(&ld_dynlnk.lib_term, __ATOMIC_ACQUIRE);
    return routine ? routine(data, nullptr) : 0;
}

// One body for both names; programs CALL the second.
int kQ_ld_dynlnk_check_active() { return 1; }
extern "C" int PC_TEST_PRINTER() __attribute__((alias("kQ_ld_dynlnk_check_active")));
