// Batches: what the loading thread and the others see before and after
// the end, a thread inside the atomic bracket that meets a batch, and the
// batch's failures.
#include <atomic>
#include "load_table_fixture.h"
#include "loader/load_table_internal.h"
#include "support/side_thread.h"
#include "support/watchdog.h"

TEST_F(LoadTable, OthersWaitForABatchAndSeeWhatItsEndLeaves)
{
    for (int commit : {1, 0}) {
        ld_entry* a = make(commit ? "BATCHA" : "DROPPEDA");
        ld_entry* b = make(commit ? "BATCHB" : "DROPPEDB");
        ld_result r{};
        ld_batch* batch = ld_batch_begin(2, &r);
        ASSERT_NE(batch, nullptr);
        ASSERT_TRUE(ld_batch_add(nullptr, batch, a, &r));
        ASSERT_TRUE(ld_batch_add(nullptr, batch, b, &r));
        EXPECT_FALSE(a->flags & ld_linked);                      // only its copy is in the table
        EXPECT_EQ(ld_lookup(nullptr, a->name, nullptr, 0), a);   // the loading thread sees through it
        std::atomic<ld_entry*> seen{reinterpret_cast<ld_entry*>(1)};
        side_thread other([&] { seen = ld_lookup(nullptr, b->name, nullptr, 0); });
        EXPECT_FALSE(other.finished_within(100)) << "the other thread waits for the batch";
        EXPECT_TRUE(ld_batch_end(nullptr, batch, commit, &r));
        ASSERT_TRUE(other.finished_within(2000));
        EXPECT_EQ(seen.load(), commit ? b : nullptr);
        EXPECT_EQ(bool(a->flags & ld_linked), bool(commit));
        EXPECT_FALSE(a->flags & ld_being_loaded);
        EXPECT_EQ(ld_lookup(nullptr, a->name, nullptr, 0), commit ? a : nullptr);
        EXPECT_EQ(r.status, 0u);
    }
}

// The thread inside the bracket holds the table for writing: were it to
// wait for the batch, the loading thread could never end it.
TEST_F(LoadTable, AThreadInsideTheBracketTakesAnotherThreadsBatchAsAbsent)
{
    EXPECT_EXIT(
        {
            exit_after_ms(5000);
            std::atomic<int> stage{0};
            ld_entry e = entry_of("BRACKETED");
            side_thread loader([&] {
                ld_result r{};
                ld_batch* batch = ld_batch_begin(1, &r);
                ld_batch_add(nullptr, batch, &e, &r);
                stage = 1;
                while (stage != 2)
                    nap_ms(1);
                ld_batch_end(nullptr, batch, 1, &r);
            });
            while (stage != 1)
                nap_ms(1);
            kQt_ld_tab_atomic_start();
            ld_entry* inside = ld_lookup(nullptr, "BRACKETED", nullptr, 0);
            kQt_ld_tab_atomic_end();
            stage = 2;
            bool ended = loader.finished_within(2000);
            ld_entry* after = ld_lookup(nullptr, "BRACKETED", nullptr, 0);
            _exit(!inside && ended && after == &e ? 7 : 1);
        },
        ::testing::ExitedWithCode(7), "");
}

TEST_F(LoadTable, AnEntryBeingLoadedMakesADuplicateStatusFive)
{
    ld_entry* loading = make("LOADING");
    ld_result r{};
    ld_batch* batch = ld_batch_begin(1, &r);
    ASSERT_TRUE(ld_batch_add(nullptr, batch, loading, &r));
    ld_entry* again = make("LOADING");
    EXPECT_FALSE(ld_insert(nullptr, again, ld_bucket_compute, &r));
    EXPECT_EQ(r.status, 5u);
    EXPECT_EQ(r.error, 119u);
    EXPECT_STREQ(r.name, "LOADING");
    ld_result end{};
    EXPECT_TRUE(ld_batch_end(nullptr, batch, 1, &end));

    // And a batch's copy of a name already there.
    ld_result r2{};
    ld_batch* second = ld_batch_begin(1, &r2);
    EXPECT_FALSE(ld_batch_add(nullptr, second, again, &r2));
    EXPECT_EQ(r2.status, 5u);
    EXPECT_TRUE(ld_batch_end(nullptr, second, 1, &r2));
    EXPECT_FALSE(again->flags & ld_linked);
}

TEST_F(LoadTable, ACommitWhoseCopyWasTakenOutReportsAFault)
{
    ld_entry* e = make("TAKENOUT");
    ld_entry* kept = make("KEPTIN");
    ld_result r{};
    ld_batch* batch = ld_batch_begin(2, &r);
    ASSERT_TRUE(ld_batch_add(nullptr, batch, e, &r));
    ASSERT_TRUE(ld_batch_add(nullptr, batch, kept, &r));
    ld_remove(nullptr, &batch->slots[0].copy, ld_bucket_compute);
    EXPECT_FALSE(ld_batch_end(nullptr, batch, 1, &r));
    EXPECT_EQ(r.status, 2u);
    EXPECT_EQ(r.error, 200u);
    EXPECT_FALSE(e->flags & ld_linked);
    EXPECT_TRUE(kept->flags & ld_linked);   // the others are committed all the same
}

TEST_F(LoadTable, ABatchThatCannotBeMadeSaysWhy)
{
    struct { uint32_t size; uint32_t error; } cases[] = {
        {0, 200},
        {0xFFFFFFFFu / 56, 105},   // more slots than memory can hold
        {0xFFFFFFFFu, 200},        // more than a length can say
    };
    for (auto& c : cases) {
        ld_result r{};
        EXPECT_EQ(ld_batch_begin(c.size, &r), nullptr) << c.size;
        EXPECT_EQ(r.status, 2u) << c.size;
        EXPECT_EQ(r.error, c.error) << c.size;
    }
}

TEST_F(LoadTable, AddingBeyondABatchsSizeIsAnInternalFault)
{
    ld_entry* a = make("FULLA");
    ld_entry* b = make("FULLB");
    EXPECT_EXIT(
        {
            ld_result r{};
            ld_batch* batch = ld_batch_begin(1, &r);
            ld_batch_add(nullptr, batch, a, &r);
            ld_batch_add(nullptr, batch, b, &r);
        },
        ::testing::ExitedWithCode(32), "error code: 200");
}

// A batch entry added with duplicates allowed stands beside an older entry
// of its name and is found first; the same entry without the option is
// refused, and a dropped batch leaves the older one found again.
TEST_F(LoadTable, ABatchEntryWithDuplicatesAllowedShadowsTheOlderOne)
{
    ld_entry* old = add("DUPENTRY");
    struct {
        uint32_t options;
        int commit;
        bool added;
    } cases[] = {
        {0, 1, false},
        {ld_insert_duplicates_allowed, 1, true},
        {ld_insert_duplicates_allowed, 0, true},
    };
    for (const auto& c : cases) {
        ld_entry* again = make("DUPENTRY");
        ld_result r{};
        ld_batch* batch = ld_batch_begin(1, &r);
        ASSERT_NE(batch, nullptr);
        EXPECT_EQ(ld_batch_add_with(nullptr, batch, again, c.options, &r), c.added) << c.options;
        EXPECT_EQ(r.error, c.added ? 0u : 119u);
        ld_result end{};
        ld_batch_end(nullptr, batch, c.added && c.commit, &end);
        EXPECT_EQ(ld_lookup(nullptr, "DUPENTRY", nullptr, 0), c.added && c.commit ? again : old);
        ld_remove(nullptr, again, ld_bucket_compute);
        EXPECT_EQ(ld_lookup(nullptr, "DUPENTRY", nullptr, 0), old) << "the older entry stays linked";
    }
}
