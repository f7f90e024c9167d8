// Quotients by divisors of one and two digit words (at most 16 digits),
// which the division works out in base 10^8, checked digit for digit
// against schoolbook division of the digit strings, through both entries:
// to 39 digits and to an integer. The operands sit at the edges of that
// base: the smallest and largest top words of a divisor, divisors of 8 and
// 9, 16 and 17 digits, dividends at and beside multiples of the divisor
// (remainders of zero and just below the divisor), and quotient words of
// all nines.
#include <gtest/gtest.h>
#include <string>
#include <vector>
#include "gencode_routines.h"
#include "tests/gencode/acc_value_support.h"
#include "tests/gencode/digit_strings.h"

namespace {

using namespace digit_strings;

// The digits of x x 10^extra / y, truncated.
std::string quotient_digits(const std::string& x, const std::string& y, int extra)
{
    std::string r = "0", q;
    const std::string dividend = x + std::string(static_cast<size_t>(extra), '0');
    for (char c : dividend) {
        r = trimmed(r + c);
        int digit = 0;
        while (compare(r, y) >= 0) {
            r = minus(r, y);
            ++digit;
        }
        q += char('0' + digit);
    }
    return trimmed(q);
}

// ---- the expected result --------------------------------------------------

struct decimal {
    bool negative;
    std::string digits;   // no point, no leading zeros
    int scale;            // digits after the point
};

decimal parse(const std::string& text)
{
    decimal d{text[0] == '-', "", 0};
    bool point = false;
    for (char c : text) {
        if (c == '.')
            point = true;
        else if (c >= '0' && c <= '9') {
            d.digits += c;
            d.scale += point ? 1 : 0;
        }
    }
    d.digits = trimmed(d.digits);
    return d;
}

// a / b as acc_text shows it: to 39 significant digits, or down to the
// units place, truncated.
std::string expected_quotient(const std::string& a, const std::string& b, bool to_integer)
{
    const decimal x = parse(a), y = parse(b);
    constexpr int extra = 90;
    const std::string q = quotient_digits(x.digits, y.digits, extra);
    // value = 0.q x 10^e
    const int e = static_cast<int>(q.size()) + y.scale - x.scale - extra;
    std::string kept = q.substr(0, to_integer ? static_cast<size_t>(e > 0 ? e : 0) : size_t{39});
    while (!kept.empty() && kept.back() == '0')
        kept.pop_back();
    if (kept.empty())
        return "0";
    std::string s;
    if (e <= 0)
        s = "0." + std::string(static_cast<size_t>(-e), '0') + kept;
    else if (e >= static_cast<int>(kept.size()))
        s = kept + std::string(static_cast<size_t>(e) - kept.size(), '0');
    else
        s = kept.substr(0, static_cast<size_t>(e)) + "." + kept.substr(static_cast<size_t>(e));
    return (x.negative != y.negative ? "-" : "") + s;
}

// A divisor that the division answers by halving (its one or two
// significant digits 1, 2, 4, .. 64): exact whatever the digits asked for.
bool halved(const std::string& b)
{
    std::string d = parse(b).digits;
    while (d.size() > 1 && d.back() == '0')
        d.pop_back();
    if (d.size() > 2)
        return false;
    const int v = std::stoi(d);
    return v <= 64 && (v & (v - 1)) == 0;
}

struct quotient_case {
    std::string a, b;
};

// Divisors at the edges of one and two words, and two of the long division
// beside them.
const char* const divisors[] = {
    "7",
    "3",
    "10000000",
    "10000001",
    "12345678",
    "99999999",
    "100000000",
    "100000001",
    "999999999",
    "123456789",
    "1000000000000000",
    "1000000000000001",
    "3333333333333333",
    "9999999999999999",
    "9999999999999998",
    "5000000000000001",
    "10000000000000000",
    "99999999999999999",
};

// Multipliers whose products make quotient words of all nines, whole
// words, and spread digits.
const char* const multipliers[] = {
    "1", "3", "99999999", "100000000", "9999999999999999", "12345678901234567", "99999999999999999999", "31415926535897932384",
};

std::vector<quotient_case> cases()
{
    std::vector<quotient_case> out = {
        {"1", "3"},
        {"2", "3"},
        {"7", "3"},
        {"123.45", "0.03"},
        {"12345678901234567890123456789.01", "987654321098.76"},
        {"1234567890123456.78", "98765.43"},
        {"0.78", "0.43"},
        {"999999999999999999999999999999999999999", "1000000000000001"},
        {"999999999999999999999999999999999999999", "10000001"},
        {"100000000000000000000000000000000000000", "9999999999999999"},
        {"100000000000000000000000000000000000000", "99999999"},
        {"0.000000000000000000000000000000000000001", "99999999.99999999"},
        {"9999999999999999", "9999999999999999"},
        {"99999999", "99999999"},
        {"7", "2"},
        {"1", "64"},
        {"123", "0.5"},
        // Divisors of one and two digits beside the halving ones.
        {"123456789", "16"},
        {"123456789", "0.32"},
        {"123456789", "6.4"},
        {"123456789", "128"},
        {"123456789", "65"},
        {"123456789", "21"},
        {"123456789", "20000000000000000"},
        {"123456789", "30000000000000000"},
        {"123456789", "100000001"},
    };
    for (const char* b : divisors) {
        for (const char* m : multipliers) {
            const std::string exact = times(b, m);
            for (const std::string& a : {minus(exact, "1"), exact, plus(exact, "1")}) {
                if (a != "0" && a.size() <= 39)
                    out.push_back({a, b});
            }
        }
    }
    return out;
}

struct AccDivideWords : ::testing::Test {
    test_gen_frame f;

    // a / b through the entry; "" when the entry set a status.
    std::string divide(uint32_t (*entry)(char*), const std::string& a, const std::string& b)
    {
        acc_set_text(&f.work.acc2, a);
        acc_set_text(&f.work.acc1, b);
        EXPECT_EQ(entry(f.fp()), 0u);
        if (f.work.acc2.status != 0)
            return "";
        EXPECT_EQ(get_digits(&f.work.acc2).back(), '0') << "digit 40 is cleared";
        return acc_text(&f.work.acc2);
    }
};

} // namespace

TEST_F(AccDivideWords, QuotientsTo39DigitsAreTheTruncatedExactQuotient)
{
    int k = 0;
    for (const quotient_case& c : cases()) {
        // Every sign pattern in turn.
        const std::string a = (k & 1 ? "-" : "") + c.a, b = (k & 2 ? "-" : "") + c.b;
        ++k;
        EXPECT_EQ(divide(tmc_4302, a, b), expected_quotient(a, b, false)) << a << " / " << b;
    }
}

TEST_F(AccDivideWords, QuotientsToAnIntegerAreTheIntegerPart)
{
    int k = 0;
    for (const quotient_case& c : cases()) {
        // A dividend below the divisor gives no integer digit, and a
        // halving divisor an exact quotient: neither is a division here.
        if (halved(c.b) || compare(parse(c.a).digits + std::string(static_cast<size_t>(parse(c.b).scale), '0'),
                                   parse(c.b).digits + std::string(static_cast<size_t>(parse(c.a).scale), '0')) < 0)
            continue;
        const std::string a = (k & 2 ? "-" : "") + c.a, b = (k & 1 ? "-" : "") + c.b;
        ++k;
        EXPECT_EQ(divide(tmc_4301, a, b), expected_quotient(a, b, true)) << a << " / " << b;
    }
}

// A quotient word of 99999999 and its neighbours at every position of the
// quotient: dividends d x (10^8k - 1) / 10^8k for the divisors of one and
// two words, and the digit counts asked for at and beside a word's end.
TEST_F(AccDivideWords, QuotientWordsOfAllNinesAtEveryPlace)
{
    for (const char* b : {"10000001", "99999999", "1000000000000001", "9999999999999999", "4294967297", "18014398509481985"}) {
        for (int k = 1; k <= 5; ++k) {
            const std::string nines(static_cast<size_t>(8 * k - (k == 5 ? 1 : 0)), '9');
            const std::string product = times(b, nines);
            if (product.size() > 39)
                continue;
            for (const std::string& a : {product, minus(product, "1"), plus(product, "1")}) {
                EXPECT_EQ(divide(tmc_4302, a, b), expected_quotient(a, b, false)) << a << " / " << b;
                EXPECT_EQ(divide(tmc_4301, a, b), expected_quotient(a, b, true)) << a << " / " << b;
            }
        }
    }
}

// A nibble above 9 in either operand leaves the words to the digit-by-digit
// division, which answers as it always has: the states here are those
// results, kind, status, exponent and the 40 nibbles in hex.
TEST_F(AccDivideWords, NonDigitNibblesGoToTheDigitDivision)
{
    const struct {
        const char *a, *b;
        bool in_divisor;
        int digit;
        unsigned nibble;
        const char *to_39_digits, *to_integer;
    } cases[] = {
        {"12345678901234567890", "7", false, 3, 0xA,
         "01:00:8012:1726525557319223984285714285714285714280",
         "01:00:8012:1726525557319223984000000000000000000000"},
        {"1234567890123456789012345678901", "987654321098.76", false, 30, 0xF,
         "01:00:8012:1249999988609381875156381889651607897510",
         "01:00:8012:1249999988609381875000000000000000000000"},
        {"98765432109876543210", "123456789012", true, 10, 0xC,
         "01:00:8008:8000000533002435451494388698155976602700",
         "01:00:8008:8000000530000000000000000000000000000000"},
        {"1234567", "98765", true, 2, 0xB,
         "01:00:8001:9999999999999999999999999999999999999990",
         "01:00:8001:9900000000000000000000000000000000000000"},
        {"5", "12345678901234567", true, 17, 0xE,
         "01:00:7FF0:4050000036450000951750014179050274180950",
         "01:00:7FF0:1000000000000000000000000000000000000000"},
        {"-100", "3", false, 40, 0xA,
         "41:00:8001:3333333333333333333333333333333333333350",
         "41:00:8001:3300000000000000000000000000000000000000"},
        {"99999999999999999999", "-99999999", true, 8, 0xD,
         "41:00:800B:9999009899019800029502029207008914938820",
         "41:00:800B:9999009899010000000000000000000000000000"},
    };
    auto state = [](const dec_acc* a) {
        char head[16];
        snprintf(head, sizeof head, "%02X:%02X:%04X:", a->kind, a->status, a->exponent);
        std::string s = head;
        for (int i = 1; i <= acc_digit_count_max; ++i)
            s += "0123456789ABCDEF"[acc_digit(a, i)];
        return s;
    };
    for (const auto& c : cases) {
        for (const bool to_integer : {false, true}) {
            acc_set_text(&f.work.acc2, c.a);
            acc_set_text(&f.work.acc1, c.b);
            acc_set_digit(c.in_divisor ? &f.work.acc1 : &f.work.acc2, c.digit, c.nibble);
            (to_integer ? tmc_4301 : tmc_4302)(f.fp());
            EXPECT_EQ(state(&f.work.acc2), to_integer ? c.to_integer : c.to_39_digits) << c.a << " / " << c.b << (to_integer ? " to an integer" : "");
        }
    }
}
