// The command line: the item built from a vector (around the buffer's
// growth), the argument modes, ARGUMENT-NUMBER and ARGUMENT-VALUE, ACCEPT
// and DISPLAY of the command line, the main program's parameter, the save
// and restore around run units that bring their own command line, and the
// slot check kept with it.
#include <gtest/gtest.h>
#include <string.h>
#include <string>
#include <vector>
#include "kernel/command_line.h"
#include "kernel/command_line_state.h"
#include "kernel/process_callbacks.h"
#include "kernel/run_unit_record.h"
#include "kernel/tunables.h"
#include "memory/memory.h"
#include "tarnrun/program_record.h"
#include "tarnrun/tarnrun.h"

namespace {

// Decodes an item: a two-byte length, high byte first, then the text. Length bytes 1 and 4 mean 1
// * 256 + 4 = 260 characters.
std::string item_text(const uint8_t* item)
{
    uint32_t n = uint32_t(item[0]) << 8 | item[1];
    return std::string(reinterpret_cast<const char*>(item + 2), n);
}

// Stores the value high byte first. Going through uint32_t makes the shifts well defined for
// negative numbers; -1 becomes four bytes of 0xFF.
void be32(uint8_t* p, int32_t v)
{
    uint32_t u = uint32_t(v);
    p[0] = uint8_t(u >> 24), p[1] = uint8_t(u >> 16), p[2] = uint8_t(u >> 8), p[3] = uint8_t(u);
}

// What one argument request answered: the status byte and the whole receiving field, including any
// padding.
struct arg_value {
    uint8_t status;
    std::string text;
};

// Asks for argument n in a field of size bytes, with both numbers passed high byte first. The
// field starts as '#' and the status as 0xEE, so whatever the call leaves alone stays visible. A
// negative size is passed on as it is, while the buffer still has one byte.
arg_value argument(int32_t n, int32_t size = 12)
{
    uint8_t number[4], length[4];
    be32(number, n);
    be32(length, size);
    std::vector<char> buffer(size_t(size > 0 ? size : 0) + 1, '#');
    uint8_t status = 0xEE;
    kQ_get_arg_val(number, buffer.data(), length, &status);
    return {status, std::string(buffer.data(), size_t(size > 0 ? size : 0))};
}

// s must not be longer than n: the unsigned difference would wrap to a huge count and the string
// constructor would throw.
std::string padded(const std::string& s, size_t n) { return s + std::string(n - s.size(), ' '); }

// The command line state is shared by the process, and two more fields belong to the thread area.
// Each test therefore starts from a reset state, and TearDown puts back the tunables and the
// area's pointers.
class CommandLine : public ::testing::Test {
  protected:
    void SetUp() override
    {
        ASSERT_EQ(cobinit(), 0);
        fresh();
        area = rt_thread_area_current();
        saved_parameter = area->cmdline_parameter;
        saved_item = area->cmdline_item;
        // With both pointers null, a test builds its own parameter and item instead of being given
        // those from before. The saved ones come back in TearDown.
        area->cmdline_parameter = nullptr;
        area->cmdline_item = nullptr;
        saved_linkage = rt_tunables_block[tn_at_command_line_linkage];
        saved_initial = rt_tunables_block[tn_at_arguments_are_initial];
    }
    void TearDown() override
    {
        rt_tunables_block[tn_at_command_line_linkage] = saved_linkage;
        rt_tunables_block[tn_at_arguments_are_initial] = saved_initial;
        fresh();
        area->cmdline_parameter = saved_parameter;
        area->cmdline_item = saved_item;
    }
    // Frees what the state holds before resetting its fields, since the reverse order would lose
    // the pointers. Both steps happen under one hold of the lock.
    static void fresh()
    {
        rt_cmdline_lock();
        rt_cmdline_state_free(rt_cmdline);
        rt_cmdline_state_reset(rt_cmdline);
        rt_cmdline_unlock();
    }
    // Sets the vector (element 0 the program) and answers the item.
    const uint8_t* use(std::vector<std::string> words, int flags = 2)
    {
        // The vector points into these strings, and later argument requests still read it. They
        // are kept in the fixture so that they outlive this call.
        strings = std::move(words);
        pointers.clear();
        for (auto& w : strings)
            pointers.push_back(w.data());
        // The closing null follows the argv convention and is not part of count.
        pointers.push_back(nullptr);
        count = int(strings.size());
        vector = pointers.data();
        // count, vector and name are passed by address because the call may change them, as the
        // program-name test checks.
        return cobcommandline(flags, &count, &vector, nullptr, &name);
    }
    std::vector<std::string> strings;
    std::vector<char*> pointers;
    int count = 0;
    char** vector = nullptr;
    char* name = nullptr;
    rt_thread_area* area = nullptr;
    void* saved_parameter = nullptr;
    const uint8_t* saved_item = nullptr;
    uint8_t saved_linkage = 0, saved_initial = 0;
};

// An empty argument still gets its separating blank, so "" and "x" give " x". Blanks inside or
// around an argument are kept.
TEST_F(CommandLine, TheItemJoinsArgumentsOneOnwardWithSingleBlanks)
{
    struct {
        std::vector<std::string> words;
        std::string item;
    } cases[] = {
        {{"prog"}, ""},
        {{}, ""},
        {{"prog", "a"}, "a"},
        {{"prog", "a", "b c"}, "a b c"},
        {{"prog", "", "x"}, " x"},
        {{"prog", " lead", "trail "}, " lead trail "},
    };
    for (auto& c : cases) {
        const uint8_t* item = use(c.words);
        ASSERT_NE(item, nullptr);
        EXPECT_EQ(item_text(item), c.item);
        // The NUL stands directly after the text and is not counted in the length field.
        EXPECT_EQ(item[2 + c.item.size()], 0) << "the text ends with a NUL";
    }
}

// Totals of length + 1 over the arguments of 258, 259 and 260: the item's
// length field, text and NUL need total + 2 bytes, one more than the 260
// of the first buffer at 259.
TEST_F(CommandLine, TheBufferGrowsBeforeTheItemWouldPassIt)
{
    for (uint32_t total : {258u, 259u, 260u, 520u, 521u}) {
        // For a total of 259 the word has 256 characters. The text "a " plus the word is 258 long,
        // and with two length bytes and the NUL the item takes 261, which is total + 2.
        std::string word(total - 2 - 1, 'w');   // "a" + blank + word + blank
        const uint8_t* item = use({"prog", "a", word});
        ASSERT_NE(item, nullptr);
        EXPECT_EQ(item_text(item), "a " + word) << total;
        rt_cmdline_lock();
        uint32_t capacity = rt_cmdline.record->capacity;
        rt_cmdline_unlock();
        EXPECT_GE(capacity, total + 2) << total;
        EXPECT_EQ(capacity % 260, 0u);
        EXPECT_EQ(mem_validate(mem_check_live | mem_check_ring, 0, nullptr), 0) << "no block was written past its end at " << total;
    }
}

// Number 0 answers the program even though the count leaves it out, and a number past the last
// argument gives status 128.
TEST_F(CommandLine, ArgumentModesCountAndAnswerArguments)
{
    use({"prog", "a", "b c"});
    EXPECT_EQ(rt_cmdline_count(), 2u);   // mode 1 leaves the program out
    EXPECT_EQ(argument(1).text, padded("a", 12));
    EXPECT_EQ(argument(2).text, padded("b c", 12));
    EXPECT_EQ(argument(0).text, padded("prog", 12));
    EXPECT_EQ(argument(3).status, 128);
    // A DISPLAY UPON COMMAND-LINE switches to the item's tokens.
    std::string shown = "x \"y z\"";
    // The displayed text is split into two tokens, x and "y z". The quotes hold the second
    // together and stay part of its value.
    EXPECT_EQ(rt_cmdline_display(shown.data(), int(shown.size())), int(shown.size()));
    EXPECT_EQ(rt_cmdline_count(), 2u);
    arg_value two = argument(2);
    EXPECT_EQ(two.status, 0);
    EXPECT_EQ(two.text, padded("\"y z\"", 12));
    EXPECT_EQ(argument(3).status, 128);
    // Number 0 in mode 2 is still the vector's program.
    EXPECT_EQ(argument(0).text, padded("prog", 12));

    // Set before the next use() so that the new command line is taken in mode 0, where "prog" and
    // "a" count as 2 instead of 1.
    rt_tunables_block[tn_at_arguments_are_initial] = 1;
    use({"prog", "a"});
    EXPECT_EQ(rt_cmdline_count(), 2u) << "mode 0 counts the program";
}

TEST_F(CommandLine, ArgumentValueRefusesNumbersOutsideTheVector)
{
    std::vector<std::string> words{"prog"};
    for (int i = 1; i <= 100; ++i)
        words.push_back("a" + std::to_string(i));
    // Element 100 exists and holds "a100", yet number 100 is expected to answer 128, so 99 is the
    // highest number accepted.
    use(words);   // 101 elements
    struct {
        int32_t number;
        uint8_t status;
    } cases[] = {{-1, 128}, {INT32_MIN, 128}, {100, 128}, {101, 128}, {99, 0}, {1, 0}};
    for (auto& c : cases) {
        arg_value v = argument(c.number);
        EXPECT_EQ(v.status, c.status) << c.number;
        if (c.status) {
            EXPECT_EQ(v.text, std::string(12, '#')) << "the buffer is left alone";
        }
    }
    EXPECT_EQ(argument(99).text, padded("a99", 12));
    // A value longer than the buffer is cut; a negative length takes nothing.
    EXPECT_EQ(argument(99, 2).text, "a9");
    // The negative length is no error: the status is still 0.
    EXPECT_EQ(argument(99, -4).status, 0);
}

TEST_F(CommandLine, ArgumentNumberSetsTheExceptionConditionAtOneHundred)
{
    uint8_t size_error = 0;
    gen_frame frame{};
    // The call reports its condition through the current frame, so a frame is put in place whose
    // flag is a local byte.
    frame.size_error_flag = &size_error;
    void* saved_frame = area->current_frame;
    area->current_frame = &frame;
    uint8_t result[4];
    struct {
        int arguments;
        uint32_t count;
        uint8_t flag;
    } cases[] = {{99, 99, 0}, {100, 100, 1}, {3, 3, 0}};
    for (auto& c : cases) {
        std::vector<std::string> words{"prog"};
        for (int i = 0; i < c.arguments; ++i)
            words.push_back("x");
        use(words);
        // Bit 7 is set beforehand to show that other bits survive: 100 arguments leave 0x81, while
        // 99 leave 0x80.
        size_error = 0x80;
        kQ_get_num_arg(result);
        EXPECT_EQ(uint32_t(result[0]) << 24 | uint32_t(result[1]) << 16 | uint32_t(result[2]) << 8 | result[3],
                  c.count);
        EXPECT_EQ(size_error, 0x80 | c.flag) << "only bit 0 changes";
    }
    // frame and size_error are locals, so the area must stop pointing at them before the test
    // returns. The loop uses EXPECT, not ASSERT, so a failed check still reaches this line.
    area->current_frame = saved_frame;
}

// With 123 arguments a field of two digits keeps the low ones, "23", and a field of five is filled
// with zeros, "00123".
TEST_F(CommandLine, ArgumentCountDigitsAreRightAlignedAndCut)
{
    std::vector<std::string> words{"prog"};
    for (int i = 0; i < 123; ++i)
        words.push_back("x");
    use(words);
    struct {
        int length;
        const char* digits;
    } cases[] = {{2, "23"}, {3, "123"}, {5, "00123"}, {1, "3"}};
    for (auto& c : cases) {
        char field[8] = "#######";
        uint8_t status = 0;
        rt_cmdline_arg_count(field, c.length, &status);
        EXPECT_EQ(std::string(field, size_t(c.length)), c.digits);
        // The character just after the field must still be '#', which shows that no more than
        // length digits were written.
        EXPECT_EQ(field[c.length], '#');
        // The status is 128 even where all three digits fit, so it does not merely report a cut
        // field.
        EXPECT_EQ(status, 128);
    }
    use({"prog", "a"});
    char field[2];
    uint8_t status = 9;
    rt_cmdline_arg_count(field, 2, &status);
    EXPECT_EQ(std::string(field, 2), "01");
    EXPECT_EQ(status, 0);
}

TEST_F(CommandLine, AcceptTakesTheItemOnceUntilItIsSetAgain)
{
    use({"prog", "  one", "two"});
    char buffer[10];
    // The item "  one two" has 9 characters; without its two leading blanks 7 are answered, and
    // the field is filled up with blanks.
    EXPECT_EQ(rt_cmdline_accept(buffer, 10, 1), 7);
    EXPECT_EQ(std::string(buffer, 10), "one two   ") << "leading blanks removed, blanks after";
    EXPECT_EQ(rt_cmdline_accept(buffer, 10, 1), -1) << "nothing pending";
    rt_cmdline_set("   ", 3);
    EXPECT_EQ(rt_cmdline_accept(buffer, 10, 2), -1) << "kind 2 refuses an all-blank item";
    // Set a second time so that the next accept starts from a fresh pending item. Kind 1 then
    // takes the blank text and answers 0, where kind 2 answered -1.
    rt_cmdline_set("   ", 3);
    EXPECT_EQ(rt_cmdline_accept(buffer, 10, 1), 0);
    EXPECT_EQ(std::string(buffer, 10), std::string(10, ' '));
    rt_cmdline_set("abc", -5);
    EXPECT_EQ(kQ_rt_cmdline_read(nullptr, 0), 0) << "a negative length sets an empty item";
}

TEST_F(CommandLine, ReadAndTake)
{
    use({"prog", " left", "right"});
    // A null buffer of length 0 just asks for the length. " left right" has 11 characters, and the
    // leading blank is not counted.
    EXPECT_EQ(kQ_rt_cmdline_read(nullptr, 0), 10);
    char buffer[4];
    // Reading leaves the item in place, even when the buffer is too short for it, so the take
    // below still answers all 10 characters.
    EXPECT_EQ(kQ_rt_cmdline_read(buffer, 4), 4);
    EXPECT_EQ(std::string(buffer, 4), "left");
    char big[12];
    EXPECT_EQ(rt_cmdline_take(big, 12), 10);
    EXPECT_EQ(std::string(big, 12), "left right  ");
    EXPECT_EQ(kQ_rt_cmdline_read(nullptr, 0), 0) << "take empties the item";
    EXPECT_EQ(rt_cmdline_accept(big, 12, 1), -1) << "and nothing is pending";
    rt_cmdline_set("long enough", 11);
    rt_cmdline_clear();
    EXPECT_EQ(kQ_rt_cmdline_read(nullptr, 0), 0);
}

TEST_F(CommandLine, SetGrowsTheBufferForLongTexts)
{
    // 257 characters plus two length bytes and a NUL make exactly 260; 258 characters are the
    // first to need more.
    for (int n : {257, 258, 259, 600, 70000}) {
        std::string text(size_t(n), 'z');
        int stored = rt_cmdline_set(text.data(), n);
        // The item's length field has two bytes, so a text of 70000 is cut to 65535.
        int want = n > 0xFFFF ? 0xFFFF : n;
        EXPECT_EQ(stored, want);
        EXPECT_EQ(kQ_rt_cmdline_read(nullptr, 0), want);
        EXPECT_EQ(mem_validate(mem_check_live | mem_check_ring, 0, nullptr), 0) << n;
    }
}

// Flag 1 in the 3 makes the first argument the program. name is answered without its leading
// blanks, while the shifted vector still holds "  PROG". The count falls from 4 to 3, and the item
// starts with "a".
TEST_F(CommandLine, TheProgramNameFlagTakesTheFirstArgument)
{
    const uint8_t* item = use({"rulaunch", "  PROG", "a", "b c"}, 3);
    EXPECT_STREQ(name, "PROG");
    EXPECT_EQ(item_text(item), "a b c");
    ASSERT_EQ(count, 3);
    EXPECT_STREQ(vector[0], "  PROG");
    EXPECT_EQ(rt_cmdline_count(), 2u);
    EXPECT_EQ(argument(1).text, padded("a", 12));
}

TEST_F(CommandLine, TheStartUpCallbackRunsOnceWithoutFlagTwo)
{
    static int calls;
    calls = 0;
    // The callback is a plain function pointer, hence the static counter. Adding 1 + v means a
    // total of 1 proves both a single call and an argument of 0.
    rt_startup_callback = [](int v) { calls += 1 + v; };
    use({"prog"}, 2);
    EXPECT_EQ(calls, 0);
    // The earlier call with flag 2 left the callback registered. This one runs it and clears the
    // pointer, so the next call finds nothing to run.
    use({"prog"}, 0);
    use({"prog"}, 0);
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(rt_startup_callback, nullptr);
}

// A value of 1 answers null, while 0 makes the copy on first use and answers the same block after
// that. Setting a new item does not change the copy.
TEST_F(CommandLine, ThePrivateCopyIsMadeOnce)
{
    use({"prog", "first"});
    uint32_t zero = 0, one = 1;
    EXPECT_EQ(_kQgcommandline(&one), nullptr);
    const uint8_t* copy = _kQgcommandline(&zero);
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(item_text(copy), "first");
    rt_cmdline_set("later", 5);
    EXPECT_EQ(_kQgcommandline(&zero), copy);
    EXPECT_EQ(item_text(copy), "first");
    // The copy is freed here, under the lock, so that the next test does not get this text back.
    rt_cmdline_lock();
    rt_cmdline_private_copy_free();
    rt_cmdline_unlock();
}

TEST_F(CommandLine, TheParameterDescribesTheItem)
{
    for (uint8_t linkage : {0, 1}) {
        // The block is built once and then reused, so it has to be forgotten before the other
        // linkage value can show up in a new one.
        area->cmdline_parameter = nullptr;
        rt_tunables_block[tn_at_command_line_linkage] = linkage;
        use({"prog", "abc", "de"});
        rt_cmdline_parameter_block* p = rt_cmdline_parameter(area);
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(area->cmdline_parameter, p);
        EXPECT_EQ(p->linkage, linkage);
        EXPECT_EQ(p->kind & 1, 1);
        EXPECT_EQ(p->size, 16);
        // The length covers the six characters of "abc de" and the item's two length bytes, 8 in
        // all.
        EXPECT_EQ(p->length, 6u + 2);
        EXPECT_EQ(p->type, 152u);
        EXPECT_EQ(item_text(area->cmdline_item), "abc de");
        EXPECT_EQ(rt_cmdline_parameter(area), p) << "built once";
    }
}

// Adds a run unit record and drives the procedure lists by hand, so that the command line's save
// and restore run without starting a real run unit.
class CommandLineRunUnits : public CommandLine {
  protected:
    void SetUp() override
    {
        // The base comes first because it sets area, which the list calls below need.
        CommandLine::SetUp();
        // The lists are emptied before the command line's notification is added and run, so that
        // procedures left from earlier do not take part.
        rt_proc_lists_process_end();
        rt_cmdline_ru_notification_add();
        rt_proc_list_run(area, rt_proc_list_notification, nullptr);
        record = rt_run_unit_record_create();
        ASSERT_NE(record, nullptr);
    }
    void TearDown() override
    {
        rt_run_unit_record_free(record);
        rt_proc_lists_process_end();
        CommandLine::TearDown();
    }
    // Runs the start list with an event for this record; flags lets a test mark the event as the
    // run-time's own.
    void start(uint32_t flags = 0)
    {
        rt_run_unit_event event{record, flags};
        rt_proc_list_run(area, rt_proc_list_run_unit_start, &event);
    }
    void end()
    {
        rt_run_unit_event event{record, 0};
        rt_proc_list_run(area, rt_proc_list_run_unit_end, &event);
    }
    run_unit_record* record = nullptr;
};

TEST_F(CommandLineRunUnits, ARunUnitTextIsSplitAndTheCreatorsStateComesBack)
{
    use({"host", "outer"});
    // Gives the creator a state unlike that of a fresh vector: mode 2 and, after the accept,
    // nothing pending. The checks after end() can then tell a real restore from a mere reset.
    rt_cmdline_set("shown", 5);   // mode 2, pending
    char buffer[8];
    rt_cmdline_accept(buffer, 8, 1);   // nothing pending now
    rt_cmdline_parameter(area);
    void* creator_parameter = area->cmdline_parameter;

    // Inside quotes a doubled quote stands for one quote, and the outer quotes are dropped. The
    // text therefore splits into two arguments, a "b" c and d, and the item is those two joined by
    // a blank.
    std::string text = "\"a \"\"b\"\" c\" d";
    record->command_program = "RUPROG";
    record->command_text = text.data();
    record->command_length = uint32_t(text.size());
    start();
    EXPECT_TRUE(record->flags_a & rt_run_unit_command_line_saved);
    EXPECT_EQ(kQ_rt_cmdline_read(nullptr, 0), int(strlen("a \"b\" c d")));
    EXPECT_EQ(rt_cmdline_count(), 2u) << "mode 1 again";
    EXPECT_EQ(argument(1).text, padded("a \"b\" c", 12));
    EXPECT_EQ(argument(2).text, padded("d", 12));
    // The program name is not in the text; it comes from command_program and becomes argument 0.
    EXPECT_EQ(argument(0).text, padded("RUPROG", 12));
    EXPECT_GE(rt_cmdline_accept(buffer, 8, 1), 0) << "pending again";
    ASSERT_NE(area->cmdline_parameter, nullptr);
    // A second start of the same record saves nothing more.
    start();
    // A single end undoes both starts, because the second start did not save the run unit's state
    // over the creator's.
    end();
    EXPECT_FALSE(record->flags_a & rt_run_unit_command_line_saved);
    EXPECT_EQ(area->cmdline_parameter, creator_parameter);
    EXPECT_EQ(rt_cmdline_accept(buffer, 8, 1), -1) << "the creator had taken its item";
    EXPECT_EQ(kQ_rt_cmdline_read(buffer, 8), 5);
    EXPECT_EQ(std::string(buffer, 5), "shown");
    // The creator's item "shown" is one token in mode 2.
    EXPECT_EQ(rt_cmdline_count(), 1u) << "mode 2, the creator's";
    EXPECT_EQ(mem_validate(mem_check_live | mem_check_ring, 0, nullptr), 0);
}

TEST_F(CommandLineRunUnits, RunUnitTextsAroundTheHeapCopyLength)
{
    for (uint32_t n : {255u, 256u, 257u}) {
        use({"host"});
        // "x " takes two characters, so the whole text is exactly n long and its second argument
        // has n - 2.
        std::string text = "x " + std::string(n - 2, 'y');
        record->command_program = "P";
        record->command_text = text.data();
        record->command_length = n;
        start();
        EXPECT_EQ(kQ_rt_cmdline_read(nullptr, 0), int(n)) << n;
        // The field is n wide and the argument n - 2, so two blanks follow it.
        EXPECT_EQ(argument(2, int32_t(n)).text, padded(std::string(n - 2, 'y'), n));
        end();
        // The creator had only a program name, so its item is empty again. The record can then be
        // started anew in the next round.
        EXPECT_EQ(kQ_rt_cmdline_read(nullptr, 0), 0);
        EXPECT_EQ(mem_validate(mem_check_live | mem_check_ring, 0, nullptr), 0) << n;
    }
}

TEST_F(CommandLineRunUnits, AVectorIsTakenAndEventsNotForItAreLeftAlone)
{
    use({"host", "h"});
    char p[] = "VP", a[] = "one", b[] = "two";
    char* words[] = {p, a, b, nullptr};
    record->command_vector = words;
    record->command_count = 3;
    start(rt_run_unit_event_internal);
    // The creator's item "h" has length 1; the vector's "one two" below has 7.
    EXPECT_EQ(kQ_rt_cmdline_read(nullptr, 0), 1) << "the run-time's own event changes nothing";
    start();
    EXPECT_EQ(kQ_rt_cmdline_read(nullptr, 0), 7);
    // A run unit that keeps its procedures keeps its command line too.
    record->flags_a |= rt_run_unit_keeps_procedures;
    end();
    EXPECT_EQ(kQ_rt_cmdline_read(nullptr, 0), 7);
    // The flag is removed so that the next end does restore the creator's item, which is the
    // length of 1 expected below.
    record->flags_a &= ~uint32_t(rt_run_unit_keeps_procedures);
    end();
    EXPECT_EQ(kQ_rt_cmdline_read(nullptr, 0), 1);
}

// The first number is the count of slots and the rest are their values, so slots 0 to 4 hold 40,
// 0, 10, 30 and 10. A matching slot answers 0, another slot 4, and a null list 1. Key 20 equals no
// value; the smallest above it is 30 in slot 3, so slot 3 answers 0. Key 50 has nothing above it,
// and the expected slot is then -1, as for an empty list.
TEST(BestSlotCheck, TheExactSlotOrTheNearestAbove)
{
    const uint32_t list[] = {5, 40, 0, 10, 30, 10};
    const uint32_t empty[] = {0};
    struct {
        const uint32_t* list;
        uint32_t key;
        int32_t slot;
        int answer;
    } cases[] = {
        {nullptr, 1, 0, 1},
        {empty, 7, -1, 0},
        {empty, 7, 0, 4},
        {list, 10, 2, 0},    // equal: the first that equals
        {list, 10, 5, 4},
        {list, 30, 3, 0},
        {list, 20, 3, 0},    // none equals: the smallest above
        {list, 20, 0, 4},
        {list, 5, 2, 0},
        {list, 0, 2, 0},     // zero values are passed over
        {list, 0, 1, 4},
        {list, 50, -1, 0},   // nothing above
        {list, 50, 0, 4},
    };
    for (auto& c : cases)
        EXPECT_EQ(rt_best_slot_check(c.list, c.key, c.slot), c.answer) << c.key << " " << c.slot;
}

} // namespace
