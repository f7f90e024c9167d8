// The locale of NLS programs: its characters, its collating bounds, and a
// locale that cannot be set.
#include <gtest/gtest.h>
#include <locale.h>
#include <stdlib.h>
#include <string.h>
#include <string>
#include "exec/locale_programs.h"
#include "support/pinned_variable.h"
#include "support/raise_captured.h"

namespace {
struct environment_locale {
    pinned_variable lc_all;
    explicit environment_locale(const char* value) : lc_all("LC_ALL", value) { nls_locale_start(); }
    ~environment_locale()
    {
        lc_all.put_back();
        setlocale(LC_ALL, "C");
        nls_locale_start();
    }
};

gen_program_record nls_header(const char* own_currency)
{
    gen_program_record h{};
    h.name = "NLSPROG\0";
    h.flags = program_flag_national_language;
    h.decimal_point = ',';
    h.separator = '.';
    h.currency_symbol = own_currency;
    h.currency_inline[0] = own_currency[0];
    return h;
}

gen_program_record* second;
void init_second() { nls_program_init(second); }
}  // namespace

TEST(LocalePrograms, TheCLocaleGivesAPointAndKeepsTheProgramsCurrency)
{
    environment_locale c("C");
    ASSERT_EQ(nls_locale.failed, 0);
    gen_program_record h = nls_header("$");
    nls_program_init(&h);
    EXPECT_EQ(h.decimal_point, '.');
    EXPECT_EQ(h.separator, 0);
    EXPECT_STREQ(h.currency_symbol, "$");   // the locale's symbol is empty
    EXPECT_EQ(h.currency_inline[0], '$');
    EXPECT_EQ(h.collating_low, 1);          // byte order in the C locale
    EXPECT_EQ(h.collating_high, 255);

    gen_program_record plain = nls_header("$");
    plain.flags = 0;
    nls_program_init(&plain);               // not an NLS program: left alone
    EXPECT_EQ(plain.decimal_point, ',');
}

TEST(LocalePrograms, ABadLocaleMakesOnlyTheFirstProgramRaise40)
{
    environment_locale bad("xx_NOWHERE.NOCODE");
    ASSERT_EQ(nls_locale.failed, 1);
    gen_program_record first = nls_header("$");
    second = &first;
    std::string m = raise_captured(init_second);
    EXPECT_NE(m.find("40"), std::string::npos) << m;
    gen_program_record later = nls_header("#");
    nls_program_init(&later);               // no raise, and its own characters stay
    EXPECT_EQ(later.decimal_point, ',');
    EXPECT_EQ(later.separator, '.');
    EXPECT_STREQ(later.currency_symbol, "#");
}
