// Blocks of the memory manager: the C entries, the layout of the prefix,
// reallocation, the byte count, chains and their release callbacks.
#include <atomic>
#include <vector>
#include "memory_fixture.h"
#include "tests/support/side_thread.h"

namespace {

// One cobmemalloc call and the answer it must give. In rows whose status is not 0 no block is
// made, so stored_key is never compared there.
struct alloc_case {
    const char* what;
    uint32_t length, flags, key;
    int status;
    uint32_t stored_key;   // the key the block carries, when one is made
};

// Bad flags and keys answer 1009, a zero length answers 1000. The keys 0x7FFF and 0x10000 lie just
// outside the accepted range of 0x8000 to 0xFFFF, and key 0 is stored as 0x8000.
const alloc_case alloc_cases[] = {
    {"flags 4", 16, 4, 0x8000, 1009, 0},
    {"key 0x7FFF", 16, 0, 0x7FFF, 1009, 0},
    {"key above 16 bits", 16, 0, 0x10000, 1009, 0},
    {"length 0", 0, 0, 0x8000, 1000, 0},
    {"key 0 is the first C key", 16, 0, 0, 0, 0x8000},
    {"highest key, zeroed", 16, 1, 0xFFFF, 0, 0xFFFF},
};

} // namespace

TEST_F(Memory, CobmemallocChecksFlagsAndKeysWithoutRaising)
{
    for (const alloc_case& c : alloc_cases) {
        SCOPED_TRACE(c.what);
        // Starting from -1 shows that the call writes the status on success too; a 0 already there
        // would look the same.
        int status = -1;
        void* p = cobmemalloc(c.length, c.flags, c.key, &status);
        EXPECT_EQ(status, c.status);
        EXPECT_EQ(p != nullptr, c.status == 0);
        if (p) {
            EXPECT_EQ(header_of(p)->key, c.stored_key);
            cobmemfree(p);
        }
    }
    EXPECT_EQ(cobmemalloc(16, 4, 0, nullptr), nullptr);   // no status address is fine
}

// The block is dirtied, freed into the ring and taken back, so its bytes are known to be non-zero
// before the second call. Memory fresh from the heap might happen to be zero and would prove
// nothing about the flag.
TEST_F(Memory, OnlyTheZeroFlagZeroesAReusedBlock)
{
    set_strategy(mem_strategy_guards | mem_strategy_ring | mem_strategy_reuse);
    for (uint32_t flags : {0u, 1u}) {
        SCOPED_TRACE(flags);
        int status = -1;
        void* p = cobmemalloc(40, 0, 0x8001, &status);
        ASSERT_NE(p, nullptr);
        memset(p, 0x5A, 40);
        cobmemfree(p);   // into the ring, filled with the pattern
        void* q = cobmemalloc(40, flags, 0x8001, &status);
        ASSERT_EQ(q, p);   // the same key and size take it back
        std::vector<uint8_t> zero(40, 0);
        EXPECT_EQ(memcmp(q, zero.data(), 40) == 0, flags == 1);
        // Without the flag the first word is still the guard pattern written at the free, not the
        // 0x5A bytes, so the new owner sees neither zeros nor the old data.
        EXPECT_EQ(mem_load_word(bytes(q)), flags ? 0u : uint32_t(mem_guard_word));
        cobmemfree(q);
    }
}

// Flag 2 turns the failure into error 105 instead of a null result. The call runs in a child
// process; if it returned, _exit(0) would miss the expected exit code 32.
TEST_F(Memory, FlagTwoRaisesNoMemory)
{
    EXPECT_EXIT(
        {
            int status;
            cobmemalloc(0, 2, 0, &status);
            _exit(0);
        },
        ::testing::ExitedWithCode(32), "error code: 105,");
}

// Addresses 1, 2 and 3 bytes into the block are off a word boundary, and their free returns
// without an error. The live count alone would not show that the index entry still names this
// header, so both are checked.
TEST_F(Memory, UnalignedCobmemfreeIsIgnored)
{
    void* p = cobmemalloc(32, 0, 0, nullptr);
    ASSERT_NE(p, nullptr);
    uint32_t live = mem_live_blocks();
    for (int off = 1; off < 4; ++off)
        cobmemfree(bytes(p) + off);
    EXPECT_EQ(mem_live_blocks(), live);
    EXPECT_TRUE(mem_slot_holds(header_of(p)->key, slot_of(p), header_of(p)));
    cobmemfree(p);
    EXPECT_EQ(mem_live_blocks(), live - 1);
    cobmemfree(nullptr);
}

namespace {

struct prefix_case {
    uint32_t strategy;
    bool chained, callback;
    uint32_t prefix;
};

// Its address is what counts: a callback that is not null can change the prefix size. It does run,
// because chained blocks are released with callbacks asked for.
void no_op(void*) {}

} // namespace

// A plain block has 24 bytes in front of its data and a chained one 32, guards or not. A callback
// still fits into the 32 bytes without guards, but needs 40 with them.
TEST_F(Memory, PrefixesAreTwentyFourThirtyTwoAndForty)
{
    const prefix_case cases[] = {
        {0, false, false, 24}, {1, false, false, 24}, {0, true, false, 32},
        {1, true, false, 32},  {0, true, true, 32},   {1, true, true, 40},
    };
    for (const prefix_case& c : cases) {
        SCOPED_TRACE(testing::Message() << "guards " << c.strategy << " chained " << c.chained << " callback "
                                        << c.callback);
        set_strategy(c.strategy);
        void* chain = nullptr;
        void* p = mem_alloc_core(10, c.chained ? &chain : nullptr, c.callback ? no_op : nullptr, 0, test_key);
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(prefix_of(p), c.prefix);
        uint8_t* header = bytes(header_of(p));
        EXPECT_EQ(mem_block_prefix_size(header), c.prefix);
        EXPECT_EQ(bytes(p) - raw_of(p), ptrdiff_t(c.prefix));
        // With guards the block starts with a four-byte guard word and the header follows it.
        // Without guards the raw address and the header address are the same.
        EXPECT_EQ(header - raw_of(p), c.strategy ? 4 : 0);
        if (c.strategy) {
            EXPECT_EQ(mem_load_word(raw_of(p)), uint32_t(mem_guard_word));
        }
        // The total is prefix, data and trailing guard with no rounding: 40 + 10 + 4 = 54 for a
        // guarded, chained block with a callback, 24 + 10 = 34 for a plain one without guards.
        EXPECT_EQ(header_of(p)->total_size, c.prefix + 10 + (c.strategy ? 4 : 0));
        EXPECT_EQ(mem_block_size(p), 10u);
        if (c.chained)
            mem_free_chain(&chain, 1);
        else
            mem_free_core(p, nullptr, 0);
    }
}

TEST_F(Memory, ReallocationNeverShrinksAndKeepsTheData)
{
    auto* p = static_cast<uint8_t*>(mem_alloc_core(100, nullptr, nullptr, 0, test_key));
    ASSERT_NE(p, nullptr);
    for (int i = 0; i < 100; ++i)
        p[i] = uint8_t(i);
    // Requests for 10, 100 and 50 bytes give back the same address, and the recorded size stays
    // 100.
    EXPECT_EQ(mem_realloc_core(p, 10, 0), p);
    EXPECT_EQ(mem_realloc_core(p, 100, 1), p);
    EXPECT_EQ(KQregetblk(p, 50), p);
    EXPECT_EQ(mem_block_size(p), 100u);

    // Taken while the 100-byte block is live. Both blocks carry the same overhead, so it cancels
    // out and the growth is 5000 - 100 = 4900; a larger figure would mean that the old block was
    // still counted.
    uint32_t before = mem_bytes_in_use();
    auto* q = static_cast<uint8_t*>(mem_realloc_core(p, 5000, 1));
    ASSERT_NE(q, nullptr);
    for (int i = 0; i < 100; ++i)
        ASSERT_EQ(q[i], uint8_t(i));
    for (int i = 100; i < 5000; ++i)
        ASSERT_EQ(q[i], 0) << i;
    EXPECT_EQ(mem_block_size(q), 5000u);
    EXPECT_EQ(mem_bytes_in_use() - before, 4900u);
    EXPECT_TRUE(header_of(q)->flags & mem_flag_moved);
    // The data has moved, so the index entry must name the new header. An entry left on the old
    // one would point into released memory.
    EXPECT_TRUE(mem_slot_holds(test_key, slot_of(q), header_of(q)));
    EXPECT_EQ(check(mem_check_live).found, 0u);   // new trailing guard in place
    mem_free_core(q, nullptr, 0);
}

TEST_F(Memory, DynamicMemoryCountIsBigEndianAndFollowsBlocks)
{
    uint8_t area[4];
    kQ_get_dynmem(area);
    uint32_t before = uint32_t(area[0]) << 24 | uint32_t(area[1]) << 16 | uint32_t(area[2]) << 8 | area[3];
    EXPECT_EQ(before, mem_bytes_in_use());
    void* p = mem_alloc_core(0x10203, nullptr, nullptr, 0, test_key);
    ASSERT_NE(p, nullptr);
    kQ_get_dynmem(area);
    uint32_t after = uint32_t(area[0]) << 24 | uint32_t(area[1]) << 16 | uint32_t(area[2]) << 8 | area[3];
    // The count includes the overhead of a guarded block: 0x10203 + 24 + 4 = 0x1021F. The length
    // has a different value in each byte, so an area written in another byte order would not give
    // this difference.
    EXPECT_EQ(after - before, 0x10203u + 24 + 4);
    mem_free_core(p, nullptr, 0);
    EXPECT_EQ(mem_bytes_in_use(), before);
}

TEST_F(Memory, LengthsThatOverflowGiveNull)
{
    // Adding the 24-byte prefix would wrap: 0xFFFFFFF0 + 24 is 8 in 32 bits, and a tiny block
    // would pass for a huge one.
    EXPECT_EQ(mem_alloc_core(0xFFFFFFF0u, nullptr, nullptr, 0, test_key), nullptr);
    EXPECT_EQ(mem_alloc_core(0, nullptr, nullptr, 0, test_key), nullptr);
    void* p = mem_alloc_core(8, nullptr, nullptr, 0, test_key);
    EXPECT_EQ(mem_realloc_core(p, 0xFFFFFFF0u, 0), nullptr);
    EXPECT_EQ(mem_block_size(p), 8u);   // the block is untouched
    mem_free_core(p, nullptr, 0);
    uint32_t sum = 7;
    EXPECT_FALSE(mem_add_checked(0xFFFFFFFFu, 1, &sum));
    // A refused addition leaves the result variable as it was, here at 7. The largest sum that
    // fits, 0xFFFFFFFF, is still accepted.
    EXPECT_EQ(sum, 7u);
    EXPECT_TRUE(mem_add_checked(0xFFFFFFFEu, 1, &sum));
    EXPECT_EQ(sum, 0xFFFFFFFFu);
}

TEST_F(Memory, ControlRefusesBadStrategiesAndSizes)
{
    // The rows build on each other: a refused call leaves the strategy of the row before. With
    // 0x40000000 set the low bits are dropped, so 0xC0800007 is stored as 0xC0000000, while
    // 0x20000018 is stored as given.
    struct {
        uint32_t operation, value;
        int rc;
        uint32_t strategy_after;
    } cases[] = {
        {mem_set_strategy, 0x00000100, 1009, 1},
        {mem_set_strategy, 0x40000000 | 0x80000000 | 0x00800007, 0, 0xC0000000},
        {mem_set_strategy, 0x40000000 | 0x7, 0, 0x40000000},
        {mem_set_strategy, 0x20000018, 0, 0x20000018},
        {mem_set_free_check_size, 0, 1009, 0x20000018},
        {mem_set_free_check_size, 0x80000000, 1009, 0x20000018},
        {7, 0, 1009, 0x20000018},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "operation " << c.operation << " value " << std::hex << c.value);
        uint32_t v = c.value;
        EXPECT_EQ(mem_control(c.operation, &v), c.rc);
        uint32_t s = 0;
        ASSERT_EQ(mem_control(mem_get_strategy, &s), 0);
        EXPECT_EQ(s, c.strategy_after);
    }
    uint32_t size = 0;
    EXPECT_EQ(mem_control(mem_get_free_check_size, &size), 0);
    EXPECT_EQ(size, 100u);
    EXPECT_EQ(mem_control(mem_get_strategy, nullptr), 1009);
}

// An untracked block carries a marker in place of a slot number and is left out of the live count.
// Reallocation must keep it that way.
TEST_F(Memory, UntrackedBlocksHaveNoSlot)
{
    set_strategy(mem_strategy_untracked);
    uint32_t live = mem_live_blocks();
    void* p = mem_alloc_core(24, nullptr, nullptr, 0, test_key);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(slot_of(p), uint32_t(mem_untracked));
    EXPECT_EQ(mem_live_blocks(), live);
    void* q = mem_realloc_core(p, 1000, 0);
    ASSERT_NE(q, nullptr);
    EXPECT_EQ(slot_of(q), uint32_t(mem_untracked));
    mem_free_core(q, nullptr, 0);
}

// --- chains -------------------------------------------------------------

namespace {

// The release callbacks log here in the order they run. Tests share it, so a test that reads it
// clears it first.
std::vector<void*> released;
// Written on the side thread and read on the test's thread, hence atomic.
std::atomic<bool> other_thread_allocated{false};

void record(void* data) { released.push_back(data); }

// Runs while the manager's lock must not be held: another thread allocates,
// and so does the callback itself.
void allocate_elsewhere(void* data)
{
    released.push_back(data);
    side_thread other([] {
        void* p = mem_alloc_core(16, nullptr, nullptr, 0, test_key);
        mem_free_core(p, nullptr, 0);
        other_thread_allocated = p != nullptr;
    });
    // With the lock held during the callback, the side thread would wait in its allocation and
    // miss the 2000 ms. An allocation on this thread alone might not show that, since a recursive
    // lock admits its owner again.
    EXPECT_TRUE(other.finished_within(2000)) << "the lock is held across the callback";
    void* mine = mem_alloc_core(16, nullptr, nullptr, 1, test_key);
    EXPECT_NE(mine, nullptr);
    mem_free_core(mine, nullptr, 0);
}

} // namespace

TEST_F(Memory, ChainsAreFreedNewestFirstWithCallbacksOutsideTheLock)
{
    released.clear();
    other_thread_allocated = false;
    void* chain = nullptr;
    void* a = mem_alloc_core(8, &chain, record, 0, test_key);
    void* b = mem_alloc_core(8, &chain, allocate_elsewhere, 0, test_key);
    void* c = mem_alloc_core(8, &chain, record, 0, test_key);
    void* d = mem_alloc_core(8, &chain, nullptr, 0, test_key);   // no callback
    ASSERT_EQ(chain, d);
    uint32_t before = mem_bytes_in_use();
    mem_free_chain(&chain, 1);
    EXPECT_EQ(chain, nullptr);
    // The newest block, d, has no callback and so leaves no trace here. The other three appear in
    // the reverse of their allocation order.
    EXPECT_EQ(released, (std::vector<void*>{c, b, a}));
    EXPECT_TRUE(other_thread_allocated);
    EXPECT_LT(mem_bytes_in_use(), before);
    EXPECT_EQ(check(mem_check_live).found, 0u);
}

// The last argument of a free decides whether the callback runs: b is recorded, while c and the
// blocks of the final mem_free_chain are not, so the log holds b alone to the end.
TEST_F(Memory, FreeingFromTheMiddleOfAChainKeepsItLinked)
{
    released.clear();
    void* chain = nullptr;
    void* a = mem_alloc_core(8, &chain, record, 0, test_key);
    void* b = mem_alloc_core(8, &chain, record, 0, test_key);
    void* c = mem_alloc_core(8, &chain, record, 0, test_key);
    mem_free_core(b, &chain, 1);             // callback asked for
    EXPECT_EQ(released, std::vector<void*>{b});
    mem_free_core(c, &chain, 0);             // the head, callback not asked for
    EXPECT_EQ(chain, a);
    EXPECT_EQ(check(mem_check_live).found, 0u);
    void* other = nullptr;
    void* x = mem_alloc_core(8, &other, record, 0, test_key);
    mem_chain_move(a, &chain, &other);
    EXPECT_EQ(chain, nullptr);
    EXPECT_EQ(other, a);
    // A moved block becomes the head of the target chain, in front of x, which was the head until
    // then.
    EXPECT_EQ(header_of(a)->next, header_of(x));
    mem_free_chain(&other, 0);
    EXPECT_EQ(released, std::vector<void*>{b});
}

// Each misuse ends the process with error 200, so each gets a child process and a fresh chain of
// two. A misuse that returned would reach _exit(0) and fail the case.
TEST_F(Memory, ChainedBlocksMustBeFreedWithTheirHeadAndNeverReallocated)
{
    struct {
        const char* what;
        void (*misuse)(void* block, void** chain);
    } cases[] = {
        {"free without head", [](void* p, void**) { mem_free_core(p, nullptr, 0); }},
        {"reallocation", [](void* p, void**) { mem_realloc_core(p, 100, 0); }},
        {"free with the wrong head", [](void* p, void**) {
             void* elsewhere = mem_alloc_core(8, nullptr, nullptr, 0, test_key);
             mem_free_core(p, &elsewhere, 0);
         }},
        {"head changed by a callback", [](void*, void** chain) {
             // A lambda used as a plain function pointer cannot capture, so the callback finds the
             // chain through this static. It adds a block while mem_free_chain is releasing the
             // chain.
             static void** head;
             head = chain;
             mem_alloc_core(8, chain, [](void*) { mem_alloc_core(8, head, nullptr, 0, test_key); }, 0, test_key);
             mem_free_chain(chain, 1);
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EXIT(
            {
                void* chain = nullptr;
                mem_alloc_core(8, &chain, nullptr, 0, test_key);
                void* p = mem_alloc_core(8, &chain, nullptr, 0, test_key);
                c.misuse(p, &chain);
                _exit(0);
            },
            ::testing::ExitedWithCode(32), "error code: 200,");
    }
}

// A tracked block freed with the wrong head raises error 200; here the call returns. The unchanged
// byte count and head show that nothing was released or unlinked.
TEST_F(Memory, AFreeOfAnUntrackedBlockThatIsNotTheHeadIsIgnored)
{
    set_strategy(mem_strategy_guards | mem_strategy_untracked);
    void* chain = nullptr;
    void* a = mem_alloc_core(8, &chain, nullptr, 0, test_key);
    void* elsewhere = nullptr;
    uint32_t before = mem_bytes_in_use();
    mem_free_core(a, &elsewhere, 0);
    EXPECT_EQ(mem_bytes_in_use(), before);
    EXPECT_EQ(chain, a);
    mem_free_chain(&chain, 0);
    EXPECT_LT(mem_bytes_in_use(), before);
}

// Through growth of the live-block index and removals in any order, every
// live block is found and no freed one is.
TEST_F(Memory, EveryLiveBlockIsFoundAndNoFreedOne)
{
    std::vector<void*> blocks;
    // The size follows from the index, from 8 to 47 bytes, so a lookup that lands on a neighbour
    // shows up as a wrong size: block 41 must report 8 + 1 = 9.
    for (uint32_t i = 0; i < 3000; ++i)
        blocks.push_back(mem_alloc_core(8 + i % 40, nullptr, nullptr, 0, test_key));
    std::vector<bool> live(blocks.size(), true);
    uint32_t x = 12345;
    for (uint32_t round = 0; round < 2000; ++round) {
        // The fixed seed and the wrap at 32 bits give the same sequence on every run, so a failure
        // can be repeated. The shift below drops the low bits, which repeat quickly in this kind
        // of generator.
        x = x * 1103515245u + 12345u;
        uint32_t k = (x >> 8) % uint32_t(blocks.size());
        if (live[k]) {
            mem_free_core(blocks[k], nullptr, 0);
            live[k] = false;
        } else {
            blocks[k] = mem_alloc_core(8 + k % 40, nullptr, nullptr, 0, test_key);
            live[k] = true;
        }
        if (round % 250 != 0)
            continue;
        for (size_t i = 0; i < blocks.size(); ++i) {
            // Freed entries are skipped, because their address may by now belong to another live
            // entry. They are looked up after the last free, when no address in the list is live.
            if (live[i]) {
                ASSERT_EQ(mem_block_size(blocks[i]), 8 + i % 40) << i;
            }
        }
    }
    for (size_t i = 0; i < blocks.size(); ++i)
        if (live[i])
            mem_free_core(blocks[i], nullptr, 0);
    for (void* p : blocks)
        EXPECT_EQ(mem_block_size(p), 0u);
}
