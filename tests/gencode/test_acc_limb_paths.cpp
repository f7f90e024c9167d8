// Products, quotients and square roots of decimal accumulators checked
// against schoolbook arithmetic on digit strings: each result must be the
// exact value truncated to 39 digits. The operands lean on the limb paths'
// edges: divisors of one and two limbs (short division), quotients just
// below a whole limb, perfect squares and their neighbours, all-nine digits.
#include <gtest/gtest.h>
#include <random>
#include <string>
#include <vector>
#include "gencode/acc_multiply_divide.h"
#include "gencode/acc_power.h"
#include "tests/gencode/acc_value_support.h"

namespace {

// A non-negative integer as decimal digits, least significant first.
using digits = std::vector<int>;

digits of(const std::string& s)
{
    digits d;
    for (auto c = s.rbegin(); c != s.rend(); ++c)
        d.push_back(*c - '0');
    while (!d.empty() && d.back() == 0)
        d.pop_back();
    return d;
}

digits product(const digits& a, const digits& b)
{
    digits p(a.size() + b.size() + 1, 0);
    for (size_t i = 0; i < a.size(); ++i)
        for (size_t j = 0; j < b.size(); ++j)
            p[i + j] += a[i] * b[j];
    for (size_t k = 0; k + 1 < p.size(); ++k) {
        p[k + 1] += p[k] / 10;
        p[k] %= 10;
    }
    while (!p.empty() && p.back() == 0)
        p.pop_back();
    return p;
}

digits times_ten(digits a, int n)
{
    if (!a.empty())
        a.insert(a.begin(), static_cast<size_t>(n), 0);
    return a;
}

digits plus_one(digits a)
{
    for (size_t k = 0;; ++k) {
        if (k == a.size())
            a.push_back(0);
        if (++a[k] < 10)
            return a;
        a[k] = 0;
    }
}

int compare(const digits& a, const digits& b)
{
    if (a.size() != b.size())
        return a.size() < b.size() ? -1 : 1;
    for (size_t k = a.size(); k-- > 0;)
        if (a[k] != b[k])
            return a[k] < b[k] ? -1 : 1;
    return 0;
}

// An accumulator's value as F x 10^p: F its 40 digits as an integer.
struct scaled {
    digits f;
    int p;
};
scaled value_of(const dec_acc* a)
{
    return {of(get_digits(a)), int{a->exponent} - int{acc_exponent_bias} - 40};
}

// x x 10^px against y x 10^py.
int compare_scaled(const digits& x, int px, const digits& y, int py)
{
    const int low = px < py ? px : py;
    return compare(times_ten(x, px - low), times_ten(y, py - low));
}

// The result r of an operation whose exact value v satisfies lhs(v) ~ rhs:
// r <= v < r + one unit of its 39th digit, checked as r x k <= n < (r + u) x k.
void expect_truncated(const dec_acc* r, const digits& k, int pk, const digits& n, int pn, const std::string& what)
{
    const scaled v = value_of(r);
    ASSERT_EQ(get_digits(r).back(), '0') << what << ": digit 40 is cleared";
    const digits low = product(v.f, k);
    const digits high = product(plus_one(of(get_digits(r).substr(0, 39))), k);
    EXPECT_LE(compare_scaled(low, v.p + pk, n, pn), 0) << what << " = " << acc_text(r) << " is too large";
    EXPECT_GT(compare_scaled(high, v.p + 1 + pk, n, pn), 0) << what << " = " << acc_text(r) << " is too small";
}

std::string random_digits(std::mt19937& rng, int n)
{
    std::string s(1, char('1' + rng() % 9));
    while (static_cast<int>(s.size()) < n)
        s += char('0' + rng() % 10);
    return s;
}

// Digit strings of the shapes the limb paths treat apart.
std::string operand(std::mt19937& rng, int n)
{
    switch (rng() % 4) {
    case 0: return std::string(static_cast<size_t>(n), '9');
    case 1: return "1" + std::string(static_cast<size_t>(n - 1), '0');
    case 2: return n > 1 ? "1" + std::string(static_cast<size_t>(n - 2), '0') + "1" : "7";
    default: return random_digits(rng, n);
    }
}

struct AccLimbPaths : ::testing::Test {
    test_gen_frame f;
    std::mt19937 rng{20240611};
};

} // namespace

TEST_F(AccLimbPaths, ProductsAreTheLeadingDigitsOfTheExactProduct)
{
    for (int i = 0; i < 3000; ++i) {
        const std::string a = operand(rng, 1 + int(rng() % 40)), b = operand(rng, 1 + int(rng() % 40));
        acc_set_text(&f.work.acc2, a);
        acc_set_text(&f.work.acc1, b);
        acc_multiply(f.fp(), acc_mode_dec39);
        // r <= a x b < r + u, with a x b against the product of the digits.
        expect_truncated(&f.work.acc2, of("1"), 0, product(of(a), of(b)), 0, a + " x " + b);
    }
}

TEST_F(AccLimbPaths, QuotientsAreTruncatedAt39Digits)
{
    for (int i = 0; i < 3000; ++i) {
        // The dividend within the 39 digits of the mode: a dividend whose
        // fraction is the larger moves one digit right before the division.
        const std::string b = operand(rng, 1 + int(rng() % 16));
        std::string a = operand(rng, 1 + int(rng() % 39));
        if (i % 3 == 0) {
            // A multiple of the divisor less one: every remainder limb near the top.
            digits m = product(of(b), of(random_digits(rng, 1 + int(rng() % 20))));
            std::string s;
            for (auto d = m.rbegin(); d != m.rend(); ++d)
                s += char('0' + *d);
            if (s.size() <= 39) {
                size_t k = s.size();
                while (k-- > 0 && s[k] == '0')
                    s[k] = '9';
                s[k] = char(s[k] - 1);
                a = s.find_first_not_of('0') == std::string::npos ? "1" : s.substr(s.find_first_not_of('0'));
            }
        }
        acc_set_text(&f.work.acc2, a);
        acc_set_text(&f.work.acc1, b);
        acc_divide_mode(f.fp(), acc_mode_dec39);
        // r <= a / b < r + u, that is r x b <= a < (r + u) x b.
        expect_truncated(&f.work.acc2, of(b), 0, of(a), 0, a + " / " + b);
    }
}

// Divisors of three limbs and more go through the long division, whose
// quotient limbs are estimated and may come out one either side: dividends
// just below and at multiples of the divisor put the remainder at its
// edges, and divisors of nines or with a lone last digit make the estimate
// from the divisor's top limbs as far off as it gets.
TEST_F(AccLimbPaths, QuotientsByLongDivisorsAreTruncatedAt39Digits)
{
    for (int i = 0; i < 3000; ++i) {
        const std::string b = operand(rng, 9 + int(rng() % 32));
        std::string a = operand(rng, 1 + int(rng() % 39));
        if (i % 2 == 0) {
            // m x b, or m x b less one, for an m of up to the digits left.
            const int room = b.size() < 40 ? 40 - static_cast<int>(b.size()) : 1;
            digits m = product(of(b), of(random_digits(rng, 1 + int(rng() % room))));
            std::string s;
            for (auto d = m.rbegin(); d != m.rend(); ++d)
                s += char('0' + *d);
            if (i % 4 == 0) {
                size_t k = s.size();
                while (k-- > 0 && s[k] == '0')
                    s[k] = '9';
                s[k] = char(s[k] - 1);
            }
            const size_t first = s.find_first_not_of('0');
            if (first != std::string::npos && s.size() - first <= 39)
                a = s.substr(first);
        }
        acc_set_text(&f.work.acc2, a);
        acc_set_text(&f.work.acc1, b);
        acc_divide_mode(f.fp(), acc_mode_dec39);
        expect_truncated(&f.work.acc2, of(b), 0, of(a), 0, a + " / " + b);
    }
}

TEST_F(AccLimbPaths, RootsAreTruncatedAt39Digits)
{
    for (int i = 0; i < 2000; ++i) {
        std::string x;
        if (i % 2 == 0) {
            // A square, or a neighbour of one, of 39 or 40 digits.
            const digits s = of(random_digits(rng, 20));
            digits sq = product(s, s);
            if (i % 4 == 2)
                sq = plus_one(sq);
            for (auto d = sq.rbegin(); d != sq.rend(); ++d)
                x += char('0' + *d);
        } else {
            x = operand(rng, 1 + int(rng() % 40));
        }
        // An odd or even number of digits before the point.
        const int point = 1 + int(rng() % x.size());
        const std::string text = x.substr(0, static_cast<size_t>(point)) + "." + x.substr(static_cast<size_t>(point));
        acc_set_text(&f.work.acc2, text);
        const scaled v = value_of(&f.work.acc2);
        acc_square_root(f.fp(), acc_mode_dec39);
        // r <= sqrt(v) < r + u, that is r^2 <= v < (r + u)^2.
        const dec_acc* r = &f.work.acc2;
        const scaled root = value_of(r);
        const digits low = product(root.f, root.f);
        const digits up = plus_one(of(get_digits(r).substr(0, 39)));
        ASSERT_EQ(get_digits(r).back(), '0') << text;
        EXPECT_LE(compare_scaled(low, 2 * root.p, v.f, v.p), 0) << "sqrt " << text << " = " << acc_text(r);
        EXPECT_GT(compare_scaled(product(up, up), 2 * (root.p + 1), v.f, v.p), 0) << "sqrt " << text << " = " << acc_text(r);
    }
}

// Operands of at most eight digits each multiply within their top words;
// one digit more on either side takes the limb columns. Products at that
// edge, with and without the digit that normalizing shifts in.
TEST_F(AccLimbPaths, ProductsAtTheEdgeOfTheTopWord)
{
    const struct {
        const char *a, *b;
    } cases[] = {
        {"99999999", "99999999"},  {"1", "1"},           {"10000000", "10000000"}, {"12345678", "87654321"},
        {"99999999", "999999999"}, {"999999999", "9"},   {"31622777", "31622777"}, {"1", "99999999"},
        {"10000001", "99990001"},  {"5", "2"},           {"25", "4"},              {"9999", "10001"},
    };
    for (const auto& c : cases) {
        for (const bool swapped : {false, true}) {
            const std::string a = swapped ? c.b : c.a, b = swapped ? c.a : c.b;
            acc_set_text(&f.work.acc2, a);
            acc_set_text(&f.work.acc1, b);
            acc_multiply(f.fp(), acc_mode_dec39);
            expect_truncated(&f.work.acc2, of("1"), 0, product(of(a), of(b)), 0, a + " x " + b);
        }
    }
}
