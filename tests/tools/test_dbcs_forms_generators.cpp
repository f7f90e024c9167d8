// The form-table rows: the hand-run maker refuses locale data that would
// give a row a wrong form of "!", or lacks a full-width form; the build's
// generator refuses rows it cannot place.
#include <gtest/gtest.h>
#include <stdio.h>
#include <sys/wait.h>
#include <string>
#include "tests/support/temp_directory.h"
#include "tools/generator_run.h"

namespace {

// A translit_wide of the printable characters' full-width forms, with
// `before` put in front of them (an earlier line wins).
std::string wide(const std::string& before = "", int skip = 0)
{
    std::string text = "LC_CTYPE\ntranslit_start\n" + before;
    for (int c = 0x21; c <= 0x7E; ++c) {
        if (c == skip)
            continue;
        char line[64];
        snprintf(line, sizeof line, "<U%04X> <U%04X> %% FULLWIDTH\n", 0xFF01 + c - 0x21, c);
        text += line;
    }
    return text + "translit_end\nEND LC_CTYPE\n";
}

int make(const std::string& wide_text, std::string* output)
{
    temp_directory dir;
    dir.file("translit_wide", wide_text);
    dir.file("translit_narrow", "<UFF71> <U30A2> % HALFWIDTH KATAKANA LETTER A\n");
    std::string cmd = "python3 " TARNRUN_SOURCE_DIR "/tools/make_dbcs_forms.py " + dir.path + " 2>&1";
    FILE* p = popen(cmd.c_str(), "r");
    char buf[512];
    output->clear();
    while (p && fgets(buf, sizeof buf, p))
        *output += buf;
    int status = p ? pclose(p) : -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

} // namespace

TEST(DbcsFormsMaker, WritesEachRowFromTheLocaleDataAndRefusesAWrongExclamationMark)
{
    std::string out;
    ASSERT_EQ(make(wide(), &out), 0) << out;
    for (const char* line : {"1\tCP932\tprintable\t21\t8149\n", "2\tEUC-JP\tprintable\t21\tA1AA\n",
                             "3\tCP950\tprintable\t21\tA149\n", "5\tCP936\tprintable\t21\tA3A1\n",
                             "6\tCP949\tprintable\t21\tA3A1\n", "8\tEUC-JP\tprintable\t21\tA1AA\n",
                             "1\tCP932\tkatakana\tB1\t8341\n", "2\tEUC-JP\tkatakana\tB1\tA5A2\n"})
        EXPECT_NE(out.find(line), std::string::npos) << line;
    EXPECT_EQ(out.find("8\tEUC-JP\tkatakana"), std::string::npos) << "row 8 has no katakana block";
    EXPECT_EQ(out.find("2\tEUC-JP\tprintable\t22\t"), std::string::npos) << "EUC-JP lacks U+FF02";

    const struct {
        const char* what;
        std::string text;
        const char* says;
    } cases[] = {
        {"'!' taken from the ideographic full stop", wide("<U3002> <U0021> % IDEOGRAPHIC FULL STOP\n"),
         "row 1 (CP932): the form of '!' is 8142"},
        {"a printable character without a full-width form", wide("", 'A'), "no full-width form of 41"},
        {"no transliterations at all", "LC_CTYPE\n", "no transliterations"},
    };
    for (const auto& c : cases) {
        EXPECT_NE(make(c.text, &out), 0) << c.what;
        EXPECT_NE(out.find(c.says), std::string::npos) << c.what << ": " << out;
    }
}

TEST(DbcsFormsGenerator, AcceptsTheRowsAndRefusesRowsItCannotPlace)
{
    std::string real = read_text(TARNRUN_SOURCE_DIR "/tools/dbcs_forms.tsv");
    ASSERT_FALSE(real.empty());
    std::string message;
    auto generate = [&](const std::string& text) {
        return run_generator("gen_dbcs_forms.py", "dbcs_forms.tsv", text, "rows.cpp", &message);
    };
    EXPECT_EQ(generate(real), 0) << message;
    const struct {
        const char* what;
        std::string text;
        const char* says;
    } cases[] = {
        {"row 0", "0\tCP932\tprintable\t21\t8149\n", "not 1-9"},
        {"row 10", "10\tCP932\tprintable\t21\t8149\n", "not 1-9"},
        {"an unknown block", "1\tCP932\tsymbols\t21\t8149\n", "unknown block"},
        {"a printable entry outside 21-7E", "1\tCP932\tprintable\t7F\t8149\n", "outside its block"},
        {"a katakana entry outside A1-DF", "1\tCP932\tkatakana\tE0\t8149\n", "outside its block"},
        {"a form of one byte", "1\tCP932\tprintable\t21\t81\n", "two bytes"},
        {"an entry listed twice", "1\tCP932\tprintable\t21\t8149\n1\tCP932\tprintable\t21\t8149\n", "twice"},
        {"a missing column", "1\tCP932\t21\t8149\n", "want row"},
    };
    for (const auto& c : cases) {
        EXPECT_NE(generate(c.text), 0) << c.what;
        EXPECT_NE(message.find(c.says), std::string::npos) << c.what << ": " << message;
    }
}
