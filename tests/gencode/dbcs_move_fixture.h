// The fixture of the double-byte move tests: a frame whose program table
// maps every single-byte character c to AA c (the tests map the characters
// they use to real pairs), the double-byte space 81 40, and the double-byte
// settings and code page put back after each test.
#pragma once
#include <gtest/gtest.h>
#include "class_case_support.h"
#include "exec/dbcs_scans.h"
#include "platform/dbcs_lead.h"

class dbcs_move_fixture : public testing::Test {
protected:
    void SetUp() override
    {
        saved_settings_ = dbcs_settings_record;
        saved_code_page_ = plat_dbcs_code_page();
        for (int c = 0; c < 256; ++c)
            set_pair(uint8_t(c), 0xAA, uint8_t(c));
        f.set_dbcs_space(0x81, 0x40);
    }
    void TearDown() override
    {
        dbcs_settings_record = saved_settings_;
        plat_dbcs_set_code_page(saved_code_page_);
    }

    void set_pair(uint8_t c, uint8_t first, uint8_t second)
    {
        f.single_to_double[2 * c] = first;
        f.single_to_double[2 * c + 1] = second;
    }
    // A double-byte code page (0 for none) with the settings that go with it.
    static void use_code_page(int code_page)
    {
        ASSERT_TRUE(plat_dbcs_set_code_page(code_page));
        dbcs_settings_record.code_page_kind = code_page != 0 ? dbcs_kind_double : 0;
    }

    test_gen_frame f;

private:
    dbcs_settings saved_settings_{};
    int saved_code_page_ = 0;
};
