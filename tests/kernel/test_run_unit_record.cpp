// Run-unit records: each has a scope key no other live record has and
// never 0, and its copies are replaced and freed with it.
#include <gtest/gtest.h>
#include <set>
#include <vector>
#include "kernel/run_unit_record.h"

TEST(RunUnitRecord, EveryRecordHasItsOwnNonZeroScopeKey)
{
    std::vector<run_unit_record*> records;
    std::set<uint32_t> keys;
    for (int i = 0; i < 64; i++) {
        run_unit_record* r = rt_run_unit_record_create();
        ASSERT_NE(r, nullptr);
        EXPECT_NE(r->scope_key, 0u);
        EXPECT_EQ(r->flags_a | r->flags_b, 0u);
        EXPECT_EQ(r->program_name, nullptr);
        keys.insert(r->scope_key);
        records.push_back(r);
    }
    EXPECT_EQ(keys.size(), records.size());
    for (run_unit_record* r : records)
        rt_run_unit_record_free(r);
    rt_run_unit_record_free(nullptr);
}

TEST(RunUnitRecord, ACopyIsReplacedAndAnEmptyTextLeavesNone)
{
    run_unit_record* r = rt_run_unit_record_create();
    ASSERT_NE(r, nullptr);
    const char text[] = "PROG";
    struct { const char* given; const char* kept; } rows[] = {
        {text, "PROG"}, {"OTHER", "OTHER"}, {"", nullptr}, {text, "PROG"}, {nullptr, nullptr},
    };
    for (auto& row : rows) {
        ASSERT_TRUE(rt_run_unit_copy_set(&r->program_name, row.given));
        EXPECT_STREQ(r->program_name, row.kept);
        if (r->program_name) {
            EXPECT_NE(r->program_name, text) << "a copy, not the caller's text";
        }
    }
    // Freed with the record (the sanitizer build checks for leaks).
    ASSERT_TRUE(rt_run_unit_copy_set(&r->message_text, "detail"));
    ASSERT_TRUE(rt_run_unit_copy_set(&r->status_message, "message"));
    rt_run_unit_record_free(r);
}
