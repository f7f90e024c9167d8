// The accumulator loads, stores and arithmetic through their real register
// entries: operands from ESI / EDI, ECX, EBX, EDX and EAX, presets of the
// companion entries, and results in EAX or the flags.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <string.h>
#include "entry_harness_support.h"
#include "tests/gencode/acc_value_support.h"

namespace {

// Runs one routine through its register entry: it looks the code up, points EBP at the test frame
// and lets the harness load the registers. The accumulators live in that frame, so successive
// calls on one frame build on each other's results. After the call EBP must be unchanged and ESP
// back at its level. A reg_set lists EAX, EBX, ECX, EDX, ESI and EDI in that order.
reg_result call(const char* code, test_gen_frame& f, reg_set in)
{
    const entry_row* r = find_row(code);
    EXPECT_NE(r, nullptr) << code;
    // EXPECT_NE does not end the function, so this return keeps an unknown code from being
    // dereferenced.
    if (r == nullptr)
        return {};
    EXPECT_FALSE(r->pending) << code;
    in.ebp = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(f.fp()));
    reg_result out{};
    reg_harness_call(r->stub, &in, &out, 4);
    EXPECT_EQ(out.regs.ebp, in.ebp) << code;
    EXPECT_EQ(out.esp_after, out.esp_at_call) << code;
    return out;
}

// The registers are 32 bits wide, so this depends on addresses that fit in them.
uint32_t addr(const void* p) { return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(p)); }

} // namespace

TEST(AccEntries, LoadsTakeTheirOperandsFromRegisters)
{
    test_gen_frame f;
    uint8_t item[8];
    memcpy(item, "012345", 6);
    // ESI is the address just past the item. The 0x77 in EDX has to be ignored, because the entry
    // presets the alignment to 20, which means no decimals.
    call("3301", f, {0, 0, 6, 0x77, addr(item + 6), 0, 0});   // EDX := 20 first
    EXPECT_EQ(acc_text(&f.work.acc1), "12345");
    // Nothing is preset here: EDX = 18 is two below 20, so 012345 is read with two decimals as
    // 123.45.
    call("3322", f, {0, 0, 6, 18, 0, addr(item + 6), 0});     // accumulator 2 through EDI
    EXPECT_EQ(acc_text(&f.work.acc2), "123.45");
    // The last byte holds digit and sign together: N reads as 5 with a minus.
    memcpy(item, "12N", 3);
    call("3411", f, {0, 0, 3, 0x77, addr(item), 0, 0});       // by its start
    EXPECT_EQ(acc_text(&f.work.acc2), "-125");
    // Low byte first, these are 0xFFFE, or -2 in 16 bits; ECX counts bytes here.
    const uint8_t native[] = {0xFE, 0xFF};
    call("3623", f, {0, 0, 2, 0x77, 0, addr(native), 0});
    EXPECT_EQ(acc_text(&f.work.acc2), "-2");
    call("3803", f, {0xFFFFFFF9u, 0, 0, 0x77, 0, 0, 0});
    EXPECT_EQ(acc_text(&f.work.acc1), "-7");
}

TEST(AccEntries, StoresAndTheirResults)
{
    test_gen_frame f;
    uint8_t item[12];
    memset(item, 0xEE, sizeof item);
    acc_set_text(&f.work.acc2, "-12.5");
    call("3339", f, {0, 0, 3, 0x77, 0, addr(item + 4), 0});   // the sign byte before the digits
    EXPECT_EQ(std::string(reinterpret_cast<char*>(item), 4), "-012");
    memset(item, 0xEE, sizeof item);
    // This entry takes the item's start. Three digits go to the left of the six-byte field, blanks
    // fill the rest and the minus is not stored.
    call("3342", f, {0, 6, 3, 0x77, 0, addr(item), 0});      // EBX = field length
    EXPECT_EQ(std::string(reinterpret_cast<char*>(item), 6), "012   ");
    const reg_result r = call("3833", f, {0, 0, 0, 0x77, 0, 0, 0});
    EXPECT_EQ(r.regs.eax, static_cast<uint32_t>(-12));
    // Accumulator 2 still holds -12.5, since the stores before left it alone. EBX = 1 keeps the
    // last digit of 12, and -2 is written high byte first as FF FE.
    call("3537", f, {0, 1, 2, 0x77, 0, addr(item + 2), 0});   // one digit kept
    EXPECT_EQ(hex_bytes(item, 2), "FFFE");
}

TEST(AccEntries, ArithmeticResultsInEaxAndFlags)
{
    test_gen_frame f;
    acc_set_text(&f.work.acc2, "2");
    acc_set_text(&f.work.acc1, "5");
    // 2 - 5 leaves -3 in accumulator 2; accumulator 1 keeps its 5 for the addition and the
    // multiplication that follow.
    reg_result r = call("4103", f, {});
    EXPECT_EQ(r.regs.eax, static_cast<uint32_t>(-2));   // the sign, doubled
    EXPECT_EQ(acc_text(&f.work.acc2), "-3");
    r = call("4101", f, {});
    EXPECT_EQ(r.regs.eax, 1u);
    EXPECT_EQ(acc_text(&f.work.acc2), "2");
    call("4201", f, {});
    EXPECT_EQ(acc_text(&f.work.acc2), "10");
    acc_set_text(&f.work.acc1, "3");
    // 10 / 3 is cut to 3, and the equal flag reports success.
    r = call("4301", f, {});
    EXPECT_EQ(acc_text(&f.work.acc2), "3");
    EXPECT_TRUE(je(r.eflags));
    acc_set_text(&f.work.acc1, "0");
    r = call("4302", f, {});
    EXPECT_FALSE(je(r.eflags));   // division by zero
    acc_set_text(&f.work.acc2, "999.5");
    f.work.acc2.kind |= acc_kind_round;
    r = call("4001", f, {0, 0, 15, 0x77, 0, 0, 0});
    EXPECT_FALSE(je(r.eflags));
    EXPECT_EQ(f.size_error, 0x01);
    r = call("3901", f, {0, 0, 0, 0x77, 0, 0, 0});
    EXPECT_EQ(r.regs.eax, 1u);
    EXPECT_EQ(acc_text(&f.work.acc2), "1000");
}

TEST(AccEntries, ExportedNamesReachTheBuiltRoutines)
{
    // RTLD_NOW resolves the library's undefined functions here, so a missing one fails the open
    // and not a later call.
    void* lib = dlopen(TARNRUN_LIBRARY, RTLD_NOW);
    ASSERT_NE(lib, nullptr) << dlerror();
    using load_fn = uint32_t (*)(uint8_t*, uint32_t, uint32_t, char*);
    using frame_fn = uint32_t (*)(char*);
    auto load = reinterpret_cast<load_fn>(dlsym(lib, "_tMc3314"));
    auto add = reinterpret_cast<frame_fn>(dlsym(lib, "_tMc4102"));
    auto divide = reinterpret_cast<frame_fn>(dlsym(lib, "_tMc4302"));
    ASSERT_NE(load, nullptr);
    ASSERT_NE(add, nullptr);
    ASSERT_NE(divide, nullptr);
    test_gen_frame f;
    uint8_t item[] = {'1', '2', 'u'};
    load(item + 3, 3, 20, f.fp());
    EXPECT_EQ(acc_text(&f.work.acc2), "-125");
    acc_set_text(&f.work.acc1, "25");
    // -125 + 25 is -100, and the answer is the plain sign, -1.
    EXPECT_EQ(add(f.fp()), static_cast<uint32_t>(-1));
    EXPECT_EQ(acc_text(&f.work.acc2), "-100");
    EXPECT_EQ(divide(f.fp()), 0u);
    EXPECT_EQ(acc_text(&f.work.acc2), "-4");
    for (const char* name : {"_tMc3312", "_tMc3343", "_tMc35a0", "_tMc3634", "_tMc3736", "_tMc3902", "_tMc3905",
                             "_tMc4002", "_tMc4202", "_tMc4405", "_tMc4406"})
        EXPECT_NE(dlsym(lib, name), nullptr) << name;
    dlclose(lib);
}
