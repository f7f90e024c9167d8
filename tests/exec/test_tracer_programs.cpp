// A tracer attached to a loaded program through CBL_CTF_TRACER_NOTIFY holds
// a registration and a cancel procedure: a CANCEL of the program detaches
// the tracer (slot 12, action 1) and frees both; a detach removes them.
#include <gtest/gtest.h>
#include <string>
#include "kernel/monitors.h"
#include "kernel/run_time_start.h"
#include "kernel/run_time_state.h"
#include "kernel/save_areas.h"
#include "loader/load_table.h"
#include "loader/program_hooks.h"
#include "support/fake_tracer_session.h"

namespace {

ld_program* program_of(ld_entry* e);

int release(rt_thread_area*, ld_entry* e, uint32_t)
{
    ld_program_release_save_area(program_of(e));
    return 0;
}

ld_kind_ops program_ops()
{
    ld_kind_ops ops{};
    ops.cancel = release;
    ops.owner = reinterpret_cast<ld_kind_routine>(&program_of);
    return ops;
}
const ld_kind_ops ops = program_ops();

// A loaded program: its header registered through the save areas, one
// load-table entry whose owner is the program and whose cancel releases it.
struct loaded_program {
    explicit loaded_program(const char* n) : name(n)
    {
        names = name + std::string(1, '\0');
        header.name = names.c_str();
        header.storage_flags = program_storage_off_chain | program_storage_may_chain;
        program.header = &header;
        EXPECT_EQ(ld_program_loaded(&program), 0);
        e.name = name.c_str();
        e.length = uint32_t(name.size());
        e.ops = &ops;
        e.flags = 0x11;
        e.address = &code;
        EXPECT_TRUE(ld_insert(nullptr, &e, ld_bucket_compute, nullptr));
    }
    ~loaded_program()
    {
        ld_remove(nullptr, &e, ld_bucket_compute);
        ld_program_release_save_area(&program);
        ld_program_release(&program);
        rt_monitor_destroy(reinterpret_cast<rwlock**>(&header.monitor), rt_monitor_allow_existing);
    }
    std::string name, names;
    gen_program_record header{};
    ld_program program{};
    ld_entry e{};
    int code = 0;   // the address its entry enters
};

ld_program* program_of(ld_entry* e)
{
    auto* p = reinterpret_cast<loaded_program*>(reinterpret_cast<char*>(e) - offsetof(loaded_program, e));
    return &p->program;
}

uint32_t word(const void* p) { return uint32_t(uintptr_t(p)); }

// The slot-12 calls since `from`.
std::vector<fake_call> notifies(const fake_state* f, uint32_t from)
{
    std::vector<fake_call> out;
    for (uint32_t i = from; i < f->calls; i++)
        if (f->log[i % 64].slot == 12)
            out.push_back(f->log[i % 64]);
    return out;
}

class TracerPrograms : public ::testing::Test {
  protected:
    void SetUp() override
    {
        rt_first_entry_init(rt_stage_init_list | rt_stage_switches);
        ASSERT_NE(s.fake, nullptr);
        s.start();
    }
    fake_tracer_session s;
};

} // namespace

TEST_F(TracerPrograms, ACancelOfAnAttachedProgramDetachesTheTracerAndFreesTheRecord)
{
    loaded_program p("TRCPROG");
    tarnrun_tracer_notice notice{0x77, &p.code};
    EXPECT_EQ(CBL_CTF_TRACER_NOTIFY(0, &notice), 0);
    EXPECT_EQ(os_ctf_registration_count(), 1u);
    uint32_t from = s.fake->calls;
    EXPECT_EQ(CBL_CANCEL(0, "TRCPROG"), 0);
    std::vector<fake_call> told = notifies(s.fake, from);
    ASSERT_EQ(told.size(), 1u);
    EXPECT_EQ(told[0].args[0], 1u);
    EXPECT_EQ(told[0].args[2], 0x77u);
    EXPECT_EQ(told[0].args[3], word(&p.code));
    EXPECT_EQ(os_ctf_registration_count(), 0u);
    // The record has gone: a later detach only tells the module.
    from = s.fake->calls;
    EXPECT_EQ(CBL_CTF_TRACER_NOTIFY(1, &notice), 0);
    EXPECT_EQ(notifies(s.fake, from).size(), 1u);
}

TEST_F(TracerPrograms, ADetachRemovesTheCancelProcedureOfItsOwnIdOnly)
{
    loaded_program p("TRCPROG2");
    tarnrun_tracer_notice first{1, &p.code}, second{2, &p.code};
    ASSERT_EQ(CBL_CTF_TRACER_NOTIFY(0, &first), 0);
    ASSERT_EQ(CBL_CTF_TRACER_NOTIFY(0, &second), 0);
    EXPECT_EQ(os_ctf_registration_count(), 2u);
    EXPECT_EQ(CBL_CTF_TRACER_NOTIFY(1, &first), 0);
    EXPECT_EQ(os_ctf_registration_count(), 1u);
    // Only the second attachment's procedure is left to run at the cancel.
    uint32_t from = s.fake->calls;
    EXPECT_EQ(CBL_CANCEL(0, "TRCPROG2"), 0);
    std::vector<fake_call> told = notifies(s.fake, from);
    ASSERT_EQ(told.size(), 1u);
    EXPECT_EQ(told[0].args[0], 1u);
    EXPECT_EQ(told[0].args[2], 2u);
    EXPECT_EQ(os_ctf_registration_count(), 0u);
}
