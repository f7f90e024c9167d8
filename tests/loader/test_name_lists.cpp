// Name lists: what each record becomes, that a list is loaded once, the
// operations of its entries and their removal at shut-down.
#include <string>
#include <vector>
#include "load_table_fixture.h"
#include "loader/name_lists.h"
#include "platform/dbcs_lead.h"

namespace {

struct record {
    char flag;
    uint32_t address;
    std::string name;
};

// Flag byte, 4-byte address, terminated name; a record with an empty name ends it.
std::vector<uint8_t> list_of(const std::vector<record>& records)
{
    std::vector<uint8_t> out;
    for (auto& r : records) {
        out.push_back(uint8_t(r.flag));
        const uint8_t* a = reinterpret_cast<const uint8_t*>(&r.address);
        out.insert(out.end(), a, a + 4);
        out.insert(out.end(), r.name.begin(), r.name.end());
        out.push_back(0);
    }
    out.insert(out.end(), {' ', 0, 0, 0, 0, 0});
    return out;
}

class NameLists : public LoadTable {
  protected:
    void TearDown() override
    {
        ld_name_lists_tidy();
        LoadTable::TearDown();
    }
};

} // namespace

TEST_F(NameLists, EachRecordBecomesAnEntryOnce)
{
    struct { record given; const char* entered; uint32_t flags, extra; } cases[] = {
        {{' ', 0x1000, "_FOO@12"}, "FOO", 0x40010211, 0},
        {{'X', 0x2000, "_BAR"}, "BAR", 0x40020211, 0xFFFFFFFF},
        {{' ', 0x3000, "__TWO"}, "_TWO", 0x40010211, 0},          // one leading "_" goes
        {{' ', 0x4000, "A@B@8"}, "A@B", 0x40010211, 0},           // cut at the last "@"
        {{' ', 0x5000, "lower@4"}, "LOWER", 0x40010211, 0},       // folded as lookups fold
    };
    std::vector<record> records;
    for (auto& c : cases)
        records.push_back(c.given);
    std::vector<uint8_t> list = list_of(records);
    EXPECT_EQ(kQ_ld_load_ldnames(list.data()), 0);
    EXPECT_EQ(list[0], 0);   // marked as loaded
    set_case_sensitive(true);
    for (auto& c : cases) {
        ld_entry* e = ld_lookup(nullptr, c.entered, nullptr, 0);
        ASSERT_NE(e, nullptr) << c.entered;
        EXPECT_EQ(e->flags, c.flags | ld_linked) << c.entered;
        EXPECT_EQ(e->extra, c.extra) << c.entered;
        EXPECT_EQ(e->address, reinterpret_cast<void*>(uintptr_t(c.given.address))) << c.entered;
        EXPECT_EQ(e->ops, &ld_name_list_ops);
    }
    // Loaded once: a second hand-over adds nothing, so makes no duplicate.
    EXPECT_EQ(kQ_ld_load_ldnames(list.data()), 0);
    ld_entry* foo = ld_lookup(nullptr, "FOO", nullptr, 0);
    ld_remove(nullptr, foo, ld_bucket_compute);
    EXPECT_EQ(ld_lookup(nullptr, "FOO", nullptr, 0), nullptr);
    // Shut-down takes every list's entries out.
    ld_name_lists_tidy();
    EXPECT_EQ(ld_lookup(nullptr, "BAR", nullptr, 0), nullptr);
}

TEST_F(NameLists, NamesAreMappedAndTheAtIsFoundByCharacter)
{
    set_mapper(true);
    std::vector<uint8_t> list = list_of({{' ', 1, "_MY-NAME@8"}});
    ASSERT_EQ(kQ_ld_load_ldnames(list.data()), 0);
    EXPECT_NE(ld_lookup(nullptr, "MY0NAME", nullptr, 0), nullptr);
    // Under a double-byte code page an "@" that trails a lead byte is no "@".
    ASSERT_TRUE(plat_dbcs_set_code_page(932));
    set_mapper(false);
    set_case_sensitive(true);
    std::vector<uint8_t> dbcs = list_of({{' ', 2, "KZ@\x81@"}});
    ASSERT_EQ(kQ_ld_load_ldnames(dbcs.data()), 0);
    plat_dbcs_set_code_page(0);
    EXPECT_NE(ld_lookup(nullptr, "KZ", nullptr, 0), nullptr);
}

TEST_F(NameLists, EntriesResolveToTheirAddressAndIterateAsThemselves)
{
    std::vector<uint8_t> list = list_of({{' ', 0x1234, "ITER"}});
    ASSERT_EQ(kQ_ld_load_ldnames(list.data()), 0);
    ld_entry* e = ld_lookup(nullptr, "ITER", nullptr, 0);
    ASSERT_NE(e, nullptr);
    ld_result r{};
    EXPECT_EQ(ld_resolve(nullptr, e, 0, &r), nullptr);
    EXPECT_EQ(r.request_flags, ld_request_skip_found);
    EXPECT_EQ(r.found, reinterpret_cast<ld_entry*>(0x1234));
    EXPECT_EQ(e->ops->iterate(nullptr, e, 0), e);
    EXPECT_EQ(e->ops->iterate(nullptr, e, 1), nullptr);
}

TEST_F(NameLists, AnEmptyListIsMarkedLoadedToo)
{
    std::vector<uint8_t> list = list_of({});
    EXPECT_EQ(kQ_ld_load_ldnames(list.data()), 0);
    EXPECT_EQ(list[0], 0);
}
