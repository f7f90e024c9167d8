// Keyed copies of C texts.
#include <gtest/gtest.h>
#include <string.h>
#include "iface/string_dup.h"
#include "memory/memory.h"
#include "memory/memory_internal.h"

TEST(StringDup, CopiesIntoABlockOfTheKey)
{
    char* copy = str_dup_tagged("tarn", 0x155);
    ASSERT_NE(copy, nullptr);
    EXPECT_STREQ(copy, "tarn");
    // Four letters and the NUL.
    EXPECT_EQ(mem_block_size(copy), 5u);
    EXPECT_EQ(mem_header_of(copy)->key, 0x155);
    EXPECT_EQ(rt_strdup(nullptr, 1), nullptr);
    mem_free_core(copy, nullptr, 0);
}

TEST(StringDup, TheCEntryChecksItsArguments)
{
    // A key of 0 is stored as 0x8000 and 0x9000 is kept, while 0x7FFF is refused with 1009. The
    // empty text is valid and gets a block of its own; only the null text is refused.
    const struct {
        const char* text;
        uint32_t flags, key;
        int status;
        uint16_t stored_key;
    } cases[] = {
        {"x", 1, 0, 1009, 0}, {"x", 0, 0x7FFF, 1009, 0}, {nullptr, 0, 0, 1009, 0},
        {"", 0, 0, 0, 0x8000}, {"abc", 2, 0x9000, 0, 0x9000},
    };
    for (const auto& c : cases) {
        // Preset to a value no row expects, so that success has to store its 0 as well.
        int status = -1;
        char* copy = cobmemstrdup(c.text, c.flags, c.key, &status);
        EXPECT_EQ(status, c.status);
        EXPECT_EQ(copy != nullptr, c.status == 0);
        if (copy) {
            EXPECT_STREQ(copy, c.text);
            EXPECT_EQ(mem_header_of(copy)->key, c.stored_key);
            cobmemfree(copy);
        }
    }
}
