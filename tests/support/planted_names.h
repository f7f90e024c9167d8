// What may already stand at a name that a test offers to code that must
// make a new file there: a file, a link to a file, a link to nothing and a
// directory. plant() puts one at `name`; a planted file, and the file
// "target" that a link names, hold planted_bytes. expect_untouched() checks
// afterwards that nothing planted was written or followed.
#pragma once
#include <gtest/gtest.h>
#include <unistd.h>
#include <filesystem>
#include <string>
#include "support/temp_directory.h"

inline constexpr const char planted_bytes[] = "kept";

struct planted_name {
    const char* what;
    bool file;     // a plain file holding planted_bytes
    bool target;   // a link to "target", a file holding planted_bytes
    void (*plant)(const temp_directory& dir, const std::string& name);
};

inline const planted_name planted_names[] = {
    {"a file", true, false, [](const temp_directory& d, const std::string& name) { d.file(name, planted_bytes); }},
    {"a link to a file", false, true,
     [](const temp_directory& d, const std::string& name) {
         d.file("target", planted_bytes);
         ASSERT_EQ(symlink(d.at("target").c_str(), d.at(name).c_str()), 0);
     }},
    {"a dangling link", false, false,
     [](const temp_directory& d, const std::string& name) {
         ASSERT_EQ(symlink(d.at("target").c_str(), d.at(name).c_str()), 0);
     }},
    {"a directory", false, false,
     [](const temp_directory& d, const std::string& name) { std::filesystem::create_directory(d.at(name)); }},
};

// Removes what a case planted at `name` (and the link's target), for the next case in the same directory.
inline void clear_planted(const temp_directory& dir, const std::string& name)
{
    std::filesystem::remove(dir.at(name));
    std::filesystem::remove(dir.at("target"));
}

// A planted file is still a file with its bytes; a link's target exists
// only when the case planted one, and still holds its bytes.
inline void expect_untouched(const planted_name& c, const temp_directory& dir, const std::string& name)
{
    if (c.target)
        EXPECT_EQ(dir.read("target"), planted_bytes);
    else
        EXPECT_FALSE(std::filesystem::exists(dir.at("target")));
    if (c.file) {
        EXPECT_TRUE(std::filesystem::is_regular_file(std::filesystem::symlink_status(dir.at(name))));
        EXPECT_EQ(dir.read(name), planted_bytes);
    }
}
