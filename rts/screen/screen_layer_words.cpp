// The OS layer's screen-layer word for the CBL_SCR_* entries: the handler
// slot of the area's current screen state. A screen not open yet is opened
// first, so that an attribute routine called before any other screen
// routine reaches the handler the screen will have, not the standard
// streams' (which refuses these operations).
#include "os/library_attach.h"
#include "os/screen_context.h"
#include "screen/screen_state.h"

namespace {

void* handler_slot(void* area, uint32_t slot)
{
    auto* a = static_cast<rt_thread_area*>(area);
    if (!screen_state_of(a)->opened)
        screen_init(a);
    const screen_handler_table* ops = screen_state_of(a)->handler.ops;
    return ops ? screen_handler_slot(ops, slot) : nullptr;
}

__attribute__((constructor(os_hook_priority))) void fill()
{
    os_screen_layer.screen_handler_slot = handler_slot;
}

}  // namespace
