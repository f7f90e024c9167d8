// A library that does not load is traced (event 0x800000FA, the cause as
// sub-event) when "PGMLOAD" tracing is on at level 3 or lower: a library
// that exists but needs a missing one (with a report, 8), any failure
// without a report (12, with the dynamic loader's text); the search's
// plain miss of a file that does not exist is not traced.
#include <gtest/gtest.h>
#include <string.h>
#include <string>
#include "os/module_loading.h"
#include "support/fake_tracer_session.h"
#include "support/temp_directory.h"

namespace {

uint32_t cause_of(const fake_event& e)
{
    uint32_t cause = 0;
    memcpy(&cause, e.items[0].bytes, sizeof cause);
    return cause;
}

} // namespace

TEST(ModuleLoadTrace, AFailedLoadIsTracedWithItsCause)
{
    fake_tracer_session session;
    ASSERT_NE(session.fake, nullptr);
    session.start(3, "PGMLOAD");
    void* module = nullptr;
    const std::string needs = TARNRUN_MODULE_NEEDS_DEPENDENCY;

    os_load_report report{};
    uint32_t before = session.fake->emitted;
    EXPECT_EQ(os_load_module(needs.c_str(), &module, &report), 0);
    ASSERT_EQ(session.fake->emitted, before + 1);
    EXPECT_EQ(session.last().event, 0xFAu);
    ASSERT_EQ(session.last().count, 2u);
    EXPECT_EQ(cause_of(session.last()), 8u);
    EXPECT_EQ(needs.compare(0, 63, session.last().items[1].text), 0) << session.last().items[1].text;

    before = session.fake->emitted;
    EXPECT_EQ(os_load_module(needs.c_str(), &module, nullptr), 0);
    ASSERT_EQ(session.fake->emitted, before + 1);
    EXPECT_EQ(session.last().event, 0xFAu);
    ASSERT_EQ(session.last().count, 3u);
    EXPECT_EQ(cause_of(session.last()), 12u);
    EXPECT_NE(session.last().items[2].text[0], '\0');   // what the dynamic loader said

    // The search's miss: nothing.
    temp_directory dir;
    os_load_report none{};
    before = session.fake->emitted;
    EXPECT_EQ(os_load_module(dir.at("absent.so").c_str(), &module, &none), 0);
    EXPECT_EQ(session.fake->emitted, before);
}

TEST(ModuleLoadTrace, NothingIsTracedAboveLevelThree)
{
    fake_tracer_session session;
    ASSERT_NE(session.fake, nullptr);
    session.start(4, "PGMLOAD");
    void* module = nullptr;
    uint32_t before = session.fake->emitted;
    EXPECT_EQ(os_load_module(TARNRUN_MODULE_NEEDS_DEPENDENCY, &module, nullptr), 0);
    EXPECT_EQ(session.fake->emitted, before);
}
