// The PC_* routines, _EXTNAME's field length, kQ_tmpfilename and the
// aliases of the yield, exit-procedure and locate routines.
#include <gtest/gtest.h>
#include <dlfcn.h>
#include <stdlib.h>
#include <string.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include "cbl/pc_routines.h"
#include "exec/call_glue.h"
#include "kernel/thread_data.h"
#include "os/os_startup.h"

namespace {

// A parameter description of two parameters, the second `length` bytes.
struct two_parameters {
    uint16_t count;
    uint32_t flags;
    call_parameter parameters[2];
} __attribute__((packed));

// Calls _EXTNAME as a COBOL call with a description of its target field.
int extname_into(const char* name, char* field, uint32_t length)
{
    two_parameters d{2, call_descriptor_valid, {{uint32_t(strlen(name)), 0}, {length, 0}}};
    rt_thread_area* area = rt_thread_area_current();
    area->dyn_call_descriptor = &d;
    int result = _EXTNAME(name, field);
    area->dyn_call_descriptor = nullptr;
    return result;
}

} // namespace

TEST(PcRoutines, ExtnameCutsOrPadsToTheDescribedField)
{
    setenv("OSSVC_EXT", "abcdefgh", 1);
    const struct {
        const char* name;
        uint32_t length;
        const char* field;
        int result;
    } cases[] = {
        {"ossvc_ext ", 4, "abcd", 0},     {"OSSVC_EXT ", 8, "abcdefgh", 0}, {"ossvc_ext ", 9, "abcdefgh ", 0},
        {"ossvc_ext ", 12, "abcdefgh    ", 0}, {"OSSVC_NONE ", 5, "     ", 1},
    };
    for (const auto& c : cases) {
        // The field on the heap, exactly its length: AddressSanitizer sees a write past it.
        char* field = static_cast<char*>(malloc(c.length));
        memset(field, '*', c.length);
        EXPECT_EQ(extname_into(c.name, field, c.length), c.result) << c.name << c.length;
        EXPECT_EQ(std::string(field, c.length), c.field) << c.name << c.length;
        free(field);
    }
    unsetenv("OSSVC_EXT");
}

TEST(PcRoutines, ExtnameWithoutADescriptionWritesTheValueAndOneBlank)
{
    setenv("OSSVC_EXT", "xy", 1);
    char field[8];
    memset(field, '*', sizeof field);
    EXPECT_EQ(_EXTNAME("OSSVC_EXT", field), 0);
    EXPECT_EQ(std::string(field, 4), "xy *");
    memset(field, '*', sizeof field);
    EXPECT_EQ(_EXTNAME("OSSVC_NONE", field), 1);
    EXPECT_EQ(std::string(field, 2), " *");
    unsetenv("OSSVC_EXT");
}

TEST(PcRoutines, CharToOemConvertsBetweenTheCodePages)
{
    char target[8] = {};
    EXPECT_EQ(PC_WIN_CHAR_TO_OEM("\xe9", target, 1, sizeof target), 0);
    EXPECT_EQ(uint8_t(target[0]), 0x82) << "Windows-1252 e-acute is 437's 0x82";
    memset(target, 0, sizeof target);
    EXPECT_EQ(PC_WIN_OEM_TO_CHAR("\x82", target, 1, sizeof target), 0);
    EXPECT_EQ(uint8_t(target[0]), 0xE9);
    memset(target, '*', sizeof target);
    EXPECT_EQ(PC_WIN_CHAR_TO_OEM("ab\xe9", target, 0, sizeof target), 0) << "length 0: up to the NUL";
    EXPECT_EQ(std::string(target, 4), "ab\x82*");
    memset(target, '*', sizeof target);
    EXPECT_EQ(PC_WIN_CHAR_TO_OEM("abcd", target, 4, 3), 1) << "a target smaller than the length";
    EXPECT_EQ(target[0], '*');
}

TEST(PcRoutines, CharsetDrivesAndPrinterRedirection)
{
    EXPECT_EQ(PC_WIN_SET_CHARSET(1), 0);
    EXPECT_EQ(PC_WIN_SET_CHARSET(5), 1) << "another value is ignored";
    EXPECT_EQ(PC_WIN_SET_CHARSET(0), 1);

    uint8_t mask[4] = {1, 2, 3, 4};
    EXPECT_EQ(PC_FIND_DRIVES(mask), 0);
    EXPECT_EQ(memcmp(mask, "\0\0\0\0", 4), 0);
    uint8_t drive = 'Q';
    EXPECT_EQ(PC_READ_DRIVE(&drive), -1);
    EXPECT_EQ(drive, 'Q');
    EXPECT_EQ(PC_SET_DRIVE(&drive), -1);

    EXPECT_EQ(PC_PRINTER_REDIRECTION_PROC(nullptr, nullptr), nullptr);
    EXPECT_FALSE(pc_printer_redirection_active());
    void* procedure = reinterpret_cast<void*>(&PC_FIND_DRIVES);
    EXPECT_EQ(PC_PRINTER_REDIRECTION_PROC(nullptr, procedure), procedure);
    EXPECT_TRUE(pc_printer_redirection_active());
    EXPECT_EQ(pc_printer_redirection_proc(), procedure);

    void* window = &drive;
    EXPECT_EQ(PC_WIN_HANDLE(&window), 0);
    EXPECT_EQ(window, nullptr);
}

TEST(PcRoutines, WinInitMakesTheParametersOfAConsoleProgram)
{
    void* instance = nullptr;
    void* previous = &instance;
    const char* tail = nullptr;
    uint32_t show = 0;
    EXPECT_EQ(PC_WIN_INIT(&instance, &previous, &tail, &show), 0);
    EXPECT_NE(instance, nullptr);
    EXPECT_EQ(previous, nullptr);
    EXPECT_EQ(show, 1u);
    ASSERT_NE(tail, nullptr);
    // The tail is the arguments after the program's own name.
    std::string expected;
    FILE* f = fopen("/proc/self/cmdline", "r");
    std::string raw;
    for (int ch; (ch = fgetc(f)) != EOF;)
        raw += char(ch);
    fclose(f);
    size_t first = raw.find('\0');
    for (size_t i = first + 1; i < raw.size(); ++i)
        expected += raw[i] ? raw[i] : ' ';
    while (!expected.empty() && expected.back() == ' ')
        expected.pop_back();
    EXPECT_EQ(std::string(tail), expected);
    EXPECT_EQ(PC_WIN_INSTANCE(), instance);
}

TEST(PcRoutines, TmpfilenameCreatesANameWithTheProcessPrefix)
{
    char here[4096];
    ASSERT_NE(getcwd(here, sizeof here), nullptr);
    char pattern[] = "/tmp/ossvc_pc_XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    ASSERT_EQ(chdir(pattern), 0);
    char first[260], second[260];
    ASSERT_EQ(kQ_tmpfilename(first), 0);
    ASSERT_EQ(kQ_tmpfilename(second), 0);
    std::string prefix = "_cd" + std::to_string(getpid()) + "_";
    std::string a(first, strcspn(first, " ")), b(second, strcspn(second, " "));
    EXPECT_EQ(a.compare(0, prefix.size(), prefix), 0) << a;
    EXPECT_NE(a, b);
    struct stat st;
    ASSERT_EQ(stat(a.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    ASSERT_EQ(chdir("/proc"), 0);
    EXPECT_EQ(kQ_tmpfilename(first), 1) << "no file can be made here";
    EXPECT_EQ(first[0], ' ');
    ASSERT_EQ(chdir(here), 0);
    ASSERT_EQ(system((std::string("rm -rf ") + pattern).c_str()), 0);
}

TEST(PcRoutines, AliasesNameTheSameRoutines)
{
    void* library = dlopen(TARNRUN_LIBRARY, RTLD_NOW | RTLD_NOLOAD);
    if (!library)
        library = dlopen(TARNRUN_LIBRARY, RTLD_NOW);
    ASSERT_NE(library, nullptr);
    const struct {
        const char* alias;
        const char* target;
    } cases[] = {{"_COYIELD", "cob_COYIELD"}, {"PC_WIN_YIELD", "cob_COYIELD"},
                 {"PC_EXIT_PROC", "CBL_EXIT_PROC"}, {"PC_LOCATE_FILE", "CBL_LOCATE_FILE"}};
    for (const auto& c : cases) {
        void* a = dlsym(library, c.alias);
        EXPECT_NE(a, nullptr) << c.alias;
        EXPECT_EQ(a, dlsym(library, c.target)) << c.alias;
    }
    EXPECT_EQ(reinterpret_cast<void* (*)()>(dlsym(library, "kQ_pp_error_addr"))(),
              dlsym(library, "kQ_pp_error"));
    dlclose(library);
}
