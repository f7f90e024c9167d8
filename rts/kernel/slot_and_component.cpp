// The two routines kept with the command line for other components: the
// choice of a thread slot by its key, and the release of a component from
// every save area that holds it.
#include "kernel/command_line.h"
#include "kernel/save_areas.h"

rt_component_hooks rt_component_needs{};

extern "C" {

int rt_best_slot_check(const uint32_t* list, uint32_t key, int32_t slot)
{
    if (!list)
        return 1;
    uint32_t count = list[0];
    const uint32_t* values = list + 1;
    int32_t best = -1;
    for (uint32_t i = 0; i < count; ++i) {
        if (values[i] == 0)
            continue;
        if (values[i] == key)
            return slot == int32_t(i) ? 0 : 4;
        if (values[i] > key && (best < 0 || values[i] < values[best]))
            best = int32_t(i);
    }
    return slot == best ? 0 : 4;
}

int rt_component_release(void* context, uint32_t component)
{
    const rt_component_hooks& h = rt_component_needs;
    if (h.busy && h.busy(component))
        return 6;
    uint32_t kind = h.server_kind ? h.server_kind() : 0;
    uint32_t reason = (kind == 1 || kind == 2) ? 70 : 64;
    if (h.holds && h.release) {
        uint32_t* current = h.current_component ? h.current_component(context) : nullptr;
        for (gen_program_record* p = rt_savarea_walk_begin(savarea_walk_chain1); p; p = kQt_rt_savarea_step_p(p)) {
            rt_savarea_ext* ext = rt_savarea_ext_of(p);
            if (!ext || !h.holds(ext, component))
                continue;
            uint32_t before = current ? *current : 0;
            if (current)
                *current = component;
            h.release(component, context, reason);
            if (current)
                *current = before;
        }
        rt_savarea_walk_end();
    }
    if (h.registry_free)
        h.registry_free(component);
    return 0;
}

} // extern "C"
