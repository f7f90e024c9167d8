// CANCEL by name: CBL_CANCEL's flags and modes, the chain forms, cobcancel's
// mark and tunable, and the loaders' registration, release and cancel
// callbacks through ld_program_needs.
#include <gtest/gtest.h>
#include <string.h>
#include <string>
#include <vector>
#include "exec/cancel_by_name.h"
#include "kernel/monitors.h"
#include "kernel/program_cancel.h"
#include "kernel/run_time_start.h"
#include "kernel/run_time_state.h"
#include "kernel/tunables.h"
#include "loader/load_table.h"
#include "loader/program_hooks.h"

namespace {

struct cancel_call {
    std::string name;
    uint32_t mode;
};
std::vector<cancel_call> cancels;

int record_cancel(rt_thread_area*, ld_entry* e, uint32_t flags)
{
    cancels.push_back({std::string(e->name, e->length), flags});
    return 0;
}

ld_kind_ops recording_ops()
{
    ld_kind_ops ops{};
    ops.cancel = record_cancel;
    return ops;
}
const ld_kind_ops cancel_ops = recording_ops();

// A load-table entry of the name whose kind records its cancels.
struct entry {
    explicit entry(const char* n, uint32_t extra_flags = 0) : name(n)
    {
        e.name = name.c_str();
        e.length = uint32_t(name.size());
        e.ops = &cancel_ops;
        e.flags = 0x11 | extra_flags;
        e.address = this;
        EXPECT_TRUE(ld_insert(nullptr, &e, ld_bucket_compute, nullptr));
    }
    ~entry() { ld_remove(nullptr, &e, ld_bucket_compute); }
    std::string name;
    ld_entry e{};
};

void set_default_cancel_mode(uint32_t value)
{
    rt_tunable_store(rt_tunables_block, &rt_tunable_table[tn_default_cancel_mode], 0, value);
}

class CancelByName : public ::testing::Test {
  protected:
    void SetUp() override
    {
        rt_first_entry_init(rt_stage_init_list | rt_stage_switches);
        cancels.clear();
    }
    void TearDown() override { set_default_cancel_mode(0); }
};

} // namespace

TEST_F(CancelByName, ReservedOrBothChainBitsGive1009AndCancelNothing)
{
    entry p("CANPROG");
    for (uint32_t flags : {0x20u, 0x20000000u, 0xC0000000u}) {
        EXPECT_EQ(CBL_CANCEL(flags, "CANPROG"), 1009) << std::hex << flags;
    }
    EXPECT_TRUE(cancels.empty());
    EXPECT_EQ(CBL_CANCEL(0, "NOTLOADED"), 0);
    EXPECT_TRUE(cancels.empty());
}

TEST_F(CancelByName, TheFlagsGiveTheModeAndTheNameEndsAtASpace)
{
    entry p("CANPROG");
    struct { uint32_t flags; uint32_t mode; } cases[] = {
        {0x0, 2}, {0x1, 0}, {0x8, 4}, {0x9, 0}, {0x4, 0x23}, {0x10, 0x102}, {0x15, 0x121},
    };
    for (auto& c : cases) {
        cancels.clear();
        EXPECT_EQ(CBL_CANCEL(c.flags, "CANPROG   "), 0);
        ASSERT_EQ(cancels.size(), 1u) << c.flags;
        EXPECT_EQ(cancels[0].name, "CANPROG");
        EXPECT_EQ(cancels[0].mode, c.mode) << c.flags;
    }
    // An area that suppresses cancelling cancels nothing.
    rt_thread_area* area = rt_thread_area_current();
    area->thread_flags |= cancel_suppressed;
    cancels.clear();
    CBL_CANCEL(0, "CANPROG");
    cobcancel("CANPROG");
    area->thread_flags &= ~uint32_t(cancel_suppressed);
    EXPECT_TRUE(cancels.empty());
}

TEST_F(CancelByName, CobcancelNeedsTheEntrysMarkAndTakesTheTunablesMode)
{
    entry plain("PLAINPRG");
    entry marked("MARKEDPRG", cancel_requires_mark);
    cobcancel("PLAINPRG");
    EXPECT_TRUE(cancels.empty());
    struct { uint32_t setting; uint32_t mode; } cases[] = {{0, 0}, {1, 2}, {2, 4}};
    for (auto& c : cases) {
        set_default_cancel_mode(c.setting);
        cancels.clear();
        cobcancel("MARKEDPRG");
        ASSERT_EQ(cancels.size(), 1u);
        EXPECT_EQ(cancels[0].mode, c.mode) << c.setting;
    }
}

namespace {

// A program on chain 1 with an entry of its name.
struct chained_program {
    explicit chained_program(const char* n, uint32_t extra = 0) : e(n), names(std::string(n) + '\0')
    {
        header.name = names.c_str();   // ended by an empty name
        header.storage_flags = program_storage_off_chain | program_storage_may_chain | extra;
        rt_extension_create(&header);
        rt_savarea_chain_add_locked(&header);
    }
    ~chained_program()
    {
        program.header = &header;
        ld_program_release_save_area(&program);
        rt_monitor_destroy(reinterpret_cast<rwlock**>(&header.monitor), rt_monitor_allow_existing);
    }
    entry e;
    std::string names;
    gen_program_record header{};
    ld_program program{};
};

} // namespace

TEST_F(CancelByName, TheChainFormsCancelNewestFirstAndBit30OnlyMarkedPrograms)
{
    chained_program a("CHAINA"), b("CHAINB", program_storage_per_context), c("CHAINC");
    EXPECT_EQ(CBL_CANCEL(0x80000000u, nullptr), 0);
    ASSERT_EQ(cancels.size(), 3u);
    EXPECT_EQ(cancels[0].name, "CHAINC");
    EXPECT_EQ(cancels[1].name, "CHAINB");
    EXPECT_EQ(cancels[2].name, "CHAINA");
    EXPECT_EQ(cancels[0].mode, 1u);
    cancels.clear();
    EXPECT_EQ(CBL_CANCEL(0x40000000u, nullptr), 0);
    ASSERT_EQ(cancels.size(), 1u);
    EXPECT_EQ(cancels[0].name, "CHAINB");
}

namespace {
int callback_runs;
void count_run(void* argument) { callback_runs += *static_cast<int*>(argument); }
} // namespace

TEST_F(CancelByName, TheLoadersRegisterReleaseAndWatchAProgramThroughTheSaveAreas)
{
    gen_program_record header{};
    header.name = "LOADEDP\0";
    header.storage_flags = program_storage_off_chain | program_storage_may_chain;
    ld_program program{};
    program.header = &header;
    uint32_t before = rt_savarea_chain1_count();
    ASSERT_EQ(ld_program_loaded(&program), 0);
    ASSERT_NE(header.save_area, nullptr);
    EXPECT_EQ(rt_savarea_chain1_count(), before + 1);
    EXPECT_EQ(rt_savarea_ext_of(&header)->load_header, &program);
    EXPECT_FALSE(ld_program_is_active(&program));

    int weight = 1;
    callback_runs = 0;
    EXPECT_EQ(ld_program_cancel_callback(&program, count_run, &weight, ld_cancel_rank_stub), 0);
    // A target that is no COBOL program is accepted and never run.
    EXPECT_EQ(ld_program_cancel_callback(nullptr, count_run, &weight, ld_cancel_rank_stub), 0);
    EXPECT_EQ(ld_program_release_save_area(&program), 1);
    EXPECT_EQ(callback_runs, 1);
    EXPECT_EQ(header.save_area, nullptr);
    EXPECT_EQ(header.monitor, nullptr);   // the chain made it; the release frees it with the header
    EXPECT_EQ(rt_savarea_chain1_count(), before);
    ld_program_release(&program);
    rt_monitor_destroy(reinterpret_cast<rwlock**>(&header.monitor), rt_monitor_allow_existing);
}

TEST_F(CancelByName, ReleasingAProgramThatNeverReachedChainOneStillRunsItsCallbacksOnce)
{
    gen_program_record header{};
    header.name = "UNCHAINED\0";
    ld_program program{};
    program.header = &header;
    int weight = 5;
    callback_runs = 0;
    ASSERT_EQ(ld_program_cancel_callback(&program, count_run, &weight, ld_cancel_rank_stub), 0);
    ASSERT_NE(header.save_area, nullptr);
    EXPECT_EQ(ld_program_release_save_area(&program), 1);
    EXPECT_EQ(callback_runs, 5);
    EXPECT_EQ(header.save_area, nullptr);
}
