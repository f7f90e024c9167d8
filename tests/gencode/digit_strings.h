// Non-negative integers as digit strings, most significant digit first: a
// plain reference for the tests of the limb arithmetic.
#pragma once
#include <string>
#include <vector>

namespace digit_strings {

// An empty or all-zero string becomes "0", so each value has one spelling.
inline std::string trimmed(const std::string& s)
{
    const size_t first = s.find_first_not_of('0');
    return first == std::string::npos ? "0" : s.substr(first);
}

inline int compare(const std::string& a, const std::string& b)
{
    const std::string x = trimmed(a), y = trimmed(b);
    // Without leading zeros the longer string is the larger number; at equal length, character
    // order is numeric order.
    if (x.size() != y.size())
        return x.size() < y.size() ? -1 : 1;
    return x < y ? -1 : x > y ? 1 : 0;
}

// x - y for x >= y.
inline std::string minus(const std::string& x, const std::string& y)
{
    std::string r = x;
    int borrow = 0;
    for (size_t i = 0; i < r.size(); ++i) {
        const size_t k = r.size() - 1 - i;
        // Digits past the front of y count as 0. For 100 - 1 the last digit gives -1, stored as 9
        // with a borrow, and the result trims to "99".
        int v = (r[k] - '0') - borrow - (i < y.size() ? y[y.size() - 1 - i] - '0' : 0);
        borrow = v < 0;
        r[k] = char('0' + (v < 0 ? v + 10 : v));
    }
    return trimmed(r);
}

inline std::string plus(const std::string& x, const std::string& y)
{
    std::string r;
    int carry = 0;
    // A carry left after both inputs end adds one more digit: 99 + 1 gives "100".
    for (size_t i = 0; i < x.size() || i < y.size() || carry != 0; ++i) {
        const int v = carry + (i < x.size() ? x[x.size() - 1 - i] - '0' : 0) + (i < y.size() ? y[y.size() - 1 - i] - '0' : 0);
        r.insert(r.begin(), char('0' + v % 10));
        carry = v / 10;
    }
    return trimmed(r);
}

inline std::string times(const std::string& x, const std::string& y)
{
    std::vector<int> p(x.size() + y.size(), 0);
    for (size_t i = 0; i < x.size(); ++i)
        for (size_t j = 0; j < y.size(); ++j)
            p[i + j + 1] += (x[i] - '0') * (y[j] - '0');
    // Columns hold unreduced sums until this right-to-left pass: 12 * 34 gives 0,3,10,8, then
    // 0,4,0,8, so "408".
    for (size_t k = p.size() - 1; k > 0; --k) {
        p[k - 1] += p[k] / 10;
        p[k] %= 10;
    }
    std::string r;
    for (int d : p)
        r += char('0' + d);
    return trimmed(r);
}

} // namespace digit_strings
