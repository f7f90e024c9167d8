// What the file-routine tests share: an environment variable set for one
// scope.
#pragma once
#include <gtest/gtest.h>
#include <string>
#include <utility>
#include "iface/environment.h"
#include "platform/environment.h"
#include "tarnrun/tarnrun.h"

namespace file_test {

// Set through cobputenv; at the end of its scope unset and the environment
// read again.
struct variable {
    std::string name;
    variable(std::string n, const std::string& value) : name(std::move(n))
    {
        EXPECT_EQ(cobputenv((name + "=" + value).c_str()), 0);
    }
    ~variable()
    {
        plat_env_unset(name.c_str());
        cobrescanenv();
    }
};

} // namespace file_test
