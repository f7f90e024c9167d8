// The CBL_SCR_* entries with a recording handler table in the screen
// layer's routine word.
#include <gtest/gtest.h>
#include <functional>
#include <vector>
#include "exec/call_glue.h"
#include "kernel/thread_data.h"
#include "os/screen_context.h"
#include "platform/lock.h"
#include "support/raise_captured.h"
#include "tarnrun/tarnrun.h"

extern "C" {
// The words a marked call presents as its context. The test writes the area's address into one of
// them before calling.
extern uint32_t screen_call_block[8];
uint32_t marked_screen_call4(void* routine, void* a, void* b, void* c, void* d);
}

namespace {

// One recorded call of a handler operation, with what it was given and the lock state at that
// moment, since the lock is released again before the test can look.
struct handler_call {
    uint32_t slot;
    void* area;
    std::vector<void*> arguments;
    uint32_t lock_depth;   // of the area's screen lock, during the call
};
std::vector<handler_call> calls;
// The offset is in bytes, while the block is indexed in 32-bit words.
constexpr uint32_t call_context_area_offset_words = call_context_area_offset / 4;

// How many times the calling thread holds the area's screen lock; an area without a lock counts as
// 0.
uint32_t depth(void* area)
{
    auto* lock = static_cast<plat_lock*>(static_cast<rt_thread_area*>(area)->console_lock);
    return lock ? plat_lock_own_depth(lock) : 0;
}

// A different value for each slot, such as 0x7A000017 for slot 23, so a result shows that the
// right operation's answer was passed back.
int answer(uint32_t slot) { return int(0x7A000000 + slot); }

template <uint32_t slot, class... Arguments>
int recorded(void* area, Arguments... arguments)
{
    calls.push_back({slot, area, {arguments...}, depth(area)});
    return answer(slot);
}

// Turns a count into a parameter list: each index yields one void*, so a count of 3 gives
// recorded<slot, void*, void*, void*>. The operation thus takes exactly the arguments its entry
// should pass.
template <uint32_t slot, size_t... i>
void* operation_of(std::index_sequence<i...>)
{
    return reinterpret_cast<void*>(&recorded<slot, decltype((void)i, (void*)nullptr)...>);
}

// Holds two ways into the same entry: call makes an ordinary C++ call from an array of arguments,
// while entry is the bare address for the marked call.
struct entry_row {
    const char* name;
    uint32_t slot;
    uint32_t count;   // its arguments
    std::function<int(void**)> call;
    void* operation;
    void* entry;
};

// Slot and count are template parameters because they choose which recorded function is generated
// at compile time.
template <uint32_t slot, size_t count, class Entry>
entry_row row(const char* name, Entry* entry, std::function<int(void**)> call)
{
    return {name,      slot, uint32_t(count), std::move(call), operation_of<slot>(std::make_index_sequence<count>{}),
            reinterpret_cast<void*>(entry)};
}

const std::vector<entry_row>& entries()
{
    // The number in each row is the slot the entry must ask for. There is no row for slots 31 and
    // 32, so the numbers can't be derived from a row's position.
    static const std::vector<entry_row> rows = {
        row<23, 1>("CBL_SCR_GET_ATTR_INFO", CBL_SCR_GET_ATTR_INFO, [](void** a) { return CBL_SCR_GET_ATTR_INFO(a[0]); }),
        row<24, 3>("CBL_SCR_ALLOCATE_COLOR", CBL_SCR_ALLOCATE_COLOR, [](void** a) { return CBL_SCR_ALLOCATE_COLOR(a[0], a[1], a[2]); }),
        row<25, 3>("CBL_SCR_QUERY_COLORMAP", CBL_SCR_QUERY_COLORMAP, [](void** a) { return CBL_SCR_QUERY_COLORMAP(a[0], a[1], a[2]); }),
        row<26, 0>("CBL_SCR_CREATE_VC", CBL_SCR_CREATE_VC, [](void**) { return CBL_SCR_CREATE_VC(); }),
        row<27, 3>("CBL_SCR_ALLOCATE_VC_COLOR", CBL_SCR_ALLOCATE_VC_COLOR, [](void** a) { return CBL_SCR_ALLOCATE_VC_COLOR(a[0], a[1], a[2]); }),
        row<28, 0>("CBL_SCR_DESTROY_VC", CBL_SCR_DESTROY_VC, [](void**) { return CBL_SCR_DESTROY_VC(); }),
        row<29, 3>("CBL_SCR_SET_ATTRIBUTES", CBL_SCR_SET_ATTRIBUTES, [](void** a) { return CBL_SCR_SET_ATTRIBUTES(a[0], a[1], a[2]); }),
        row<30, 3>("CBL_SCR_GET_ATTRIBUTES", CBL_SCR_GET_ATTRIBUTES, [](void** a) { return CBL_SCR_GET_ATTRIBUTES(a[0], a[1], a[2]); }),
        row<33, 0>("CBL_SCR_SET_PC_ATTRIBUTES", CBL_SCR_SET_PC_ATTRIBUTES, [](void**) { return CBL_SCR_SET_PC_ATTRIBUTES(); }),
        row<34, 1>("CBL_SCR_SAVE_ATTRIBUTES", CBL_SCR_SAVE_ATTRIBUTES, [](void** a) { return CBL_SCR_SAVE_ATTRIBUTES(a[0]); }),
        row<35, 1>("CBL_SCR_RESTORE_ATTRIBUTES", CBL_SCR_RESTORE_ATTRIBUTES, [](void** a) { return CBL_SCR_RESTORE_ATTRIBUTES(a[0]); }),
        row<36, 3>("CBL_SCR_ALLOCATE_ATTR", CBL_SCR_ALLOCATE_ATTR, [](void** a) { return CBL_SCR_ALLOCATE_ATTR(a[0], a[1], a[2]); }),
        row<37, 1>("CBL_SCR_FREE_ATTR", CBL_SCR_FREE_ATTR, [](void** a) { return CBL_SCR_FREE_ATTR(a[0]); }),
        row<38, 2>("CBL_SCR_FREE_ATTRS", CBL_SCR_FREE_ATTRS, [](void** a) { return CBL_SCR_FREE_ATTRS(a[0], a[1]); }),
        row<39, 4>("CBL_SCR_GET_ATTR_DETAILS", CBL_SCR_GET_ATTR_DETAILS,
                   [](void** a) { return CBL_SCR_GET_ATTR_DETAILS(a[0], a[1], a[2], a[3]); }),
    };
    return rows;
}

// The handler table the word reaches: one entry's operation, or none.
void* table_operation;
uint32_t table_slot;
void* asked_area;

// Replaces the slot lookup for as long as it lives and puts the earlier one back at the end, also
// when an ASSERT leaves the test early. The replacement can't capture, so it reads its slot and
// operation from the globals.
struct handler_table {
    void* (*saved)(void*, uint32_t) = os_screen_layer.screen_handler_slot;
    handler_table(uint32_t slot, void* operation)
    {
        table_slot = slot;
        table_operation = operation;
        calls.clear();
        os_screen_layer.screen_handler_slot = [](void* area, uint32_t slot) -> void* {
            asked_area = area;
            // Any other slot gets null, so an entry that asks for the wrong one does not reach the
            // operation.
            return slot == table_slot ? table_operation : nullptr;
        };
    }
    ~handler_table() { os_screen_layer.screen_handler_slot = saved; }
};

TEST(ScreenAttributeEntries, EachCallsItsSlotWithTheAreaAndItsArgumentsUnderTheScreenLock)
{
    rt_thread_area* area = rt_thread_area_current();
    ASSERT_NE(area->console_lock, nullptr);
    int storage[4];
    // Four different addresses, so swapped or dropped arguments are noticed.
    void* arguments[4] = {&storage[0], &storage[1], &storage[2], &storage[3]};
    for (const entry_row& r : entries()) {
        handler_table table(r.slot, r.operation);
        EXPECT_EQ(r.call(arguments), answer(r.slot)) << r.name;
        ASSERT_EQ(calls.size(), 1u) << r.name;
        EXPECT_EQ(asked_area, area) << r.name;
        EXPECT_EQ(calls[0].slot, r.slot) << r.name;
        EXPECT_EQ(calls[0].area, area) << r.name;
        EXPECT_EQ(calls[0].arguments, std::vector<void*>(arguments, arguments + r.count)) << r.name;
        // The entry has to take the lock exactly once before it calls the operation.
        EXPECT_EQ(calls[0].lock_depth, 1u) << r.name;
        EXPECT_EQ(depth(area), 0u) << r.name;   // and left afterwards
    }
}

TEST(ScreenAttributeEntries, AMarkedCallerGivesTheAreaAndItsScreenLock)
{
    rt_thread_area* own = rt_thread_area_current();
    static rt_thread_area marked{};
    static plat_lock marked_lock = PLAT_LOCK_INIT;
    marked.console_lock = &marked_lock;
    // The block carries the area's address in a single 32-bit word. While it is there, marked
    // calls must use this area and its lock instead of the thread's own.
    screen_call_block[call_context_area_offset_words] = uint32_t(uintptr_t(&marked));
    int storage[4];
    for (const entry_row& r : entries()) {
        handler_table table(r.slot, r.operation);
        // Four arguments are passed whatever the entry takes. Only its own count may reach the
        // operation, so the expected list is cut to that length below.
        uint32_t got = marked_screen_call4(r.entry, &storage[0], &storage[1], &storage[2], &storage[3]);
        EXPECT_EQ(int(got), answer(r.slot)) << r.name;
        ASSERT_EQ(calls.size(), 1u) << r.name;
        EXPECT_EQ(asked_area, &marked) << r.name;
        EXPECT_EQ(calls[0].area, &marked) << r.name;
        EXPECT_EQ(calls[0].lock_depth, 1u) << r.name;   // the marked area's lock, not the thread's
        EXPECT_EQ(plat_lock_own_depth(static_cast<plat_lock*>(own->console_lock)), 0u) << r.name;
        std::vector<void*> want = {&storage[0], &storage[1], &storage[2], &storage[3]};
        want.resize(r.count);
        EXPECT_EQ(calls[0].arguments, want) << r.name;
    }
    // Cleared so that a later marked call does not pick up this test's area.
    screen_call_block[call_context_area_offset_words] = 0;
}

TEST(ScreenAttributeEntries, WithoutAHandlerTableTheyRaise200FromTheStandardStreamHandler)
{
    rt_thread_area* area = rt_thread_area_current();
    for (const entry_row& r : entries()) {
        handler_table table(0, nullptr);   // no slot answers
        // The lambda given to raise_captured captures nothing and reaches the row through this
        // static pointer, which is set anew for each entry.
        static const entry_row* current;
        current = &r;
        std::string message = raise_captured([] {
            void* none[4] = {};
            current->call(none);
        });
        EXPECT_NE(message.find("200"), std::string::npos) << r.name << ": " << message;
        EXPECT_NE(message.find("shckdtty"), std::string::npos) << r.name << ": " << message;
        EXPECT_TRUE(calls.empty()) << r.name;
        // The lock must be free again even though the entry ended by raising an error instead of
        // returning.
        EXPECT_EQ(depth(area), 0u) << r.name;
    }
    auto* saved = os_screen_layer.screen_handler_slot;
    // The second way to have no handler: the lookup function itself is missing, not just its
    // answer. The entry has to test for that before calling it, and raise the same error.
    os_screen_layer.screen_handler_slot = nullptr;   // the screen layer's word not filled
    std::string message = raise_captured([] { CBL_SCR_CREATE_VC(); });
    os_screen_layer.screen_handler_slot = saved;
    EXPECT_NE(message.find("200"), std::string::npos) << message;
    EXPECT_NE(message.find("shckdtty"), std::string::npos) << message;
}

}   // namespace
