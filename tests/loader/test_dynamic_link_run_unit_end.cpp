// The end of a run unit on the process callback list, as the start-up
// registers it: an event without a run unit, or of one that owns nothing,
// unloads no module and leaves the thread area unmarked.
#include <gtest/gtest.h>
#include "kernel/process_callbacks.h"
#include "kernel/run_unit_record.h"
#include "loader/dynamic_link_loader.h"
#include "tarnrun/tarnrun.h"

namespace {

TEST(DynamicLinkRunUnitEnd, AnEndWithoutARunUnitKeepsTheUnownedModules)
{
    ASSERT_EQ(cobinit(), 0);   // the start-up registers the handler
    ASSERT_EQ(kQ_load_installf(TARNRUN_MODULE_EXPORTS), 0);
    uint32_t loaded = ld_module_count();
    ASSERT_GE(loaded, 1u);
    rt_thread_area* area = rt_thread_area_current();
    area->thread_flags &= ~rt_thread_flags_proc_mark;
    run_unit_record* owns_nothing = rt_run_unit_record_create();
    ASSERT_NE(owns_nothing, nullptr);
    rt_run_unit_event no_record{nullptr, 0}, nothing_owned{owns_nothing, 0};
    struct {
        const char* what;
        rt_run_unit_event* event;
    } cases[] = {
        {"no event", nullptr},
        {"no run unit", &no_record},
        {"a run unit that owns nothing", &nothing_owned},
    };
    for (auto& c : cases) {
        rt_proc_list_run(area, rt_proc_list_run_unit_end, c.event);
        EXPECT_EQ(ld_module_count(), loaded) << c.what;
        EXPECT_FALSE(area->thread_flags & rt_thread_flags_proc_mark) << c.what;
    }
    rt_run_unit_record_free(owns_nothing);
}

} // namespace
