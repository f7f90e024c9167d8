// Checks of the memory manager: the kinds of damage the full check finds,
// the free-check ring and its reuse, double frees, what stops a raise, the
// tables' compaction, shut-down and exhaustion.
#include <algorithm>
#include <vector>
#include "memory_fixture.h"
#include "os/heaps.h"

namespace {

// Flips bytes at `at`; flipping again repairs them.
struct damage {
    uint8_t* at;
    uint32_t count;
    uint32_t mask;
    void flip() const
    {
        // The lowest byte of the mask goes to the lowest address: a mask of 0x11223344 over four
        // bytes changes at[0] by 0x44 and at[3] by 0x11. Exclusive-or undoes itself, which is why
        // a second flip repairs.
        for (uint32_t i = 0; i < count; ++i)
            at[i] ^= uint8_t(mask >> (8 * i));
    }
};

struct blocks {
    void* plain;    // 10 bytes, guarded
    void* older;    // a chain of two
    void* newer;
    // The head of the chain that older and newer are on. It must be null before the first
    // allocation, as the test's blocks b{} makes it.
    void* chain;
};

struct kind_case {
    const char* what;
    uint32_t kind;
    // Works out the place when the case runs, because the table exists before the blocks have
    // addresses.
    damage (*where)(const blocks& b);
    bool address_known;   // the damaged word is the one flipped
};

// The bits in which two addresses differ. Flipping them in a link that holds the older header
// makes it hold the newer one, so the block links to itself; flipping again brings the older
// header back.
uint32_t pointer_bits(void* a, void* b)
{
    return uint32_t(reinterpret_cast<uintptr_t>(a) ^ reinterpret_cast<uintptr_t>(b));
}

// Each row hits a different part of a guarded block: the trailing guard starts right after the 10
// data bytes, the word with the slot number lies 8 bytes before the data, and the leading guard is
// at the raw address.
const kind_case kind_cases[] = {
    {"one byte past the end", mem_damage_run_out_data, [](const blocks& b) { return damage{bytes(b.plain) + 10, 1, 0x01}; }, true},
    {"the byte before the data", mem_damage_run_in_data, [](const blocks& b) { return damage{bytes(b.plain) - 1, 1, 0x80}; }, false},
    {"the leading guard", mem_damage_run_in_header, [](const blocks& b) { return damage{raw_of(b.plain), 1, 0x10}; }, true},
    {"the header's kind", mem_damage_bad_header, [](const blocks& b) { return damage{bytes(header_of(b.plain)), 1, 0x08}; }, true},
    {"the index word's slot", mem_damage_bad_track, [](const blocks& b) { return damage{bytes(b.plain) - 8, 1, 0x01}; }, true},
    {"a chain link", mem_damage_bad_link, [](const blocks& b) {
         return damage{bytes(&header_of(b.newer)->next), 4, pointer_bits(header_of(b.older), header_of(b.newer))};
     }, false},
};

} // namespace

TEST_F(Memory, ValidateNamesEachKindOfDamage)
{
    blocks b{};
    b.plain = mem_alloc_core(10, nullptr, nullptr, 0, test_key);
    b.older = mem_alloc_core(8, &b.chain, nullptr, 0, test_key);
    b.newer = mem_alloc_core(8, &b.chain, nullptr, 0, test_key);
    ASSERT_TRUE(b.plain && b.older && b.newer);
    int rc = -1;
    ASSERT_EQ(check(mem_check_live, &rc).found, 0u);
    EXPECT_EQ(rc, 0);
    for (const kind_case& c : kind_cases) {
        SCOPED_TRACE(c.what);
        damage d = c.where(b);
        d.flip();
        mem_check_detail found = check(mem_check_live, &rc);
        // Repaired before the results are looked at, so a failed expectation leaves no damage
        // behind for the next case or for the frees at the end.
        d.flip();
        EXPECT_EQ(rc, 1000);
        EXPECT_EQ(found.kind, c.kind);
        // The mask has one bit for each kind, so kind 0 gives 1 and stays distinct from no damage,
        // and kind 8 gives 0x100. Comparing the whole mask also shows that one flip is not
        // reported as several kinds.
        EXPECT_EQ(found.found, 1u << c.kind);
        EXPECT_EQ(found.key, test_key);
        if (c.address_known) {
            EXPECT_EQ(found.address, d.at);
            EXPECT_EQ(found.data, b.plain);
            EXPECT_EQ(found.size, 10u);
        }
        EXPECT_EQ(check(mem_check_live, &rc).found, 0u) << "repaired";
    }
    // A call that selects no check is refused, and so is one with an unknown bit, even beside a
    // valid one.
    EXPECT_EQ(mem_validate(0, 0, nullptr), 1009);
    EXPECT_EQ(mem_validate(mem_check_live | 0x4, 0, nullptr), 1009);
    mem_free_core(b.plain, nullptr, 0);
    mem_free_chain(&b.chain, 0);
}

TEST_F(Memory, ValidateWithRaiseRaisesTheDamage)
{
    void* p = mem_alloc_core(12, nullptr, nullptr, 0, test_key);
    ASSERT_NE(p, nullptr);
    // The guard is damaged in the child, at byte 12, the first after the data. The parent's copy
    // stays intact, so the free after the check meets a sound block.
    EXPECT_EXIT(
        {
            print_reported_damage_at_exit();
            bytes(p)[12] ^= 1;
            mem_validate(mem_check_live, 1, nullptr);
            _exit(0);
        },
        ::testing::ExitedWithCode(32), "error code: 252,.*damage kind 1");
    mem_free_core(p, nullptr, 0);
}

TEST_F(Memory, AWriteIntoAFreedBlockIsFoundWhenItLeavesTheRing)
{
    set_strategy(mem_strategy_guards | mem_strategy_ring);
    auto* p = static_cast<uint8_t*>(mem_alloc_core(40, nullptr, nullptr, 0, test_key));
    ASSERT_NE(p, nullptr);
    mem_free_core(p, nullptr, 0);
    // The freed block is still held by the ring, so its bytes can be read and put back. This one
    // belongs to the fill pattern.
    uint8_t kept = p[5];
    p[5] = 0;
    int rc = -1;
    mem_check_detail d = check(mem_check_ring, &rc);
    EXPECT_EQ(rc, 1000);
    EXPECT_EQ(d.kind, uint32_t(mem_damage_freed_overwrite));
    // The pattern is compared word by word: the write at byte 5 is reported at the start of its
    // word, byte 4.
    EXPECT_EQ(d.address, p + 4);
    EXPECT_EQ(check(mem_check_live).found, 0u);   // live blocks are sound
    // The ring holds 100 entries by default, so 100 more frees push this block out, and it is
    // checked as it leaves. The child inherits the damage made above.
    EXPECT_EXIT(
        {
            print_reported_damage_at_exit();
            for (int i = 0; i < 100; ++i)
                mem_free_core(mem_alloc_core(40, nullptr, nullptr, 0, test_key), nullptr, 0);
            _exit(0);
        },
        ::testing::ExitedWithCode(32), "error code: 252,.*damage kind 3");
    // Without this the block would still be damaged in the parent and would raise there when it
    // left the ring.
    p[5] = kept;
}

TEST_F(Memory, AWritePastAFreedBlockIsFoundAsRunOut)
{
    set_strategy(mem_strategy_guards | mem_strategy_ring);
    auto* p = static_cast<uint8_t*>(mem_alloc_core(40, nullptr, nullptr, 0, test_key));
    mem_free_core(p, nullptr, 0);
    // Byte 40 is the first byte of the trailing guard, which keeps its value through the free.
    // Damage there is told apart from a write into the freed data.
    p[40] ^= 0xFF;
    mem_check_detail d = check(mem_check_ring);
    EXPECT_EQ(d.kind, uint32_t(mem_damage_run_out_data));
    EXPECT_EXIT(
        {
            for (int i = 0; i < 100; ++i)
                mem_free_core(mem_alloc_core(40, nullptr, nullptr, 0, test_key), nullptr, 0);
            _exit(0);
        },
        ::testing::ExitedWithCode(32), "error code: 252,");
    p[40] ^= 0xFF;
}

TEST_F(Memory, ReuseTakesOnlyAnIntactBlockOfTheSameKeyAndSize)
{
    set_strategy(mem_strategy_guards | mem_strategy_ring | mem_strategy_reuse);
    auto* p = static_cast<uint8_t*>(mem_alloc_core(64, nullptr, nullptr, 0, test_key));
    mem_free_core(p, nullptr, 0);
    void* other_key = mem_alloc_core(64, nullptr, nullptr, 0, test_key + 1);
    void* other_size = mem_alloc_core(60, nullptr, nullptr, 0, test_key);
    EXPECT_NE(other_key, p);
    EXPECT_NE(other_size, p);
    // The last data byte is changed, so a comparison that stopped early would miss it. The block
    // is passed over but stays in the ring: once repaired, it is the one that the next matching
    // request gets.
    p[63] ^= 1;   // a write after the free: not handed out again
    void* q = mem_alloc_core(64, nullptr, nullptr, 0, test_key);
    EXPECT_NE(q, p);
    p[63] ^= 1;
    void* r = mem_alloc_core(64, nullptr, nullptr, 0, test_key);
    EXPECT_EQ(r, p);
    for (void* b : {other_key, other_size, q, r})
        mem_free_core(b, nullptr, 0);
}

// The first free happens in the parent and the second in the child. The ring still holds the
// memory, but the block no longer counts as live.
TEST_F(Memory, ADoubleFreeInTheRingIsABadUserHeader)
{
    set_strategy(mem_strategy_guards | mem_strategy_ring);
    void* p = mem_alloc_core(16, nullptr, nullptr, 0, test_key);
    mem_free_core(p, nullptr, 0);
    EXPECT_EXIT(
        {
            print_reported_damage_at_exit();
            mem_free_core(p, nullptr, 0);
            _exit(0);
        },
        ::testing::ExitedWithCode(32), "error code: 252,.*damage kind 4");
}

// The second free finds no live block at the address, so nothing of the
// freed memory is read (the sanitizer build checks).
TEST_F(Memory, ADoubleFreeIsABadUserHeaderAlsoWhenItsSlotWasReused)
{
    // The result must be the same whether or not another block was allocated in between. An index
    // entry in use again for a different block must not make the old address valid.
    for (bool slot_reused : {false, true}) {
        SCOPED_TRACE(slot_reused);
        EXPECT_EXIT(
            {
                print_reported_damage_at_exit();
                void* p = mem_alloc_core(16, nullptr, nullptr, 0, test_key);
                mem_free_core(p, nullptr, 0);
                if (slot_reused)
                    mem_alloc_core(200, nullptr, nullptr, 0, test_key);
                mem_free_core(p, nullptr, 0);
                _exit(0);
            },
            ::testing::ExitedWithCode(32), "error code: 252,.*damage kind 4");
    }
}

namespace {
// At namespace scope because the hook that sets it is a plain function pointer and cannot capture
// a local.
uint32_t marked;
}

// With the stopping flag reported by the thread, the second free returns instead of raising. Exit
// code 7 means that the flag was set and the damage recorded; it differs from 1 for a failed check
// and 32 for a raise.
TEST_F(Memory, DamageWhileTheRunUnitStopsOnlyMarksTheThread)
{
    EXPECT_EXIT(
        {
            mem_thread.thread_flags = [] { return uint32_t(mem_thread_stopping); };
            mem_thread.set_thread_flag = [](uint32_t flag) { marked |= flag; };
            set_strategy(mem_strategy_guards | mem_strategy_ring);
            void* p = mem_alloc_core(16, nullptr, nullptr, 0, test_key);
            mem_free_core(p, nullptr, 0);
            mem_free_core(p, nullptr, 0);
            bool reported = mem_damage_reported(nullptr);
            _exit(marked == mem_thread_damage_seen && reported ? 7 : 1);
        },
        ::testing::ExitedWithCode(7), "");
}

TEST_F(Memory, RingEntriesAreCheckedWhenTheRingShrinksOrGoes)
{
    set_strategy(mem_strategy_guards | mem_strategy_ring);
    uint8_t* freed[3];
    for (auto& f : freed) {
        f = static_cast<uint8_t*>(mem_alloc_core(20, nullptr, nullptr, 0, test_key));
        mem_free_core(f, nullptr, 0);
    }
    // The newest two stay in a ring of two: damage to the newest is kept.
    freed[2][0] ^= 1;
    // Going from three entries to two drops freed[0], which is intact, so nothing is raised
    // although freed[2] is damaged.
    set_free_check_size(2);
    EXPECT_EQ(check(mem_check_ring).address, freed[2]);
    freed[2][0] ^= 1;
    // The oldest leaves a smaller ring, and every entry leaves a ring that goes.
    struct {
        const char* what;
        // Index into freed. The ring now holds freed[1] and freed[2]: shrinking to one entry drops
        // freed[1], while switching the ring off drops both, so there even the newest is checked.
        int victim;
        void (*change)();
    } cases[] = {
        {"shrink", 1, [] { set_free_check_size(1); }},
        {"off", 2, [] { set_strategy(mem_strategy_guards); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EXIT(
            {
                freed[c.victim][3] ^= 1;
                c.change();
                _exit(0);
            },
            ::testing::ExitedWithCode(32), "error code: 252,");
    }
    // The damage and the changed settings stayed in the children; the parent's ring is still
    // sound.
    EXPECT_EQ(check(mem_check_ring).found, 0u);
}

// The damaged block is not the one being worked on: an unrelated allocation has to find it. Kind 0
// is the leading guard.
TEST_F(Memory, TheFullCheckRunsBeforeEveryCallWhenAsked)
{
    set_strategy(mem_strategy_guards | mem_strategy_full_check);
    void* p = mem_alloc_core(16, nullptr, nullptr, 0, test_key);
    EXPECT_EXIT(
        {
            print_reported_damage_at_exit();
            raw_of(p)[0] ^= 1;
            mem_alloc_core(16, nullptr, nullptr, 0, test_key);
            _exit(0);
        },
        ::testing::ExitedWithCode(32), "error code: 252,.*damage kind 0");
    mem_free_core(p, nullptr, 0);
}

TEST_F(Memory, CompactionMovesLiveBlocksDownAndShrinksTheTable)
{
    std::vector<void*> all;
    for (int i = 0; i < 1200; ++i)
        all.push_back(mem_alloc_core(8, nullptr, nullptr, 0, test_key));
    std::vector<void*> kept;
    for (size_t i = 0; i < all.size(); ++i) {
        // Keeps 12 of the 1200 blocks, at 99, 199 and so on up to 1199, so the live slots are
        // spread thinly over the table before it is compacted.
        if (i % 100 == 99)
            kept.push_back(all[i]);
        else
            mem_free_core(all[i], nullptr, 0);
    }
    ASSERT_EQ(mem_validate(mem_check_live | mem_check_compact, 0, nullptr), 0);
    const mem_table& t = mem_table_of(test_key);
    EXPECT_EQ(t.count, t.live);   // no hole is left
    // With 12 blocks the second bound is 12 + 6 = 18, so the limit of 256 applies.
    EXPECT_LE(t.capacity, std::max<uint32_t>(256, t.count + t.count / 2));
    for (size_t i = 0; i < kept.size(); ++i) {
        EXPECT_LT(slot_of(kept[i]), t.count);
        if (i) {
            EXPECT_LT(slot_of(kept[i - 1]), slot_of(kept[i])) << "order kept";
        }
        // A move changes two places, the table entry and the slot number stored in the block. This
        // check reads both, and they must still agree.
        EXPECT_TRUE(mem_slot_holds(test_key, slot_of(kept[i]), header_of(kept[i])));
    }
    for (void* p : kept)
        mem_free_core(p, nullptr, 0);
    EXPECT_EQ(check(mem_check_live).found, 0u);
}

TEST_F(Memory, TunablesAndShutDownResetTheStrategy)
{
    // The unknown bit 0x100 is dropped here and leaves 3, whereas mem_control refuses a strategy
    // with that bit.
    mem_apply_tunables(0x00000103, 7);
    uint32_t s = 0, size = 0;
    mem_control(mem_get_strategy, &s);
    mem_control(mem_get_free_check_size, &size);
    EXPECT_EQ(s, 3u);
    EXPECT_EQ(size, 7u);
    // One block is live and another sits in the ring at the shut-down, so both kinds are present
    // when the ring goes.
    void* live = mem_alloc_core(16, nullptr, nullptr, 0, test_key);
    mem_free_core(mem_alloc_core(16, nullptr, nullptr, 0, test_key), nullptr, 0);
    mem_term();
    EXPECT_FALSE(mem_ring_active());
    mem_control(mem_get_strategy, &s);
    mem_control(mem_get_free_check_size, &size);
    EXPECT_EQ(s, 1u);
    EXPECT_EQ(size, 100u);
    mem_free_core(live, nullptr, 0);   // blocks outlive the shut-down
    void* again = mem_alloc_core(16, nullptr, nullptr, 0, test_key);
    EXPECT_NE(again, nullptr);
    mem_free_core(again, nullptr, 0);
    mem_init();
    mem_control(mem_get_strategy, &s);
    EXPECT_EQ(s, 1u);
}

namespace {
int low_memory_told, server_told;
}

// Two allocations fail, yet each hook may be called just once. The third, with the real allocator
// back, shows that the manager still works afterwards. A child process keeps the replaced hooks
// away from the other tests.
TEST_F(Memory, TheFirstExhaustionTellsTheThreadAndServerSupportOnce)
{
    EXPECT_EXIT(
        {
            mem_thread.set_low_memory = [] { ++low_memory_told; };
            mem_server_low_memory = [] { ++server_told; };
            void* (*real)(size_t) = os_heap_system.alloc;
            os_heap_system.alloc = [](size_t) -> void* { return nullptr; };
            void* p = mem_alloc_core(64, nullptr, nullptr, 0, test_key);
            void* q = mem_alloc_core(64, nullptr, nullptr, 0, test_key);
            os_heap_system.alloc = real;
            void* r = mem_alloc_core(64, nullptr, nullptr, 0, test_key);
            _exit(!p && !q && r && low_memory_told == 1 && server_told == 1 ? 7 : 1);
        },
        ::testing::ExitedWithCode(7), "");
}

// With the counts set to near, the next slot number is near itself, 0xFFFFFE. The allocation after
// it finds no slot and raises error 105.
TEST_F(Memory, TheLastSlotIsFFFFFEThenTheTableIsFull)
{
    EXPECT_EXIT(
        {
            // A table grown to one slot below its limit, every slot in use.
            mem_table& t = mem_table_of(test_key);
            uint32_t near = mem_slot_limit - 1;
            auto* slots = static_cast<uintptr_t*>(os_heap_alloc(near * uint32_t(sizeof(uintptr_t)), mem_key_tables));
            if (!slots)
                _exit(1);
            memset(slots, 0, 4096);
            static void* volatile replaced;   // keeps the table's own array reachable for the leak check at exit
            replaced = t.slots;
            (void)replaced;
            t.slots = slots;
            t.capacity = t.count = t.live = near;
            t.free_head = 0;
            void* p = mem_alloc_core(8, nullptr, nullptr, 0, test_key);
            fprintf(stderr, "slot %x\n", p ? slot_of(p) : 0u);
            atexit([] {
                // Read at exit because the raise does not return to the test. After the full table
                // the strategy is 0x40000000. A plain _exit would skip this handler, so its line
                // also shows that the process ended through the raise.
                uint32_t s = 0;
                mem_control(mem_get_strategy, &s);
                fprintf(stderr, "strategy %x\n", s);
            });
            mem_alloc_core(8, nullptr, nullptr, 0, test_key);
            _exit(0);
        },
        ::testing::ExitedWithCode(32), "slot fffffe.*error code: 105,.*strategy 40000000");
}
