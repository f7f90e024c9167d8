// The class tests through their real entries: every entry of the numeric,
// alphabetic and EBCDIC families with accepted and rejected bytes of each
// kind, sign bytes and sign nibbles. ZF must be set exactly when the item
// belongs; where the answer is a count of bytes, the count is checked too.
#include <gtest/gtest.h>
#include <dlfcn.h>
#include <string.h>
#include "class_case_support.h"

namespace {

// Stands for an answer that only has to differ from 0. Being negative, it cannot collide with a
// real expectation, which is 0 or a count, and run_cases tests for it before casting the
// expectation to unsigned.
constexpr int any_nonzero = -1;

// One call and its expected answer. The number n is kept apart from the bytes because the two
// differ for many entries: 0104 takes "2B 31 32 33" with n 3, as the sign byte is not a digit
// position, and 0301 takes the three bytes "01 23 4C" with n 4.
struct class_case {
    const char* code;
    const char* hex;   // the item's bytes, sign bytes included
    int32_t n;         // ECX: digit positions, or the length
    int expect;        // 0 (belongs), a count, or any_nonzero
};

// Entries given the item's start rather than its end.
bool takes_start(const char* code)
{
    // A code left out of this list is handed the address just past its last byte, so an entry that
    // reads forward from ESI must be named here before it gets a row in a table. The 76xx codes
    // have no rows in the tables below.
    static const char* const start_codes[] = {"0106", "0112", "0220", "0401", "0402", "0403", "8406",
                                              "8412", "8501", "8502", "8503", "7601", "7602", "7603"};
    // The codes are compared as text, since equal string literals need not share one address.
    for (const char* c : start_codes)
        if (strcmp(c, code) == 0)
            return true;
    return false;
}

// Runs the rows in order on one shared frame. The checks are EXPECTs, so a failing row is reported
// with its code, bytes and n, and the remaining rows still run.
void run_cases(const class_case* cases, size_t count, test_gen_frame& f)
{
    for (size_t i = 0; i < count; ++i) {
        const class_case& c = cases[i];
        // The item must stay alive until the call returns, because the registers carry only its
        // address.
        exact_item item(hex_bytes(c.hex));
        const uint8_t* esi = takes_start(c.code) ? item.start() : item.end();
        // ECX, ESI and the frame pointer are the inputs; the other registers hold filler. EAX
        // starts nonzero, so an entry that never sets it cannot pass a row that expects 0.
        reg_set in{0xA0A0A0A0u, 0xB0B0B0B0u, uint32_t(c.n), 0xD0D0D0D0u, addr(esi), 0x1234u, addr(f.fp())};
        reg_result out = call_entry(c.code, in);
        const std::string what = std::string(c.code) + " [" + c.hex + "] n=" + std::to_string(c.n);
        // This check also covers the any_nonzero rows: -1 is not 0, so ZF must be clear there as
        // well.
        EXPECT_EQ((out.eflags & flag_zf) != 0, c.expect == 0) << what << " eax=" << out.regs.eax;
        if (c.expect == any_nonzero)
            EXPECT_NE(out.regs.eax, 0u) << what;
        else
            EXPECT_EQ(out.regs.eax, uint32_t(c.expect)) << what;
    }
}

// For the "digits or spaces" entries that answer with a count, 0107 shows the arithmetic: "31 32
// 20 20" has n 4 and two trailing spaces, so the answer is 4 - 2 = 2, while "20 20 31 3A" has none
// and gives 4. An item made up wholly of spaces comes to 4 - 4 = 0, which is also the answer for a
// valid item. Rows marked any_nonzero fix only the rejection, not the value.
const class_case display_cases[] = {
    // unsigned, standard sign convention
    {"0101", "31 32 33", 3, 0}, {"0101", "31 20 33", 3, any_nonzero}, {"0101", "3A", 1, any_nonzero},
    {"0101", "2F 30", 2, any_nonzero},
    {"0102", "70 32 33", 3, 0}, {"0102", "77 30 30", 3, 0}, {"0102", "41 32 33", 3, any_nonzero},
    {"0102", "70 72 33", 3, any_nonzero},
    {"0103", "32 33 70", 3, 0}, {"0103", "32 33 79", 3, 0}, {"0103", "32 33 B9", 3, 1}, {"0103", "32 33 41", 3, any_nonzero},
    {"0103", "32 70 33", 3, any_nonzero},
    {"0104", "2B 31 32 33", 3, 0}, {"0104", "2D 31 32", 2, 0}, {"0104", "20 31 32", 2, any_nonzero},
    {"0104", "2B 31 41", 2, any_nonzero},
    {"0105", "31 32 2D", 2, 0}, {"0105", "31 32 2B", 2, 0}, {"0105", "31 32 20", 2, any_nonzero},
    {"0105", "3A 32 2B", 2, any_nonzero},
    {"0106", "31 32 33", 3, 0}, {"0106", "31 32 3A", 3, any_nonzero},
    // ... or spaces: the answer is n less the trailing spaces. A separate-sign
    // item is blank only when its sign byte is a space too.
    {"0107", "20 20 20 20", 4, 0}, {"0107", "30 31 32 33", 4, 0}, {"0107", "31 32 20 20", 4, 2},
    {"0107", "20 20 31 3A", 4, 4},
    {"0108", "70 31 32", 3, 0}, {"0108", "20 20 20", 3, 0}, {"0108", "41 20 20", 3, 1},
    {"0109", "31 32 70", 3, 0}, {"0109", "20 20 20", 3, 0}, {"0109", "31 20 20", 3, 1},
    {"0110", "2D 31 32", 2, 0}, {"0110", "20 20 20", 2, 0}, {"0110", "2D 31 20", 2, any_nonzero},
    {"0110", "58 20 20", 2, any_nonzero},
    {"0111", "31 32 2B", 2, 0}, {"0111", "20 20 20", 2, 0}, {"0111", "31 20 20", 2, any_nonzero},
    {"0112", "20 20 20 20", 4, 0}, {"0112", "", 0, 0}, {"0112", "31 32", 2, 0}, {"0112", "31 20", 2, 1},
    // digit nibbles, unpacked items
    {"0113", "F1 C2 39", 3, 0}, {"0113", "3A", 1, any_nonzero}, {"0113", "31 4F", 2, any_nonzero},
    {"0114", "00 09 05", 3, 0}, {"0114", "0A", 1, any_nonzero}, {"0114", "30", 1, any_nonzero},
    {"0115", "01 02 0D", 2, 0}, {"0115", "01 02 0B", 2, 0}, {"0115", "01 02 0C", 2, 0},
    {"0115", "01 02 0E", 2, any_nonzero}, {"0115", "01 0A 0C", 2, any_nonzero},
    // separate sign with digits or spaces
    {"0116", "2B 31 20 33", 3, 0}, {"0116", "2D 20 20 20", 3, 0}, {"0116", "20 31 32 33", 3, any_nonzero},
    {"0116", "2B 31 3A", 2, any_nonzero},
    {"0117", "31 20 2D", 2, 0}, {"0117", "31 32 2A", 2, any_nonzero}, {"0117", "31 2F 2B", 2, any_nonzero},
    // last byte of zone 3 or 7 and above, every nibble a digit
    {"0118", "31 32 73", 3, 0}, {"0118", "F1 F2 F3", 3, 0}, {"0118", "31 32 3F", 3, any_nonzero},
    {"0118", "31 32 45", 3, any_nonzero}, {"0118", "31 32 65", 3, any_nonzero}, {"0118", "3A 32 33", 3, any_nonzero},

    // overpunch
    {"0202", "4A 32 33", 3, 0}, {"0202", "7B 30 30", 3, 0}, {"0202", "70 32 33", 3, 1},
    {"0202", "7D 30 30", 3, 0}, {"0202", "52 30 30", 3, 0}, {"0202", "53 30 30", 3, 1},
    {"0202", "30 41 30", 3, 1},
    {"0203", "32 33 4A", 3, 0}, {"0203", "32 33 7D", 3, 0}, {"0203", "32 33 53", 3, 1},
    {"0203", "32 33 7A", 3, 1},
    {"0208", "4A 32 33", 3, 0}, {"0208", "20 20 20", 3, 0}, {"0208", "53 20 20", 3, 1},
    {"0209", "32 33 7B", 3, 0}, {"0209", "20 20 20", 3, 0}, {"0209", "31 20 20", 3, 1},
    // plus-0x10 and minus-0x10
    {"0214", "49 32 33", 3, 0}, {"0214", "39 32 33", 3, 0}, {"0214", "4A 32 33", 3, 1},
    {"0214", "29 32 33", 3, 1},
    {"0215", "32 33 49", 3, 0}, {"0215", "32 33 3F", 3, 1},
    {"0216", "29 32 33", 3, 0}, {"0216", "20 32 33", 3, 0}, {"0216", "2A 32 33", 3, 1},
    {"0216", "40 32 33", 3, 1},
    {"0217", "32 33 29", 3, 0}, {"0217", "32 33 49", 3, 1},
    // overpunch with digits or spaces
    {"0218", "4A 20 33", 3, 0}, {"0218", "4A 3A 33", 3, 1}, {"0218", "20 32 33", 3, 1},
    {"0219", "32 20 20", 3, 0}, {"0219", "20 20 20", 3, 0}, {"0219", "32 20 53", 3, 1},
    {"0219", "3A 20 7D", 3, 1},
    {"0220", "32 20 4A", 3, 0}, {"0220", "32 33 53", 3, 1},
};

// Here n counts digits, and a sign nibble adds one more nibble. With n 4 that makes five nibbles
// in three bytes, so the first nibble is filler; with n 3 the four nibbles fill two bytes exactly.
// Without a sign nibble the parity turns round, as in the 0303 rows. The same item "11 23 4C" is
// rejected by 0301 for its filler 1 and accepted by 0309. With n 0, "0C" is just filler and sign.
const class_case packed_cases[] = {
    // even n: a filler nibble first
    {"0301", "01 23 4C", 4, 0}, {"0301", "11 23 4C", 4, 1}, {"0301", "01 23 4D", 4, 0},
    {"0301", "01 23 4F", 4, 1}, {"0301", "01 2A 4C", 4, 1}, {"0301", "01 23 AC", 4, 1},
    {"0301", "12 3C", 3, 0}, {"0301", "A2 3C", 3, 1}, {"0301", "0C", 0, 0}, {"0301", "1C", 0, 1},
    {"0302", "12 3F", 3, 0}, {"0302", "12 3C", 3, 1}, {"0302", "01 2F", 2, 0}, {"0302", "11 2F", 2, 1},
    // without a sign nibble: odd n has the filler
    {"0303", "12 34", 4, 0}, {"0303", "12 3C", 4, 1}, {"0303", "01 23", 3, 0}, {"0303", "11 23", 3, 1},
    {"0304", "12 3F", 3, 0}, {"0304", "12 3C", 3, 0}, {"0304", "12 3D", 3, 1},
    {"0306", "12 3F", 3, 0}, {"0306", "12 3C", 3, 0}, {"0306", "12 3D", 3, 1},
    {"0305", "12 3D", 3, 0}, {"0305", "12 3F", 3, 0}, {"0305", "12 3B", 3, 1},
    {"0307", "12 3A", 3, 0}, {"0307", "12 30", 3, 0}, {"0307", "11 2A", 2, 1},
    {"0308", "12 3B", 3, 0}, {"0308", "12 3E", 3, 1},
    // any filler digit
    {"0309", "01 23 4C", 4, 0}, {"0309", "11 23 4C", 4, 0}, {"0309", "A1 23 4C", 4, 1},
    {"0309", "11 23 4F", 4, 1},
    {"0310", "11 23 4F", 4, 0}, {"0310", "11 23 4C", 4, 1},
    {"0311", "11 23 4D", 4, 0}, {"0311", "11 23 4B", 4, 1},
    {"0312", "11 23 4E", 4, 0}, {"0312", "1A 23 4E", 4, 1},
    {"0313", "11 23 4C", 4, 0}, {"0313", "11 23 4D", 4, 1},
};

// A rejected item answers n less the bytes accepted before the first bad one, counted from the
// start. "41 42 31 43" stops at 31 after two letters, giving 4 - 2 = 2. The bad byte itself is
// included in the count, so a failure on the last byte gives 1 and cannot be mistaken for success.
const class_case alphabetic_cases[] = {
    {"0401", "41 62 20 7A", 4, 0}, {"0401", "41 42 31 43", 4, 2}, {"0401", "", 0, 0}, {"0401", "5B", 1, 1},
    {"0402", "61 62 20 7A", 4, 0}, {"0402", "61 62 43", 3, 1}, {"0402", "7B", 1, 1},
    {"0403", "41 42 20 5A", 4, 0}, {"0403", "41 42 63", 3, 1}, {"0403", "40", 1, 1},
};

// The counts depend on the direction of the scan. 8401 works back from the end, so its answer is
// the position of the bad byte counted from 1: "FA F1" gives 1 and "F1 40 F3" gives 2. 8501 works
// forward like the ASCII alphabetic entries. In these rows a bad trailing sign byte answers 1
// wherever it lies, as with 8403 on "F1 F2 F3", and entries that allow blanks again subtract
// trailing spaces: 8409 on "F1 F2 40" gives 3 - 1 = 2.
const class_case ebcdic_cases[] = {
    {"8401", "F1 F2 F3", 3, 0}, {"8401", "F1 40 F3", 3, 2}, {"8401", "FA F1", 2, 1},
    {"8406", "F1 F2 F3", 3, 0}, {"8406", "F1 FA F3", 3, 2},
    {"8402", "D1 F2 F3", 3, 0}, {"8402", "C1 F2 F3", 3, 0}, {"8402", "F1 F2 F3", 3, 1},
    {"8402", "D1 F2 C3", 3, 3},
    {"8403", "F1 F2 D3", 3, 0}, {"8403", "F1 F2 F3", 3, 1}, {"8403", "F1 F2 B3", 3, 1},
    {"8403", "F1 FA C3", 3, 2},
    {"8413", "F1 F2 C3", 3, 0}, {"8413", "F1 F2 F3", 3, 0}, {"8413", "F1 F2 D3", 3, 1},
    {"8414", "F1 F2 F3", 3, 0}, {"8414", "C1 F2 F3", 3, 0}, {"8414", "E1 F2 F3", 3, 1},
    {"8415", "F1 F2 F3", 3, 0}, {"8415", "F1 F2 DA", 3, 1}, {"8415", "F1 F2 D9", 3, 0},
    {"8416", "D1 C2 33", 3, 0}, {"8416", "D1 CA 33", 3, 2}, {"8416", "31 C2 D3", 3, 1},
    {"8417", "C1 32 F3", 3, 0}, {"8417", "C1 32 A3", 3, 1}, {"8417", "CA 32 F3", 3, 1},
    {"8404", "4E F1 F2", 2, 0}, {"8404", "60 F1 F2", 2, 0}, {"8404", "40 F1 F2", 2, 1},
    {"8404", "4E F1 C2", 2, any_nonzero},
    {"8405", "F1 F2 60", 2, 0}, {"8405", "F1 F2 4E", 2, 0}, {"8405", "F1 F2 2D", 2, 1},
    {"8407", "40 40 40", 3, 0}, {"8407", "F1 40 40", 3, 1}, {"8407", "F1 F2 F3", 3, 0},
    {"8408", "D1 F2 F3", 3, 0}, {"8408", "40 40 40", 3, 0}, {"8408", "F1 40 40", 3, 1},
    {"8409", "F1 F2 C3", 3, 0}, {"8409", "40 40 40", 3, 0}, {"8409", "F1 F2 40", 3, 2},
    {"8410", "4E F1 F2", 2, 0}, {"8410", "40 40 40", 2, 0}, {"8410", "F1 F2 F2", 2, any_nonzero}, {"8410", "F1 40 40", 2, any_nonzero},
    {"8411", "F1 F2 60", 2, 0}, {"8411", "40 40 40", 2, 0}, {"8411", "F1 40 40", 2, any_nonzero},
    {"8412", "40 40 40", 3, 0}, {"8412", "", 0, 0}, {"8412", "F1 F2", 2, 0}, {"8412", "F1 40", 2, 1},
    {"8501", "C1 40 81", 3, 0}, {"8501", "C1 E1", 2, 1}, {"8501", "A9 D9 E9 89", 4, 0},
    {"8501", "C1 CA", 2, 1}, {"8501", "", 0, 0},
    {"8502", "81 A9 40", 3, 0}, {"8502", "81 C1", 2, 1}, {"8502", "8A", 1, 1},
    {"8503", "C1 E9 40", 3, 0}, {"8503", "C1 81", 2, 1}, {"8503", "E1", 1, 1},
};

} // namespace

// The frame keeps its default settings, since the sign convention under test is picked by the
// entry code alone.
TEST(ClassTests, DisplayNumericStandardAndOtherSignConventions)
{
    test_gen_frame f;
    // The row count comes from the array's own size, so a row added to the table is run without
    // any change here.
    run_cases(display_cases, sizeof display_cases / sizeof display_cases[0], f);
}

TEST(ClassTests, PackedSignNibblesAndFillerRules)
{
    test_gen_frame f;
    run_cases(packed_cases, sizeof packed_cases / sizeof packed_cases[0], f);
}

// ASCII letters only; the EBCDIC alphabetic entries are in the table of the next test.
TEST(ClassTests, AlphabeticCountsTheBytesNotExamined)
{
    test_gen_frame f;
    run_cases(alphabetic_cases, sizeof alphabetic_cases / sizeof alphabetic_cases[0], f);
}

TEST(ClassTests, EbcdicNumericAndAlphabetic)
{
    test_gen_frame f;
    run_cases(ebcdic_cases, sizeof ebcdic_cases / sizeof ebcdic_cases[0], f);
}

TEST(ClassTests, ExportedByName)
{
    // RTLD_NOW resolves the library's function references at load, so a missing one fails here and
    // not at a later call. The test has to stop on a null handle, because dlsym could take it as a
    // request to search the whole process and find the names elsewhere.
    void* lib = dlopen(TARNRUN_LIBRARY, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(lib, nullptr) << dlerror();
    for (const char* name : {"_tMc0101", "_tMc0102", "_tMc0103", "_tMc0104", "_tMc0105", "_tMc0106", "_tMc0118",
                             "_tMc0301", "_tMc0302", "_tMc0303", "_tMc0309", "_tMc0310", "_tMc0311", "_tMc0401",
                             "_tMc0402", "_tMc0403", "_tMc0501", "_tMc0502", "_tMc0503", "_tMc7601", "_tMc7602",
                             "_tMc7603", "_tMc8401", "_tMc8402", "_tMc8403", "_tMc8404", "_tMc8405", "_tMc8406",
                             "_tMc8414", "_tMc8415", "_tMc8501", "_tMc8502", "_tMc8503"})
        EXPECT_NE(dlsym(lib, name), nullptr) << name;
    using class_fn = uint32_t (*)(const uint8_t*, uint32_t);
    // Calls the export as a plain C function with the address and length as arguments, without the
    // register harness the tables use.
    auto numeric = reinterpret_cast<class_fn>(dlsym(lib, "_tMc0101"));
    ASSERT_NE(numeric, nullptr);
    const uint8_t digits[] = {'1', '2', 'X'};
    // The address is one past the last byte examined: digits + 2 with length 2 covers '1' and '2',
    // and the next call moves on by one to take in the 'X'.
    EXPECT_EQ(numeric(digits + 2, 2), 0u);
    EXPECT_NE(numeric(digits + 3, 3), 0u);
    // The pointers obtained from dlsym must not be used after this.
    dlclose(lib);
}
