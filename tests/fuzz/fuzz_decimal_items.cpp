// Display and packed loads, decimal arithmetic and stores on arbitrary
// bytes: no load reads, and no store writes, outside its item (each is
// allocated to its length); and valid digits survive a round trip through every store
// and the load of the same format, with the value's sign where the format
// keeps one.
//
// Input: the operation (bit 7: the round trip's sign), the two loads, the
// store, the three digit counts, the three alignments, then the bytes of
// the two items (also the round trip's digits, mod 10).
#include <stddef.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>
#include "fuzz/fuzz_support.h"
#include "gencode_routines.h"
#include "gencode/item_layouts.h"
#include "support/gen_frame.h"

namespace {

typedef uint32_t (*item_routine)(uint8_t*, uint32_t, uint32_t, char*);

enum shape : uint8_t {
    digits_only,     // one byte a digit
    sign_byte,       // and a separate sign byte (leading or trailing)
    packed_signed,   // two digits a byte, the last nibble the sign
    packed_plain,    // two digits a byte, no sign nibble
};

struct item_format {
    item_routine routine;
    shape form;
};

// Bytes the item spans for `count` (digits, or bytes of a packed item).
uint32_t item_bytes(shape form, uint32_t count) { return form == sign_byte ? count + 1 : count; }

const item_format acc1_loads[] = {
    {tmc_3302, digits_only}, {tmc_3304, digits_only}, {tmc_3306, sign_byte},   {tmc_3308, digits_only},
    {tmc_3310, sign_byte},   {tmc_3361, sign_byte},   {tmc_3404, digits_only}, {tmc_3408, digits_only},
    {tmc_3461, digits_only}, {tmc_3463, digits_only}, {tmc_3702, packed_signed}, {tmc_3741, packed_signed},
    {tmc_3704, packed_signed}, {tmc_3706, packed_plain},
};
const item_format acc2_loads[] = {
    {tmc_3312, digits_only}, {tmc_3314, digits_only}, {tmc_3316, sign_byte},   {tmc_3318, digits_only},
    {tmc_3320, sign_byte},   {tmc_3371, sign_byte},   {tmc_3414, digits_only}, {tmc_3418, digits_only},
    {tmc_3471, digits_only}, {tmc_3473, digits_only}, {tmc_3712, packed_signed}, {tmc_3751, packed_signed},
    {tmc_3714, packed_signed}, {tmc_3716, packed_plain},
};

// A store and the load that reads its format back; `keeps_sign` false for
// the formats that hold the magnitude only.
struct round_trip {
    item_routine store;
    item_routine load;
    shape form;
    bool keeps_sign;
};
const round_trip round_trips[] = {
    {tmc_3332, tmc_3312, digits_only, false},  {tmc_3334, tmc_3314, digits_only, true},
    {tmc_3336, tmc_3316, sign_byte, true},     {tmc_3338, tmc_3318, digits_only, true},
    {tmc_3340, tmc_3320, sign_byte, true},     {tmc_3348, tmc_3312, digits_only, false},
    {tmc_3350, tmc_3314, digits_only, true},   {tmc_3352, tmc_3316, sign_byte, true},
    {tmc_3354, tmc_3318, digits_only, true},   {tmc_3356, tmc_3320, sign_byte, true},
    {tmc_3434, tmc_3414, digits_only, true},   {tmc_3438, tmc_3418, digits_only, true},
    {tmc_3489, tmc_3471, digits_only, true},   {tmc_3491, tmc_3473, digits_only, true},
    {tmc_3493, tmc_3471, digits_only, true},   {tmc_3495, tmc_3473, digits_only, true},
    {tmc_3497, tmc_3414, digits_only, true},   {tmc_3499, tmc_3418, digits_only, true},
    {tmc_3393, tmc_3371, sign_byte, true},     {tmc_3732, tmc_3712, packed_signed, false},
    {tmc_3734, tmc_3712, packed_signed, true}, {tmc_3736, tmc_3716, packed_plain, false},
    {tmc_3771, tmc_3751, packed_signed, true}, {tmc_3775, tmc_3712, packed_signed, false},
};
// Every store, for the stores of arithmetic results.
const item_format stores[] = {
    {tmc_3332, digits_only}, {tmc_3334, digits_only}, {tmc_3336, sign_byte},     {tmc_3338, digits_only},
    {tmc_3340, sign_byte},   {tmc_3348, digits_only}, {tmc_3350, digits_only},   {tmc_3352, sign_byte},
    {tmc_3354, digits_only}, {tmc_3356, sign_byte},   {tmc_3434, digits_only},   {tmc_3438, digits_only},
    {tmc_3489, digits_only}, {tmc_3491, digits_only}, {tmc_3493, digits_only},   {tmc_3495, digits_only},
    {tmc_3497, digits_only}, {tmc_3499, digits_only}, {tmc_3391, digits_only},   {tmc_3393, sign_byte},
    {tmc_3395, sign_byte},   {tmc_3732, packed_signed}, {tmc_3734, packed_signed}, {tmc_3736, packed_plain},
    {tmc_3771, packed_signed}, {tmc_3773, packed_signed}, {tmc_3775, packed_signed},
};
typedef uint32_t (*arithmetic)(char*);
const arithmetic operations[] = {nullptr, tmc_4102, tmc_4104, tmc_4202, tmc_4301, tmc_4302};

// An item allocated to its length, so that a read or write outside it is caught.
struct heap_item {
    uint8_t* bytes;
    uint32_t length;
    explicit heap_item(uint32_t n) : bytes(static_cast<uint8_t*>(malloc(n))), length(n) { memset(bytes, 0xEE, n); }
    ~heap_item() { free(bytes); }
    heap_item(const heap_item&) = delete;
    heap_item& operator=(const heap_item&) = delete;
    uint8_t* start() { return bytes; }
    uint8_t* end() { return bytes + length; }
};

// A count within the contract: 1-38 digits, or 1-19 packed bytes.
uint32_t count_of(shape form, uint8_t b)
{
    return form == packed_signed || form == packed_plain ? 1u + b % 19u : 1u + b % 38u;
}

bool same_value(const dec_acc& a, const dec_acc& b)
{
    return a.kind == b.kind && a.exponent == b.exponent && memcmp(a.digits, b.digits, sizeof a.digits) == 0;
}

// Valid digits at a scale of 0-20 with at most 20 integer digits, as a
// leading-separate display item, through every store and its load.
void check_round_trips(test_gen_frame& f, const uint8_t* digits, size_t available, uint8_t count_byte,
                       uint8_t scale_byte, bool negative)
{
    uint32_t n = 1u + count_byte % 38u;
    uint32_t scale = scale_byte % 21u;
    if (scale > n)
        scale = n;
    if (n - scale > 20)
        n = scale + 20;
    uint32_t alignment = 20 - scale;
    heap_item source(n + 1);
    source.start()[0] = negative ? '-' : '+';
    for (uint32_t i = 0; i < n; ++i)
        source.start()[1 + i] = uint8_t('0' + (i < available ? digits[i] % 10 : 0));
    tmc_3320(source.end(), n, alignment, f.fp());
    const dec_acc value = f.work.acc2;
    dec_acc magnitude = value;
    magnitude.kind &= uint8_t(~acc_kind_negative);
    bool zero = value.exponent == 0;
    for (const round_trip& r : round_trips) {
        bool packed = r.form == packed_signed || r.form == packed_plain;
        // A packed item of the digits: the sign nibble's byte holds one.
        uint32_t count = packed ? (r.form == packed_signed ? n / 2 + 1 : (n + 1) / 2) : n;
        heap_item item(item_bytes(r.form, count));
        f.work.acc2 = value;
        uint32_t result = r.store(item.end(), count, alignment, f.fp());
        FUZZ_CHECK(((result & 0x10000) != 0) == !zero, "store %zu: result %x for a %s value",
                   size_t(&r - round_trips), result, zero ? "zero" : "non-zero");
        memset(&f.work.acc2, 0xA5, sizeof f.work.acc2);
        r.load(item.end(), count, alignment, f.fp());
        const dec_acc& want = r.keeps_sign ? value : magnitude;
        FUZZ_CHECK(same_value(f.work.acc2, want),
                   "store %zu then its load: kind %02x exponent %u, first word %08x; wanted kind %02x exponent %u, "
                   "first word %08x",
                   size_t(&r - round_trips), f.work.acc2.kind, f.work.acc2.exponent, f.work.acc2.digits[4],
                   want.kind, want.exponent, want.digits[4]);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 10)
        return 0;
    test_gen_frame f;
    const item_format& load1 = acc1_loads[data[1] % (sizeof acc1_loads / sizeof *acc1_loads)];
    const item_format& load2 = acc2_loads[data[2] % (sizeof acc2_loads / sizeof *acc2_loads)];
    const item_format& store = stores[data[3] % (sizeof stores / sizeof *stores)];
    uint32_t n1 = count_of(load1.form, data[4]), n2 = count_of(load2.form, data[5]);
    uint32_t ns = count_of(store.form, data[6]);
    uint32_t a1 = data[7] % 41u, a2 = data[8] % 41u, as = data[9] % 41u;
    const uint8_t* rest = data + 10;
    size_t available = size - 10;

    heap_item item1(item_bytes(load1.form, n1)), item2(item_bytes(load2.form, n2));
    for (uint32_t i = 0; i < item1.length; ++i)
        item1.start()[i] = i < available ? rest[i] : 0;
    for (uint32_t i = 0; i < item2.length; ++i)
        item2.start()[i] = item1.length + i < available ? rest[item1.length + i] : 0;
    load1.routine(item1.end(), n1, a1, f.fp());
    load2.routine(item2.end(), n2, a2, f.fp());
    if (arithmetic op = operations[(data[0] & 0x7F) % (sizeof operations / sizeof *operations)])
        op(f.fp());
    heap_item out(item_bytes(store.form, ns));
    store.routine(out.end(), ns, as, f.fp());

    check_round_trips(f, rest, available, data[4], data[7], (data[0] & 0x80) != 0);
    return 0;
}
