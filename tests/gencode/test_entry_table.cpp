// The entry table's generator refuses a table that breaks its rules: each
// case edits one line of a copy of the table (or of the export table) and
// expects the build step to fail with the reason.
#include <gtest/gtest.h>
#include <stdio.h>
#include <stdlib.h>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace {

namespace fs = std::filesystem;

// A file that cannot be opened gives an empty string and no error. A test that edits that text
// then fails in replaced, with the message about the missing line.
std::string read_file(const fs::path& p)
{
    std::ifstream f(p);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
}

// The status is what pclose returns, or -1 if the generator never started. As -1 is also non-zero,
// a test must look for the reason in the output as well.
struct generator_run {
    int status;
    std::string output;
};

// Runs the generator on edited copies of the two tables.
generator_run run_generator(const std::string& table, const std::string& exports)
{
    // mkdtemp overwrites the X characters in place, so this has to be a writable array; dir points
    // into it.
    char dir_template[] = "/tmp/tarnrun-entry-table-XXXXXX";
    const char* dir = mkdtemp(dir_template);
    if (dir == nullptr)
        return {-1, "mkdtemp failed"};
    fs::path d(dir);
    // Each temporary stream closes at the end of its statement, so both tables are completely
    // written before the generator starts.
    std::ofstream(d / "entries.tsv") << table;
    std::ofstream(d / "exports.tsv") << exports;
    // popen reads standard output alone, so standard error is merged into it to catch the reason
    // wherever it is printed.
    std::string cmd = "python3 " TARNRUN_SOURCE_DIR "/tools/gen_gencode_entries.py " + (d / "entries.tsv").string() +
                      " " + (d / "exports.tsv").string() + " " + (d / "out").string() + " 2>&1";
    generator_run r{-1, ""};
    if (FILE* p = popen(cmd.c_str(), "r")) {
        char buf[512];
        // Reading runs to end of file before pclose, so the generator never writes to a closed
        // pipe. A line longer than the buffer arrives in pieces and is joined again.
        while (fgets(buf, sizeof buf, p))
            r.output += buf;
        r.status = pclose(p);
    }
    fs::remove_all(d);
    return r;
}

std::string replaced(std::string text, const std::string& from, const std::string& to)
{
    // Only the first occurrence is replaced, so the text searched for must be long enough to pick
    // out the right line, with the table's exact spacing.
    size_t at = text.find(from);
    EXPECT_NE(at, std::string::npos) << "the table no longer has the line " << from;
    if (at != std::string::npos)
        text.replace(at, from.size(), to);
    return text;
}

// The framework builds a new fixture for every test, so each one starts from freshly read tables.
class EntryTable : public testing::Test {
protected:
    std::string table = read_file(TARNRUN_SOURCE_DIR "/tools/gencode_entries.tsv");
    std::string exports = read_file(TARNRUN_SOURCE_DIR "/tools/exports.tsv");
};

TEST_F(EntryTable, BrokenTablesFailWithTheReason)
{
    struct {
        const char* from;
        const char* to;
        const char* reason;
    } cases[] = {
        {"family  01  18", "family  01  17", "family 01 has 18 entries, its line says 17"},
        {"eax      01\nshape   39  -        EDX,EBP", "eax      06\nshape   39  -        EDX,EBP",
         "preset entry 3906 has no plain member one higher"},
        {"swap    15  03", "swap    15  04", "swap entry 1504 has no plain member one lower"},
        {"group    0304 0306", "group    0304 0399", "group names 0399, which is not an entry"},
        {"group    0304 0306", "group    0304 0305", "group 0304 0305 needs exactly one routine line"},
        {"routine  1002  ", "routine  1001  ", "reaches routine 1002, which has no routine line"},
    };
    // Every case breaks one rule and leaves the exports intact, so the reason found belongs to
    // that edit.
    for (const auto& k : cases) {
        SCOPED_TRACE(k.to);
        generator_run r = run_generator(replaced(table, k.from, k.to), exports);
        EXPECT_NE(r.status, 0);
        EXPECT_NE(r.output.find(k.reason), std::string::npos) << r.output;
    }
}

TEST_F(EntryTable, EntryNamesMustEqualTheExportTables)
{
    // The mark in front of the name hides _kQ0101 from the export side while the entry table still
    // has it; the second run tests the opposite mismatch, an export without an entry.
    generator_run missing = run_generator(table, replaced(exports, "_kQ0101 ", "# _kQ0101 "));
    EXPECT_NE(missing.status, 0);
    EXPECT_NE(missing.output.find("missing _kQ0101"), std::string::npos) << missing.output;

    generator_run extra = run_generator(table, exports + "_kQ0199  -  name  func\n");
    EXPECT_NE(extra.status, 0);
    EXPECT_NE(extra.output.find("not entries _kQ0199"), std::string::npos) << extra.output;
}

// Once no routine is pending, the count of entries calling a routine
// exported under their own code must be the table's.
TEST_F(EntryTable, OwnExportCountIsCheckedOnceNothingIsPending)
{
    std::string built = table;
    // Both strings are nine characters long, so the columns stay in place. The search restarts
    // from the beginning each time and ends because the replacement does not contain the text
    // sought.
    for (size_t at; (at = built.find(" pending ")) != std::string::npos;)
        built.replace(at, 9, " built   ");
    // Lowering the expected count to 1 forces a mismatch, which shows that the check does run once
    // nothing is pending.
    generator_run r = run_generator(replaced(built, "check    own-export 262", "check    own-export 1"), exports);
    EXPECT_NE(r.status, 0);
    EXPECT_NE(r.output.find("the table expects 1"), std::string::npos) << r.output;
}

} // namespace
