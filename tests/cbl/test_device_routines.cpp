// _kQiD78E and _kQiD7A0: the names they store as file names, the context
// test with and without a marker, the current program's file, the
// standard-stream test, and error 165 for the codes they do not know.
#include <gtest/gtest.h>
#include <string.h>
#include <string>
#include "cbl/device_routines.h"
#include "kernel/cobdir_files.h"
#include "kernel/save_areas.h"
#include "kernel/thread_data.h"
#include "os/command_vector.h"
#include "cbl/file_test_support.h"
#include "support/raise_captured.h"
#include "support/temp_directory.h"
#include "support/test_programs.h"
#include "tarnrun/tarnrun.h"

extern "C" {
// Calls the two routines on fields filled with '#' and checks which bytes they store, what they
// leave in the code byte and what they return. call() goes straight to _kQiD7A0, while marked()
// reaches it through device_marked_call after a test has put a context word in element 4 of this
// block and the address of a thread area in element 5. The fixture clears the block before each
// test and puts the thread's current frame back afterwards, because tests replace it.
extern uint32_t device_marked_block[8];
int device_marked_call(void* fn, uint32_t a, uint32_t b);
}

namespace {

// A field of 260 bytes preset to '#'; text() is its bytes up to the first '#'.
struct field {
    // Two bytes more than the field's 260, so a '#' still ends the text when all 260 are stored.
    char bytes[262];
    field() { memset(bytes, '#', sizeof bytes); }
    std::string text() const { return std::string(bytes, strcspn(bytes, "#")); }
};

class DeviceRoutines : public ::testing::Test {
  protected:
    void SetUp() override
    {
        ASSERT_EQ(cobinit(), 0);
        area = rt_thread_area_current();
        saved_frame = area->current_frame;
        memset(device_marked_block, 0, 32);
    }
    void TearDown() override { area->current_frame = saved_frame; }

    static int call(uint8_t* code, char* f) { return _kQiD7A0(code, f); }
    static int marked(uint8_t* code, char* f)
    {
        // The function's two arguments travel as 32-bit words, so both addresses must fit in 32
        // bits.
        return device_marked_call(reinterpret_cast<void*>(_kQiD7A0), uint32_t(uintptr_t(code)),
                                  uint32_t(uintptr_t(f)));
    }

    rt_thread_area* area = nullptr;
    void* saved_frame = nullptr;
};

TEST_F(DeviceRoutines, TheConsoleNamesAndTheEmptyName)
{
    field in, out, error;
    EXPECT_EQ(_kQiD78E(in.bytes, out.bytes, error.bytes), 0);
    EXPECT_EQ(in.text(), ":CI: ");
    EXPECT_EQ(out.text(), ":CO: ");
    // An empty name is stored as a single space, the same character that ends the other names.
    EXPECT_EQ(error.text(), " ");
}

TEST_F(DeviceRoutines, CodesThatStoreAFixedName)
{
    temp_directory installation;
    file_test::variable cobdir_variable("COBDIR", installation.path);
    char cobdir[260];
    // COBDIR is already set here, so the expected name and the one stored for code 10 come from
    // the same setting.
    rt_cobdir_path("rts.err", cobdir, 1);
    struct row {
        uint8_t code;
        std::string stored;
    } rows[] = {
        {2, ":CI: "}, {3, ":CO: "}, {11, "LPT1 "}, {12, "LPT2 "}, {13, ":CE: "},
        {10, std::string(cobdir) + " "},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(int(r.code));
        field f;
        uint8_t code = r.code;
        EXPECT_EQ(call(&code, f.bytes), 0);
        EXPECT_EQ(f.text(), r.stored);
        EXPECT_EQ(code, r.code);
    }
    EXPECT_EQ(std::string(cobdir), installation.at("rts.err"));
}

// raise_with_code takes no arguments, so the code and the field are passed through these
// variables, and the field can still be examined after the error.
uint8_t raised_code;
field raised_field;
void raise_with_code() { _kQiD7A0(&raised_code, raised_field.bytes); }

TEST_F(DeviceRoutines, OtherCodesRaise165)
{
    for (uint8_t code : {1, 4, 6, 8, 9, 14, 200, 255}) {
        SCOPED_TRACE(int(code));
        raised_code = code;
        raised_field = field();
        std::string m = raise_captured(raise_with_code);
        EXPECT_NE(m.find("error code: 165,"), std::string::npos) << m;
        EXPECT_EQ(raised_field.text(), "");   // nothing stored
    }
}

TEST_F(DeviceRoutines, FunctionZeroReadsTheMarkedContextWord)
{
    // Only a marked context word of 1 gives 0xFF, and then the second byte stays '#'. Any other
    // word, or no marker, stores the pair 1 and 3.
    struct row {
        bool marker;
        uint32_t word;
        uint8_t first, second;
    } rows[] = {
        {true, 1, 0xFF, '#'},
        {true, 0, 1, 3},
        {true, 2, 1, 3},
        {false, 0, 1, 3},   // no marker: the "not 1" answer
    };
    for (const row& r : rows) {
        SCOPED_TRACE(testing::Message() << r.marker << " " << r.word);
        device_marked_block[4] = r.word;
        device_marked_block[5] = uint32_t(uintptr_t(area));
        field f;
        uint8_t code = 0;
        EXPECT_EQ(r.marker ? marked(&code, f.bytes) : call(&code, f.bytes), 0);
        EXPECT_EQ(uint8_t(f.bytes[0]), r.first);
        EXPECT_EQ(uint8_t(f.bytes[1]), r.second);
        EXPECT_EQ(f.bytes[2], '#');
    }
}

TEST_F(DeviceRoutines, FunctionFiveNamesTheCurrentProgramsFile)
{
    field none;
    uint8_t code = 5;
    area->current_frame = nullptr;
    EXPECT_EQ(call(&code, none.bytes), 0);
    EXPECT_EQ(none.text(), " ");   // no current program: the empty name

    test_program program("PROGA");
    program.ext.directory = "/opt/progs";
    program.ext.file_extension = "so";
    test_activation activation(program);
    activation.push(area);
    field f;
    EXPECT_EQ(call(&code, f.bytes), 0);
    EXPECT_EQ(f.text(), "/opt/progs/PROGA.so ");

    // The flag 0x10 with an empty directory takes the run's program directory.
    int count = 0;
    char** argv = os_cmdline_vector(&count);
    ASSERT_GE(count, 1);
    std::string first = argv[0];
    // When argv[0] has no slash, find_last_of gives npos, which plus 1 wraps to 0, and the
    // directory is empty.
    std::string run_directory = first.substr(0, first.find_last_of('/') + 1);
    // The flag matters only while the directory is empty. A directory that already ends in a slash
    // gets no second one, unlike "/opt/progs" above, where one is added.
    struct row {
        uint16_t flags;
        const char* directory;
        std::string stored;
    } rows[] = {
        {0x10, "", run_directory + "PROGA.so "},
        {0x00, "", "PROGA.so "},
        {0x10, "/opt/progs/", "/opt/progs/PROGA.so "},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(testing::Message() << r.flags << " " << r.directory);
        program.header.flags = r.flags;
        program.ext.directory = r.directory;
        field g;
        EXPECT_EQ(call(&code, g.bytes), 0);
        EXPECT_EQ(g.text(), r.stored);
    }

    // With a marker, the program is the marked area's.
    rt_thread_area other = {};
    // The thread's own area still has PROGA as its current program, so an empty name proves that
    // the marked area was used.
    other.current_frame = nullptr;
    device_marked_block[5] = uint32_t(uintptr_t(&other));
    field h;
    EXPECT_EQ(marked(&code, h.bytes), 0);
    EXPECT_EQ(h.text(), " ");
}

TEST_F(DeviceRoutines, FunctionSevenTellsStandardStreamNames)
{
    struct row {
        const char* name;
        uint8_t answer;
    } rows[] = {
        {":CI: ", 255}, {":CO: ", 255}, {"plain.dat ", 0}, {"nul ", 0},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        field f;
        // Copied without its terminator, so the '#' after the name still ends text().
        memcpy(f.bytes, r.name, strlen(r.name));
        uint8_t code = 7;
        EXPECT_EQ(call(&code, f.bytes), 0);
        // The answer replaces the function code in the caller's byte; the return value is 0 either
        // way.
        EXPECT_EQ(code, r.answer);
        EXPECT_EQ(f.text(), r.name);   // the field is left as it was
    }
}

} // namespace
