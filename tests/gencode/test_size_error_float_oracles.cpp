// The floating size-error tests against tests/data/float_size.txt
// (tools/edit_oracles_parsing.py): decimal and floating values around the
// single and double limits and the exponent ranges of external floating
// items, through the entries, with the flag byte's other bits kept.
#include <gtest/gtest.h>
#include "entry_harness_support.h"
#include "tests/gencode/acc_value_support.h"

namespace {

const char table_file[] = "float_size.txt";

// Accumulator 2 from a row's form and value: "D" and an accumulator state,
// or "F" and a double's bits.
void set_value(test_gen_frame& f, const std::string& form, const std::string& value)
{
    if (form == "D")
        acc_put_state(&f.work.acc2, value);
    else
        float_form_set(&f.work.acc2, double_of(value), float_precision_double);
}

bool entry_reports_size_error(const char* code, test_gen_frame& f, uint32_t ecx, uint32_t edx)
{
    const entry_row* r = find_row(code);
    EXPECT_NE(r, nullptr) << code;
    f.size_error = 0x80;
    reg_set in{0, 0, ecx, edx, 0, 0, static_cast<uint32_t>(reinterpret_cast<uintptr_t>(f.fp()))};
    reg_result out{};
    reg_harness_call(r->stub, &in, &out, 4);
    EXPECT_EQ(f.size_error & 0xFE, 0x80) << code;
    EXPECT_EQ(out.regs.eax, uint32_t(f.size_error & 1)) << code;
    return (f.size_error & 1) != 0;
}

TEST(SizeErrorFloatOracle, SingleAndDoubleTargets)
{
    for (const char* table : {"single", "double"}) {
        for (const oracle_fields& row : oracle_rows(table_file, table)) {
            test_gen_frame f;
            set_value(f, row[0], row[1]);
            const bool fits = row[2] == "1";
            const char* code = table[0] == 's' ? "a901" : "b001";
            EXPECT_EQ(entry_reports_size_error(code, f, 0, 0), !fits) << table << ' ' << row[0] << ' ' << row[1];
        }
    }
}

TEST(SizeErrorFloatOracle, ExternalFloatingTargets)
{
    for (const oracle_fields& row : oracle_rows(table_file, "external")) {
        test_gen_frame f;
        set_value(f, row[3], row[4]);
        const uint32_t n = uint32_t(dec_int(row[0])), k = uint32_t(dec_int(row[1]));
        const bool fits = row[5] == "1";
        EXPECT_EQ(entry_reports_size_error("b101", f, n | k << 6, uint32_t(dec_int(row[2]))), !fits)
            << "n " << n << " k " << k << " s " << row[2] << ' ' << row[3] << ' ' << row[4];
    }
}

} // namespace
