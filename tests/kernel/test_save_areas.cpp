// Save areas: the walks over both chains and their nesting limit, adding,
// rechaining and reinstating, the sort of chain 1 by both paths, the
// extension's names and the program's file name.
#include <gtest/gtest.h>
#include <string.h>
#include <string>
#include <algorithm>
#include <memory>
#include <vector>
#include "kernel/debugger_notice.h"
#include "kernel/monitors.h"
#include "kernel/save_areas.h"
#include "memory/memory.h"
#include "tests/support/raise_captured.h"

namespace {

// A program header with its extension, on chain 1 or chain 2.
struct program {
    // header.name points into this object's own string, so a program must not be copied or moved
    // once built. For "A" the string holds the letter and two zero bytes. The flags say it is on
    // no chain yet but may be added.
    explicit program(const char* n, uint16_t subsystem = 0) : name(n), names(std::string(n) + '\0')
    {
        header.name = names.c_str();   // ended by an empty name
        header.subsystem_id = subsystem;
        header.storage_flags = program_storage_off_chain | program_storage_may_chain;
        rt_extension_create(&header);
    }
    ~program()
    {
        rt_monitor_destroy(reinterpret_cast<rwlock**>(&header.monitor), rt_monitor_allow_existing);
        rt_savarea_ext* e = rt_savarea_ext_of(&header);
        // A test may have freed the extension itself, and then there is nothing left to unchain or
        // free.
        if (!e)
            return;
        // A clear off-chain flag means the program is on chain 1; it goes to chain 2 first, so
        // that one removal below serves both cases.
        if (!(header.storage_flags & program_storage_off_chain))
            rt_savarea_chain1_to_chain2(e);
        // Removing a program that is not on chain 2 is a fault, so the chain is searched first.
        // The loop stops after the removal because the chain has changed under it.
        for (rt_savarea_ext* c = rt_savarea_chain2_first(); c; c = c->next)
            if (c == e) {
                rt_savarea_chain2_remove(&header);
                break;
            }
        rt_extension_free(e);
    }
    void add() { rt_savarea_chain_add(&header); }
    void to_chain2() { rt_savarea_chain1_to_chain2(rt_savarea_ext_of(&header)); }
    std::string name, names;
    gen_program_record header{};
};

// The end is called even when the walk found nothing, as with flags 0; a begin without its end
// would stay counted and fail TearDown.
std::vector<std::string> walk(uint32_t flags)
{
    std::vector<std::string> names;
    for (gen_program_record* h = rt_savarea_walk_begin(flags); h; h = kQt_rt_savarea_step_p(h))
        names.push_back(h->name);
    rt_savarea_walk_end();
    return names;
}

std::vector<std::string> chain1_names()
{
    std::vector<std::string> names;
    for (rt_savarea_ext* e = *rt_savarea_chain_head(); e; e = e->next)
        names.push_back(e->name);
    return names;
}

// The sort hands over the program headers themselves, not pointers to array slots as with qsort
// over an array of pointers.
int by_name(const void* a, const void* b)
{
    return strcmp(static_cast<const gen_program_record*>(a)->name, static_cast<const gen_program_record*>(b)->name);
}

// Global because the debugger's hook is a plain function; a test must clear it before it counts
// events.
std::vector<uint32_t> debugger_events;
int record_event(void*, uint32_t event, uint32_t, const char*, uint32_t, uint32_t, uint32_t)
{
    debugger_events.push_back(event);
    return 0;
}

class SaveAreas : public ::testing::Test {
  protected:
    // The chains are shared by all tests in the process, so a program left on chain 1 would upset
    // the orders expected here.
    void SetUp() override { ASSERT_EQ(rt_savarea_chain1_count(), 0u); }
    void TearDown() override { EXPECT_EQ(rt_savarea_walk_active(), 0); }
};

} // namespace

TEST_F(SaveAreas, WalksVisitChainOneThenChainTwoAsTheFlagsSay)
{
    program a("A"), b("B"), c("C"), d("D");
    a.add(), b.add(), c.add(), d.add();
    b.to_chain2(), d.to_chain2();
    EXPECT_EQ(rt_savarea_chain1_count(), 2u);
    // Flag 1 asks for chain 1 and flag 2 for chain 2. Both chains take new entries at the head:
    // adding A to D gives D, C, B, A, and moving B and then D leaves C, A on chain 1 and D, B on
    // chain 2.
    struct { uint32_t flags; std::vector<std::string> want; } cases[] = {
        {3, {"C", "A", "D", "B"}},
        {1, {"C", "A"}},
        {2, {"D", "B"}},
        {0, {}},
    };
    for (auto& k : cases) {
        SCOPED_TRACE(k.flags);
        EXPECT_EQ(walk(k.flags), k.want);
    }
    // An empty chain 1 goes straight to chain 2 with flags 3.
    a.to_chain2(), c.to_chain2();
    // The same list as before, but now all of it comes from chain 2, where A and then C were put
    // at the head.
    EXPECT_EQ(walk(3), (std::vector<std::string>{"C", "A", "D", "B"}));
    EXPECT_EQ(walk(1), std::vector<std::string>{});
}

TEST_F(SaveAreas, WalksNestToSixtyFourAndTheSixtyFifthOrAnUnopenedEndIsAFault)
{
    for (int i = 0; i < 64; ++i)
        rt_savarea_walk_begin(1);
    // Answers whether a walk is open, not how many: 1 with 64 of them.
    EXPECT_EQ(rt_savarea_walk_active(), 1);
    std::string m = raise_captured([] { rt_savarea_walk_begin(1); });
    EXPECT_NE(m.find("rtsvarea"), std::string::npos) << m;
    EXPECT_NE(m.find("line 127"), std::string::npos) << m;
    // Sixty-four ends bring the count to zero, so the refused walk was not counted.
    for (int i = 0; i < 64; ++i)
        rt_savarea_walk_end();
    EXPECT_EQ(rt_savarea_walk_active(), 0);
    m = raise_captured([] { rt_savarea_walk_end(); });
    EXPECT_NE(m.find("line 139"), std::string::npos) << m;
}

TEST_F(SaveAreas, AddingNeedsTheMayChainFlagAndAnExtension)
{
    program a("A");
    // Static so that the lambdas, which capture nothing, can reach it. It is assigned on its own
    // line because a static initialiser would run only the first time.
    static gen_program_record* header;
    header = &a.header;
    a.header.storage_flags = program_storage_off_chain;   // 0x8 clear
    std::string m = raise_captured([] { rt_savarea_chain_add(header); });
    EXPECT_NE(m.find("line 320"), std::string::npos) << m;
    EXPECT_EQ(rt_savarea_chain1_count(), 0u);
    static gen_program_record bare{};
    bare.name = "BARE";
    // Here the flags are right and only the extension is missing, yet the fault is the same.
    bare.storage_flags = program_storage_off_chain | program_storage_may_chain;
    m = raise_captured([] { rt_savarea_chain_add(&bare); });
    EXPECT_NE(m.find("line 320"), std::string::npos) << m;

    a.header.storage_flags = program_storage_off_chain | program_storage_may_chain;
    rt_savarea_chain_add_locked(&a.header);
    EXPECT_EQ(a.header.storage_flags & program_storage_off_chain, 0u);
    EXPECT_EQ(chain1_names(), std::vector<std::string>{"A"});
    // Taking it off chain 2 when it is not there is a fault too.
    m = raise_captured([] { rt_savarea_chain2_remove(header); });
    EXPECT_NE(m.find("line 392"), std::string::npos) << m;
}

TEST_F(SaveAreas, RechainKeepsTheSubsystemAndReinstateClearsItAndTellsTheDebugger)
{
    program a("A", 7), b("B", 9);
    a.add(), b.add();
    a.to_chain2(), b.to_chain2();
    rt_savarea_rechain(&a.header);
    EXPECT_EQ(chain1_names(), std::vector<std::string>{"A"});
    EXPECT_EQ(a.header.subsystem_id, 7);

    debugger_events.clear();
    // The debugger's table is global, so it is saved and put back before the checks, and later
    // tests do not report into this list.
    rt_debugger_ops saved = rt_debugger;
    rt_debugger.call_hook = record_event;
    rt_program_reinstate_locked(&b.header);
    rt_debugger = saved;
    EXPECT_EQ(chain1_names(), (std::vector<std::string>{"B", "A"}));
    EXPECT_EQ(b.header.subsystem_id, 0);
    EXPECT_EQ(debugger_events, std::vector<uint32_t>{547});
}

TEST_F(SaveAreas, SortingChainOneByArrayOrInPlaceGivesTheSameOrder)
{
    const char* names[] = {"M", "C", "X", "A", "Q", "B", "Z", "K", "D", "E", "A2"};
    std::vector<std::unique_ptr<program>> programs;
    for (const char* n : names) {
        programs.push_back(std::make_unique<program>(n));
        // Each program goes to the head, so the chain starts as the reverse of the array, from A2
        // to M.
        programs.back()->add();
    }
    std::vector<std::string> want = chain1_names();
    std::sort(want.begin(), want.end());
    rt_savarea_sort(by_name);
    EXPECT_EQ(chain1_names(), want);

    // Back to an unsorted order, then in place.
    for (auto& p : programs)
        p->to_chain2();
    // Rechaining in array order gives that reversed, unsorted chain again.
    for (auto& p : programs)
        rt_savarea_rechain(&p->header);
    // Without this the in-place sort could pass by finding the chain already in order.
    ASSERT_NE(chain1_names(), want);
    rt_savarea_sort_in_place(by_name);
    EXPECT_EQ(chain1_names(), want);
    // The back links agree with the forward ones.
    rt_savarea_ext* last = nullptr;
    for (rt_savarea_ext* e = *rt_savarea_chain_head(); e; e = e->next) {
        EXPECT_EQ(e->prev, last);
        last = e;
    }
}

TEST_F(SaveAreas, ASingleProgramOrAllEqualKeepsTheChain)
{
    program a("A");
    a.add();
    rt_savarea_sort(by_name);
    EXPECT_EQ(chain1_names(), std::vector<std::string>{"A"});
    program b("B"), c("C");
    b.add(), c.add();
    // A comparison that calls everything equal must leave C, B, A as it is, so neither path may
    // reorder equal entries.
    rt_savarea_sort([](const void*, const void*) { return 0; });
    EXPECT_EQ(chain1_names(), (std::vector<std::string>{"C", "B", "A"}));
    rt_savarea_sort_in_place([](const void*, const void*) { return 0; });
    EXPECT_EQ(chain1_names(), (std::vector<std::string>{"C", "B", "A"}));
}

TEST_F(SaveAreas, SortingInsideAWalkIsAFault)
{
    rt_savarea_walk_begin(1);
    std::string m = raise_captured([] { rt_savarea_sort(by_name); });
    EXPECT_NE(m.find("line 424"), std::string::npos) << m;
    // The fault does not close the walk, so it still has to be ended here.
    rt_savarea_walk_end();
}

TEST_F(SaveAreas, TheExtensionsNamesStartEmptyAndComposeTheFileName)
{
    program a("PROG");
    rt_savarea_ext* e = rt_savarea_ext_of(&a.header);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->header, &a.header);
    EXPECT_STREQ(e->name, "PROG");
    // PROG has four letters, so name + 4 is its closing zero: the three unset names all point
    // there and read as empty strings.
    EXPECT_EQ(e->directory, e->name + 4);
    EXPECT_EQ(e->file_extension, e->name + 4);
    EXPECT_EQ(e->further_name, e->name + 4);

    // A slash is put in only where the directory lacks one: "/opt/app" gets it, "lib/" does not.
    // The dot before the extension is always supplied by the function in these rows.
    struct { const char* directory; const char* extension; const char* want; } cases[] = {
        {"", "", "PROG"},
        {"/opt/app", "gnt", "/opt/app/PROG.gnt"},
        {"lib/", "so", "lib/PROG.so"},
    };
    for (auto& c : cases) {
        e->directory = c.directory;
        e->file_extension = c.extension;
        char buffer[rt_program_file_name_max];
        EXPECT_STREQ(rt_program_file_name(&a.header, buffer), c.want);
        // With no buffer given, the function returns memory that the caller owns and must free.
        char* owned = rt_program_file_name(&a.header, nullptr);
        EXPECT_STREQ(owned, c.want);
        mem_free_core(owned, nullptr, 0);
    }
    // A name longer than the buffer is cut, never written past it.
    std::string long_directory(400, 'd');
    e->directory = long_directory.c_str();
    // Eight spare bytes filled with x show a write past the limit: the text may use the first
    // rt_program_file_name_max bytes, its closing zero included.
    char bounded[rt_program_file_name_max + 8];
    memset(bounded, 'x', sizeof bounded);
    rt_program_file_name(&a.header, bounded);
    EXPECT_EQ(strlen(bounded), size_t(rt_program_file_name_max - 1));
    EXPECT_EQ(bounded[rt_program_file_name_max], 'x');
    // Frees the extension while long_directory, which it points to, still exists; locals go in
    // reverse order, so the string is destroyed before the program.
    rt_extension_free(e);
    EXPECT_EQ(a.header.save_area, nullptr);
}
