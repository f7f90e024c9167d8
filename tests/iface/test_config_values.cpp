// The configuration engine's blocks, keys and values: identity and
// conflicts, key 0's tunable and switch rules, arrays, reading, removing,
// iterating, moving keys, building from counted arrays, and memory failure.
#include <gtest/gtest.h>
#include <string>
#include <vector>
#include "iface/config_support.h"
#include "iface/environment.h"
#include "kernel/tunables.h"

namespace {

// For text types the datum word holds the address of the text, so the cast is meaningful only for
// elements of a type that cf_is_text accepts. The returned string is a copy and stays valid when
// the block changes afterwards.
std::string text_of(const tarnrun_cf_element& e) { return reinterpret_cast<const char*>(e.datum); }

// Every element of the block, in iteration order, as "name:index=datum".
std::vector<std::string> all_of(tarnrun_cf_block* b, uint32_t type, int32_t key = -1)
{
    std::vector<std::string> out;
    // A key of -1 walks the values of every key in the block; any other number limits the walk to
    // that key.
    tarnrun_cf_iterator* it = kQ_cf_iter_create(b, key, type);
    tarnrun_cf_element e;
    // A null iterator gives an empty list, so callers can't tell a refused iterator from one that
    // finds nothing. Tests that care about the difference call kQ_cf_iter_create themselves.
    while (it && kQ_cf_iter_next(it, &e) == 0) {
        std::string datum = cf_is_text(type) ? text_of(e) : std::to_string(e.datum);
        // An unnamed element is written as "-", and a scalar shows index -1, so "-:-1=9" is an
        // unnamed scalar holding 9.
        out.push_back(std::string(e.name ? e.name : "-") + ":" + std::to_string(e.index) + "=" + datum);
    }
    cf_object_release(it);
    return out;
}

} // namespace

TEST(ConfigValues, ANameAndAnIdThatContradictAValueAreRefusedAndChangeNothing)
{
    block_scope b;
    ASSERT_EQ(kQ_cf_key_create(b, 3, nullptr), 0);
    // The steps build on one another: each is judged against the values that the accepted steps
    // before it left in key 3. Reordering them changes which ones conflict.
    struct { int32_t id; const char* name; uint32_t value; int result; } steps[] = {
        {5, "a", 1, 0},
        {6, "a", 2, 119},     // the same name, another id
        {5, "b", 3, 119},     // the same id, another name
        {5, nullptr, 4, 119}, // an absent name is another name
        {int32_t(0x80000005), "a", 5, 0},   // the value itself: bit 31 of the id is ignored
        {-1, "x", 6, 0},      // no id: names alone tell values apart
        {-1, "y", 7, 0},
        {7, nullptr, 8, 0},   // unnamed values of different ids
        {8, nullptr, 9, 0},
        {6, "y", 10, 119},    // "y" has id -1
    };
    for (auto& s : steps) {
        // The snapshot is of the whole serialized block, taken anew for each step, so a refusal
        // that altered some other value would be noticed as well.
        std::vector<uint8_t> before = buffer_of(b);
        EXPECT_EQ(set_integer(b, 3, s.id, s.name, s.value), s.result) << s.id << " " << (s.name ? s.name : "-");
        if (s.result) {
            EXPECT_EQ(buffer_of(b), before) << s.id;
        }
    }
    // Values come out newest first. "a" was created first and therefore stands last, and it shows
    // 5 because the id 0x80000005 without bit 31 is 5, which matched the existing value and
    // replaced its datum in place. The datums 2, 3, 4 and 10 of the refused steps appear nowhere.
    EXPECT_EQ(all_of(b, tarnrun_cf_integer),
              (std::vector<std::string>{"-:-1=9", "-:-1=8", "y:-1=7", "x:-1=6", "a:-1=5"}));
}

// Key 0 answers 0 even when it drops a request, so the return code alone doesn't show whether a
// value was stored. The listings by type after the calls do.
TEST(ConfigValues, KeyZeroTakesOnlyTunablesAndTurnsSwitchWordsIntoTheirEntries)
{
    block_scope b;
    ASSERT_EQ(kQ_cf_key_create(b, 0, nullptr), 0);
    ASSERT_EQ(kQ_cf_key_create(b, 3, nullptr), 0);
    EXPECT_EQ(set_integer(b, 0, 113, nullptr, 1), 0);   // no such tunable: nothing is set
    EXPECT_EQ(set_integer(b, 0, -1, "x", 1), 0);
    EXPECT_EQ(set_integer(b, 0, 112, nullptr, 1), 0);   // an empty slot
    EXPECT_TRUE(all_of(b, tarnrun_cf_integer, 0).empty());

    // Letters count from A as 0, so 3 is D and 8 is I. The arguments after the key are letter, bit
    // and on or off.
    EXPECT_EQ(kQ_cf_rts_switch_set(b, 0, 3, 0, 1), 0);  // letter D, bit 0: ansi_debug_switch
    EXPECT_EQ(kQ_cf_rts_switch_set(b, 0, 8, 2, 0), 0);  // errors_to_stderr off
    EXPECT_EQ(kQ_cf_rts_switch_set(b, 0, 7, 7, 1), 0);  // no entry: nothing set
    // Bit 0 selects the second table, the letter starts at bit 1 and bit 9 means on: 1 + 6 + 512 =
    // 519. The same layout without bit 0 is expected for key 3 further down.
    uint32_t second_table = 1u | 3u << 1 | 1u << 9;
    EXPECT_EQ(set_integer(b, 0, tn_switch_bit_set, nullptr, second_table), 0);   // no entries there
    tarnrun_cf_element e{};
    ASSERT_EQ(kQ_cf_tune_get(b, 0, tn_ansi_debug_switch, &e, -1), 1);
    // The type word is masked before the comparison, so other bits it may carry do not matter
    // here.
    EXPECT_EQ(e.type & tarnrun_cf_type_mask, uint32_t(tarnrun_cf_boolean));
    EXPECT_EQ(e.datum, 1u);
    ASSERT_EQ(kQ_cf_tune_get(b, 0, tn_errors_to_stderr, &e, -1), 1);
    EXPECT_EQ(e.datum, 0u);
    // Just the two switches that have entries became booleans. The letter 7 request and the
    // second-table word left neither a boolean nor a raw integer behind.
    EXPECT_EQ(all_of(b, tarnrun_cf_boolean, 0).size(), 2u);
    EXPECT_TRUE(all_of(b, tarnrun_cf_integer, 0).empty());

    // These lie just outside the ranges: letter 25 is Z, so 26 is the first one refused, and bit 7
    // was accepted above while 8 is not. Unlike an unknown tunable, such a request is an error and
    // gives 200.
    struct { uint32_t letter, bit; } refused[] = {{26, 0}, {31, 0}, {0, 8}};
    for (auto& r : refused)
        EXPECT_EQ(kQ_cf_rts_switch_set(b, 0, r.letter, r.bit, 1), 200) << r.letter << " " << r.bit;

    // Elsewhere the switch word is stored as it is, each one a value of its own.
    EXPECT_EQ(kQ_cf_rts_switch_set(b, 3, 3, 0, 1), 0);
    EXPECT_EQ(kQ_cf_rts_switch_set(b, 3, 3, 0, 0), 0);
    // The off word is 3 << 1 = 6 and the on word is 6 + 512 = 518. The off call came last, so its
    // value is listed first; it did not replace the on word.
    EXPECT_EQ(all_of(b, tarnrun_cf_integer, 3),
              (std::vector<std::string>{"-:-1=" + std::to_string(3 << 1), "-:-1=" + std::to_string(3 << 1 | 1 << 9)}));
}

TEST(ConfigValues, AnArrayGrowsToTheIndexSetAndOnlySetElementsCount)
{
    block_scope b;
    ASSERT_EQ(kQ_cf_key_create(b, 3, nullptr), 0);
    // The value does not exist yet, so this one call both creates the array and grows it to hold
    // indexes 0 to 5.
    ASSERT_EQ(set_integer(b, 3, 40, "arr", 77, 5), 0);
    // The element is input as well as output: its name takes part in finding the value, together
    // with the id passed separately.
    tarnrun_cf_element e{"arr", 0, 0, 0};
    // kQ_cf_tune_get answers 1 for found and 0 for not found, the reverse of the status codes the
    // setting calls give.
    EXPECT_EQ(kQ_cf_tune_get(b, 3, 40, &e, 4), 0);   // grown, not set
    EXPECT_EQ(kQ_cf_tune_get(b, 3, 40, &e, 6), 0);   // beyond
    EXPECT_EQ(kQ_cf_tune_get(b, 3, 40, &e, -1), 0);  // not a scalar
    ASSERT_EQ(kQ_cf_tune_get(b, 3, 40, &e, 5), 1);
    EXPECT_EQ(e.datum, 77u);
    EXPECT_EQ(e.index, 5);
    walk_log log;
    std::vector<uint8_t> buffer = buffer_of(b);
    EXPECT_EQ(log.walk(buffer.data()), 0);
    // One value line for a six-element array: the walk over the serialized block reports index 5
    // and nothing for the unset elements 0 to 4.
    EXPECT_EQ(log.lines, (std::vector<std::string>{"block -", "key 3 -", "value 3 40 arr 5 00 77"}));
}

TEST(ConfigValues, InvalidRequestsGive200AndLeaveNoValueBehind)
{
    block_scope b;
    ASSERT_EQ(kQ_cf_key_create(b, 3, nullptr), 0);
    ASSERT_EQ(set_integer(b, 3, 1, "scalar", 1), 0);
    ASSERT_EQ(set_integer(b, 3, 2, "array", 1, 0), 0);
    uint32_t word = 1;
    // Most cases aim at id 9, which does not exist, so a check made too late would leave a new
    // empty value behind. The first three aim at existing values, which must keep their type,
    // shape and datum.
    struct { int32_t key, id; const char* name; int32_t index; uint32_t type; const void* datum; } cases[] = {
        {3, 1, "scalar", 0, tarnrun_cf_integer, &word},      // an index on a scalar
        {3, 2, "array", -1, tarnrun_cf_integer, &word},      // a scalar index on an array
        {3, 1, "scalar", -1, tarnrun_cf_boolean, &word},     // another type
        {3, 9, "t", -1, 0x50, &word},                        // no such type
        {3, 9, "t", -2, tarnrun_cf_integer, &word},          // no such index
        {3, 9, "t", -1, tarnrun_cf_integer, nullptr},        // no datum
        {3, 9, nullptr, -1, tarnrun_cf_envvar, "v"},         // a variable without a name
        {4, 9, "t", -1, tarnrun_cf_integer, &word},          // no such key
    };
    // One snapshot serves all the cases, since none of them may change the block. A case that did
    // would be found by the comparison after the loop.
    std::vector<uint8_t> before = buffer_of(b);
    for (auto& c : cases)
        EXPECT_EQ(kQ_cf_tune_set(b, c.key, c.id, c.name, c.index, c.type, c.datum), 200) << c.id << " " << c.index;
    EXPECT_EQ(buffer_of(b), before);

    // The handle is used on purpose after its block was destroyed. Each call must recognise that
    // and answer in its own way: 200 from those that set or create, 0 from the existence question,
    // null from the iterator.
    tarnrun_cf_block* gone = kQ_cf_block_create(nullptr, nullptr);
    kQ_cf_block_destroy(gone);
    EXPECT_EQ(set_integer(gone, 3, 1, nullptr, 1), 200);
    EXPECT_EQ(kQ_cf_key_create(gone, 3, nullptr), 200);
    EXPECT_EQ(kQ_cf_key_exists(gone, 3), 0);
    EXPECT_EQ(kQ_cf_iter_create(gone, -1, 0), nullptr);
    kQ_cf_block_destroy(gone);   // a second destroy is left alone
}

TEST(ConfigValues, TextIsCopiedAndReplacedAndCharactersAndBooleansAreOneByte)
{
    block_scope b;
    ASSERT_EQ(kQ_cf_key_create(b, 1, "env"), 0);
    std::string text = "first";
    ASSERT_EQ(set_text(b, 1, -1, "HOME_X", text.c_str(), tarnrun_cf_envvar), 0);
    text = "changed";   // the block holds its own copy
    ASSERT_EQ(set_text(b, 1, -1, "HOME_X", "second", tarnrun_cf_envvar), 0);
    ASSERT_EQ(set_byte(b, 1, 3, "c", tarnrun_cf_char, '<'), 0);
    // Any non-zero byte is stored as 1 for a boolean, so the 9 given here is read back as 1.
    ASSERT_EQ(set_byte(b, 1, 4, "flag", tarnrun_cf_boolean, 9), 0);
    EXPECT_EQ(all_of(b, tarnrun_cf_envvar), (std::vector<std::string>{"HOME_X:-1=second"}));
    // A character's datum is its code, and '<' is 60.
    EXPECT_EQ(all_of(b, tarnrun_cf_char), (std::vector<std::string>{"c:-1=60"}));
    EXPECT_EQ(all_of(b, tarnrun_cf_boolean), (std::vector<std::string>{"flag:-1=1"}));
}

TEST(ConfigValues, UnsetRemovesAScalarOrUnsetsAnArrayElementElse118)
{
    block_scope b;
    ASSERT_EQ(kQ_cf_key_create(b, 3, nullptr), 0);
    ASSERT_EQ(set_integer(b, 3, 1, "s", 1), 0);
    ASSERT_EQ(set_integer(b, 3, 2, "a", 1, 0), 0);
    ASSERT_EQ(set_integer(b, 3, 2, "a", 2, 1), 0);
    // The refused forms come first, while both values still exist whole. The last three depend on
    // order: the same unset of "s" succeeds once and then finds nothing.
    struct { int32_t key, id; const char* name; int32_t index; int result; } steps[] = {
        {3, 1, "s", 0, 118},   // an index on a scalar
        {3, 2, "a", -1, 118},  // the scalar form on an array
        {3, 2, "a", 2, 118},   // beyond the array
        {3, 2, "b", 0, 118},   // no such value
        {4, 2, "a", 0, 118},   // no such key
        {3, 2, "a", 0, 0},
        {3, 1, "s", -1, 0},
        {3, 1, "s", -1, 118},  // gone
    };
    for (auto& s : steps)
        EXPECT_EQ(kQ_cf_tune_unset(b, s.key, s.id, s.name, s.index), s.result) << s.id << " " << s.index;
    // Unsetting element 0 does not shift the array, so element 1 keeps both its index and its
    // datum 2.
    EXPECT_EQ(all_of(b, tarnrun_cf_integer), (std::vector<std::string>{"a:1=2"}));
    // A null block counts as nothing found and gives 118, not the 200 that an invalid set request
    // gets.
    EXPECT_EQ(kQ_cf_tune_unset(nullptr, 3, 2, "a", 1), 118);
}

TEST(ConfigValues, AnIteratorGoesValueByValueAndKeyByKeyAndSurvivesChangesToTheBlock)
{
    block_scope b;
    for (int32_t key : {3, 4})
        ASSERT_EQ(kQ_cf_key_create(b, key, nullptr), 0);
    ASSERT_EQ(set_integer(b, 3, 1, "one", 1), 0);
    ASSERT_EQ(set_integer(b, 3, 2, "two", 20, 0), 0);
    ASSERT_EQ(set_integer(b, 3, 2, "two", 22, 2), 0);
    ASSERT_EQ(set_text(b, 3, 3, "text", "t"), 0);
    ASSERT_EQ(set_integer(b, 4, 1, "four", 4), 0);
    // Keys and values are met newest first, so key 4 precedes key 3 and "two" precedes "one", but
    // the elements of an array go upwards by index. The unset index 1 and the text value, which
    // has another type, are skipped.
    EXPECT_EQ(all_of(b, tarnrun_cf_integer), (std::vector<std::string>{"four:-1=4", "two:0=20", "two:2=22", "one:-1=1"}));
    EXPECT_EQ(all_of(b, tarnrun_cf_integer, 3), (std::vector<std::string>{"two:0=20", "two:2=22", "one:-1=1"}));
    EXPECT_EQ(all_of(b, tarnrun_cf_text, 3), (std::vector<std::string>{"text:-1=t"}));
    EXPECT_TRUE(all_of(b, tarnrun_cf_integer, 7).empty());

    tarnrun_cf_iterator* it = kQ_cf_iter_create(b, 3, tarnrun_cf_integer);
    tarnrun_cf_element e;
    // This step puts the iterator on "two:0", in the middle of an array with "two:2" and "one"
    // still to come. The changes below therefore hit a walk that is under way.
    ASSERT_EQ(kQ_cf_iter_next(it, &e), 0);
    ASSERT_EQ(kQ_cf_tune_unset(b, 3, 2, "two", -1), 118);   // an array: its elements only
    ASSERT_EQ(kQ_cf_key_destroy(b, 3), 0);                  // the iterator's key goes
    // Two matching elements were left when the key was destroyed. The iterator must notice that
    // its key is gone and end instead of following what it last pointed at.
    EXPECT_EQ(kQ_cf_iter_next(it, &e), 118);
    cf_object_release(it);

    // This iterator has not been advanced yet, so the first step it ever takes is the one after
    // its block has gone. It is an object of its own and is released separately from the block.
    it = kQ_cf_iter_create(b, -1, tarnrun_cf_integer);
    kQ_cf_block_destroy(b.block);
    EXPECT_EQ(kQ_cf_iter_next(it, &e), 118);   // its block is gone
    cf_object_release(it);
    // The block was destroyed by hand above, so the scope is left without a pointer to it.
    b.block = nullptr;
}

TEST(ConfigValues, KeysAreCreatedOnceDestroyedAndMoved)
{
    block_scope from, to;
    // Creating a key again with the same id and the same name succeeds and changes nothing. A
    // different name for a known id gives 200, and having no name counts as different from having
    // one.
    struct { int32_t id; const char* name; int result; } creates[] = {
        {1, "a", 0}, {1, "a", 0}, {1, "b", 200}, {1, nullptr, 200}, {2, nullptr, 0}, {2, nullptr, 0}, {2, "x", 200},
    };
    for (auto& c : creates)
        EXPECT_EQ(kQ_cf_key_create(from, c.id, c.name), c.result) << c.id;
    ASSERT_EQ(set_integer(from, 1, 5, "from", 1), 0);
    ASSERT_EQ(kQ_cf_key_create(to, 1, nullptr), 0);
    // Both blocks now hold a value of id 5 under key 1 but with different names, which would
    // conflict with 119 if values were combined. The move must therefore replace the whole key.
    ASSERT_EQ(set_integer(to, 1, 5, "to", 2), 0);
    ASSERT_EQ(kQ_cf_key_create(to, 7, nullptr), 0);
    ASSERT_EQ(set_integer(to, 7, 5, "seven", 7), 0);

    std::vector<uint8_t> kept = buffer_of(to);
    // The missing source key has to be noticed before the target's key 7 is dropped, otherwise a
    // failed move would destroy "seven".
    EXPECT_EQ(kQ_cf_key_move(from, 7, to), 118);   // `from` has no key 7: `to` keeps its own
    EXPECT_EQ(buffer_of(to), kept);
    // Source and target are the same key here. Dropping the target's key before taking the
    // source's would lose the very key being moved.
    EXPECT_EQ(kQ_cf_key_move(from, 1, from), 0);   // onto itself: nothing changes
    EXPECT_EQ(all_of(from, tarnrun_cf_integer), (std::vector<std::string>{"from:-1=1"}));

    EXPECT_EQ(kQ_cf_key_move(from, 1, to), 0);     // replaces to's key 1
    EXPECT_EQ(kQ_cf_key_exists(from, 1), 0);
    // Key 7 was created after key 1, yet the moved key's value is listed first, so a moved key
    // goes to the front instead of taking the old one's place.
    EXPECT_EQ(all_of(to, tarnrun_cf_integer), (std::vector<std::string>{"from:-1=1", "seven:-1=7"}));
    EXPECT_EQ(kQ_cf_key_move(to, 7, nullptr), 0);  // no `to`: destroyed
    EXPECT_EQ(kQ_cf_key_exists(to, 7), 0);
    EXPECT_EQ(kQ_cf_key_destroy(to, 7), 118);
    EXPECT_EQ(kQ_cf_key_exists(from, 2), 1);
    EXPECT_EQ(kQ_cf_key_destroy(from, 2), 0);
    EXPECT_EQ(kQ_cf_key_exists(from, 2), 0);
}

TEST(ConfigValues, ABlockIsBuiltFromCountedArraysOrNotAtAll)
{
    tarnrun_cf_element_item one = {1, 8, nullptr};
    // The first field says whether the element is set. The middle one has 0, so its datum 2 is
    // ignored and the listing below shows only indexes 0 and 2.
    tarnrun_cf_element_item arr[] = {{1, 1, nullptr}, {0, 2, nullptr}, {1, 3, nullptr}};
    tarnrun_cf_element_item env = {1, 0, "/home/x"};
    // The third field is the element count, with -1 for a scalar. It must agree with the array
    // behind the last pointer, because nothing else tells the builder where the elements end.
    tarnrun_cf_value_item tunables[] = {
        {tn_max_heaps, "max_heaps", -1, tarnrun_cf_integer, &one},
        {tn_signal_regime, "signal_regime", 3, tarnrun_cf_integer, arr},
    };
    tarnrun_cf_value_item variables[] = {{-1, "HOME", -1, tarnrun_cf_envvar, &env}};
    tarnrun_cf_key_item keys[] = {{0, nullptr, 2, tunables}, {1, "env", 1, variables}};
    tarnrun_cf_key_list list = {2, keys};
    // Starting from -1 makes the 0 checked below proof that the builder wrote the status.
    int status = -1;
    tarnrun_cf_block* b = kQ_cf_block_build(&list, &status);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(all_of(b, tarnrun_cf_integer),
              (std::vector<std::string>{"signal_regime:0=1", "signal_regime:2=3", "max_heaps:-1=8"}));
    EXPECT_EQ(all_of(b, tarnrun_cf_envvar), (std::vector<std::string>{"HOME:-1=/home/x"}));

    // Merging takes a key of the same id whatever its name.
    tarnrun_cf_element_item other = {1, 9, nullptr};
    tarnrun_cf_value_item more[] = {{tn_max_streams, nullptr, -1, tarnrun_cf_integer, &other}};
    tarnrun_cf_key_item again[] = {{0, "named now", 1, more}};
    tarnrun_cf_key_list merge = {1, again};
    EXPECT_EQ(kQ_cf_block_merge(b, &merge), 0);
    // The merged value is the newest in key 0 and comes first, unnamed because its item gave no
    // name.
    EXPECT_EQ(all_of(b, tarnrun_cf_integer, 0).front(), "-:-1=9");
    // A null list has nothing to merge and succeeds, whereas a destroyed block gives 200 even with
    // a good list.
    EXPECT_EQ(kQ_cf_block_merge(b, nullptr), 0);
    kQ_cf_block_destroy(b);
    EXPECT_EQ(kQ_cf_block_merge(b, &merge), 200);

    // The first failure frees everything built so far.
    tarnrun_cf_element_item nameless_value = {1, 0, "v"};
    tarnrun_cf_value_item bad[] = {{tn_max_heaps, "max_heaps", -1, tarnrun_cf_integer, &one},
                                   {-1, nullptr, -1, tarnrun_cf_envvar, &nameless_value}};
    // The failure comes late on purpose: key 0 and the first value of key 1 are sound, and only
    // the variable without a name is refused. By then a good part of the block exists and has to
    // be given back.
    tarnrun_cf_key_item bad_keys[] = {{0, nullptr, 1, tunables}, {1, nullptr, 2, bad}};
    tarnrun_cf_key_list bad_list = {2, bad_keys};
    status = -1;
    EXPECT_EQ(kQ_cf_block_build(&bad_list, &status), nullptr);
    EXPECT_EQ(status, 200);
    // Within a build, a second key of the same id must carry the same name. Merging, as seen
    // above, accepts the differing name.
    tarnrun_cf_key_item twice[] = {{0, "a", 0, nullptr}, {0, "b", 0, nullptr}};
    tarnrun_cf_key_list twice_list = {2, twice};
    EXPECT_EQ(kQ_cf_block_build(&twice_list, &status), nullptr);
    EXPECT_EQ(status, 200);
}

TEST(ConfigValues, OutOfMemoryGives105AndLeavesTheBlockAsItWas)
{
    block_scope b;
    ASSERT_EQ(kQ_cf_key_create(b, 3, nullptr), 0);
    ASSERT_EQ(set_text(b, 3, 1, "kept", "old"), 0);
    std::vector<uint8_t> before = buffer_of(b);
    // Each step fails at the allocation given: the value, its name, its text, an array's elements.
    struct { int fail_at; int32_t id; const char* name; int32_t index; } steps[] = {
        {1, 2, "new", -1}, {2, 2, "new", -1}, {3, 2, "new", -1}, {1, 1, "kept", -1}, {3, 4, "array", 3},
    };
    for (auto& s : steps) {
        // The scope ends with each pass, so every step counts its allocations from one and the
        // comparison after the loop runs with working memory.
        failing_memory fail(s.fail_at);
        int rc = s.index == -1 ? set_text(b, 3, s.id, s.name, "text")
                               : set_integer(b, 3, s.id, s.name, 1, s.index);
        EXPECT_EQ(rc, 105) << s.fail_at << " " << s.name;
    }
    EXPECT_EQ(buffer_of(b), before);
    tarnrun_cf_element e{"kept", 0, 0, 0};
    ASSERT_EQ(kQ_cf_tune_get(b, 3, 1, &e, -1), 1);
    EXPECT_EQ(text_of(e), "old");

    // One setting has to last for the three calls that follow, each of which must fail: a block
    // and an iterator by returning null, a key by returning 105.
    failing_memory fail(1);
    int status = -1;
    EXPECT_EQ(kQ_cf_block_create("name", &status), nullptr);
    EXPECT_EQ(status, 105);
    EXPECT_EQ(kQ_cf_key_create(b, 9, nullptr), 105);
    EXPECT_EQ(kQ_cf_iter_create(b, -1, 0), nullptr);
}
