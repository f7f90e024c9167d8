// The locator of the "PC_WIN" family of window routines: a name that
// begins with "PC_WIN" loads the support module that holds the family and
// is looked up again in it.
#pragma once
#include <stdint.h>
#include "loader/locator_chain.h"

enum : uint32_t {
    ld_pc_win_priority = 700,
    ld_pc_win_kind = 7,
    ld_pc_win_request_mask = 0x30000,
};

// A name of the family that is still not found is error 173 in the
// result record; a locate made while one is in progress does nothing.
ld_entry* ld_pc_win_locate(rt_thread_area* area, ld_name* name, uint32_t request, ld_result* result);
// The start step: the locator joins the chain.
void ld_pc_win_start();
