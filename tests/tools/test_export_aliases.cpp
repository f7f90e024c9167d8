// The alias rows of the export table: a second name for another row's
// routine or data, with that row's address in every table the generator
// writes, and the rows the generator refuses.
#include <gtest/gtest.h>
#include <stdio.h>
#include <string>
#include "support/temp_directory.h"

namespace {

// Runs the generator on the table into the directory; answers its exit
// status and message.
int generate(const temp_directory& dir, const std::string& table, std::string* message)
{
    std::string cmd = "python3 " TARNRUN_SOURCE_DIR "/tools/gen_exports.py " + dir.file("exports.tsv", table) + " " +
                      dir.at("out") + " 2>&1";
    FILE* p = popen(cmd.c_str(), "r");
    char buf[512];
    message->clear();
    while (p && fgets(buf, sizeof buf, p))
        *message += buf;
    int status = p ? pclose(p) : -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

const char table[] =
    "first_routine   -    name     func\n"
    "first_data      -    name     data\n"
    "hidden_routine  700  ordinal  func\n"
    "second_routine  -    name     alias:first_routine\n"
    "second_data     -    name     alias:first_data\n"
    "second_hidden   701  ordinal  alias:hidden_routine\n";

} // namespace

TEST(ExportAliases, AnAliasHasItsTargetsAddressInEveryTable)
{
    temp_directory dir;
    std::string message;
    ASSERT_EQ(generate(dir, table, &message), 0) << message;
    std::string map = dir.read("out/exports.map");
    EXPECT_NE(map.find("    second_routine;\n"), std::string::npos) << map;
    EXPECT_NE(map.find("    second_data;\n"), std::string::npos) << map;
    EXPECT_EQ(map.find("second_hidden"), std::string::npos) << map;   // ordinal only
    std::string script = dir.read("out/export_aliases.ld");
    EXPECT_NE(script.find("second_routine = first_routine;\n"), std::string::npos) << script;
    EXPECT_NE(script.find("second_data = first_data;\n"), std::string::npos) << script;
    EXPECT_NE(script.find("second_hidden = hidden_routine;\n"), std::string::npos) << script;
    std::string ordinals = dir.read("out/ordinal_table.cpp");
    EXPECT_NE(ordinals.find("{701u, (const void*)&hidden_routine, \"second_hidden\"}"), std::string::npos) << ordinals;
    EXPECT_EQ(ordinals.find("void second_hidden();"), std::string::npos) << ordinals;
    std::string callable = dir.read("out/callable_names.cpp");
    EXPECT_NE(callable.find("{\"second_routine\", (const void*)&first_routine}"), std::string::npos) << callable;
    EXPECT_EQ(callable.find("second_data"), std::string::npos) << callable;   // data is not callable
    std::string info = dir.read("out/own_dll_info.cpp");
    EXPECT_NE(info.find("\"second_data\", (const void*)&first_data"), std::string::npos) << info;
    EXPECT_EQ(info.find("extern char second_data;"), std::string::npos) << info;
}

TEST(ExportAliases, TheGeneratorRefusesAnAliasWithoutARowOfItsOwnToName)
{
    struct row {
        const char* table;
        const char* said;
    } rows[] = {
        {"a  -  name  func\nb  -  name  alias:missing\n", "not a row of its own"},
        {"a  -  name  func\nb  -  name  alias:a\nc  -  name  alias:b\n", "not a row of its own"},
        {"a  -  name  alias:a\n", "alias of itself"},
        {"a  -  name  func\nb  -  name  alias:a-b\n", "bad alias target"},
        {"a  -  name  func\nb  -  name  alias:a\nb  -  name  alias:a\n", "listed twice"},
    };
    for (const row& r : rows) {
        temp_directory dir;
        std::string message;
        EXPECT_NE(generate(dir, r.table, &message), 0) << r.table;
        EXPECT_NE(message.find(r.said), std::string::npos) << message;
    }
}
