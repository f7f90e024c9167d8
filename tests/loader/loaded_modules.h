// Unloads every library module a test loaded; the run-time's own module,
// which is never bound to a library, and the platform's runtime that
// start-up registered, stay.
#pragma once
#include "loader/dynamic_link_modules.h"

inline void unload_test_modules()
{
    for (;;) {
        ld_modules_lock();
        ld_module* m = ld_modules_first();
        while (m && (m->flags & (ld_module_not_bound | ld_module_platform_runtime)))
            m = m->next;
        ld_modules_unlock();
        if (!m)
            break;
        ld_module_unload(m, ld_unload_free | ld_unload_force);
    }
}
