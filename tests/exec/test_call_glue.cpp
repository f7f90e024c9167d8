// The context probes and the generic call with an argument vector.
#include <gtest/gtest.h>
#include <string.h>
#include "cbl/error_routines.h"
#include "exec/call_glue.h"
#include "exec/exit_procs.h"
#include "kernel/run_time_errors.h"
#include "support/marked_call.h"

extern "C" {
extern uint32_t test_recorded[12];
uint32_t marked_call_outside(void* fn, uint32_t a, uint32_t b);
uint32_t plain_call(void* fn, uint32_t a, uint32_t b);
void record_call();
}

namespace {

struct probe_answer {
    int marked;
    uint32_t block, result;
};
probe_answer last;

extern "C" __attribute__((noinline)) uint32_t probing(uint32_t, uint32_t)
{
    last.block = last.result = 0xEEEEEEEE;
    last.marked = caller_context_probe(&last.block, &last.result);
    return 0;
}

extern "C" __attribute__((noinline)) uint32_t descriptor_of_call() { return caller_context_call(); }

} // namespace

TEST(CallGlue, TheProbeAnswersTheMarkedBlockAndResultOnlyForAMarkerIntoCode)
{
    marked_call(reinterpret_cast<void*>(probing), 1, 2);
    EXPECT_EQ(last.marked, 1);
    EXPECT_EQ(last.block, uint32_t(uintptr_t(test_marked_block)));
    EXPECT_EQ(last.result, 0x5A5A1234u);
    plain_call(reinterpret_cast<void*>(probing), 1, 2);
    EXPECT_EQ(last.marked, 0);
    EXPECT_EQ(last.block, 0u);
    EXPECT_EQ(last.result, 0u);
    marked_call_outside(reinterpret_cast<void*>(probing), 1, 2);
    EXPECT_EQ(last.marked, 0);
    EXPECT_EQ(last.block, 0u);
}

namespace {

struct recorded {
    uint32_t al;
    uint32_t pushed_words;   // what the call left between its saved registers and the return address
    uint32_t words[8];
};

recorded call_recording(uint32_t count, const uint32_t* vector, const call_descriptor* descriptor, uint64_t* result)
{
    memset(test_recorded, 0, 12 * 4);
    *result = call_with_argument_vector(reinterpret_cast<void*>(record_call), count, vector, descriptor, 0);
    recorded r{};
    r.al = test_recorded[0] & 0xFF;
    uint32_t esp_after_call = test_recorded[2];
    uint32_t frame = test_recorded[3];
    r.pushed_words = (frame - 16 - (esp_after_call + 4)) / 4;
    memcpy(r.words, &test_recorded[4], sizeof r.words);
    return r;
}

#pragma pack(push, 1)
struct two_parameters {
    uint16_t count;
    uint32_t flags;
    call_parameter p[2];
};
#pragma pack(pop)

} // namespace

TEST(CallGlue, TheArgumentVectorIsLaidOutAsTheDescriptorSays)
{
    const uint32_t vector[6] = {0xA1, 0xA2, 0xA3, 0xA4, 0xA5, 0xA6};
    two_parameters by_value{2, call_descriptor_valid, {{10, call_parameter_by_value}, {0, call_parameter_by_value}}};
    two_parameters by_reference{2, call_descriptor_valid, {{10, 0}, {4, 0}}};
    two_parameters wrong_count{3, call_descriptor_valid, {{10, call_parameter_by_value}, {4, 0}}};
    two_parameters not_valid{2, 0, {{10, call_parameter_by_value}, {4, 0}}};
    struct {
        const char* name;
        uint32_t count;
        const void* descriptor;
        uint32_t words;
    } cases[] = {
        {"no descriptor", 2, nullptr, 2},
        {"a count above 16 bits uses its low 16", 0x10003, nullptr, 3},
        {"by value 10 and 0", 2, &by_value, 4},
        {"by reference", 2, &by_reference, 2},
        {"count differs", 2, &wrong_count, 2},
        {"not valid", 2, &not_valid, 2},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        uint64_t result = 0;
        recorded r = call_recording(c.count, vector, static_cast<const call_descriptor*>(c.descriptor), &result);
        EXPECT_EQ(result, 0x3333444411112222ull);
        EXPECT_EQ(r.al, c.words);
        EXPECT_GE(r.pushed_words, c.words);
        EXPECT_LT(r.pushed_words, c.words + 4);
        for (uint32_t i = 0; i < c.words; ++i)
            EXPECT_EQ(r.words[i], vector[i]) << i;
    }
    uint64_t result = 0;
    recorded none = call_recording(0, vector, nullptr, &result);
    EXPECT_LT(none.pushed_words, 4u);   // no argument words: at most the padding that aligns the stack
    EXPECT_EQ(none.al, 0u);
    EXPECT_EQ(result, 0x3333444411112222ull);
}

TEST(CallGlue, TheCalledRoutineFindsTheDescriptorOfItsCallAndTheChainWord)
{
    two_parameters d{1, call_descriptor_valid, {{4, 0}, {0, 0}}};
    uint32_t vector[1] = {0};
    uint64_t found = call_with_argument_vector(reinterpret_cast<void*>(descriptor_of_call), 0, vector,
                                               reinterpret_cast<const call_descriptor*>(&d), 0);
    EXPECT_EQ(uint32_t(found), uint32_t(uintptr_t(&d)));
    call_with_argument_vector(reinterpret_cast<void*>(probing), 0, vector, nullptr, 0xC0FFEE);
    EXPECT_EQ(last.marked, 1);
    EXPECT_EQ(last.block, 0xC0FFEEu);
    EXPECT_EQ(last.result, 0u);
    EXPECT_EQ(descriptor_of_call(), 0u);   // a C caller carries no marker
}

namespace {
rt_thread_area marked_area;
void note_marked_area()
{
    fprintf(stderr, marked_area.termination_state == rt_termination_procedures ? "marked area\n" : "own area\n");
}
} // namespace

TEST(CallGlue, AbortRunUnitTakesTheAreaOfTheMarkedCaller)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            test_marked_block[5] = uint32_t(uintptr_t(&marked_area));
            cobaddexitproc(1, 200, note_marked_area);
            marked_call(reinterpret_cast<void*>(CBL_ABORT_RUN_UNIT), 7, 0);
            _exit(1);
        },
        ::testing::ExitedWithCode(7), "marked area");
    EXPECT_EXIT(
        {
            cobaddexitproc(1, 200, note_marked_area);
            plain_call(reinterpret_cast<void*>(CBL_ABORT_RUN_UNIT), 9, 0);
            _exit(1);
        },
        ::testing::ExitedWithCode(9), "own area");
}
