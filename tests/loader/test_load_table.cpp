// The load table: buckets, the mapping and folding of names, the tries of
// a lookup, duplicates, resolving, pruning and removal.
#include "load_table_fixture.h"
#include "loader/load_table_internal.h"
#include "support/watchdog.h"
#include <string>

TEST(LoadTableHash, BucketsFollowTheMultiplyAndAddHash)
{
    struct { const char* name; uint32_t bucket; } cases[] = {
        {"A", 66}, {"AB", 285}, {"PROGA", 203}, {"", 1},
    };
    for (auto& c : cases)
        EXPECT_EQ(ld_bucket_of(c.name, uint32_t(strlen(c.name))), c.bucket) << c.name;
    // Bytes are unsigned, and the sum wraps at 32 bits.
    const char high[] = "\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF";
    uint32_t h = 1;
    for (int i = 0; i < 8; i++)
        h = h * 255u + 1;
    EXPECT_EQ(ld_bucket_of(high, 8), h % 509);
}

TEST_F(LoadTable, EntryNameMappingRewritesDashesBlanksAndALeadingDigit)
{
    struct { const char* given; const char* mapped; } cases[] = {
        {"MY-PROG 1", "MY0PROG_1"}, {"0X", "JX"}, {"1X", "AX"}, {"9X", "IX"}, {"PROG", "PROG"}, {"X9-", "X90"},
    };
    for (auto& c : cases) {
        std::string text = c.given;
        set_mapper(true);
        EXPECT_EQ(ld_map_entry_name(text.data()), strcmp(c.given, c.mapped) != 0) << c.given;
        EXPECT_EQ(text, c.mapped);
        text = c.given;
        set_mapper(false);
        EXPECT_FALSE(ld_map_entry_name(text.data()));
        EXPECT_EQ(text, c.given);
    }
}

TEST_F(LoadTable, LookupsMapThenTryTheNameAsGiven)
{
    ld_entry* mapped = add("MY0PROG_1");
    ld_entry* digit = add("1X");   // entered without mapping
    set_mapper(true);
    EXPECT_EQ(ld_lookup(nullptr, "MY-PROG 1", nullptr, 0), mapped);
    EXPECT_EQ(ld_lookup(nullptr, "1X", nullptr, 0), digit);   // "AX" is missing, the name as given is not
    set_mapper(false);
    EXPECT_EQ(ld_lookup(nullptr, "MY-PROG 1", nullptr, 0), nullptr);
}

TEST_F(LoadTable, NamesFoldUpAndQualifiersDown)
{
    ld_entry* plain = add("PROGA");
    ld_entry* qualified = make("PROGB");
    qualified->qualifier = "lib";
    ASSERT_TRUE(ld_insert(nullptr, qualified, ld_bucket_compute, nullptr));
    EXPECT_EQ(ld_lookup(nullptr, "proga", nullptr, 0), plain);
    EXPECT_EQ(ld_lookup(nullptr, "progb", "LIB", 0), qualified);
    EXPECT_EQ(ld_lookup(nullptr, "PROGB", "libx", 0), nullptr);   // the qualifier is compared in full
    EXPECT_EQ(ld_lookup(nullptr, "PROGB", nullptr, 0), qualified);
    set_case_sensitive(true);
    EXPECT_EQ(ld_lookup(nullptr, "proga", nullptr, 0), nullptr);
    EXPECT_EQ(ld_lookup(nullptr, "PROGA", nullptr, 0), plain);
}

TEST_F(LoadTable, ALongNameFindsTheEntryOfItsFirstThirtyBytes)
{
    std::string thirty = "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123";
    ld_entry* e = add(thirty.c_str());
    EXPECT_EQ(ld_lookup(nullptr, (thirty + "456789ABCD").c_str(), nullptr, 0), e);   // 40 bytes
    EXPECT_EQ(ld_lookup(nullptr, thirty.substr(0, 29).c_str(), nullptr, 0), nullptr);
    // 259 bytes are looked up (and cut); 260 are never copied.
    EXPECT_EQ(ld_lookup(nullptr, (thirty + std::string(229, 'X')).c_str(), nullptr, 0), e);
    EXPECT_EQ(ld_lookup(nullptr, (thirty + std::string(230, 'X')).c_str(), nullptr, 0), nullptr);
}

TEST_F(LoadTable, TheKindMaskMustBeContainedInTheFlags)
{
    ld_entry* e = add("KINDS", 0x10011);
    struct { uint32_t mask; bool found; } cases[] = {
        {0, true}, {0x11, true}, {0x10011, true}, {0x2, false}, {0x10012, false},
        {ld_placeholder_wanted, true},   // options outside the kind bits
    };
    for (auto& c : cases)
        EXPECT_EQ(ld_lookup(nullptr, "KINDS", nullptr, c.mask), c.found ? e : nullptr) << std::hex << c.mask;
}

TEST_F(LoadTable, DuplicatesAreRefusedUnlessShadowPlaceholderOrPreferred)
{
    struct { const char* what; uint32_t old_flags, new_flags; bool linked; uint32_t status; } cases[] = {
        {"plain over plain", 0x1, 0x1, false, 2},
        {"over an entry being loaded", 0x1 | ld_being_loaded, 0x1, false, 5},
        {"an entry being loaded", 0x1, 0x1 | ld_being_loaded, false, 5},
        {"a shadowable entry", 0x1, 0x1 | ld_shadowable, true, 0},
        {"a placeholder", 0x1, 0x1 | ld_placeholder, true, 0},
        {"over a placeholder", 0x1 | ld_placeholder, 0x1, true, 0},
        {"over a shadowable entry", 0x1 | ld_shadowable, 0x1, true, 0},
        {"preferred over not preferred", 0x1, 0x1 | ld_preferred, true, 0},
        {"preferred over preferred", 0x1 | ld_preferred, 0x1 | ld_preferred, false, 2},
    };
    // The bucket may hold entries of other names (the run-time's own).
    ld_entry* const head = ld_table.buckets[ld_bucket_of("DUPLICATE", 9)];
    for (auto& c : cases) {
        ld_entry old_entry = entry_of("DUPLICATE", c.old_flags);
        ld_entry new_entry = entry_of("DUPLICATE", c.new_flags);
        ASSERT_TRUE(ld_insert(nullptr, &old_entry, ld_bucket_compute, nullptr)) << c.what;
        ld_result r{};
        EXPECT_EQ(ld_insert(nullptr, &new_entry, ld_bucket_compute, &r), c.linked) << c.what;
        EXPECT_EQ(r.status, c.status) << c.what;
        if (c.linked) {
            EXPECT_TRUE(new_entry.flags & ld_linked);
            EXPECT_EQ(ld_table.buckets[ld_bucket_of("DUPLICATE", 9)], &new_entry) << c.what;   // the bucket's head
            EXPECT_EQ(new_entry.next, &old_entry) << c.what;
        } else {
            EXPECT_EQ(r.error, 119u);
            EXPECT_STREQ(r.name, "DUPLICATE");
            EXPECT_FALSE(new_entry.flags & ld_linked);
        }
        ld_remove(nullptr, &new_entry, ld_bucket_compute);
        ld_remove(nullptr, &old_entry, ld_bucket_compute);
        EXPECT_EQ(ld_table.buckets[ld_bucket_of("DUPLICATE", 9)], head) << c.what;
    }
}

TEST_F(LoadTable, ADuplicateOfALongNameReportsItCutTo259Bytes)
{
    std::string name(300, 'L');
    add(name.c_str());
    ld_entry again = entry_of(name.c_str());
    ld_result r{};
    EXPECT_FALSE(ld_insert(nullptr, &again, ld_bucket_compute, &r));
    EXPECT_EQ(strlen(r.name), 259u);
}

TEST_F(LoadTable, InsertionMarksTheEntryAndRemembersTheTableWideBit)
{
    ld_entry* e = make("MARKED", 0x1 | ld_remembered);
    e->reserved = 0x55;
    EXPECT_EQ(ld_table_flags() & ld_remembered, 0u);
    ASSERT_NE(ld_bucket_of("MARKED", 6), 17u);
    ASSERT_TRUE(ld_insert(nullptr, e, 17, nullptr));   // a bucket given is used as it is
    EXPECT_EQ(e->reserved, 0u);
    EXPECT_TRUE(e->flags & ld_linked);
    EXPECT_TRUE(ld_table_flags() & ld_remembered);
    EXPECT_EQ(ld_lookup(nullptr, "MARKED", nullptr, 0), nullptr);   // not in the name's own bucket
    ld_remove(nullptr, e, 17);
    EXPECT_FALSE(e->flags & ld_linked);
}

namespace {
ld_entry* resolved_to;
int resolver_calls;
ld_entry* resolver(rt_thread_area*, ld_entry*, ld_result*)
{
    ++resolver_calls;
    return resolved_to;
}
constexpr ld_kind_ops resolving()
{
    ld_kind_ops ops{};
    ops.resolve = resolver;
    return ops;
}
const ld_kind_ops resolving_ops = resolving();
} // namespace

TEST_F(LoadTable, PlaceholdersAreResolvedWhenFound)
{
    ld_entry* target = add("TARGET", 0x11);
    ld_entry* holder = make("HOLDER", 0x11 | ld_placeholder | ld_has_resolver);
    holder->ops = &resolving_ops;
    ASSERT_TRUE(ld_insert(nullptr, holder, ld_bucket_compute, nullptr));
    resolved_to = target;
    resolver_calls = 0;
    EXPECT_EQ(ld_lookup(nullptr, "HOLDER", nullptr, 0x11), target);
    EXPECT_EQ(ld_lookup(nullptr, "HOLDER", nullptr, 0x2), nullptr);   // the holder's kind does not fit
    EXPECT_EQ(resolver_calls, 1);
    // A result outside the mask is not kept.
    EXPECT_EQ(ld_lookup(nullptr, "HOLDER", nullptr, 0x10), target);
    EXPECT_EQ(ld_resolve(nullptr, holder, 0x100, nullptr), nullptr);
    // A result that is a placeholder itself only when the mask asks for one.
    resolved_to = holder;
    EXPECT_EQ(ld_lookup(nullptr, "HOLDER", nullptr, 0x11), nullptr);
    EXPECT_EQ(ld_lookup(nullptr, "HOLDER", nullptr, 0x11 | ld_placeholder_wanted), holder);
    // With 0x14000000 only entries marked 0x04 and 0x40 go to their resolver.
    resolver_calls = 0;
    ld_entry* plain = add("PLAIN", 0x11);
    EXPECT_EQ(ld_resolve(nullptr, plain, ld_resolve_marked_only, nullptr), plain);
    EXPECT_EQ(resolver_calls, 0);
    EXPECT_EQ(ld_resolve(nullptr, holder, ld_resolve_marked_only | 0x11, nullptr), holder);
    EXPECT_EQ(resolver_calls, 1);
}

TEST_F(LoadTable, APlaceholderWithoutAResolverIsAnInternalFault)
{
    ld_entry* holder = make("NORESOLVER", 0x1 | ld_placeholder);
    ASSERT_TRUE(ld_insert(nullptr, holder, ld_bucket_compute, nullptr));
    EXPECT_EXIT(ld_lookup(nullptr, "NORESOLVER", nullptr, 0), ::testing::ExitedWithCode(32), "error code: 200");
}

TEST_F(LoadTable, LookupByAddressAnswersTheFirstEntryWithIt)
{
    int target = 0;
    ld_entry* e = add("BYADDRESS", 0x1, &target);
    EXPECT_EQ(ld_lookup_address(&target), e);
    EXPECT_EQ(ld_lookup_address(&resolver_calls), nullptr);
}

TEST_F(LoadTable, LookupByFileNameTakesTheExtensionAsQualifier)
{
    int address = 0;
    ld_entry* member = make("MEMBER", 0x40001, &address);
    member->qualifier = "gnt";
    ASSERT_TRUE(ld_insert(nullptr, member, ld_bucket_compute, nullptr));
    ld_result r{};
    EXPECT_EQ(ld_lookup_file_name(nullptr, "member", "GNT", 0x4040000, &r), member);
    EXPECT_EQ(ld_lookup_file_name(nullptr, "MEMBER", "", 0x4040000, &r), nullptr);     // no extension: none
    EXPECT_EQ(ld_lookup_file_name(nullptr, "MEMBER", "gnt", 0x4080000, &r), nullptr);  // another kind
    // A record that carries the entry's address as the program found passes over it.
    r.request_flags = ld_request_skip_found;
    r.found = reinterpret_cast<ld_entry*>(&address);
    EXPECT_EQ(ld_lookup_file_name(nullptr, "MEMBER", "gnt", 0x4040000, &r), nullptr);
}

TEST_F(LoadTable, StartUpPrunesInternalNamesButCblAndKqNames)
{
    struct { const char* name; uint32_t flags; bool kept; } cases[] = {
        {"PRUNEME", 0x1 | ld_internal_name, false},
        {"CBL_PRUNE_TEST", 0x1 | ld_internal_name, true},
        {"kQ_prune_test", 0x1 | ld_internal_name, true},
        {"CBL", 0x1 | ld_internal_name, false},
        {"KEEPME", 0x1, true},
    };
    set_case_sensitive(true);
    for (auto& c : cases)
        add(c.name, c.flags);
    ld_table_prune_internal();
    for (auto& c : cases)
        EXPECT_EQ(ld_lookup(nullptr, c.name, nullptr, 0) != nullptr, c.kept) << c.name;
}

TEST_F(LoadTable, TheAtomicBracketNestsAndKeepsOtherThreadsOut)
{
    kQt_ld_tab_atomic_start();
    kQt_ld_tab_atomic_start();
    EXPECT_TRUE(ld_table_written_by_caller());
    add("INSIDE");
    EXPECT_NE(ld_lookup(nullptr, "INSIDE", nullptr, 0), nullptr);   // a read nests in the write
    kQt_ld_tab_atomic_end();
    EXPECT_TRUE(ld_table_written_by_caller());
    kQt_ld_tab_atomic_end();
    EXPECT_FALSE(ld_table_written_by_caller());
}
