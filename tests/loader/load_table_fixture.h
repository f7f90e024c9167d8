// What the loader's tests share: entries made from a name and flags, a
// fixture that takes its entries out of the table and puts the name
// tunables back, and a clean locator chain.
#pragma once
#include <gtest/gtest.h>
#include <string.h>
#include <deque>
#include <string>
#include "kernel/tunables.h"
#include "loader/load_table.h"
#include "loader/locator_chain.h"

inline ld_entry entry_of(const char* name, uint32_t flags = 0x1, void* address = nullptr)
{
    ld_entry e{};
    e.name = name;
    e.length = uint32_t(strlen(name));
    e.flags = flags;
    e.address = address;
    return e;
}

class LoadTable : public ::testing::Test {
  protected:
    void SetUp() override
    {
        GTEST_FLAG_SET(death_test_style, "threadsafe");
        mapper_ = rt_tunables_block[tn_at_entry_name_mapper];
        case_ = rt_tunables_block[tn_at_case_sensitivity];
        ld_locator_chain_tidy();   // only the built-in locators, whatever start-up registered
    }
    void TearDown() override
    {
        for (ld_entry& e : entries_)
            ld_remove(nullptr, &e, ld_bucket_compute);
        rt_tunables_block[tn_at_entry_name_mapper] = mapper_;
        rt_tunables_block[tn_at_case_sensitivity] = case_;
        ld_locator_chain_tidy();
    }
    // An entry that lives as long as the test and leaves the table after it.
    ld_entry* make(const char* name, uint32_t flags = 0x1, void* address = nullptr)
    {
        names_.emplace_back(name);
        entries_.push_back(entry_of(names_.back().c_str(), flags, address));
        return &entries_.back();
    }
    ld_entry* add(const char* name, uint32_t flags = 0x1, void* address = nullptr)
    {
        ld_entry* e = make(name, flags, address);
        EXPECT_TRUE(ld_insert(nullptr, e, ld_bucket_compute, nullptr)) << name;
        return e;
    }
    static void set_mapper(bool on) { rt_tunables_block[tn_at_entry_name_mapper] = on; }
    static void set_case_sensitive(bool on) { rt_tunables_block[tn_at_case_sensitivity] = on; }

  private:
    std::deque<std::string> names_;
    std::deque<ld_entry> entries_;
    uint8_t mapper_ = 0, case_ = 0;
};
