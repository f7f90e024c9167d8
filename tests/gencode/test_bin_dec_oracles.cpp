// Binary to and from display, unpacked and packed items, against the tables
// of tools/gen_bin_dec_oracles.py, through every entry of each routine: the
// bytes written (and none beside the item), the status and the value.
#include <gtest/gtest.h>
#include "bin_dec_harness.h"
#include "gencode/slot_routines.h"
#include "oracle_support.h"

namespace {

// The bytes of an item of n digits for a load row: the row gives them all.
TEST(BinDecOracle, LoadsEveryConventionThroughEveryEntry)
{
    // Fields: entry code, width in bits, digit or byte count, item bytes, expected value. One row
    // is run through each entry that shares the code, so the entries must agree on the result and
    // differ only in their registers and in where they leave it.
    for (const oracle_fields& row : oracle_rows("bin_dec_loads.txt", "load")) {
        const int bits = dec_int(row[1]);
        const uint32_t n = static_cast<uint32_t>(dec_int(row[2]));
        const std::vector<uint8_t> item = hex_bytes(row[3]);
        const uint64_t want = hex_u64(row[4]);
        for (const entry_row* r : entries_sharing(row[0].c_str())) {
            test_gen_frame f;
            guarded_item g(item, item.size(), 0);
            // Items are addressed by the byte just past their end, so the address does not depend
            // on the count.
            std::vector<uint32_t> ops{address_word(g.end())};
            // The count is passed only to entries that take it in ECX as their second operand; the
            // others get the address alone.
            if (r->arg_count > 1 && r->args[1] == reg_ecx)
                ops.push_back(n);
            // A known pattern in slot A exposes a 64-bit load that leaves the slot, or one half of
            // it, unwritten: an old value cannot pass for a result unless the row expects those
            // very bytes.
            const uint64_t stale = 0x5A5A5A5A5A5A5A5Aull;
            slot_put(f.work.slot_a, stale);
            const reg_result out = run_entry(*r, f, ops);
            // A 32-bit load answers in the entry's result register. A 64-bit load leaves its value
            // in slot A, but an entry marked reload also brings a pair back in registers, and
            // there the pair is what gets checked.
            uint64_t got;
            if (bits == 32)
                got = result_word(*r, out);
            else if (r->reload)
                got = reloaded_pair(out);
            else
                got = slot_get(f.work.slot_a);
            EXPECT_EQ(got, want) << r->code << " n=" << n << " item " << row[3];
            EXPECT_EQ(g.content(), item) << r->code << ": a load changed its item";
        }
    }
}

TEST(BinDecOracle, StoresEveryConventionThroughEveryEntry)
{
    // Fields: entry code, width in bits, digit count, value, expected bytes, expected EAX.
    for (const oracle_fields& row : oracle_rows("bin_dec_stores.txt", "store")) {
        const int bits = dec_int(row[1]);
        const uint32_t n = static_cast<uint32_t>(dec_int(row[2]));
        const uint64_t value = hex_u64(row[3]);
        const std::vector<uint8_t> want = hex_bytes(row[4]);
        const uint32_t want_eax = hex_u32(row[5]);
        for (const entry_row* r : entries_sharing(row[0].c_str())) {
            test_gen_frame f;
            // The length comes from the expected bytes and not from n, because the two differ by
            // format: two digits with a separate sign take three bytes, and three packed digits
            // with a sign nibble take two.
            guarded_item g({}, want.size(), 0xA5);
            reg_result out;
            // The value reaches a store in one of three ways: in the first operand register for 32
            // bits, in EDX:EBX with the high word in EDX for slot B, or already in the frame for
            // slot C. Choosing the wrong way would store junk instead of the row's value.
            if (bits == 32) {
                out = run_entry(*r, f, {static_cast<uint32_t>(value), address_word(g.end()), n});
            } else if (r->save_words) {   // slot B, from EDX:EBX
                out = run_entry(*r, f, {address_word(g.end()), n}, static_cast<uint32_t>(value),
                                static_cast<uint32_t>(value >> 32));
            } else {                       // slot C
                // No register carries slot C, so it has to be filled before the entry runs.
                slot_put(f.work.slot_c, value);
                out = run_entry(*r, f, {address_word(g.end()), n});
            }
            // Comparing hex text makes a failure readable, but it needs the table to spell its
            // bytes just as hex_string does.
            EXPECT_EQ(hex_string(g.content()), row[4]) << r->code << " n=" << n << " value " << row[3];
            EXPECT_TRUE(g.guards_intact()) << r->code << " n=" << n << ": wrote outside the item";
            // EAX carries the sign and zero status of what was stored and, for separate signs, the
            // sign character too, so it is checked apart from the bytes.
            EXPECT_EQ(out.regs.eax, want_eax) << r->code << " n=" << n << " value " << row[3];
        }
    }
}

// The load entry that reads what a store entry writes, and the count it
// takes: digits, or packed bytes with or without a sign nibble. B/D items
// (positive B) are read by the D-only loads: B is negative to the others.
struct round_trip {
    const char* store;
    const char* load;
    char count;   // 'd' digits, 'p' packed bytes, 'u' packed bytes without sign
    // Says whether the top bit of the stored value is a sign; if not, the same bits are expected
    // back as an unsigned number.
    bool is_signed;
};

// Several stores can share one load. 5220 writes ASCII and 5236 EBCDIC, yet both are read back by
// 5203, so that load must accept the digits and signs of either code.
const round_trip round_trips[] = {
    {"5216", "5201", 'd', false}, {"5218", "5202", 'd', true}, {"5220", "5203", 'd', true},
    {"5222", "5204", 'd', true},  {"5224", "5205", 'd', true}, {"5232", "5201", 'd', false},
    {"5234", "5202", 'd', true},  {"5236", "5203", 'd', true}, {"5238", "5204", 'd', true},
    {"5240", "5205", 'd', true},  {"5270", "5201", 'd', false}, {"5272", "5260", 'd', true},
    {"5274", "5260", 'd', true},  {"5318", "5302", 'd', true}, {"5322", "5304", 'd', true},
    {"5370", "5302", 'd', true},  {"5372", "5304", 'd', true}, {"5374", "5360", 'd', true},
    {"5376", "5363", 'd', true},  {"5378", "5360", 'd', true}, {"5380", "5363", 'd', true},
    {"5404", "5401", 'p', false}, {"5406", "5401", 'p', true}, {"5430", "5401", 'p', true},
    {"5432", "5420", 'p', true},  {"5434", "5401", 'p', false}, {"5411", "5408", 'u', false},
    {"5616", "5601", 'd', false}, {"5617", "5606", 'd', false}, {"5618", "5602", 'd', true},
    {"5619", "5607", 'd', true},  {"5620", "5603", 'd', true},  {"5621", "5608", 'd', true},
    {"5622", "5604", 'd', true},  {"5623", "5609", 'd', true},  {"5624", "5605", 'd', true},
    {"5625", "5610", 'd', true},  {"5632", "5601", 'd', false}, {"5633", "5606", 'd', false},
    {"5634", "5602", 'd', true},  {"5635", "5607", 'd', true},  {"5636", "5603", 'd', true},
    {"5637", "5608", 'd', true},  {"5638", "5604", 'd', true},  {"5639", "5609", 'd', true},
    {"5640", "5605", 'd', true},  {"5641", "5610", 'd', true},  {"5670", "5601", 'd', false},
    {"5671", "5606", 'd', false}, {"5672", "5660", 'd', true},  {"5673", "5661", 'd', true},
    {"5674", "5660", 'd', true},  {"5675", "5661", 'd', true},  {"5718", "5702", 'd', true},
    {"5719", "5707", 'd', true},  {"5722", "5704", 'd', true},  {"5723", "5709", 'd', true},
    {"5770", "5702", 'd', true},  {"5771", "5707", 'd', true},  {"5772", "5704", 'd', true},
    {"5773", "5709", 'd', true},  {"5774", "5760", 'd', true},  {"5775", "5761", 'd', true},
    {"5776", "5763", 'd', true},  {"5777", "5764", 'd', true},  {"5778", "5760", 'd', true},
    {"5779", "5761", 'd', true},  {"5780", "5763", 'd', true},  {"5781", "5764", 'd', true},
    {"5804", "5801", 'p', false}, {"5805", "5802", 'p', false}, {"5806", "5801", 'p', true},
    {"5807", "5802", 'p', true},  {"5830", "5801", 'p', true},  {"5831", "5802", 'p', true},
    {"5832", "5820", 'p', true},  {"5833", "5821", 'p', true},  {"5834", "5801", 'p', false},
    {"5835", "5802", 'p', false}, {"5811", "5808", 'u', false}, {"5812", "5809", 'u', false},
};

// Reading back the stored bytes gives the value's low-order n digits with
// its sign (signed kinds) or the value taken as unsigned.
TEST(BinDecOracle, StoredItemsLoadBackAsTheirLowOrderDigits)
{
    const std::vector<oracle_fields> rows = oracle_rows("bin_dec_stores.txt", "store");
    for (const round_trip& t : round_trips) {
        const entry_row* load = find_row(t.load);
        // A fatal check, because the entry is dereferenced for each row below.
        ASSERT_NE(load, nullptr) << t.load;
        for (const oracle_fields& row : rows) {
            if (row[0] != t.store)
                continue;
            const int bits = dec_int(row[1]);
            const int n = dec_int(row[2]);
            const uint64_t value = hex_u64(row[3]);
            const std::vector<uint8_t> item = hex_bytes(row[4]);
            // The shift brings the top bit of the row's own width down to bit 0: bit 31 or bit 63.
            const bool negative = t.is_signed && (value >> (bits - 1)) != 0;
            // The arithmetic is done in 64 bits, so a 32-bit result must be cut back. For -45,
            // held as 0xFFFFFFD3, 0 - value is 0xFFFFFFFF0000002D, and the mask leaves 0x2D, which
            // is 45.
            const uint64_t mask = bits == 32 ? 0xFFFFFFFFull : ~0ull;
            uint64_t magnitude = negative ? (0 - value) & mask : value;
            // A 64-bit value has at most 20 digits, so from n = 20 on nothing is dropped; 10^20
            // would not fit in 64 bits either.
            if (n < 20)
                magnitude %= slot_power_of_ten[n];
            // The sign goes back on after the cut, so a value whose kept digits are all zero is
            // expected as plain 0: -1000 in three digits gives 0, while -45 gives 0xFFFFFFD3
            // again.
            const uint64_t want = (negative ? 0 - magnitude : magnitude) & mask;
            // Packed loads count bytes. With a sign nibble, n = 3 and n = 2 both take 2 bytes;
            // without one, n = 3 and n = 4 do. For an even signed n the load also reads the filler
            // nibble, which must therefore be zero: 123 stored with n = 2 is 02 3C and reads back
            // as 23.
            const uint32_t count = t.count == 'd'   ? static_cast<uint32_t>(n)
                                   : t.count == 'p' ? static_cast<uint32_t>(n / 2 + 1)
                                                    : static_cast<uint32_t>((n + 1) / 2);
            test_gen_frame f;
            guarded_item g(item, item.size(), 0);
            const reg_result out = run_entry(*load, f, {address_word(g.end()), count});
            const uint64_t got = bits == 32 ? result_word(*load, out)
                                 : load->reload ? reloaded_pair(out)
                                                : slot_get(f.work.slot_a);
            EXPECT_EQ(got, want) << t.store << " then " << t.load << " n=" << n << " value " << row[3];
        }
    }
}

// Register formats and operations: the entry codes of each, with the slot a
// slot entry works on (B is passed in EDX:EBX and reloaded).
struct reg_code {
    // The format and op strings are matched exactly against the first two fields of a table row,
    // so a new entry here needs rows of the same spelling.
    const char* format;
    const char* op;
    const char* code;
    char slot;   // 0 for the word forms
};

// Codes that differ only in their slot share one set of rows: 7907, 7908 and 7909 all run the "as"
// "up" rows, on slots A, B and C. One code can also serve two formats, as 7806 does for the "aw"
// and "ew" comparisons.
const reg_code reg_codes[] = {
    {"aw", "addu", "7801", 0}, {"aw", "adds", "7802", 0}, {"aw", "diff", "7803", 0}, {"aw", "subs", "7804", 0},
    {"aw", "neg", "7805", 0},  {"aw", "cmp", "7806", 0},  {"aw", "up", "7808", 0},   {"aw", "up0", "7807", 0},
    {"aw", "down", "7810", 0}, {"aw", "round", "7812", 0},
    {"ew", "addu", "7821", 0}, {"ew", "adds", "7822", 0}, {"ew", "diff", "7823", 0}, {"ew", "subs", "7824", 0},
    {"ew", "neg", "7825", 0},  {"ew", "cmp", "7806", 0},  {"ew", "up", "7828", 0},   {"ew", "down", "7830", 0},
    {"ew", "round", "7832", 0},
    {"pw", "addu", "8001", 0}, {"pw", "adds", "8002", 0}, {"pw", "diff", "8003", 0}, {"pw", "subs", "8004", 0},
    {"pw", "neg", "8005", 0},  {"pw", "cmp", "8006", 0},  {"pw", "up", "8007", 0},   {"pw", "down", "8010", 0},
    {"pw", "round", "8012", 0},
    {"as", "addu", "7901", 'B'}, {"as", "adds", "7902", 'B'}, {"as", "diff", "7903", 'B'}, {"as", "subs", "7904", 'B'},
    {"as", "neg", "7905", 'B'},  {"as", "cmp", "7906", 'B'},  {"as", "up", "7907", 'A'},   {"as", "up", "7908", 'B'},
    {"as", "up", "7909", 'C'},   {"as", "down", "7910", 'B'}, {"as", "down", "7911", 'C'}, {"as", "round", "7912", 'B'},
    {"as", "round", "7913", 'C'},
    {"es", "addu", "7921", 'B'}, {"es", "adds", "7922", 'B'}, {"es", "diff", "7923", 'B'}, {"es", "subs", "7924", 'B'},
    {"es", "neg", "7925", 'B'},  {"es", "cmp", "7926", 'B'},  {"es", "up", "7928", 'B'},   {"es", "down", "7930", 'B'},
    {"es", "down", "7931", 'C'}, {"es", "round", "7932", 'B'}, {"es", "round", "7933", 'C'},
    {"ps", "addu", "8101", 'B'}, {"ps", "adds", "8102", 'B'}, {"ps", "diff", "8103", 'B'}, {"ps", "subs", "8104", 'B'},
    {"ps", "neg", "8105", 'B'},  {"ps", "cmp", "8106", 'B'},  {"ps", "up", "8107", 'A'},   {"ps", "up", "8108", 'B'},
    {"ps", "up", "8109", 'C'},   {"ps", "down", "8110", 'B'}, {"ps", "down", "8111", 'C'}, {"ps", "round", "8112", 'B'},
    {"ps", "round", "8113", 'C'},
};

// Any letter other than A or B selects slot C, so the 0 of a word form must not be passed in.
work_slot& slot_named(test_gen_frame& f, char s)
{
    return s == 'A' ? f.work.slot_a : s == 'B' ? f.work.slot_b : f.work.slot_c;
}

// Runs one table row through each entry sharing the code. Fields from the third on: count n,
// operand y, operand x, expected result. Word forms take their operands in registers and finish
// early; slot forms go on to set up the frame.
void run_reg_row(const reg_code& c, const oracle_fields& row)
{
    const std::string op = c.op;
    const uint32_t n = static_cast<uint32_t>(dec_int(row[2]));
    const uint64_t y = hex_u64(row[3]), x = hex_u64(row[4]), want = hex_u64(row[5]);
    // The scaling operations take one operand and a count, the others use no count; this decides
    // which registers are loaded in both forms.
    const bool scale = op == "up" || op == "up0" || op == "down" || op == "round";
    for (const entry_row* r : entries_sharing(c.code)) {
        test_gen_frame f;
        const std::string where = std::string(r->code) + " " + row[2] + " " + row[3] + " " + row[4];
        if (c.slot == 0) {
            // Order matters here: with two operands x comes first and y second, but with one
            // operand y takes the first place.
            std::vector<uint32_t> ops;
            if (scale)
                ops = {static_cast<uint32_t>(y), n};
            else if (op == "neg")
                ops = {static_cast<uint32_t>(y)};
            else
                ops = {static_cast<uint32_t>(x), static_cast<uint32_t>(y)};
            const reg_result out = run_entry(*r, f, ops);
            if (op == "cmp") {
                // A comparison answers twice the table's value: 1 is expected as 2, and -1, held
                // as 0xFFFFFFFF, wraps to 0xFFFFFFFE. Equality stays 0.
                EXPECT_EQ(out.regs.eax, 2 * static_cast<uint32_t>(want)) << where;
            } else {
                EXPECT_EQ(result_word(*r, out), static_cast<uint32_t>(want)) << where;
            }
            continue;
        }
        // Slot forms: the operand slot is B unless the code names another; A is X.
        slot_put(f.work.slot_a, c.slot == 'A' ? y : x);
        // Slots that do not hold y or x get patterns of their own, so an entry working on the
        // wrong slot gives a visibly wrong result.
        slot_put(f.work.slot_c, c.slot == 'C' ? y : 0x3333333333333333ull);
        const uint64_t b = c.slot == 'B' ? y : 0x2222222222222222ull;
        const reg_result out = scale ? run_entry(*r, f, {n}, static_cast<uint32_t>(b), static_cast<uint32_t>(b >> 32))
                                     : run_entry(*r, f, {}, static_cast<uint32_t>(b), static_cast<uint32_t>(b >> 32));
        if (op == "cmp") {
            EXPECT_EQ(out.regs.eax, 2 * static_cast<uint32_t>(want)) << where;
        } else if (c.slot == 'B') {
            // For slot B the pair reloaded into registers is checked, since that is where the
            // caller goes on using it; A and C are read from the frame.
            EXPECT_EQ(reloaded_pair(out), want) << where;
        } else {
            EXPECT_EQ(slot_get(slot_named(f, c.slot)), want) << where;
        }
    }
}

TEST(RegisterDecimalOracle, EveryOperationInEveryFormat)
{
    const std::vector<oracle_fields> rows = oracle_rows("bin_dec_register.txt", "reg");
    for (const reg_code& c : reg_codes) {
        // Counts the rows matched. Without it, a misspelt format or operation would match nothing
        // and the code would pass untested.
        int seen = 0;
        for (const oracle_fields& row : rows) {
            if (row[0] != c.format || row[1] != c.op)
                continue;
            ++seen;
            run_reg_row(c, row);
        }
        EXPECT_GT(seen, 0) << c.format << " " << c.op;
    }
}

} // namespace
