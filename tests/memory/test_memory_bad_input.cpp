// What callers hand the memory manager that is not a sound block of its
// own: foreign and unmapped addresses, lengths beyond the address space,
// damaged chain links and damaged headers. Each gets its error, never a
// crash.
#include <stdlib.h>
#include <string>
#include "memory_fixture.h"
#include "platform/memory.h"

namespace {

uint8_t* guard_page_of(void* data) { return mem_raw_of(header_of(data)) + header_of(data)->total_size; }

void* as_pointer(uintptr_t address) { return reinterpret_cast<void*>(address); }

// In a death-test child: the call must end in error 252 with this kind.
void expect_damage(void (*call)(void* address), void* address, uint32_t kind)
{
    EXPECT_EXIT(
        {
            print_reported_damage_at_exit();
            call(address);
            _exit(0);
        },
        ::testing::ExitedWithCode(32), "error code: 252,.*damage kind " + std::to_string(kind));
}

void* chain_head_word;

} // namespace

// An address that is none of the manager's live blocks is answered as a
// double free is, before the words in front of it are read: also when
// nothing is mapped there, or when they lie in a no-access page.
TEST_F(Memory, AnAddressThatIsNotALiveBlockIsRefusedUnread)
{
    set_strategy(mem_strategy_guards | mem_strategy_pages_all);
    void* paged = mem_alloc_core(16, nullptr, nullptr, 0, test_key);
    ASSERT_NE(paged, nullptr);
    void* after_guard_page = guard_page_of(paged) + plat_page_size();
    set_strategy(mem_strategy_default);
    void* c_heap = malloc(64);

    struct foreign_case {
        const char* what;
        void* address;
        void (*call)(void* address);
    } cases[] = {
        {"an unmapped page, freed", as_pointer(0x1000), [](void* a) { cobmemfree(a); }},
        {"the page after a guard page, freed", after_guard_page, [](void* a) { cobmemfree(a); }},
        {"a C heap block, freed", c_heap, [](void* a) { mem_free_core(a, nullptr, 1); }},
        {"an unmapped page, reallocated", as_pointer(0x1000), [](void* a) { mem_realloc_core(a, 64, 0); }},
        {"the page after a guard page, reallocated", after_guard_page,
         [](void* a) { cobmemrealloc(a, 64, 0, nullptr); }},
        {"a chain head holding an unmapped page, freed as a chain", as_pointer(0x1000),
         [](void* a) {
             chain_head_word = a;
             mem_free_chain(&chain_head_word, 1);
         }},
        {"a chain head holding an unmapped page, given a new block", as_pointer(0x1000),
         [](void* a) {
             chain_head_word = a;
             mem_alloc_core(8, &chain_head_word, nullptr, 0, test_key);
         }},
    };
    for (const foreign_case& c : cases) {
        SCOPED_TRACE(c.what);
        expect_damage(c.call, c.address, mem_damage_bad_user_header);
    }
    for (void* address : {as_pointer(0x1000), after_guard_page, c_heap}) {
        EXPECT_EQ(mem_block_size(address), 0u);
        EXPECT_EQ(mem_code_protect(address), 0u);
    }
    free(c_heap);
    mem_free_core(paged, nullptr, 0);
}

// A block of 2 GiB or more (its prefix and trailer counted) cannot be had
// in a 32-bit process: it is refused as memory that is not there.
TEST_F(Memory, LengthsBeyondTheAddressSpaceAreRefusedWith1000)
{
    for (uint32_t strategy : {uint32_t(mem_strategy_default), uint32_t(mem_strategy_guards | mem_strategy_pages_all)}) {
        set_strategy(strategy);
        void* small = cobmemalloc(8, 0, 0, nullptr);
        ASSERT_NE(small, nullptr);
        for (uint32_t length : {0x80000000u, 0x7FFFFFF0u, 0xC0000000u, 0xFFFFFFF0u}) {
            SCOPED_TRACE(testing::Message() << std::hex << strategy << " " << length);
            int status = -1;
            void* p = cobmemalloc(length, 0, 0, &status);
            EXPECT_EQ(p, nullptr);
            EXPECT_EQ(status, 1000);
            cobmemfree(p);
            status = -1;
            EXPECT_EQ(cobmemrealloc(small, length, 0, &status), nullptr);
            EXPECT_EQ(status, 1000);
            EXPECT_EQ(mem_block_size(small), 8u);
            uint32_t code_length = length;
            EXPECT_EQ(mem_code_alloc(&code_length, 0), nullptr);
        }
        cobmemfree(small);
    }
}

namespace {

// A chain of three blocks, newest first.
struct chain3 {
    void* head = nullptr;
    void* oldest = nullptr;
    void* middle = nullptr;
    void* newest = nullptr;
    void make()
    {
        oldest = mem_alloc_core(8, &head, nullptr, 0, test_key);
        middle = mem_alloc_core(8, &head, nullptr, 0, test_key);
        newest = mem_alloc_core(8, &head, nullptr, 0, test_key);
    }
};
chain3 chain;

const uint32_t stray = 0x41414141;   // "AAAA" written over a link

} // namespace

// A link that is not a live chained block's header is damage kind 8 (of
// its block or of a neighbour that meets it), for the full check and for a
// free through the chain: it is never followed.
TEST_F(Memory, ADamagedChainLinkIsABadLinkNotACrash)
{
    chain.make();
    ASSERT_NE(chain.newest, nullptr);
    for (bool previous : {true, false}) {
        SCOPED_TRACE(previous ? "the newer link" : "the older link");
        mem_header* h = header_of(chain.middle);
        mem_header** link = previous ? &h->prev : &h->next;
        mem_header* kept = *link;
        mem_store_word(reinterpret_cast<uint8_t*>(link), stray);
        int rc = -1;
        mem_check_detail d = check(mem_check_live, &rc);
        EXPECT_EQ(rc, 1000);
        EXPECT_EQ(d.kind, uint32_t(mem_damage_bad_link));
        EXPECT_TRUE(d.data == chain.middle || d.data == chain.newest || d.data == chain.oldest);
        expect_damage([](void*) { mem_free_core(chain.middle, &chain.head, 0); }, nullptr, mem_damage_bad_link);
        expect_damage([](void*) { mem_free_chain(&chain.head, 0); }, nullptr, mem_damage_bad_link);
        *link = kept;
        EXPECT_EQ(check(mem_check_live).found, 0u) << "repaired";
    }
    mem_free_chain(&chain.head, 0);
}

namespace {
void* damaged_block;
} // namespace

// A header whose flags were overwritten is a bad header (kind 2) for a
// free and a reallocation as for the full check: the header is checked
// before the guards that its flags would place.
TEST_F(Memory, ADamagedHeaderIsABadHeaderWhereverItIsFound)
{
    damaged_block = mem_alloc_core(10, nullptr, nullptr, 0, test_key);
    ASSERT_NE(damaged_block, nullptr);
    struct flag_case {
        const char* what;
        uint16_t flip;
    } cases[] = {
        {"the chained flag", mem_flag_chained},
        {"the callback flag", mem_flag_callback},
        {"the guarded flag", mem_flag_guarded},
        {"a bit of no kind", 0x0008},
    };
    for (const flag_case& c : cases) {
        SCOPED_TRACE(c.what);
        header_of(damaged_block)->flags ^= c.flip;
        int rc = -1;
        EXPECT_EQ(check(mem_check_live, &rc).kind, uint32_t(mem_damage_bad_header));
        EXPECT_EQ(rc, 1000);
        expect_damage([](void*) { mem_free_core(damaged_block, nullptr, 0); }, nullptr, mem_damage_bad_header);
        expect_damage([](void*) { mem_realloc_core(damaged_block, 100, 0); }, nullptr, mem_damage_bad_header);
        header_of(damaged_block)->flags ^= c.flip;
    }
    EXPECT_EQ(check(mem_check_live).found, 0u);
    mem_free_core(damaged_block, nullptr, 0);
}
