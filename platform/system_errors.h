// What a failure the system reported means to the library, and the calling
// thread's last system error number.
#pragma once

enum plat_failure_kind : int {
    plat_failure_other = 0,
    plat_failure_resources_short = 1,   // short of resources for now: a later try may succeed
    plat_failure_bad_argument = 2,      // the request itself is not valid
};

// The kind of a system error number that a platform service answered.
plat_failure_kind plat_failure_of(int system_error);
// The calling thread's last system error number, unchanged.
int plat_last_system_error();
