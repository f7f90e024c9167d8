// Nanoseconds per arithmetic statement as compiled code runs it: load the
// operands from signed packed items, operate in the decimal accumulators,
// store the result into a signed packed item. Items have two decimal places
// and 18 or 31 digits.
#include <benchmark/benchmark.h>
#include <stdint.h>
#include <string.h>
#include <string>
#include "gencode/register_harness.h"
#include "gencode_routines.h"
#include "tests/support/gen_frame.h"

extern "C" void _kQ3702();
extern "C" void _kQ3712();
extern "C" void _kQ4101();
extern "C" void _kQ3734();
extern "C" void _kQ4501();

namespace {

constexpr uint32_t two_decimals = 18;   // alignment of an item with two decimal places
constexpr uint32_t units = 20;          // alignment of an integer
constexpr uint32_t tenths = 21;         // alignment of a literal with one decimal place

// A signed packed item of `digits` digits, C positive, D negative.
struct packed_item {
    uint8_t bytes[20];
    uint32_t size;

    packed_item(uint32_t digits, const std::string& value) : bytes{}, size(digits / 2 + 1)
    {
        const bool negative = value[0] == '-';
        std::string d;
        for (char c : value)
            if (c >= '0' && c <= '9')
                d += c;
        d.insert(0, 2 * size - 1 - d.size(), '0');
        d += negative ? char('0' + 0x0D) : char('0' + 0x0C);
        for (uint32_t i = 0; i < size; ++i)
            bytes[i] = uint8_t(((d[2 * i] - '0') << 4) | ((d[2 * i + 1] - '0') & 0x0F));
    }
    uint8_t* end() { return bytes + size; }
};

struct operands {
    packed_item a, b, result;
    explicit operands(uint32_t digits)
        : a(digits, digits == 18 ? "1234567890123456.78" : "12345678901234567890123456789.01"),
          b(digits, digits == 18 ? "-98765.43" : "-987654321098.76"), result(digits, "0")
    {
    }
};

uint32_t digits_of(const benchmark::State& state) { return uint32_t(state.range(0)); }

// result := a <op> b
template <uint32_t (*op)(char*)>
void statement(benchmark::State& state)
{
    test_gen_frame f;
    operands o(digits_of(state));
    for (auto _ : state) {
        tmc_3712(o.a.end(), o.a.size, two_decimals, f.fp());
        tmc_3702(o.b.end(), o.b.size, two_decimals, f.fp());
        op(f.fp());
        benchmark::DoNotOptimize(tmc_3734(o.result.end(), o.result.size, two_decimals, f.fp()));
    }
}

// result := b ** exponent, the exponent a literal `value` at `alignment`; the
// power has no routine of its own outside its register entry.
template <uint32_t value, uint32_t alignment>
void power(benchmark::State& state)
{
    test_gen_frame f;
    operands o(digits_of(state));
    const reg_set raise{0, 0, 0, 0, 0, 0, uint32_t(uintptr_t(f.fp()))};
    reg_result out;
    for (auto _ : state) {
        tmc_3712(o.b.end(), o.b.size, two_decimals, f.fp());
        acc1_load_int32(value, alignment, f.fp());
        reg_harness_call(_kQ4501, &raise, &out, 0);
        benchmark::DoNotOptimize(tmc_3734(o.result.end(), o.result.size, two_decimals, f.fp()));
    }
}

// ADD b TO a GIVING result through the register entries, as generated code calls them.
void add_through_entries(benchmark::State& state)
{
    test_gen_frame f;
    operands o(digits_of(state));
    const uint32_t ebp = uint32_t(uintptr_t(f.fp()));
    const reg_set load_a{0, 0, o.a.size, two_decimals, uint32_t(uintptr_t(o.a.end())), 0, ebp};
    const reg_set load_b{0, 0, o.b.size, two_decimals, uint32_t(uintptr_t(o.b.end())), 0, ebp};
    const reg_set add{0, 0, 0, 0, 0, 0, ebp};
    const reg_set store{0, 0, o.result.size, two_decimals, 0, uint32_t(uintptr_t(o.result.end())), ebp};
    reg_result out;
    for (auto _ : state) {
        reg_harness_call(_kQ3712, &load_a, &out, 0);
        reg_harness_call(_kQ3702, &load_b, &out, 0);
        reg_harness_call(_kQ4101, &add, &out, 0);
        reg_harness_call(_kQ3734, &store, &out, 0);
        benchmark::DoNotOptimize(out.regs.eax);
    }
}

void digit_counts(benchmark::internal::Benchmark* b)
{
    b->ArgName("digits")->Arg(18)->Arg(31);
}

} // namespace

BENCHMARK(statement<tmc_4102>)->Name("ADD")->Apply(digit_counts);
BENCHMARK(statement<tmc_4202>)->Name("MULTIPLY")->Apply(digit_counts);
BENCHMARK(statement<tmc_4302>)->Name("DIVIDE_39_digits")->Apply(digit_counts);
BENCHMARK(statement<tmc_4301>)->Name("DIVIDE_to_integer")->Apply(digit_counts);
BENCHMARK(power<3, units>)->Name("COMPUTE_power_3")->Apply(digit_counts);
BENCHMARK(power<5, tenths>)->Name("COMPUTE_power_0.5")->Apply(digit_counts);
BENCHMARK(power<11, tenths>)->Name("COMPUTE_power_1.1")->Apply(digit_counts);
BENCHMARK(add_through_entries)->Name("ADD_through_register_entries")->Apply(digit_counts);

BENCHMARK_MAIN();
