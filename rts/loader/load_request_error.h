// Raising a failed load request (ordinal 970): its error number, the name
// it was for and its second name, the way the run-time's load errors read.
#pragma once
#include "loader/load_result.h"
#include "tarnrun/export.h"

extern "C" {
[[noreturn]] TARNRUN_EXPORT void rt_load_request_error(const ld_result* result);
}
