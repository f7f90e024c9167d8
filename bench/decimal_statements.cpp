// Arithmetic statements as compiled code runs them: load the operands from
// signed packed items, operate in the decimal accumulators, store the result
// into a signed packed item. Items have two decimal places and 2, 9, 18 or
// 31 digits.
//
// Each row is one statement on prepared operands, run two ways:
//   tarnrun-bench [benchmark flags]     ns per statement (Google Benchmark)
//   tarnrun-bench --instructions=N      under callgrind: N statements of each
//                                       row between a zeroing and a dump of
//                                       the counters (see README.md)
#include <benchmark/benchmark.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>
#include <string>
#include <vector>
#include "gencode/acc_power.h"
#include "gencode/register_harness.h"
#include "gencode_routines.h"
#include "tests/support/gen_frame.h"

#if __has_include(<valgrind/callgrind.h>)
#include <valgrind/callgrind.h>
#else
#define CALLGRIND_ZERO_STATS
#define CALLGRIND_DUMP_STATS_AT(name) (void)(name)
#endif

extern "C" void _kQ3702();
extern "C" void _kQ3712();
extern "C" void _kQ4101();
extern "C" void _kQ3734();

namespace {

constexpr uint32_t two_decimals = 18;   // alignment of an item with two decimal places
constexpr uint32_t units = 20;          // alignment of an integer
constexpr uint32_t tenths = 19;         // alignment of a literal with one decimal place

// A signed packed item of `digits` digits, C positive, D negative.
struct packed_item {
    uint8_t bytes[20];
    uint32_t size;

    packed_item(uint32_t digits, const char* value) : bytes{}, size(digits / 2 + 1)
    {
        const bool negative = value[0] == '-';
        std::string d;
        for (const char* c = value; *c != 0; ++c)
            if (*c >= '0' && *c <= '9')
                d += *c;
        d.insert(0, 2 * size - 1 - d.size(), '0');
        d += negative ? char('0' + 0x0D) : char('0' + 0x0C);
        for (uint32_t i = 0; i < size; ++i)
            bytes[i] = uint8_t(((d[2 * i] - '0') << 4) | ((d[2 * i + 1] - '0') & 0x0F));
    }
    uint8_t* end() { return bytes + size; }
};

// The operands of each size: a and b with every digit significant in a,
// b shorter and negative; `one_digit` is a multiplier of one digit.
struct operand_values {
    uint32_t digits;
    const char *a, *b, *b_magnitude, *one_digit;
};
constexpr operand_values values[] = {
    {2, "0.78", "-0.43", "0.43", "-0.07"},
    {9, "1234567.89", "-98765.43", "98765.43", "-7.00"},
    {18, "1234567890123456.78", "-98765.43", "98765.43", "-7.00"},
    {31, "12345678901234567890123456789.01", "-987654321098.76", "987654321098.76", "-7.00"},
};

struct context {
    test_gen_frame f;
    packed_item a, b, b_magnitude, one_digit, result;
    reg_set load_a, load_b, add, store;

    explicit context(const operand_values& v)
        : a(v.digits, v.a), b(v.digits, v.b), b_magnitude(v.digits, v.b_magnitude),
          one_digit(v.digits, v.one_digit), result(v.digits, "0")
    {
        const uint32_t ebp = uint32_t(uintptr_t(f.fp()));
        load_a = {0, 0, a.size, two_decimals, uint32_t(uintptr_t(a.end())), 0, ebp};
        load_b = {0, 0, b.size, two_decimals, uint32_t(uintptr_t(b.end())), 0, ebp};
        add = {0, 0, 0, 0, 0, 0, ebp};
        store = {0, 0, result.size, two_decimals, 0, uint32_t(uintptr_t(result.end())), ebp};
    }
    char* fp() { return f.fp(); }
};

// The pieces of a statement.
void load2(context& c, packed_item& x) { tmc_3712(x.end(), x.size, two_decimals, c.fp()); }
void load1(context& c, packed_item& x) { tmc_3702(x.end(), x.size, two_decimals, c.fp()); }
void store(context& c) { benchmark::DoNotOptimize(tmc_3734(c.result.end(), c.result.size, two_decimals, c.fp())); }

// result := a <op> b
template <uint32_t (*op)(char*)>
void statement(context& c)
{
    load2(c, c.a);
    load1(c, c.b);
    benchmark::DoNotOptimize(op(c.fp()));
    store(c);
}

void loads_and_store(context& c)
{
    load2(c, c.a);
    load1(c, c.b);
    store(c);
}

void multiply_by_one_digit(context& c)
{
    load2(c, c.a);
    load1(c, c.one_digit);
    benchmark::DoNotOptimize(tmc_4202(c.fp()));
    store(c);
}

// result := base ** exponent, the exponent a literal `value` at `alignment`.
template <uint32_t value, uint32_t alignment, bool positive_base>
void power(context& c)
{
    load2(c, positive_base ? c.b_magnitude : c.b);
    acc1_load_int32(value, alignment, c.fp());
    benchmark::DoNotOptimize(tmc_4501(c.fp()));
    store(c);
}

// result := the square root of |b|, as the intrinsic function computes it.
void square_root(context& c)
{
    load2(c, c.b_magnitude);
    benchmark::DoNotOptimize(acc_square_root(c.fp(), 1));
    store(c);
}

// ADD b TO a GIVING result through the register entries, as generated code calls them.
void add_through_entries(context& c)
{
    reg_result out;
    reg_harness_call(_kQ3712, &c.load_a, &out, 0);
    reg_harness_call(_kQ3702, &c.load_b, &out, 0);
    reg_harness_call(_kQ4101, &c.add, &out, 0);
    reg_harness_call(_kQ3734, &c.store, &out, 0);
    benchmark::DoNotOptimize(out.regs.eax);
}

struct row {
    const char* name;
    void (*run)(context&);
    bool all_sizes;   // 2, 9, 18 and 31 digits; else 18 and 31
};
const row rows[] = {
    {"ADD", statement<tmc_4102>, true},
    {"SUBTRACT", statement<tmc_4104>, true},
    {"MULTIPLY", statement<tmc_4202>, true},
    {"MULTIPLY_by_one_digit", multiply_by_one_digit, true},
    {"DIVIDE_39_digits", statement<tmc_4302>, true},
    {"DIVIDE_to_integer", statement<tmc_4301>, true},
    {"LOADS_AND_STORE", loads_and_store, true},
    {"COMPUTE_power_3", power<3, units, false>, false},
    {"COMPUTE_power_0.5", power<5, tenths, true>, false},
    {"COMPUTE_power_1.1", power<11, tenths, true>, false},
    {"SQUARE_ROOT", square_root, false},
    {"ADD_through_register_entries", add_through_entries, false},
};

template <typename F>
void for_each_row(F f)
{
    for (const row& r : rows) {
        for (const operand_values& v : values) {
            if (r.all_sizes || v.digits >= 18)
                f(r, v, std::string(r.name) + "/digits:" + std::to_string(v.digits));
        }
    }
}

// N statements of every row whose name contains `only`, each batch between
// a zeroing of callgrind's counters and a dump named after the row.
void count_instructions(long n, const char* only)
{
    for_each_row([&](const row& r, const operand_values& v, const std::string& name) {
        if (only != nullptr && name.find(only) == std::string::npos)
            return;
        context c(v);
        for (int i = 0; i < 10; ++i)
            r.run(c);
        CALLGRIND_ZERO_STATS;
        for (long i = 0; i < n; ++i)
            r.run(c);
        const std::string label = name + " x" + std::to_string(n);
        CALLGRIND_DUMP_STATS_AT(label.c_str());
    });
}

} // namespace

int main(int argc, char** argv)
{
    long count = 0;
    const char* only = nullptr;
    std::vector<char*> rest;
    for (int i = 0; i < argc; ++i) {
        if (strncmp(argv[i], "--instructions=", 15) == 0)
            count = strtol(argv[i] + 15, nullptr, 10);
        else if (strncmp(argv[i], "--rows=", 7) == 0)
            only = argv[i] + 7;
        else
            rest.push_back(argv[i]);
    }
    if (count > 0) {
        count_instructions(count, only);
        return 0;
    }
    for_each_row([](const row& r, const operand_values& v, const std::string& name) {
        benchmark::RegisterBenchmark(name.c_str(), [&r, &v](benchmark::State& state) {
            context c(v);
            for (auto _ : state)
                r.run(c);
        });
    });
    int rest_count = static_cast<int>(rest.size());
    benchmark::Initialize(&rest_count, rest.data());
    if (benchmark::ReportUnrecognizedArguments(rest_count, rest.data()))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
