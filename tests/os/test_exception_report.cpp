// The crash reports, byte for byte, from records built here; the mapping of
// kernel faults to exception records; and the filter's choice of file.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>
#include <string>
#include <vector>
#include "os/exception_report.h"
#include "support/temp_directory.h"

namespace {

// Builds crash records by hand and compares the text made from them with expected strings. The
// fixture feeds one record and one set of facts to the full and the brief writer, and the callback
// here gathers their pieces in the string passed as context. Most tests are tables: each row
// changes a field or two of a fresh fixture and looks for the line that must follow. Another table
// turns platform faults into records. The filter tests run in a temporary current directory, point
// the process-wide trace and log settings at it, and read back whichever file was written.
void append(void* context, const char* text, size_t length) { static_cast<std::string*>(context)->append(text, length); }

// Several members hold addresses of other members (pointers, facts.os, facts.cpu, facts.programs),
// so a copy would still point into the original. The tests build each fixture in place and change
// it there.
struct report_fixture {
    os_exception_record record{};
    os_exception_context context{};
    os_exception_pointers pointers{&record, &context};
    plat_os_facts os{"Linux", "6.1.0", "#1 SMP"};
    // Revision 0x0A03 is read by bytes at this level: 0x0A gives model 10 and 0x03 gives step 3 in
    // the expected CPU line.
    plat_cpu_facts cpu{6, 0x0A03, 4, ""};
    std::vector<os_report_program> programs;
    // The middle item has an empty value. The expected version block goes straight from
    // CompanyName to ProductVersion, so an item without text must leave no line.
    os_version_item items[3] = {{"CompanyName", "Harnwell"}, {"Comments", ""}, {"ProductVersion", "1.2"}};
    os_report_facts facts{};

    report_fixture()
    {
        record.code = os_exception_access_violation;
        record.address = 0x08049000;
        record.info_count = 2;
        record.info[0] = 1;
        record.info[1] = 0x1234;
        // Filled by position, so the order must follow the fields of the context. The eight
        // general registers get different values so that a mix-up shows: 0x77 must come out as EBP
        // and 0x88 as ESP, although the report prints ESP first.
        context = {0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88, 0x08049000, 0x246,
                   0x23, 0x2B, 0x2B, 0, 0x63, 0x2B};
        // The last field of a program decides the wording. With false, INNER shows its kind and
        // path; with true, OBJ is shown as an "obj program", with neither "so" nor its path.
        programs = {{"INNER", "gnt", "/p/INNER.gnt", false}, {"OBJ", "so", "/p/OBJ.so", true}};
        facts.product = "Brevant";
        facts.date = "01/02/2024";
        facts.time = "10:20:30";
        facts.executable = "/bin/run";
        facts.command_line = "/bin/run  PROG arg";
        facts.module_path = "/p/mod.so";
        facts.module_base = 0x08048000;
        facts.runtime_path = "/lib/libtarnrun.so";
        facts.runtime_base = 0xF7000000;
        facts.runtime_version = items;
        facts.runtime_version_count = 3;
        facts.os = &os;
        facts.cpu = &cpu;
        facts.memory_kb = 2048;
        sync();
    }
    // Call this after each change to programs: the facts hold a raw pointer and a count, and
    // assigning to the vector may move its storage and leave both stale.
    void sync()
    {
        facts.programs = programs.data();
        facts.program_count = uint32_t(programs.size());
    }
    // Each call renders from the current facts into a new string, so a test may change fields and
    // call again.
    std::string full()
    {
        std::string out;
        os_report_full(&pointers, &facts, append, &out);
        return out;
    }
    std::string brief()
    {
        std::string out;
        os_report_brief(&pointers, &facts, append, &out);
        return out;
    }
};

TEST(ExceptionReport, FullReportIsWrittenPieceByPieceInItsFixedOrder)
{
    report_fixture f;
    const std::string want =
        "\r\nBrevant Exception Handler - 01/02/2024  10:20:30  "
        "\r\n/bin/run caused an exception at address : 0x08049000\r\n"
        "Exception type - EXCEPTION_ACCESS_VIOLATION on Write. Address 0x00001234\r\n"
        "\r\nRegisters:\r\n\r\n"
        "\tEAX 00000011\tEBX 00000022\r\n"
        "\tECX 00000033\tEDX 00000044\r\n"
        "\tDS  002B\tESI 00000055\r\n"
        "\tES  002B\tEDI 00000066\r\n"
        "\tFS  0000\tGS  0063\r\n"
        "\tCS  0023\tEIP 08049000\r\n"
        "\tSS  002B\tESP 00000088\tEBP 00000077\r\n"
        "\tFlags 00000246\r\n"
        "\r\nError occurred in : /p/mod.so, loaded at 0x08048000\r\n"
        "\r\nCommand Line : PROG arg\r\n"
        "\r\nCOBOL call stack:\r\n\r\n"
        "\tINNER\t(gnt program), loaded from /p/INNER.gnt\r\n"
        "\tOBJ\t(obj program)\r\n"
        "\r\nRun-time : /lib/libtarnrun.so, loaded at 0xF7000000\r\n"
        "\r\n\tCompanyName Harnwell\r\n\tProductVersion 1.2\r\n"
        "\r\nOS Information:\r\n\r\n"
        "Linux 6.1.0 (#1 SMP)\r\n"
        "CPU: Intel Pentium Model 10 step 3, 4 processors\r\n"
        "Available memory - 2048 KB\r\n";
    // Equality over the whole text also fixes the order of the sections, the blank lines between
    // them and the end of the report, which the substring searches in the other tests do not.
    EXPECT_EQ(f.full(), want);
}

TEST(ExceptionReport, ExceptionTypeLineByCode)
{
    // Codes are plain numbers here, so a changed constant in the header would show. For an access
    // violation the full report knows two words only: info0 of 0 gives Read, while 1 and 8 both
    // give Write.
    struct row {
        uint32_t code, info0, info1;
        const char* line;
    } rows[] = {
        {0xC0000005, 1, 0x1234, "Exception type - EXCEPTION_ACCESS_VIOLATION on Write. Address 0x00001234\r\n"},
        {0xC0000005, 0, 0xDEADBEEF, "Exception type - EXCEPTION_ACCESS_VIOLATION on Read. Address 0xDEADBEEF\r\n"},
        {0xC0000005, 8, 0x10, "Exception type - EXCEPTION_ACCESS_VIOLATION on Write. Address 0x00000010\r\n"},
        {0x12345678, 0, 0, "Exception type - Unknown exception 12345678\r\n"},
        {0x80000002, 0, 0, "Exception type - EXCEPTION_DATATYPE_MISALIGNMENT\r\n"},
        {0xC0000028, 0, 0, "Exception type - STATUS_BAD_STACK\r\n"},
        {0xC0000094, 0, 0, "Exception type - EXCEPTION_INT_DIVIDE_BY_ZERO\r\n"},
        {0xC0000096, 0, 0, "Exception type - EXCEPTION_PRIV_INSTRUCTION\r\n"},
        {0xC00000FD, 0, 0, "Exception type - EXCEPTION_STACK_OVERFLOW\r\n"},
    };
    for (const row& r : rows) {
        report_fixture f;
        f.record.code = r.code;
        f.record.info[0] = r.info0;
        f.record.info[1] = r.info1;
        // The leading line break pins the match to the start of a line, and the row's own break
        // pins its end, so extra text on either side fails.
        EXPECT_NE(f.full().find(std::string("\r\n") + r.line), std::string::npos) << r.line;
    }
}

TEST(ExceptionReport, FaultLocationNeedsAnAddressAndNamesTheModuleElseTheProgram)
{
    report_fixture with_module;
    EXPECT_NE(with_module.full().find("Error occurred in : /p/mod.so, loaded at 0x08048000\r\n"), std::string::npos);

    // Without a module the program's name and kind are joined by a dot, "PROG.gnt", and no load
    // address follows.
    report_fixture program_only;
    program_only.facts.module_path = nullptr;
    program_only.facts.program_name = "PROG";
    program_only.facts.program_kind = "gnt";
    EXPECT_NE(program_only.full().find("\r\n\r\nError occurred in : PROG.gnt\r\n\r\nCommand Line"), std::string::npos);

    // The module path is still set here, so it is the zero record address alone that removes the
    // section.
    report_fixture no_address;
    no_address.record.address = 0;
    no_address.facts.program_name = "PROG";
    EXPECT_EQ(no_address.full().find("Error occurred in"), std::string::npos);

    // A fault inside the run-time itself shows the run-time's version block there too.
    report_fixture in_runtime;
    // Only the path is changed to match the run-time; module_base stays 0x08048000 while
    // runtime_base is 0xF7000000, so recognition cannot depend on equal bases. Ending the match at
    // "Command Line" proves the block stands in the fault section and not in the later run-time
    // one.
    in_runtime.facts.module_path = "/lib/libtarnrun.so";
    EXPECT_NE(in_runtime.full().find("loaded at 0x08048000\r\n\r\n\tCompanyName Harnwell\r\n\tProductVersion 1.2\r\n"
                                     "\r\nCommand Line"),
              std::string::npos);
}

TEST(ExceptionReport, CommandLineDropsTheFirstWordAndTheBlanksAfterIt)
{
    // Only the blanks directly after the first word go; those between later words stay, as in
    // "PROG  x". A line of one word, or an empty one, leaves the heading with nothing after it.
    struct row {
        const char* command_line;
        const char* shown;
    } rows[] = {
        {"/bin/run", "\r\nCommand Line : \r\n"},
        {"/bin/run PROG", "\r\nCommand Line : PROG\r\n"},
        {"/bin/run    PROG  x", "\r\nCommand Line : PROG  x\r\n"},
        {"", "\r\nCommand Line : \r\n"},
    };
    for (const row& r : rows) {
        report_fixture f;
        f.facts.command_line = r.command_line;
        EXPECT_NE(f.full().find(r.shown), std::string::npos) << r.command_line;
    }
}

TEST(ExceptionReport, CallStackListsAtMost128ProgramsThenAnEllipsis)
{
    report_fixture f;
    f.programs.assign(128, {"P", "int", "/p/P.int", false});
    f.sync();
    // The list itself holds exactly 128 entries, so the count cannot show that more exist; this
    // flag is what brings out the ellipsis.
    f.facts.more_programs = true;   // a 129th (of 200) exists
    std::string full = f.full(), brief = f.brief();
    size_t count = 0;
    // After a hit, the step by one keeps the next search from finding the same line again; npos
    // ends the loop.
    for (size_t at = 0; (at = full.find("\tP\t(int program), loaded from /p/P.int\r\n", at)) != std::string::npos; ++at)
        ++count;
    EXPECT_EQ(count, 128u);
    EXPECT_NE(full.find("/p/P.int\r\n...\r\n\r\nRun-time : "), std::string::npos);
    EXPECT_NE(brief.find(" P (int program) , loaded from /p/P.int\r\n ...\r\n"), std::string::npos);
    // The last six characters are a blank, three dots and a line break, so nothing follows the
    // ellipsis in the brief report.
    EXPECT_EQ(brief.substr(brief.size() - 6), " ...\r\n");
}

TEST(ExceptionReport, CpuLineByProcessorLevel)
{
    // The level selects how the revision is read. Level 3 shows the low byte as two digits (0xFF05
    // gives 05), level 4 turns the high byte into a letter (0x0102 gives B,2), and 5 and 6 print
    // both bytes in decimal (0x9E0A gives 158 and 10). Level 25 falls back to the identifier text,
    // or to "model unknown" when that is empty.
    struct row {
        uint32_t level, revision;
        const char* identifier;
        const char* line;
    } rows[] = {
        {3, 0xFF05, "", "CPU: Intel 80386-05, 4 processors\r\n"},
        {4, 0x0102, "", "CPU: Intel 80486 step B,2, 4 processors\r\n"},
        {5, 0x0201, "", "CPU: Intel Pentium Model 2 step 1, 4 processors\r\n"},
        {6, 0x9E0A, "", "CPU: Intel Pentium Model 158 step 10, 4 processors\r\n"},
        {25, 0x0101, "AMD EPYC 7B13", "CPU: Intel AMD EPYC 7B13, 4 processors\r\n"},
        {25, 0x0101, "", "CPU: Intel , model unknown, 4 processors\r\n"},
    };
    for (const row& r : rows) {
        report_fixture f;
        f.cpu.level = r.level;
        f.cpu.revision = r.revision;
        snprintf(f.cpu.identifier, sizeof f.cpu.identifier, "%s", r.identifier);
        EXPECT_NE(f.full().find(std::string("\r\n") + r.line + "Available memory - 2048 KB\r\n"), std::string::npos)
            << r.line;
    }
}

TEST(ExceptionReport, BriefReportNamesHowMemoryWasAccessed)
{
    // Unlike the full report, the brief one keeps info0 of 8 apart from a write and words it as a
    // DEP violation. The address comes from info[1], which the fixture leaves at 0x1234.
    struct row {
        uint32_t code, info0;
        const char* first_line;
    } rows[] = {
        {0xC0000005, 0, "Exception type - EXCEPTION_ACCESS_VIOLATION on read address 0x00001234\r\n"},
        {0xC0000005, 1, "Exception type - EXCEPTION_ACCESS_VIOLATION on write address 0x00001234\r\n"},
        {0xC0000005, 8, "Exception type - EXCEPTION_ACCESS_VIOLATION due to DEP violation at address 0x00001234\r\n"},
        {0xC0000005, 3, "Exception type - EXCEPTION_ACCESS_VIOLATIONaddress 0x00001234\r\n"},
        {0xC000001D, 0, "Exception type - EXCEPTION_ILLEGAL_INSTRUCTION\r\n"},
        {0x12345678, 0, "Exception type - Unknown exception 12345678\r\n"},
    };
    for (const row& r : rows) {
        report_fixture f;
        f.record.code = r.code;
        f.record.info[0] = r.info0;
        EXPECT_EQ(f.brief(), std::string(r.first_line) +
                                 " INNER (gnt program) , loaded from /p/INNER.gnt\r\n OBJ (obj program)\r\n");
    }
}

TEST(ExceptionReport, KernelFaultsBecomeExceptionRecords)
{
    // The second row is an access fault with the stack flag set: it must become the stack overflow
    // code 0xC00000FD instead of 0xC0000005.
    struct row {
        plat_fault_kind kind;
        bool write, below_stack;
        uint32_t code;
    } rows[] = {
        {plat_fault_access, true, false, 0xC0000005},      {plat_fault_access, false, true, 0xC00000FD},
        {plat_fault_misaligned, false, false, 0x80000002}, {plat_fault_bus, false, false, 0xC0000006},
        {plat_fault_illegal, false, false, 0xC000001D},    {plat_fault_privileged, false, false, 0xC0000096},
        {plat_fault_int_divide, false, false, 0xC0000094}, {plat_fault_int_overflow, false, false, 0xC0000095},
        {plat_fault_float_divide, false, false, 0xC000008E}, {plat_fault_float_overflow, false, false, 0xC0000091},
        {plat_fault_float_underflow, false, false, 0xC0000093}, {plat_fault_float_inexact, false, false, 0xC000008F},
        {plat_fault_float_invalid, false, false, 0xC0000090}, {plat_fault_float_subscript, false, false, 0xC000008C},
    };
    for (const row& r : rows) {
        plat_fault fault{};
        fault.kind = r.kind;
        fault.write = r.write;
        fault.stack_overflow = r.below_stack;
        fault.data_address = 0x1234;
        fault.registers.eip = 0x08049010;
        fault.registers.esp = 0xFFFF0000;
        fault.registers.ss = 0x2B;
        // Neither structure is initialised, so the values checked below must come from the call.
        os_exception_record record;
        os_exception_context context;
        os_exception_from_fault(&fault, &record, &context);
        EXPECT_EQ(record.code, r.code) << int(r.kind);
        // The record's address is the instruction pointer, not the data address; the latter goes
        // to info[1].
        EXPECT_EQ(record.address, 0x08049010u);
        EXPECT_EQ(context.esp, 0xFFFF0000u);
        EXPECT_EQ(context.ss, 0x2Bu);
        if (r.code == 0xC0000005) {
            EXPECT_EQ(record.info_count, 2u);
            EXPECT_EQ(record.info[0], 1u);
            EXPECT_EQ(record.info[1], 0x1234u);
        }
    }
}

// The filter writes into the current directory: each case runs in a fresh one.
class ExceptionFilter : public ::testing::Test {
protected:
    temp_directory dir;
    // Restored in TearDown, which gtest runs before it destroys the members, so the process has
    // left the temporary directory by the time dir is destroyed.
    std::string previous;
    os_exception_record record{};
    os_exception_context context{};
    os_exception_pointers pointers{&record, &context};

    void SetUp() override
    {
        char cwd[4096];
        previous = getcwd(cwd, sizeof cwd) ? cwd : "/";
        // A fatal failure in SetUp skips the test body, so the filter never writes into the
        // directory the tests were started from.
        ASSERT_EQ(chdir(dir.path.c_str()), 0);
        record.code = os_exception_access_violation;
        record.address = 0;
        record.info_count = 2;
        record.info[0] = 1;
        record.info[1] = 0x1234;
    }
    void TearDown() override
    {
        // These settings belong to the process and not to the fixture, so a path left here would
        // steer the next test's report.
        os_report_trace_file_set(nullptr);
        os_report_local_app_data_set(nullptr);
        EXPECT_EQ(chdir(previous.c_str()), 0);
    }
    bool exists(const std::string& path) { return access(path.c_str(), F_OK) == 0; }
    mode_t mode_of(const std::string& path)
    {
        struct stat st;
        // A file that cannot be examined answers 0, which never equals the expected 0600.
        return stat(path.c_str(), &st) == 0 ? st.st_mode & 0777 : 0;
    }
};

TEST_F(ExceptionFilter, TraceFileGetsOnlyTheShortReport)
{
    std::string trace = dir.at("trace.txt");
    os_report_trace_file_set(trace.c_str());
    EXPECT_EQ(kQ_exception_filter(&pointers), 0);
    EXPECT_EQ(dir.read("trace.txt"), "Exception type - EXCEPTION_ACCESS_VIOLATION on write address 0x00001234\r\n");
    EXPECT_FALSE(exists(dir.at("kqdebug.log")));
    EXPECT_EQ(mode_of(trace), 0600u);
}

TEST_F(ExceptionFilter, TraceFileThatCannotBeMadeSendsTheFullReportToKqdebugLog)
{
    // The directory "missing" is never created, so the trace file cannot be made and the filter
    // must turn to its log.
    os_report_trace_file_set(dir.at("missing/trace.txt").c_str());
    EXPECT_EQ(kQ_exception_filter(&pointers), 0);
    std::string log = dir.read("kqdebug.log");
    EXPECT_EQ(log.find("\r\nBrevant Exception Handler - "), 0u);
    EXPECT_NE(log.find("Exception type - EXCEPTION_ACCESS_VIOLATION on Write. Address 0x00001234\r\n"),
              std::string::npos);
    EXPECT_NE(log.find("\r\nOS Information:\r\n\r\n"), std::string::npos);
    EXPECT_EQ(mode_of(dir.at("kqdebug.log")), 0600u);
}

TEST_F(ExceptionFilter, ExistingKqdebugLogIsTruncatedAndMadeOwnerOnly)
{
    // Old content much longer than a usual report: writing over it without truncating would leave
    // a tail of x's. The chmod then sets 0644 whatever the umask, so the final 0600 must be the
    // filter's doing.
    dir.file("kqdebug.log", std::string(100000, 'x'));
    chmod(dir.at("kqdebug.log").c_str(), 0644);
    kQ_exception_filter(&pointers);
    std::string log = dir.read("kqdebug.log");
    EXPECT_EQ(log.find("xxxx"), std::string::npos);
    EXPECT_EQ(log.find("\r\nBrevant Exception Handler - "), 0u);
    EXPECT_EQ(mode_of(dir.at("kqdebug.log")), 0600u);
}

TEST_F(ExceptionFilter, LinkAtKqdebugLogIsNotFollowedAndTheReportGoesUnderLocalAppData)
{
    std::string victim = dir.file("victim", "keep");
    ASSERT_EQ(symlink(victim.c_str(), dir.at("kqdebug.log").c_str()), 0);
    // Only a path, not yet a directory. Reading the log back below shows that the filter creates
    // the whole chain of directories under it.
    std::string app = dir.at("app");
    os_report_local_app_data_set(app.c_str());
    EXPECT_EQ(kQ_exception_filter(&pointers), 0);
    EXPECT_EQ(dir.read("victim"), "keep");
    std::string logs = "app/Harnwell/Brevant/" TARNRUN_VERSION_TEXT "/logs/kqdebug.log";
    EXPECT_EQ(dir.read(logs).find("\r\nBrevant Exception Handler - "), 0u);
    EXPECT_EQ(mode_of(dir.at(logs)), 0600u);
}

TEST_F(ExceptionFilter, WithNoFileToMakeThereIsNoReport)
{
    // Both candidate files, the log and the trace file, are links to the same victim, so a write
    // through either one would change "keep".
    std::string victim = dir.file("victim", "keep");
    ASSERT_EQ(symlink(victim.c_str(), dir.at("kqdebug.log").c_str()), 0);
    os_report_trace_file_set(dir.at("trace-link").c_str());
    ASSERT_EQ(symlink(victim.c_str(), dir.at("trace-link").c_str()), 0);
    EXPECT_EQ(kQ_exception_filter(&pointers), 0);
    EXPECT_EQ(dir.read("victim"), "keep");
    // A null argument gives the same answer, 0, as a reported fault.
    EXPECT_EQ(kQ_exception_filter(nullptr), 0);
}

} // namespace
