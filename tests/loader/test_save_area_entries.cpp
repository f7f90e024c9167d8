// Entries bound to a program's header: bind, find or make, iterate, the
// file name, and CANCEL (release with deletion, keep, reset, the protected
// program, and the refusal of an active program).
#include <string>
#include <vector>
#include "kernel/monitors.h"
#include "kernel/program_cancel.h"
#include "kernel/save_areas.h"
#include "load_table_fixture.h"
#include "memory/memory.h"
#include "loader/name_lists.h"
#include "loader/save_area_entries.h"
#include "tests/support/raise_captured.h"

namespace {

// A name list of the given names (flag byte, 4-byte address, name).
std::vector<uint8_t> list_of(const std::vector<std::string>& names)
{
    std::vector<uint8_t> out;
    uint32_t address = 0x7000;
    for (auto& n : names) {
        out.push_back(' ');
        const uint8_t* a = reinterpret_cast<const uint8_t*>(&address);
        out.insert(out.end(), a, a + 4);
        out.insert(out.end(), n.begin(), n.end());
        out.push_back(0);
        address += 0x10;
    }
    out.insert(out.end(), {' ', 0, 0, 0, 0, 0});
    return out;
}

// A program whose names ("MAIN\0SECOND\0\0") are entries of a name list.
struct bound_program {
    bound_program(const char* names_text, size_t size, uint32_t extra = 0) : names(names_text, size)
    {
        header.name = names.c_str();
        header.storage_flags = program_storage_off_chain | program_storage_may_chain | extra;
        rt_extension_create(&header);
        rt_savarea_chain_add(&header);
    }
    ~bound_program()
    {
        if (rt_savarea_ext* e = rt_savarea_ext_of(&header)) {
            if (!(header.storage_flags & program_storage_off_chain))
                rt_program_cancel(nullptr, &header, 0);
            rt_program_delete_keep_monitor(nullptr, &header);
            rt_extension_free(e);
        }
        rt_monitor_destroy(reinterpret_cast<rwlock**>(&header.monitor), rt_monitor_allow_existing);
    }
    ld_entry* main_entry() { return ld_lookup(nullptr, header.name, nullptr, ld_bound_lookup); }
    std::string names;
    gen_program_record header{};
};

class SaveAreaEntries : public LoadTable {
  protected:
    void TearDown() override
    {
        ld_name_lists_tidy();
        LoadTable::TearDown();
    }
};

} // namespace

TEST_F(SaveAreaEntries, BindFindOrMakeAndIterateWalkTheProgramsNames)
{
    std::vector<uint8_t> list = list_of({"BMAIN", "BSECOND"});
    ASSERT_EQ(kQ_ld_load_ldnames(list.data()), 0);
    bound_program p("BMAIN\0BSECOND\0", 15);
    ld_entry* main = ld_bound_find_or_make(nullptr, &p.header);
    ASSERT_NE(main, nullptr);
    EXPECT_EQ(main, p.main_entry());
    ld_entry* second = ld_lookup(nullptr, "BSECOND", nullptr, ld_bound_lookup);
    for (ld_entry* e : {main, second}) {
        EXPECT_NE(e->flags & ld_bound_to_program, 0u);
        EXPECT_EQ(ld_bound_header(e), &p.header);
    }
    EXPECT_EQ(main->ops->iterate(nullptr, main, 0), main);
    EXPECT_EQ(main->ops->iterate(nullptr, main, 1), second);
    EXPECT_EQ(main->ops->iterate(nullptr, main, 1), nullptr);

    // A second program may not take the bound entry.
    static gen_program_record other{};
    other.name = "BOTHER\0";
    static ld_entry* taken;
    taken = main;
    std::string m = raise_captured([] { ld_bound_bind(nullptr, &other, taken); });
    EXPECT_NE(m.find("200"), std::string::npos) << m;
}

TEST_F(SaveAreaEntries, AProgramWithoutEntriesGetsANewUnlistedOneWithItsFileName)
{
    bound_program p("LONELY\0", 8);
    ld_entry* made = ld_bound_find_or_make(nullptr, &p.header);
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(made->flags, uint32_t(ld_program_entry_flags));
    EXPECT_EQ(ld_bound_header(made), &p.header);
    EXPECT_EQ(ld_lookup(nullptr, "LONELY", nullptr, 0), nullptr);   // not listed
    rt_savarea_ext* e = rt_savarea_ext_of(&p.header);
    e->directory = "/apps";
    e->file_extension = "gnt";
    char buffer[rt_program_file_name_max];
    ASSERT_NE(made->ops->file_name(made, buffer), nullptr);
    EXPECT_STREQ(buffer, "/apps/LONELY.gnt");
    ld_entry unbound{};
    EXPECT_EQ(made->ops->file_name(&unbound, buffer), nullptr);
    e->directory = e->file_extension = e->name + 6;
    mem_free_core(made, nullptr, 0);
}

TEST_F(SaveAreaEntries, CancelReleasesDeletesKeepsOrResetsAsTheFlagsSay)
{
    std::vector<uint8_t> list = list_of({"CMAIN"});
    ASSERT_EQ(kQ_ld_load_ldnames(list.data()), 0);
    struct { uint32_t flags; uint16_t compat; bool extension_left; bool on_chain1; } cases[] = {
        {0x0, 0, false, false},                               // released, deleted, extension freed
        {0x2, 0, true, false},                                // kept on chain 2
        {0x12, 0, true, true},                                // kept and reset: back on chain 1
        {0x0, program_compat_cancel_protected, true, true},   // protected: nothing
        {0x1, program_compat_cancel_protected, false, false}, // forced
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.flags);
        bound_program p("CMAIN\0", 7);
        p.header.compat_flags = c.compat;
        ld_entry* e = ld_bound_find_or_make(nullptr, &p.header);
        uint32_t before = rt_savarea_chain1_count();
        EXPECT_EQ(e->ops->cancel(nullptr, e, c.flags), 0);
        EXPECT_EQ(p.header.save_area != nullptr, c.extension_left);
        EXPECT_EQ(ld_bound_header(e) != nullptr, c.extension_left);
        EXPECT_EQ(rt_savarea_chain1_count(), c.on_chain1 ? before : before - 1);
        EXPECT_EQ(rt_savarea_walk_active(), 0);
        e->reserved = 0;
        e->flags &= ~uint32_t(ld_bound_to_program);
    }
}

TEST_F(SaveAreaEntries, CancellingAnActiveProgramThatMayNotBeChainedRaises177)
{
    std::vector<uint8_t> list = list_of({"AMAIN"});
    ASSERT_EQ(kQ_ld_load_ldnames(list.data()), 0);
    bound_program prog("AMAIN\0", 7);
    prog.header.storage_flags &= ~uint32_t(program_storage_may_chain);   // initialised
    static ld_entry* e;
    e = ld_bound_find_or_make(nullptr, &prog.header);
    gen_frame frame{};
    frame.program_ref.program = &prog.header;
    rt_thread_area* area = rt_thread_area_current();
    void* saved = area->current_frame;
    area->current_frame = &frame;
    std::string m = raise_captured([] { e->ops->cancel(nullptr, e, 0); });
    area->current_frame = saved;
    EXPECT_NE(m.find("177"), std::string::npos) << m;
    EXPECT_EQ(rt_savarea_walk_active(), 0);
    prog.header.storage_flags |= program_storage_may_chain;
    e->reserved = 0;
}
