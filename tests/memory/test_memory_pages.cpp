// Page-granular blocks: page-guarded blocks end just before a no-access
// page, and code blocks run once protected.
#include <string.h>
#include "memory_fixture.h"
#include "platform/memory.h"

namespace {

constexpr uint32_t guarded_pages = mem_strategy_guards | mem_strategy_pages_all;
const uint32_t lengths[] = {1, 8, 13, 4090, 4095, 4096, 4097, 8000};

uintptr_t address(const void* p) { return reinterpret_cast<uintptr_t>(p); }

uint8_t* end_of(void* data) { return mem_raw_of(header_of(data)) + header_of(data)->total_size; }

} // namespace

TEST_F(Memory, PageGuardedBlocksLieInsideTheirMappingAndEndAtTheGuardPage)
{
    set_strategy(guarded_pages);
    uint32_t page = plat_page_size();
    for (uint32_t length : lengths) {
        SCOPED_TRACE(length);
        auto* p = static_cast<uint8_t*>(mem_alloc_core(length, nullptr, nullptr, 0, test_key));
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(address(raw_of(p)) % 8, 0u);
        plat_vm_region first, guard;
        ASSERT_TRUE(plat_vm_region_of(address(raw_of(p)), &first));
        EXPECT_TRUE(first.access & plat_vm_write);
        EXPECT_LE(address(p + length), first.end) << "the data runs out of its mapping";
        uint8_t* end = end_of(p);
        EXPECT_EQ(address(end) % page, 0u);
        EXPECT_LE(uint32_t(end - (p + length)), 7u);
        EXPECT_EQ(address(end), first.end);
        ASSERT_TRUE(plat_vm_region_of(address(end), &guard));
        EXPECT_EQ(guard.access, uint32_t(plat_vm_none));
        memset(p, 0x77, length);
        EXPECT_EQ(mem_block_size(p), length);
        EXPECT_EQ(check(mem_check_live).found, 0u);
        mem_free_core(p, nullptr, 0);
    }
}

TEST_F(Memory, AWritePastAPageGuardedBlockDies)
{
    set_strategy(guarded_pages);
    for (uint32_t length : {4090u, 4096u}) {
        SCOPED_TRACE(length);
        EXPECT_DEATH(
            {
                volatile uint8_t* past = end_of(mem_alloc_core(length, nullptr, nullptr, 0, test_key));
                *past = 1;
                _exit(0);
            },
            "");
    }
}

TEST_F(Memory, APageGuardedBlockKeepsPatternBytesUpToTheGuardPage)
{
    set_strategy(guarded_pages);
    auto* p = static_cast<uint8_t*>(mem_alloc_core(13, nullptr, nullptr, 0, test_key));
    ASSERT_EQ(end_of(p) - (p + 13), 3);
    EXPECT_EQ(memcmp(p + 13, "\xDE\xCA\xFB", 3), 0);
    p[14] ^= 1;
    mem_check_detail d = check(mem_check_live);
    p[14] ^= 1;
    EXPECT_EQ(d.kind, uint32_t(mem_damage_run_out_data));
    EXPECT_EQ(d.address, p + 14);

    // Growing moves it to new pages, still against a guard page.
    memset(p, 0x31, 13);
    auto* q = static_cast<uint8_t*>(mem_realloc_core(p, 6000, 1));
    ASSERT_NE(q, nullptr);
    for (int i = 0; i < 13; ++i)
        ASSERT_EQ(q[i], 0x31);
    for (int i = 13; i < 6000; ++i)
        ASSERT_EQ(q[i], 0);
    plat_vm_region guard;
    ASSERT_TRUE(plat_vm_region_of(address(end_of(q)), &guard));
    EXPECT_EQ(guard.access, uint32_t(plat_vm_none));
    EXPECT_EQ(check(mem_check_live).found, 0u);
    mem_free_core(q, nullptr, 0);
}

TEST_F(Memory, PageGuardsFollowTheKeysOfTheStrategy)
{
    struct {
        uint32_t strategy, key;
        bool paged;
    } cases[] = {
        {mem_strategy_pages_50_65, 50, true},   {mem_strategy_pages_50_65, 65, true},
        {mem_strategy_pages_50_65, 66, false},  {mem_strategy_pages_code, 164, true},
        {mem_strategy_pages_code, 411, true},   {mem_strategy_pages_code, 412, false},
        {mem_strategy_pages_all, 0x9000, true}, {0, 50, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.strategy << " key " << std::dec << c.key);
        set_strategy(c.strategy);
        void* p = mem_alloc_core(20, nullptr, nullptr, 0, c.key);
        ASSERT_NE(p, nullptr);
        EXPECT_EQ((index_word(p) & mem_index_page_guarded) != 0, c.paged);
        mem_free_core(p, nullptr, 0);
    }
}

namespace {

// mov eax, 42; ret
const uint8_t return_42[] = {0xB8, 0x2A, 0x00, 0x00, 0x00, 0xC3};

} // namespace

TEST_F(Memory, AProtectedCodeBlockRuns)
{
    uint32_t page = plat_page_size();
    for (uint32_t strategy : {0u, 1u, 1u | mem_strategy_pages_code}) {
        SCOPED_TRACE(strategy);
        set_strategy(strategy);
        uint32_t length = sizeof return_42;
        auto* code = static_cast<uint8_t*>(mem_code_alloc(&length, 24));
        ASSERT_NE(code, nullptr);
        EXPECT_EQ(length, page - 32);
        EXPECT_EQ(address(code - 32) % page, 0u);
        EXPECT_EQ(mem_block_size(code), length);
        memcpy(code, return_42, sizeof return_42);
        uint8_t* extra = code + length;   // behind the pages: stays writable
        uint32_t total = mem_code_protect(code);
        EXPECT_EQ(total, page + 24 + (strategy ? 4 : 0));
        memset(extra, 0x42, 24);
        auto fn = reinterpret_cast<int (*)()>(code);
        EXPECT_EQ(fn(), 42);
        plat_vm_region r;
        ASSERT_TRUE(plat_vm_region_of(address(code), &r));
        EXPECT_EQ(r.access, uint32_t(plat_vm_read | plat_vm_execute));
        EXPECT_EQ(check(mem_check_live).found, 0u);
        mem_code_free(code);
    }
}

TEST_F(Memory, CodeBlocksAreNotReallocated)
{
    uint32_t length = 100;
    void* code = mem_code_alloc(&length, 0);
    ASSERT_NE(code, nullptr);
    EXPECT_EXIT(
        {
            mem_realloc_core(code, 100000, 0);
            _exit(0);
        },
        ::testing::ExitedWithCode(32), "error code: 200,");
    EXPECT_EQ(mem_code_protect(nullptr), 0u);
    mem_code_free(code);
}
