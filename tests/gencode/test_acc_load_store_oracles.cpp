// Loads and stores of every item format against the oracle table written by
// tools/gen_decimal_oracles.py from the exact values: the accumulator after
// a load, and the item bytes and result word after a store, every digit.
#include <gtest/gtest.h>
#include <string.h>
#include <map>
#include "gencode_routines.h"
#include "tests/gencode/acc_value_support.h"

namespace {

// Drives the two tests below: each row names an entry, its arguments and the exact outcome. The
// tests find the routine for that entry in the maps, set up the item or accumulator 2, call it and
// compare the results as text. The 38xx entries return their value and take no item pointer, so
// they stand outside the maps.
const char* const table = "decimal_load_store.txt";

using item_routine = uint32_t (*)(uint8_t*, uint32_t, uint32_t, char*);
using limited_routine = uint32_t (*)(uint8_t*, uint32_t, uint32_t, uint32_t, char*);

// Entries addressed by the item's start rather than its end.
bool by_start(const std::string& entry) { return entry[1] == '6'; }

// The lookup uses at(), which throws for an unknown key, so a new entry in the oracle table needs
// a line here as well. A routine listed here without a row in the table is not exercised.
const std::map<std::string, item_routine> loads = {
    {"3312", tmc_3312}, {"3314", tmc_3314}, {"3316", tmc_3316}, {"3318", tmc_3318}, {"3320", tmc_3320},
    {"3371", tmc_3371}, {"3414", tmc_3414}, {"3418", tmc_3418}, {"3471", tmc_3471}, {"3473", tmc_3473},
    {"3512", tmc_3512}, {"3514", tmc_3514}, {"3612", tmc_3612}, {"3614", tmc_3614}, {"3712", tmc_3712},
    {"3751", tmc_3751}, {"3714", tmc_3714}, {"3716", tmc_3716},
};

const std::map<std::string, item_routine> stores = {
    {"3332", tmc_3332}, {"3334", tmc_3334}, {"3336", tmc_3336}, {"3338", tmc_3338}, {"3340", tmc_3340},
    {"3348", tmc_3348}, {"3350", tmc_3350}, {"3352", tmc_3352}, {"3354", tmc_3354}, {"3356", tmc_3356},
    {"3391", tmc_3391}, {"3393", tmc_3393}, {"3395", tmc_3395}, {"3434", tmc_3434}, {"3438", tmc_3438},
    {"3489", tmc_3489}, {"3491", tmc_3491}, {"3493", tmc_3493}, {"3495", tmc_3495}, {"3497", tmc_3497},
    {"3499", tmc_3499}, {"3732", tmc_3732}, {"3734", tmc_3734}, {"3736", tmc_3736}, {"3771", tmc_3771},
    {"3773", tmc_3773}, {"3775", tmc_3775}, {"3532", tmc_3532}, {"3534", tmc_3534}, {"3632", tmc_3632},
    {"3634", tmc_3634},
};

// These take one more argument, the limit, between the count and the alignment. Being in this map
// is what makes the store test pass it.
const std::map<std::string, limited_routine> limited_stores = {
    {"3536", tmc_3536}, {"3538", tmc_3538}, {"3636", tmc_3636}, {"3638", tmc_3638},
};

} // namespace

TEST(AccLoadOracle, EveryFormatLoadsTheExactValue)
{
    test_gen_frame f;
    for (const oracle_fields& r : oracle_rows(table, "load")) {
        const std::string& entry = r[0];
        const std::vector<uint8_t> bytes = bytes_of_hex(r[3]);
        // The copy below has no bounds check, so an item in the table may have at most 64 bytes.
        uint8_t item[64];
        memcpy(item, bytes.data(), bytes.size());
        // Stale bytes in the accumulator make a part that the load forgets to write show up in the
        // state comparison.
        memset(&f.work.acc2, 0xA5, sizeof f.work.acc2);
        uint8_t* at = by_start(entry) ? item : item + bytes.size();
        loads.at(entry)(at, static_cast<uint32_t>(dec_int(r[1])), static_cast<uint32_t>(dec_int(r[2])), f.fp());
        EXPECT_EQ(acc_state(&f.work.acc2), r[4]) << entry << " " << r[1] << " " << r[2] << " " << r[3];
    }
}

TEST(AccStoreOracle, EveryFormatStoresTheTruncatedOrRoundedValue)
{
    test_gen_frame f;
    for (const oracle_fields& r : oracle_rows(table, "store")) {
        const std::string& entry = r[0];
        const uint32_t count = static_cast<uint32_t>(dec_int(r[1]));
        const uint32_t limit = static_cast<uint32_t>(dec_int(r[2]));
        const uint32_t alignment = static_cast<uint32_t>(dec_int(r[3]));
        acc_put_state(&f.work.acc2, r[4]);
        const std::string where = entry + " " + r[1] + " " + r[2] + " " + r[3] + " " + r[4];
        // For 38xx entries column 5 is the returned 32-bit value, not item bytes, and column 6 is
        // not read. The last branch takes whatever is not named before it, so a further 38xx entry
        // needs its own branch.
        if (entry[1] == '8') {
            uint32_t v = 0;
            if (entry == "3832")
                v = tmc_3832(alignment, f.fp());
            else if (entry == "3834")
                v = tmc_3834(alignment, f.fp());
            else if (entry == "3836")
                v = tmc_3836(limit, alignment, f.fp());
            else
                v = tmc_3838(limit, alignment, f.fp());
            EXPECT_EQ(v, hex_u32(r[5])) << where;
            continue;
        }
        // Two hex digits make a byte, so the item's length comes from the expected bytes and not
        // from the count, which can differ: three digits with a separate sign take four bytes.
        const size_t n = r[5].size() / 2;
        uint8_t item[64];
        memset(item, 0xEE, sizeof item);
        // An entry addressed by its end gets the address one past the last byte, item + n.
        uint8_t* at = by_start(entry) ? item : item + n;
        uint32_t result;
        if (limited_stores.count(entry))
            result = limited_stores.at(entry)(at, count, limit, alignment, f.fp());
        else
            result = stores.at(entry)(at, count, alignment, f.fp());
        EXPECT_EQ(hex_bytes(item, n), r[5]) << where;
        // The first byte after the item must keep its filler, which catches a store that runs
        // over. It also limits items to 63 bytes.
        EXPECT_EQ(item[n], 0xEE) << where;
        EXPECT_EQ(result, hex_u32(r[6])) << where;
    }
}
