// A registry of its own for each test: "TARNRUN_REGISTRY" points at a fresh
// temporary directory, removed again at the end.
#pragma once
#include <gtest/gtest.h>
#include <stdlib.h>
#include <string.h>
#include <filesystem>
#include <string>
#include "platform/environment.h"
#include "platform/registry.h"

class TempRegistry : public ::testing::Test {
protected:
    std::string root;

    void SetUp() override
    {
        char templ[] = "/tmp/tarnrun-reg-XXXXXX";
        ASSERT_NE(mkdtemp(templ), nullptr);
        root = templ;
        ASSERT_EQ(plat_env_set("TARNRUN_REGISTRY", root.c_str()), 0);
    }
    void TearDown() override
    {
        plat_env_unset("TARNRUN_REGISTRY");
        std::error_code ec;
        std::filesystem::remove_all(root, ec);
    }

    // Makes the key (and those above it) and sets a text value in it.
    static void put(const char* key, const char* name, const char* data, uint32_t type = plat_reg_string,
                    plat_reg_hive hive = plat_reg_machine)
    {
        ASSERT_NE(plat_reg_key_create(hive, key), plat_reg_failed) << key;
        ASSERT_EQ(plat_reg_value_set(hive, key, name, type, data, uint32_t(strlen(data))), plat_reg_ok) << key;
    }
    static std::string get(const char* key, const char* name, plat_reg_hive hive = plat_reg_machine)
    {
        char data[2048];
        uint32_t size = sizeof data, type = 0;
        if (plat_reg_value_get(hive, key, name, &type, data, &size) != plat_reg_ok)
            return "<none>";
        return data;
    }
};
