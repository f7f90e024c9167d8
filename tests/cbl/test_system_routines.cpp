// SYSTEM in its COBOL and C forms, CBL_FHINIT, and the call-by-number
// routines this platform does not offer.
#include <gtest/gtest.h>
#include <string.h>
#include <string>
#include "cbl/system_routines.h"
#include "exec/call_glue.h"
#include "kernel/thread_data.h"
#include "support/raise_captured.h"
#include "tarnrun/program_record.h"
#include "tarnrun/tarnrun.h"

namespace {

// A parameter description of up to three parameters, the first of `size`
// bytes.
#pragma pack(push, 1)
struct description {
    uint16_t count;
    uint32_t flags;
    call_parameter parameters[3];
};
#pragma pack(pop)

class SystemCall : public ::testing::Test {
  protected:
    void SetUp() override
    {
        ASSERT_EQ(cobinit(), 0);
        area = rt_thread_area_current();
    }
    void TearDown() override { area->dyn_call_descriptor = nullptr; }
    // SYSTEM as a COBOL call with `count` parameters.
    int cobol(const std::string& field, uint16_t count, uint8_t* second, uint8_t* third)
    {
        d = {count, call_descriptor_valid, {{uint32_t(field.size()), 0}, {2, 0}, {2, 0}}};
        area->dyn_call_descriptor = &d;
        // The field has no NUL of its own: a byte past it would end the command.
        std::string buffer = field + "; exit 99";
        int status = SYSTEM(buffer.data(), second, third);
        area->dyn_call_descriptor = nullptr;
        return status;
    }
    rt_thread_area* area = nullptr;
    description d{};
};

} // namespace

TEST_F(SystemCall, TheCobolFormRunsTheDescribedFieldWithoutTrailingBlanks)
{
    struct {
        std::string field;
        int status;
    } cases[] = {
        {"exit 3", 3},
        {"exit 4     ", 4},
        {"      ", 1},   // empty: nothing runs
        {"", 1},
        {"true", 0},
    };
    for (auto& c : cases)
        EXPECT_EQ(cobol(c.field, 1, nullptr, nullptr), c.status) << c.field;
}

TEST_F(SystemCall, TheStatusGoesIntoTheSecondOrThirdParameterBigEndian)
{
    uint8_t second[2] = {0xEE, 0xEE}, third[2] = {0xEE, 0xEE};
    EXPECT_EQ(cobol("exit 3", 3, second, third), 3);
    EXPECT_EQ(second[0], 0);
    EXPECT_EQ(second[1], 3);
    EXPECT_EQ(third[0], 0xEE) << "the third only when the second is omitted";
    EXPECT_EQ(cobol("kill -9 $$", 3, nullptr, third), 137);
    EXPECT_EQ(third[0], 0);
    EXPECT_EQ(third[1], 137);
    second[0] = second[1] = 0xEE;
    EXPECT_EQ(cobol("exit 5", 2, second, nullptr), 5);
    EXPECT_EQ(second[0], 0xEE) << "two parameters store nothing";
    third[0] = third[1] = 0xEE;
    EXPECT_EQ(cobol("exit 2", 3, nullptr, nullptr), 2);
}

TEST_F(SystemCall, TheCFormRunsAString)
{
    EXPECT_EQ(SYSTEM("exit 6", nullptr, nullptr), 6);
    EXPECT_EQ(SYSTEM(nullptr, nullptr, nullptr), 1);
    description invalid{1, 0, {{4, 0}, {}, {}}};   // not marked valid: not a description
    area->dyn_call_descriptor = &invalid;
    EXPECT_EQ(SYSTEM("exit 7", nullptr, nullptr), 7);
}

TEST_F(SystemCall, FileHandlerInitSetsBitZeroOfTheCallersHeader)
{
    gen_program_record header{};
    header.file_handler_flags = 0x40;
    gen_frame frame{};
    frame.program_ref.program = &header;
    void* saved = area->current_frame;
    area->current_frame = &frame;
    EXPECT_EQ(CBL_FHINIT(), 0);
    EXPECT_EQ(header.file_handler_flags, 0x41u);
    area->current_frame = nullptr;
    EXPECT_EQ(CBL_FHINIT(), 0) << "no calling program: nothing to set";
    area->current_frame = saved;
}

TEST_F(SystemCall, UnsupportedCallByNumberRoutinesRaise164)
{
    struct {
        void (*raise)();
        const char* routine;
    } cases[] = {
        {_kQiD784, "x\"84\""}, {_kQiD785, "x\"85\""}, {_kQiD786, "x\"86\""},
        {_kQiD787, "x\"87\""}, {_kQiD788, "x\"88\""}, {_kQiD794, "x\"94\""},
        {_kQiD795, "x\"95\""}, {_kQiD796, "x\"96\""}, {_kQiD797, "x\"97\""},
    };
    for (auto& c : cases) {
        std::string m = raise_captured(c.raise);
        EXPECT_NE(m.find("error code: 164,"), std::string::npos) << m;
        EXPECT_NE(m.find(c.routine), std::string::npos) << m;
    }
}
