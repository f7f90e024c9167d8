// The prologue's entries: data initialisation once under its two locks,
// the activation chain, the Linkage mapping, the recursion and outermost
// tests, switches, serial programs and the call of a dynamic entry.
#include <gtest/gtest.h>
#include <string.h>
#include <atomic>
#include <string>
#include <vector>
#include "exec/memory_map.h"
#include "exec/program_prologue.h"
#include "exec/program_storage.h"
#include "kernel/data_contexts.h"
#include "kernel/monitors.h"
#include "kernel/save_areas.h"
#include "loader/program_hooks.h"
#include "kernel/slot_tables.h"
#include "memory/memory.h"
#include "kernel/run_time_state.h"
#include "support/forked_child.h"
#include "support/raise_captured.h"
#include "support/side_thread.h"
#include "support/test_programs.h"

namespace {

// A program whose data the prologue makes: it starts without extension.
struct initialised_program : test_program {
    uint8_t data[16];
    explicit initialised_program(const char* name) : test_program(name, false)
    {
        // With this bit set the next init does its work; once init has cleared it, further calls
        // leave the data alone.
        header.storage_flags = program_storage_init_pending;
        // 0xEE is none of the fill bytes the tests pass, so a byte that init missed cannot be
        // taken for a filled one.
        memset(data, 0xEE, sizeof data);
    }
    // Undoes what init and the tests have built up in the header. The extension goes last, because
    // the program lock and the cancel list live inside it.
    ~initialised_program()
    {
        // The monitor field stays null until something creates a monitor, so there may be nothing
        // to destroy.
        if (header.monitor)
            rt_monitor_destroy(reinterpret_cast<rwlock**>(&header.monitor), rt_monitor_allow_existing);
        if (rt_savarea_ext* e = rt_savarea_ext_of(&header)) {
            if (header.storage_flags & program_storage_serial)
                rt_lock_delete(&e->program_lock);
            // The entries are freed one by one here, with the next pointer read before its entry
            // is released.
            rt_callback_entry* c = e->cancel_list.first;
            while (c) {
                rt_callback_entry* next = c->next;
                mem_free_core(c, nullptr, 0);
                c = next;
            }
            rt_extension_free(e);
        }
    }
    // Runs the entry over the 16 bytes of data. Without arguments there is no template and the
    // data becomes blanks.
    void init(const uint8_t* templ = nullptr, uint32_t fill = ' ')
    {
        _kQginitdat_dll(&header, data, sizeof data, nullptr, templ, fill, nullptr);
    }
};

// The template "expansion" of the tests: the template's first byte is a
// count of the bytes that follow, copied to the target.
std::vector<std::string> expanded;
// Stands in for the real expansion. It notes the first four bytes of the target before copying, so
// a test can see what was there when the template arrived. For {3, 'a', 'b', 'c'} it copies three
// bytes from t + 1. The target must have at least four readable bytes, even for a shorter
// template.
void copy_template(uint8_t* target, const uint8_t* t)
{
    expanded.push_back(std::string(reinterpret_cast<const char*>(target), 4));
    memcpy(target, t + 1, t[0]);
}

// Swaps the process-wide expansion pointer for the lifetime of the object. The member initialiser
// of saved runs before the constructor body, so it holds the previous routine and not
// copy_template. The record is emptied too, because it outlives a single test.
struct template_double {
    decltype(prog_template_expand) saved = prog_template_expand;
    template_double() { prog_template_expand = copy_template; expanded.clear(); }
    ~template_double() { prog_template_expand = saved; }
};

}  // namespace

// Follows one program through three calls of init: pending, not pending, and pending again with
// its extension already present.
TEST(ProgramData, FilledThenTheTemplateAppliedAndRecorded)
{
    template_double expand;
    initialised_program p("FILLED");
    const uint8_t templ[] = {3, 'a', 'b', 'c'};
    p.init(templ, '*');
    ASSERT_EQ(expanded.size(), 1u);
    EXPECT_EQ(expanded[0], "****");   // the fill was there before the template
    // The template covers three bytes and the rest keeps the fill: "abc" over "******" gives
    // "abc***".
    EXPECT_EQ(std::string(reinterpret_cast<char*>(p.data), 6), "abc***");
    rt_savarea_ext* e = rt_savarea_ext_of(&p.header);
    ASSERT_NE(e, nullptr);
    // The extension records the address, length and fill that were passed in, next to the ready
    // mark.
    EXPECT_EQ(e->data, p.data);
    EXPECT_EQ(e->data_length, sizeof p.data);
    EXPECT_EQ(e->fill, '*');
    EXPECT_EQ(e->data_ready, 1);
    EXPECT_TRUE(e->status & savarea_status_initialised);
    EXPECT_EQ(p.header.storage_flags & program_storage_init_pending, 0u);

    // A marker that a second initialisation would overwrite with 'a'.
    p.data[0] = 'X';
    p.init(templ, '*');                  // not pending: nothing again
    EXPECT_EQ(p.data[0], 'X');
    EXPECT_EQ(expanded.size(), 1u);

    // Only the flag is set again; the extension from the first call stays in place.
    p.header.storage_flags |= program_storage_init_pending;   // as a cancel leaves it
    p.init(templ, '-');
    // The new fill '-' shows up behind the template, so the whole area was filled again and not
    // just the template's three bytes.
    EXPECT_EQ(std::string(reinterpret_cast<char*>(p.data), 6), "abc---");
    EXPECT_EQ(expanded.size(), 2u);
}

// Three threads race here, the two side threads and the test's own. The vector expanded has no
// lock, so the test also relies on init letting one thread at a time reach the template.
TEST(ProgramData, TwoThreadsEnteringTogetherInitialiseOnce)
{
    template_double expand;
    initialised_program p("TOGETHER");
    const uint8_t templ[] = {1, 'z'};
    std::atomic<int> go{0};
    auto enter = [&] {
        // Spinning holds the side threads back until both exist, which brings the three calls
        // close together.
        while (!go.load())
            ;
        p.init(templ, ' ');
    };
    side_thread a(enter), b(enter);
    go = 1;
    p.init(templ, ' ');
    // The wait is bounded, so two threads blocking each other on the locks show up as a failure
    // here.
    ASSERT_TRUE(a.finished_within(5000));
    ASSERT_TRUE(b.finished_within(5000));
    // One expansion for three callers: the threads that came later found the work done.
    EXPECT_EQ(expanded.size(), 1u);
    EXPECT_EQ(p.data[0], 'z');
}

namespace {
// init_raising takes no arguments, so it finds its program through this pointer, which must be set
// before raise_captured runs it.
initialised_program* raising;
void init_raising() { raising->init(); }
}  // namespace

TEST(ProgramData, UnsupportedCompatibilityGives198WithTheNameAndLetsTheLocksGo)
{
    initialised_program p("OLDFEAT");
    p.header.compat_flags = 0x1ff8;
    raising = &p;
    std::string m = raise_captured(init_raising);
    EXPECT_NE(m.find("198"), std::string::npos) << m;
    EXPECT_NE(m.find("OLDFEAT"), std::string::npos) << m;
    // The error leaves init halfway, and the lock over the save area walk must not stay behind.
    EXPECT_EQ(rt_savarea_walk_active(), 0);
    // Takes away the cause of the error, so that the second call can run to its end.
    p.header.compat_flags = 0;
    p.init();                           // nothing is left held: it can run again
    EXPECT_EQ(p.header.storage_flags & program_storage_init_pending, 0u);
}

// Allocation and initialisation work as a pair here: the first call may return with locks held,
// and the second one lets them go.
TEST(ProgramData, PerContextBlocksAreMadeOncePerContext)
{
    initialised_program p("CONTEXT");
    p.header.storage_flags |= program_storage_per_context;
    void* block = nullptr;
    // An answer of 1 obliges the caller to go on to _kQginitdat_dll, since that call fills the
    // block and releases the locks.
    ASSERT_EQ(_kQgallocdata(&p.header, &block, 32), 1);   // new: both locks held
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(rt_savarea_walk_active(), 1);
    _kQginitdat_dll(&p.header, block, 32, nullptr, nullptr, '0', nullptr);
    EXPECT_EQ(rt_savarea_walk_active(), 0);
    // Byte 31 is the last of the 32, so the fill ran over the whole block and not just over the 16
    // bytes of p.data.
    EXPECT_EQ(static_cast<uint8_t*>(block)[31], '0');
    void* again = nullptr;
    // An answer of 0 gives the existing block back, and no initialisation call has to follow.
    EXPECT_EQ(_kQgallocdata(&p.header, &again, 32), 0);   // exists: nothing held
    EXPECT_EQ(again, block);
    EXPECT_EQ(rt_savarea_walk_active(), 0);
    // The lookup by the thread's current data context must find the same block that the allocation
    // handed out.
    EXPECT_EQ(prog_context_block(&p.header, rt_thread_area_current()->data_context), block);
    auto* blocks = static_cast<rt_array*>(rt_savarea_ext_of(&p.header)->per_context_data);
    // The blocks are reached through the array, so they are freed before the array itself.
    dc_blocks_free(blocks);
    mem_free_core(blocks, nullptr, 0);
}

TEST(Activation, ChainAndUnchainLinkTheCallerAndPassPendingFlags)
{
    test_program p("CHAINED");
    test_activation outer(p), inner(p);
    rt_thread_area* area = rt_thread_area_current();
    // The thread may already have a current frame, so the test compares with this value and does
    // not assume null.
    void* before = area->current_frame;
    area->pending_entry_flags = 0x40;
    _kQgprogchain(&outer.frame);
    EXPECT_EQ(outer.frame.thread, area);
    EXPECT_EQ(outer.frame.program_ref.caller, before);
    // The flags move from the thread area to the first frame that is chained. The area's copy is
    // cleared, so the next entry cannot pick them up a second time.
    EXPECT_EQ(outer.frame.entry_flags, 0x40);
    EXPECT_EQ(area->pending_entry_flags, 0);
    _kQgprogchain(&inner.frame);
    EXPECT_EQ(area->current_frame, &inner.frame);
    EXPECT_EQ(inner.frame.program_ref.caller, &outer.frame);
    // Frames leave in the reverse order of entry; each return makes the frame's caller current
    // again.
    _kQgprogunchain(&inner.frame);
    EXPECT_EQ(area->current_frame, &outer.frame);
    _kQgprogunchain(&outer.frame);
    EXPECT_EQ(area->current_frame, before);
}

namespace {
// The map table holds plain function pointers, so these doubles are static and their state is
// shared. It outlives a test and must be reset before use.
struct recording_map {
    static inline std::vector<std::string> calls;
    static inline int deregister_answer = 0;
    // The address differs from run to run, so it is noted only as null or not. "register 1 24 4 2"
    // reads as a non-null address, length 24, mode 4 and kind 2.
    static int reg(void* address, uint32_t length, uint32_t mode, uint32_t kind)
    {
        calls.push_back("register " + std::to_string(uintptr_t(address) != 0) + " " + std::to_string(length) + " " +
                        std::to_string(mode) + " " + std::to_string(kind));
        return 0;
    }
    static int dereg(void*, uint32_t length)
    {
        calls.push_back("deregister " + std::to_string(length));
        return deregister_answer;
    }
};
// Saves the whole table by value and puts it back on destruction, so a test that ends early still
// restores it.
struct map_double {
    xm_map_ops saved = xm_map;
    map_double()
    {
        recording_map::calls.clear();
        recording_map::deregister_answer = 0;
        xm_map.register_area = recording_map::reg;
        xm_map.deregister_area = recording_map::dereg;
    }
    ~map_double() { xm_map = saved; }
};
}  // namespace

TEST(Activation, LocalStorageIsDeregisteredUnderTheTestThatRegisteredIt)
{
    // The flags decide whether there is a registration and in which mode: 0x20000 gives mode 4,
    // 0x200 mode 2, and 0x100 or 0x1200 mode 0. With no flag there is no call, although the local
    // size is 24. Each registration is matched by a removal of the same length.
    struct row {
        uint32_t flags;
        std::vector<std::string> calls;
    } rows[] = {
        {0x20000, {"register 1 24 4 2", "deregister 24"}},   // 0x20000 alone: no region left behind
        {0x00100, {"register 1 24 0 2", "deregister 24"}},   // 0x0100 is one of the 24-bit bits
        {0x00200, {"register 1 24 2 2", "deregister 24"}},
        {0x01200, {"register 1 24 0 2", "deregister 24"}},
        {0x00000, {}},
    };
    for (const row& r : rows) {
        // Built afresh for each row, so the recorded calls start empty.
        map_double map;
        test_program p("LOCAL");
        p.header.storage_flags = r.flags;
        p.header.local_size = 24;
        test_activation a(p);
        _kQgprogchain(&a.frame);
        _kQgprogunchain(&a.frame);
        EXPECT_EQ(recording_map::calls, r.calls) << std::hex << r.flags;
    }
    // A failed deregistration while the run-time runs ends the run unit (205, exit code 32).
    int code = run_forked([] {
        map_double map;
        // Must come after map_double, whose constructor sets the answer back to 0.
        recording_map::deregister_answer = 1;
        test_program p("LOCALBAD");
        p.header.storage_flags = 0x20000;
        p.header.local_size = 8;
        test_activation a(p);
        _kQgprogchain(&a.frame);
        _kQgprogunchain(&a.frame);
        // Reached when the unchain returns normally; the child then ends with 0.
        return 0;
    });
    // Ending the run unit depends on the run-time state: code 32 is expected when _kQinit is 3,
    // and otherwise the child gets through to its return.
    EXPECT_EQ(code, _kQinit == 3 ? 32 : 0);
}

namespace {
// Hands the frame to recurse, which takes no arguments.
test_activation* recursing;
void recurse() { _kQgprogrecurse(&recursing->frame); }
}  // namespace

// Two activations of one program are chained, and the working storage decides whether the second
// one counts as a recursion.
TEST(Activation, RecursionGives166ButNotInAnotherDataContext)
{
    test_program p("RECURSE");
    p.header.storage_flags = program_storage_per_context;
    uint8_t ws0[4], ws1[4];
    // The context number is the index here: context 0 owns ws0 and context 1 owns ws1.
    void* blocks[2] = {ws0, ws1};
    rt_array array{nullptr, blocks, 2, sizeof(void*)};
    // The array lives on the stack, so the extension only borrows it for this test.
    p.ext.per_context_data = &array;
    rt_thread_area* area = rt_thread_area_current();
    void* before = area->current_frame;
    uint32_t context = area->data_context;
    area->data_context = 0;
    test_activation first(p), second(p);
    first.storage.working_storage = ws0;
    _kQgprogchain(&first.frame);
    area->data_context = 1;
    second.storage.working_storage = ws1;
    _kQgprogchain(&second.frame);
    // The program is already in the chain, but with ws0, while the current context 1 belongs to
    // ws1.
    EXPECT_EQ(_kQgprogrecurse(&second.frame), 0);   // context 1: not the same program's data
    area->data_context = 0;
    // With context 0 and ws0 the second frame now shares its data with the first, and the same
    // call must raise.
    second.storage.working_storage = ws0;
    recursing = &second;
    std::string m = raise_captured(recurse);
    EXPECT_NE(m.find("166"), std::string::npos) << m;
    // Neither frame was unchained, and both are locals of this test, so the thread must stop
    // pointing at them before they go.
    area->current_frame = before;
    area->data_context = context;
}

// Each row changes one condition against a row that answers 0, so a failure points at a single
// test in the entry.
TEST(Activation, CheckExitAnswersZeroOnlyForTheOutermostWithNothingPending)
{
    test_program p("OUTER");
    // These two frames serve as addresses to compare with; they are not chained.
    gen_frame base{}, other{};
    prog_debug_session session{}, stopping{1, 0, 0, nullptr};
    struct row {
        uint8_t debug;
        prog_debug_session* session;
        gen_frame* caller;
        uint8_t nested, recovery, exit;
        int expected;
    } rows[] = {
        {0, nullptr, nullptr, 0, 0, 0, 0},
        {0, nullptr, &other, 0, 0, 0, 1},     // not outermost
        {0, nullptr, nullptr, 1, 0, 0, 1},    // a nested run
        {0, nullptr, nullptr, 0, 1, 0, 1},    // a recovery point
        {0, nullptr, nullptr, 0, 0, 1, 1},    // an exit in progress
        {1, &session, &base, 0, 0, 0, 0},     // under the debugger: the base activation is the outermost caller
        {1, &session, nullptr, 0, 0, 0, 1},
        {1, &stopping, &base, 0, 0, 0, 1},    // the session is stopping
    };
    // A private area takes the place of the thread's own, so pending exits and debug flags can be
    // set without disturbing the running thread.
    rt_thread_area area{};
    for (const row& r : rows) {
        area.debug_run_flags = r.debug;
        area.debug_session = r.session;
        area.base_activation = &base;
        area.nested_run_point = r.nested;
        area.recovery_point_set = r.recovery;
        area.exit_pending = r.exit;
        test_activation a(p);
        // Links the frame by hand, as _kQgprogchain would use the real thread area and caller.
        a.frame.thread = &area;
        a.frame.program_ref.caller = r.caller;
        EXPECT_EQ(_kQgprogcheckexit(&a.frame), r.expected) << int(&r - rows);
    }
}

namespace {
// A descriptor: count, layout, then the slot words, then the entries.
std::vector<uint8_t> descriptor(uint16_t count, uint8_t layout, std::vector<uint16_t> slots,
                                std::vector<std::pair<uint32_t, uint32_t>> entries)
{
    // The four-byte head holds the count in bytes 0 and 1 and the layout in byte 2; byte 3 stays
    // zero.
    std::vector<uint8_t> d(4);
    memcpy(d.data(), &count, 2);
    d[2] = layout;
    for (uint16_t s : slots) {
        d.resize(d.size() + 2);
        memcpy(d.data() + d.size() - 2, &s, 2);
    }
    // An entry takes eight bytes, length first and flags second. Two slot words and two entries
    // therefore give 4 + 4 + 16 = 24 bytes.
    for (auto [length, flags] : entries) {
        d.resize(d.size() + 8);
        memcpy(d.data() + d.size() - 8, &length, 4);
        memcpy(d.data() + d.size() - 4, &flags, 4);
    }
    return d;
}
}  // namespace

// In these rows layout bit 0x02 means one starting slot with the others following it, and without
// it there is a slot word per parameter. Bit 0x04 announces the entries, and bit 0x08 fills the
// slots in reverse.
TEST(Linkage, TypecheckMapsTheArgumentsByLayout)
{
    uint32_t args[6] = {0xA0, 0xA1, 0xA2, 0xA3, 0xA4, 0xA5};
    // A by-value parameter is mapped to the place of its bytes in the argument list, so its slot
    // holds this address and not the word found there.
    auto at = [&](int word) { return uint32_t(uintptr_t(&args[word])); };
    const uint32_t by_value = prog_parameter_by_value;
    // In the by-value row the 5 bytes start at word 1 and are rounded up to 8, so the third
    // argument is word 3, 0xA3. With indexed entries, the 6 bytes at word 0 also take two words:
    // slot 5 gets the address of word 0 and slot 3 gets word 2, 0xA2. Only the low 16 bits of the
    // count matter, so 0x10001 maps one argument.
    struct row {
        const char* what;
        std::vector<uint8_t> d;
        int actual;   // -1: no count given
        uint16_t mapped;
        std::vector<uint32_t> slots;
    } rows[] = {
        {"F=3 A=2", descriptor(3, 0x02, {1}, {}), 2, 2, {0, 0xA0, 0xA1, 0, 0, 0}},
        {"F=2 A=3", descriptor(2, 0x02, {1}, {}), 3, 2, {0, 0xA0, 0xA1, 0, 0, 0}},
        {"no count", descriptor(2, 0x02, {0}, {}), -1, 2, {0xA0, 0xA1, 0, 0, 0, 0}},
        {"count's high half ignored", descriptor(2, 0x02, {0}, {}), 0x10001, 1, {0xA0, 0, 0, 0, 0, 0}},
        {"by value 5 takes 8 bytes", descriptor(3, 0x06, {0}, {{4, 0}, {5, by_value}, {4, 0}}), -1, 3,
         {0xA0, at(1), 0xA3, 0, 0, 0}},
        {"reverse with by-value sizes", descriptor(3, 0x0e, {0}, {{4, 0}, {5, by_value}, {4, 0}}), -1, 3,
         {0xA3, at(1), 0xA0, 0, 0, 0}},
        {"indexed words", descriptor(2, 0x00, {4, 2}, {}), -1, 2, {0, 0, 0xA1, 0, 0xA0, 0}},
        {"indexed entries", descriptor(2, 0x04, {5, 3}, {{6, by_value}, {4, 0}}), -1, 2,
         {0, 0, 0, 0xA2, 0, at(0)}},
        {"no arguments", descriptor(2, 0x02, {0}, {}), 0, 0, {0, 0, 0, 0, 0, 0}},
    };
    test_program p("LINKAGE");
    for (const row& r : rows) {
        test_activation a(p);
        // Starts at zero, so a slot that should have been left out but was written shows up in the
        // comparison.
        uint32_t slots[6] = {};
        uint32_t count = uint32_t(r.actual);
        // For -1 a null count pointer is passed, and the descriptor's own count then decides.
        _kQgtypecheck(&a.frame, slots, args, r.actual < 0 ? nullptr : &count, r.d.data());
        EXPECT_EQ(a.frame.param_count, r.mapped) << r.what;
        EXPECT_EQ(std::vector<uint32_t>(slots, slots + 6), r.slots) << r.what;
    }
    test_activation a(p);
    // An arbitrary mark that shows whether the call touches the count. The slots are null here as
    // well, so the call has to return before it stores anything.
    a.frame.param_count = 7;
    _kQgtypecheck(&a.frame, nullptr, args, nullptr, nullptr);   // no descriptor: nothing
    EXPECT_EQ(a.frame.param_count, 7);
}

TEST(Linkage, SwitchCopyGoesToWorkingOrLocalStorage)
{
    uint8_t table[8] = {'1', '2', '3', '4', '5', '6', '7', '8'};
    uint8_t byte = 0x03;
    // The table and the byte are process-wide pointers. They are aimed at locals below and must be
    // put back before this function returns.
    uint8_t* saved_table = prog_switch_table;
    uint8_t* saved_byte = prog_switch_byte;
    prog_switch_table = table;
    prog_switch_byte = &byte;
    test_program p("SWITCHES");
    // The copy goes to bytes 2 to 4 of the storage, while byte 0 takes the result of the switch
    // byte.
    p.header.switch_offset = 2;
    p.header.switch_length = 3;
    test_activation a(p);
    uint8_t ws[8] = {}, ls[8] = {};
    a.storage.working_storage = ws;
    a.storage.local_storage = ls;
    // The low bit of the switch byte is the answer: 0x03 gives 1 here and 0x02 gives 0 further
    // down.
    EXPECT_EQ(_kQgprogswitch(&a.frame), 1);
    // The length is given because the text contains a zero byte. The literal is split because
    // "\0123" would be read as the octal escape \012 followed by a 3.
    EXPECT_EQ(std::string(reinterpret_cast<char*>(ws), 5), std::string("\x01\0" "123", 5));
    EXPECT_EQ(ls[2], 0);
    p.header.storage_flags = program_storage_switches_local;
    byte = 0x02;
    EXPECT_EQ(_kQgprogswitch(&a.frame), 0);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(ls), 5), std::string("\0\0" "123", 5));
    uint8_t direct[4] = {};
    // This entry takes a plain target instead of a frame: the first four switches go to its start,
    // without the header's offset and without a leading byte.
    EXPECT_EQ(_kQg2progswitch(direct, 4), 0);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(direct), 4), "1234");
    prog_switch_table = saved_table;
    prog_switch_byte = saved_byte;
}

TEST(Linkage, SerialProgramsRunOneThreadAtATime)
{
    initialised_program p("SERIAL");
    // Added with |= so that the pending bit stays set and init still does its work.
    p.header.storage_flags |= program_storage_serial;
    p.init();
    test_activation a(p);
    _kQgproglock(&a.frame);
    std::atomic<int> inside{0};
    side_thread other([&] {
        // The second thread has an activation of its own, so what the two compete for is the lock
        // in the program's extension.
        test_activation b(p);
        _kQgproglock(&b.frame);
        inside = 1;
        _kQgprogunlock(&b.frame);
    });
    // The thread has to be still waiting at the lock. The short wait gives it time to get in if
    // the lock did not hold it.
    EXPECT_FALSE(other.finished_within(100));
    EXPECT_EQ(inside.load(), 0);
    _kQgprogunlock(&a.frame);
    ASSERT_TRUE(other.finished_within(5000));
    EXPECT_EQ(inside.load(), 1);
}

namespace {
void call_unresolved()
{
    // The list is there for the signature; with a null entry the call raises before any target
    // could read it.
    uint32_t args[1] = {0};
    dyn_entry_call(args, nullptr);
}
// Packs what it was given into one result: the count in the high half, and in the low half the
// first argument, plus 1 if a descriptor is visible in the thread area.
uint64_t direct_entry(rt_thread_area* area, prog_dyn_entry*, uint32_t count, const uint32_t* arguments)
{
    return (uint64_t(count) << 32) | (arguments[0] + (area->dyn_call_descriptor ? 1 : 0));
}
}  // namespace

TEST(DynamicEntry, NullEntryRaisesTheStoredErrorAndDirectEntriesGetTheCount)
{
    rt_thread_area* area = rt_thread_area_current();
    area->dyn_entry = nullptr;
    // The name and error number lie ready in the thread area, and the call uses them once it finds
    // the entry null.
    area->dyn_entry_name = "UNBOUND";
    area->dyn_entry_error = 164;
    std::string m = raise_captured(call_unresolved);
    EXPECT_NE(m.find("164"), std::string::npos) << m;
    EXPECT_NE(m.find("UNBOUND"), std::string::npos) << m;

    prog_dyn_entry entry{-1, reinterpret_cast<void*>(direct_entry)};
    area->dyn_entry = &entry;
    // Used as the count when the call brings no descriptor.
    area->dyn_entry_argc = 3;
    uint32_t args[1] = {40};
    EXPECT_EQ(dyn_entry_call(args, nullptr), (uint64_t(3) << 32) | 40);
    // The first bytes give a count of 2, which goes before the stored 3; the result is 2 in the
    // high half and 40 + 1 in the low half.
    uint8_t d[6] = {2, 0, 0, 0x80, 0, 0};
    EXPECT_EQ(dyn_entry_call(args, d), (uint64_t(2) << 32) | 41);   // the descriptor is there during the call
    EXPECT_EQ(area->dyn_call_descriptor, nullptr);
    // The descriptor's count applied to that one call; the stored count is unchanged.
    EXPECT_EQ(dyn_entry_argc_get(nullptr), 3u);
    // The entry is a local variable, so the thread area must not keep its address.
    area->dyn_entry = nullptr;
}

namespace {
std::vector<std::string> hook_runs;
// The hooks tell programs apart by the name in the header that the view leads to.
void hook_entered(ld_program_view* v) { hook_runs.push_back(std::string("entered ") + v->header->name); }
void hook_left(ld_program_view* v) { hook_runs.push_back(std::string("left ") + v->header->name); }
}  // namespace

TEST(Activation, HooksTwoAndThreeRunAroundTheOutermostActivation)
{
    ASSERT_EQ(loader_hook_register(hook_entered, ld_hook_entered, 0, 901), 0);
    ASSERT_EQ(loader_hook_register(hook_left, ld_hook_left, 0, 901), 0);
    test_program p("HOOKED");
    // The hooks need a loaded program behind the activation; this one is filled in by hand and
    // reached through the extension.
    ld_program loaded{};
    loaded.header = &p.header;
    p.ext.load_header = &loaded;   // as the loader's registration leaves it
    test_activation outer(p), inner(p);
    // Emptied after the set-up, so the list holds just what the four calls below cause.
    hook_runs.clear();
    _kQgprogchain(&outer.frame);
    _kQgprogchain(&inner.frame);     // a recursive entry: hook 2 again, hook 3 only at the outermost return
    _kQgprogunchain(&inner.frame);
    _kQgprogunchain(&outer.frame);
    EXPECT_EQ(hook_runs, (std::vector<std::string>{"entered HOOKED", "entered HOOKED", "left HOOKED"}));
    ld_program_release(&loaded);
}
