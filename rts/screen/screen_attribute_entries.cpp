// The CBL_SCR_* attribute and colour entries: each finds the caller's
// run-time area (the context marker's, else the thread's), holds the
// thread's screen lock and calls its slot of the current screen state's
// handler table with (area, arguments...), answering the result unchanged.
#include "exec/call_glue.h"
#include "kernel/run_time_errors.h"
#include "kernel/thread_data.h"
#include "os/screen_context.h"
#include "platform/lock.h"
#include "tarnrun/tarnrun.h"

namespace {

// The source ident of the standard-stream handler, which answers these operations with 200.
constexpr const char stream_handler_ident[] = "@(#)$Id: shckdtty 1 $";

rt_thread_area* marked_or_current(bool marked, uint32_t block)
{
    if (marked && block)
        return *reinterpret_cast<rt_thread_area**>(uintptr_t(block) + call_context_area_offset);
    return rt_thread_area_current();
}

template <class... Arguments>
int call_slot(rt_thread_area* area, uint32_t slot, Arguments... arguments)
{
    auto* lock = static_cast<plat_lock*>(area->console_lock);
    if (lock)
        plat_lock_enter(lock);
    void* operation = os_screen_layer.screen_handler_slot ? os_screen_layer.screen_handler_slot(area, slot) : nullptr;
    if (!operation) {
        // What the standard-stream handler answers for these operations.
        if (lock)
            plat_lock_leave(lock);
        rt_assert_fail(rts_error_internal_fault, 0, stream_handler_ident, __FILE__, __LINE__, 0);
    }
    int result = reinterpret_cast<int (*)(rt_thread_area*, Arguments...)>(operation)(area, arguments...);
    if (lock)
        plat_lock_leave(lock);
    return result;
}

}   // namespace

// The probe looks at the entry's own return address, so each entry makes it.
#define SCREEN_ENTRY(name, parameters, arguments)                                          \
    int name parameters                                                                    \
    {                                                                                      \
        uint32_t block = 0, result = 0;                                                    \
        bool marked = caller_context_probe(&block, &result) != 0;                          \
        return call_slot arguments;                                                        \
    }

#define AREA marked_or_current(marked, block)

SCREEN_ENTRY(CBL_SCR_GET_ATTR_INFO, (void* a), (AREA, 23, a))
SCREEN_ENTRY(CBL_SCR_ALLOCATE_COLOR, (void* a, void* b, void* c), (AREA, 24, a, b, c))
SCREEN_ENTRY(CBL_SCR_QUERY_COLORMAP, (void* a, void* b, void* c), (AREA, 25, a, b, c))
SCREEN_ENTRY(CBL_SCR_CREATE_VC, (void), (AREA, 26))
SCREEN_ENTRY(CBL_SCR_ALLOCATE_VC_COLOR, (void* a, void* b, void* c), (AREA, 27, a, b, c))
SCREEN_ENTRY(CBL_SCR_DESTROY_VC, (void), (AREA, 28))
SCREEN_ENTRY(CBL_SCR_SET_ATTRIBUTES, (void* a, void* b, void* c), (AREA, 29, a, b, c))
SCREEN_ENTRY(CBL_SCR_GET_ATTRIBUTES, (void* a, void* b, void* c), (AREA, 30, a, b, c))
SCREEN_ENTRY(CBL_SCR_SET_PC_ATTRIBUTES, (void), (AREA, 33))
SCREEN_ENTRY(CBL_SCR_SAVE_ATTRIBUTES, (void* a), (AREA, 34, a))
SCREEN_ENTRY(CBL_SCR_RESTORE_ATTRIBUTES, (void* a), (AREA, 35, a))
SCREEN_ENTRY(CBL_SCR_ALLOCATE_ATTR, (void* a, void* b, void* c), (AREA, 36, a, b, c))
SCREEN_ENTRY(CBL_SCR_FREE_ATTR, (void* a), (AREA, 37, a))
SCREEN_ENTRY(CBL_SCR_FREE_ATTRS, (void* a, void* b), (AREA, 38, a, b))
SCREEN_ENTRY(CBL_SCR_GET_ATTR_DETAILS, (void* a, void* b, void* c, void* d), (AREA, 39, a, b, c, d))
