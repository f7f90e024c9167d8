// The size-error tests of floating and external floating targets through
// their register entries: the documented cases, the largest single as the
// floating limit, the exponent edges decided by rounding.
#include <gtest/gtest.h>
#include <math.h>
#include <stdlib.h>
#include <string>
#include "entry_harness_support.h"
#include "tests/gencode/acc_value_support.h"

namespace {

uint32_t addr(const void* p) { return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(p)); }

// Runs the entry on accumulator 2 as it stands; answers whether it reported
// a size error, checking that the flag byte and the flags agree with EAX.
bool size_error(const char* code, test_gen_frame& f, uint32_t ecx = 0, uint32_t edx = 0)
{
    const entry_row* r = find_row(code);
    EXPECT_NE(r, nullptr) << code;
    EXPECT_FALSE(r->pending) << code;
    f.size_error = 0xF0;   // the other bits are the program's
    reg_set in{0, 0, ecx, edx, 0, 0, addr(f.fp())};
    reg_result out{};
    reg_harness_call(r->stub, &in, &out, 4);
    EXPECT_EQ(out.esp_after, out.esp_at_call);
    const bool flagged = (f.size_error & 1) != 0;
    EXPECT_EQ(f.size_error & 0xFE, 0xF0) << code;
    EXPECT_EQ(out.regs.eax, flagged ? 1u : 0u) << code;
    EXPECT_EQ(je(out.eflags), !flagged) << code;
    return flagged;
}

// a := "[-]d.ddd[e[-]x]" exactly, in decimal form.
void set_decimal(dec_acc* a, const char* text)
{
    const bool negative = *text == '-';
    std::string digits;
    int integer_digits = 0;
    bool point = false;
    const char* p = text + (negative ? 1 : 0);
    for (; *p != 0 && *p != 'e'; ++p) {
        if (*p == '.') {
            point = true;
        } else if (digits.empty() && *p == '0') {
            integer_digits -= point ? 1 : 0;   // a leading zero
        } else {
            digits += *p;
            integer_digits += point ? 0 : 1;
        }
    }
    const int x = *p == 'e' ? atoi(p + 1) : 0;
    *a = digits.empty() ? decimal("", 0) : decimal(digits, uint16_t(acc_exponent_bias + integer_digits + x), negative);
}

void set_double(test_gen_frame& f, double v) { float_form_set(&f.work.acc2, v, float_precision_double); }

struct decimal_case {
    const char* value;
    bool single_error, double_error;
};

TEST(SizeErrorFloat, DecimalValuesAgainstTheSingleAndDoubleLimits)
{
    const std::string max_single = "340282346638528859811704183484516925440";
    const decimal_case cases[] = {
        {"0", false, false},
        {"3.4e38", false, false},
        {"3.5e38", true, false},
        {"1.0e-38", true, false},
        {"1.2e-38", false, false},
        {"-3.4e38", false, false},
        {"1.0e308", true, false},
        {"2.0e308", true, true},
        {"2.3e-308", true, false},
        {"2.2e-308", true, true},
    };
    for (const decimal_case& c : cases) {
        for (const char* code : {"a901", "a902", "b001", "b002"}) {
            test_gen_frame f;
            set_decimal(&f.work.acc2, c.value);
            const bool single = code[0] == 'a';
            EXPECT_EQ(size_error(code, f), single ? c.single_error : c.double_error) << c.value << ' ' << code;
        }
    }
    // The largest single itself fits, one more in the 40th digit does not.
    test_gen_frame f;
    f.work.acc2.kind = acc_mode_dec39;
    put_digits(&f.work.acc2, max_single + "0");
    f.work.acc2.exponent = uint16_t(acc_exponent_bias + 39);
    EXPECT_FALSE(size_error("a901", f));
    put_digits(&f.work.acc2, max_single + "1");
    EXPECT_TRUE(size_error("a901", f));
}

TEST(SizeErrorFloat, FixedFormIsNormalizedFirst)
{
    test_gen_frame f;
    dec_acc& a = f.work.acc2;
    set_first_word(&a, 0);   // the fixed form: 20 integer digits, 20 fraction digits
    acc_set_digit(&a, 1, 9);   // 9e19
    EXPECT_FALSE(size_error("a901", f));
    EXPECT_TRUE(size_error("b101", f, 1 | 1 << 6, 20));    // shows as 9E+19
    EXPECT_FALSE(size_error("b101", f, 1 | 2 << 6, 20));
    EXPECT_EQ(a.kind, 0u);   // accumulator 2 itself is left in its form
    EXPECT_EQ(acc_digit(&a, 1), 9u);
}

TEST(SizeErrorFloat, FloatingValuesFitUpToTheLargestSingle)
{
    struct floating_case {
        double value;
        bool single_error, double_error;
    } cases[] = {
        {1.0e38, false, false},   // above 2^126, below the largest single
        {3.4028234663852886e38, false, false},
        {std::nextafter(3.4028234663852886e38, INFINITY), true, false},
        {-3.5e38, true, false},
        {1.0e-50, false, false},   // no lower bound
        {0.0, false, false},
        {INFINITY, true, true},
        {-INFINITY, true, true},
        {NAN, true, true},
        {1.7976931348623157e308, true, false},
    };
    for (const floating_case& c : cases) {
        test_gen_frame f;
        set_double(f, c.value);
        EXPECT_EQ(size_error("a901", f), c.single_error) << c.value;
        EXPECT_EQ(size_error("b001", f), c.double_error) << c.value;
    }
}

TEST(SizeErrorFloat, ARecordedStatusIsASizeError)
{
    for (const char* code : {"a901", "b001", "b101"}) {
        test_gen_frame f;
        set_decimal(&f.work.acc2, "1");
        f.work.acc2.status = acc_status_overflow;
        EXPECT_TRUE(size_error(code, f, 1 | (1 << 6), 20)) << code;
        set_double(f, 1.0);
        f.work.acc2.status = acc_status_underflow;
        EXPECT_TRUE(size_error(code, f, 1 | (1 << 6), 20)) << code;
    }
}

struct exponent_case {
    const char* value;
    int n, k, s;
    bool error;
};

TEST(SizeErrorFloat, ExternalFloatingExponentRange)
{
    const exponent_case cases[] = {
        {"9.0e9", 1, 1, 20, false},
        {"1.0e11", 1, 1, 20, true},
        {"9.4e9", 1, 1, 20, false},
        {"9.5e9", 1, 1, 20, true},     // rounds to 1e10: the exponent shown becomes 10
        {"9.4e-10", 1, 1, 20, true},
        {"9.5e-10", 1, 1, 20, false},  // rounds to 1e-9
        {"1.0e-9", 1, 1, 20, false},
        {"1", 1, 0, 20, false},        // no exponent digits: only exponent 0
        {"10", 1, 0, 20, true},
        {"0.95", 1, 0, 20, false},     // 9.5E-1 rounds to 1E0
        {"12.5", 3, 0, 19, false},     // one decimal place: 125.E-1 shows as exponent 0
        {"9.99e101", 3, 2, 20, false},   // 999E+99
        {"9.995e101", 3, 2, 20, true},
        {"1.0e300", 3, 3, 20, false},  // three digits or more are not tested
        {"0", 5, 0, 20, false},
        {"-9.0e9", 1, 1, 20, false},
    };
    for (const exponent_case& c : cases) {
        for (bool floating : {false, true}) {
            for (const char* code : {"b101", "b102"}) {
                test_gen_frame f;
                set_decimal(&f.work.acc2, c.value);
                if (floating)
                    set_double(f, strtod(c.value, nullptr));
                const uint8_t kind = f.work.acc2.kind;
                const uint32_t ecx = uint32_t(c.n) | uint32_t(c.k) << 6;
                EXPECT_EQ(size_error(code, f, ecx, uint32_t(c.s)), c.error)
                    << c.value << " n " << c.n << " k " << c.k << (floating ? " floating" : "");
                EXPECT_EQ(f.work.acc2.kind, kind);   // the rounding request is put back
            }
        }
    }
    test_gen_frame f;
    set_double(f, INFINITY);
    EXPECT_TRUE(size_error("b101", f, 5 | 3 << 6, 20));
}

} // namespace
