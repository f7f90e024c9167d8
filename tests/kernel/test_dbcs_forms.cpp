// The double-byte form table: its initial contents in a single-byte
// setting, the rows and double-byte space of a configured code page, the
// rows each sample answer copies, the copy that becomes the table in use,
// and the start-up entry reached through the run-time's start.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>
#include "kernel/dbcs_forms.h"
#include "kernel/run_time_start.h"
#include "kernel/run_unit_stop.h"
#include "os/heaps.h"
#include "os/os_startup.h"
#include "platform/code_pages.h"
#include "platform/dbcs_lead.h"
#include "tarnrun/tarnrun.h"

namespace {

uint16_t form(const rt_dbcs_forms* t, int c) { return uint16_t(t->e[c][0] << 8 | t->e[c][1]); }

// The sources are faked; the real ones come back afterwards and the table
// is filled again from them (single-byte here), so no test leaves it filled.
class DbcsForms : public ::testing::Test {
  protected:
    void SetUp() override { saved = rt_dbcs_form_sources; }
    void TearDown() override
    {
        rt_dbcs_form_sources = saved;
        plat_dbcs_set_code_page(0);
        rt_dbcs_forms_init();
    }
    static uint32_t two() { return 2; }
    static uint32_t one() { return 1; }
    rt_dbcs_form_services saved;
};

struct injected {
    static inline int answer;
    static inline uint8_t space[2];
    static inline int calls;
    static int sample(uint8_t out[2])
    {
        calls++;
        if (space[0]) {
            out[0] = space[0];
            out[1] = space[1];
        }
        return answer;
    }
};

void expect_initial_outside(const rt_dbcs_forms* t, int from, int to)
{
    for (int c = 0; c < 256; ++c) {
        if (c >= from && c <= to)
            continue;
        uint16_t want = c == 0 ? 0x0000 : (c == 127 || c == 255) ? 0xFFFF : 0x2020;
        EXPECT_EQ(form(t, c), want) << "entry " << c;
    }
}

} // namespace

TEST_F(DbcsForms, ASingleByteSettingKeepsTheInitialTableAndAsksNoSample)
{
    injected::calls = 0;
    injected::answer = 1;
    injected::space[0] = 0x81;
    injected::space[1] = 0x40;
    rt_dbcs_form_sources = {one, injected::sample};
    rt_dbcs_forms_init();
    EXPECT_EQ(injected::calls, 0);
    expect_initial_outside(&rt_dbcs_form_table, 1, 0);
    EXPECT_EQ(rt_dbcs_form_table_in_use, &rt_dbcs_form_table);
    EXPECT_EQ(rt_dbcs_class, 0);
    EXPECT_EQ(rt_dbcs_locale_number(), 0);
}

// The real sample for code page 932: row 1 with the katakana block, and the
// page's ideographic space in every entry that has no form, in the copy.
TEST_F(DbcsForms, CodePage932FillsRowOneAndTheCopyInUseHoldsTheSpace)
{
    ASSERT_TRUE(plat_dbcs_set_code_page(932));
    rt_dbcs_form_sources.max_char_size = two;
    rt_dbcs_forms_init();
    EXPECT_EQ(rt_dbcs_class, 1);
    EXPECT_EQ(rt_dbcs_locale_number(), 1);
    const struct {
        int c;
        uint16_t table, in_use;
    } cases[] = {
        {'!', 0x8149, 0x8149}, {'A', 0x8260, 0x8260}, {'z', 0x829A, 0x829A}, {'~', 0x8160, 0x8160},
        {0xA1, 0x8142, 0x8142}, {0xB1, 0x8341, 0x8341},   // the half-width full stop and katakana A
        {0x80, 0x2020, 0x8140}, {' ', 0x2020, 0x8140}, {0xE0, 0x2020, 0x8140},
        {0, 0x0000, 0x0000},   {127, 0xFFFF, 0xFFFF}, {255, 0xFFFF, 0xFFFF},
    };
    ASSERT_NE(rt_dbcs_form_table_in_use, &rt_dbcs_form_table) << "the table in use is the copy";
    for (const auto& c : cases) {
        EXPECT_EQ(form(&rt_dbcs_form_table, c.c), c.table) << "entry " << c.c;
        EXPECT_EQ(form(rt_dbcs_form_table_in_use, c.c), c.in_use) << "entry in use " << c.c;
    }

    // The string routine's single-to-double-byte conversion reads the table in use.
    int oem = plat_oem_code_page();
    ASSERT_TRUE(plat_oem_set_code_page(932));
    for (const auto& c : cases) {
        uint8_t out[2] = {1, 1};
        EXPECT_EQ(cobconvertsbtodb(uint8_t(c.c), reinterpret_cast<unsigned short*>(out)), 0);
        EXPECT_EQ(uint16_t(out[0] << 8 | out[1]), c.in_use) << "character " << c.c;
    }
    plat_oem_set_code_page(oem);
}

TEST_F(DbcsForms, EachSampleAnswerCopiesItsRowAndSetsTheClassOfOneAndTwo)
{
    rt_dbcs_form_sources = {two, injected::sample};
    const struct {
        int answer;
        int klass, locale;
        uint16_t bang, dollar, katakana_a;   // the entries of '!', '$' and 0xB1
    } cases[] = {
        {1, 1, 1, 0x8149, 0x8190, 0x8341}, {2, 2, 2, 0xA1AA, 0xA1F0, 0xA5A2}, {3, 0, 3, 0xA149, 0xA243, 0x2020},
        {5, 0, 5, 0xA3A1, 0xA1E7, 0x2020}, {6, 0, 6, 0xA3A1, 0xA3A4, 0x2020}, {8, 0, 8, 0xA1AA, 0xA1F0, 0x2020},
        {4, 0, 4, 0x2020, 0x2020, 0x2020}, {7, 0, 7, 0x2020, 0x2020, 0x2020}, {9, 0, 9, 0x2020, 0x2020, 0x2020},
        {0, 0, 0, 0x2020, 0x2020, 0x2020}, {10, 0, 10, 0x2020, 0x2020, 0x2020},
        {-1, 0, 0, 0x2020, 0x2020, 0x2020},   // the table is left as it was
    };
    for (const auto& c : cases) {
        injected::answer = c.answer;
        injected::space[0] = 0;
        rt_dbcs_forms_init();
        EXPECT_EQ(rt_dbcs_class, c.klass) << "answer " << c.answer;
        EXPECT_EQ(rt_dbcs_locale_number(), c.locale) << "answer " << c.answer;
        EXPECT_EQ(form(&rt_dbcs_form_table, '!'), c.bang) << "answer " << c.answer;
        EXPECT_EQ(form(&rt_dbcs_form_table, '$'), c.dollar) << "answer " << c.answer;
        EXPECT_EQ(form(&rt_dbcs_form_table, 0xB1), c.katakana_a) << "answer " << c.answer;
        EXPECT_EQ(rt_dbcs_form_table_in_use, &rt_dbcs_form_table) << "no space given: answer " << c.answer;
        expect_initial_outside(&rt_dbcs_form_table, 0x21, 0xDF);
    }
}

// An answer of -1 leaves the table, yet a space the sample gave still makes
// the copy; a later start without a space goes back to the table itself.
TEST_F(DbcsForms, ASpaceMakesTheCopyEvenWhenTheAnswerLeavesTheTable)
{
    rt_dbcs_form_sources = {two, injected::sample};
    injected::answer = -1;
    injected::space[0] = 0xA1;
    injected::space[1] = 0xA1;
    rt_dbcs_forms_init();
    expect_initial_outside(&rt_dbcs_form_table, 1, 0);
    ASSERT_NE(rt_dbcs_form_table_in_use, &rt_dbcs_form_table);
    EXPECT_EQ(form(rt_dbcs_form_table_in_use, 'A'), 0xA1A1);
    EXPECT_EQ(form(rt_dbcs_form_table_in_use, 0), 0x0000);
    EXPECT_EQ(form(rt_dbcs_form_table_in_use, 255), 0xFFFF);
    rt_dbcs_forms* copy = rt_dbcs_form_table_in_use;

    injected::answer = 5;
    rt_dbcs_forms_init();
    EXPECT_EQ(rt_dbcs_form_table_in_use, copy) << "the copy is made once";
    EXPECT_EQ(form(rt_dbcs_form_table_in_use, '!'), 0xA3A1);
    EXPECT_EQ(form(rt_dbcs_form_table_in_use, 0x80), 0xA1A1);

    injected::space[0] = 0;
    rt_dbcs_forms_init();
    EXPECT_EQ(rt_dbcs_form_table_in_use, &rt_dbcs_form_table);
}

TEST(DbcsRows, TheGeneratedRowsHoldTheKnownFormsOfTheExclamationMark)
{
    const struct {
        int row;
        uint16_t bang;   // 0: the row has no printable block
        bool katakana;
    } cases[] = {{1, 0x8149, true}, {2, 0xA1AA, true}, {3, 0xA149, false}, {4, 0, false}, {5, 0xA3A1, false},
                 {6, 0xA3A1, false}, {7, 0, false}, {8, 0xA1AA, false}, {9, 0, false}};
    for (const auto& c : cases) {
        const rt_dbcs_row& r = rt_dbcs_rows[c.row - 1];
        if (c.bang == 0) {
            EXPECT_EQ(r.printable, nullptr) << "row " << c.row;
        } else {
            ASSERT_NE(r.printable, nullptr) << "row " << c.row;
            EXPECT_EQ(uint16_t(r.printable[0][0] << 8 | r.printable[0][1]), c.bang) << "row " << c.row;
        }
        EXPECT_EQ(r.extra != nullptr, c.katakana) << "row " << c.row;
        if (c.katakana) {
            EXPECT_EQ(r.extra_first, 0xA1) << "row " << c.row;
            EXPECT_EQ(r.extra_count, 63) << "row " << c.row;
        }
    }
    // Rows 5 and 6 are two code sets: "$" and "\" differ between them.
    EXPECT_NE(memcmp(rt_dbcs_rows[4].printable['$' - 0x21], rt_dbcs_rows[5].printable['$' - 0x21], 2), 0);
    EXPECT_NE(memcmp(rt_dbcs_rows[4].printable['\\' - 0x21], rt_dbcs_rows[5].printable['\\' - 0x21], 2), 0);
}

// The start-up list fills the table: "KQ_DBCS_CP" read by the OS layer's
// start, then cobinit after a tidy. Run in a child, which may tidy.
TEST(DbcsFormsStart, TheRunTimesStartFillsTheTableForTheConfiguredCodePage)
{
    EXPECT_EXIT(
        {
            cobtidy();
            setenv("KQ_DBCS_CP", "932", 1);
            os_locale_init();
            bool ok = cobinit() == 0 && rt_dbcs_class == 1 && form(&rt_dbcs_form_table, 'A') == 0x8260 &&
                      form(rt_dbcs_form_table_in_use, 0x80) == 0x8140;
            _exit(ok ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

// The copy is the one allocation: without memory the start ends with 105.
// The child runs afresh ("threadsafe"), so no earlier test's copy is there.
uint32_t two_bytes() { return 2; }
int space_932(uint8_t out[2])
{
    out[0] = 0x81;
    out[1] = 0x40;
    return 1;
}
void fill_without_memory()
{
    rt_dbcs_form_sources = {two_bytes, space_932};
    os_heap_system.alloc = [](size_t) -> void* { return nullptr; };
    rt_dbcs_forms_init();
}

TEST(DbcsFormsStart, NoMemoryForTheCopyIsError105)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            fill_without_memory();
            _exit(0);
        },
        ::testing::ExitedWithCode(32), "error code: 105,");
}
