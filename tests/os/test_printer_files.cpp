// The printer file system over a fake library of the user's printer
// routines: what it claims, what the routines receive, and the opens that
// fail and pass the name on.
#include <gtest/gtest.h>
#include <dlfcn.h>
#include <string.h>
#include <string>
#include "cbl/pipe_printer_files.h"
#include "kernel/file_system_chain.h"
#include "kernel/os_device_hooks.h"
#include "os/device_files.h"
#include "os/pipe_files.h"
#include "os/printer_files.h"

namespace {

// The fake library fills this struct through a pointer, so its layout must match the library's
// own. `sequence` numbers the calls, and each *_at field keeps the number of its call, with 0 for
// never called. The two *_result fields go the other way: the test sets what the routines are to
// answer.
struct fake_printer_log {
    int sequence;
    int open_at, write_at, close_at;
    uint16_t title_length;
    char title[64];
    uint32_t open_flags;
    void* open_window;
    void* write_handle;
    char written[64];
    uint32_t write_count;
    void* close_handle;
    int open_result;
    int write_result;
};

// The hooks below are plain functions without a context, so the fixture hands them their settings
// in these variables.
void* library;
bool redirection_on;
const char* missing_routine;   // a routine the look-up does not find
void* procedure_handle;
int procedure_at;

fake_printer_log* fake_log()
{
    // The library exports a function that gives the address of its log, so the symbol is called
    // and not read as data.
    auto log = reinterpret_cast<fake_printer_log* (*)()>(dlsym(library, "fake_printer_log"));
    return log ? log() : nullptr;
}

bool active() { return redirection_on; }

void redirection_procedure(void* printer)
{
    procedure_handle = printer;
    // Draws its number from the library's own counter, so that its place among the routine calls
    // can be checked.
    procedure_at = ++fake_log()->sequence;
}

void* procedure() { return reinterpret_cast<void*>(redirection_procedure); }

void* look_up(const char* name)
{
    // Hides one routine by name; all the others are still found in the fake library.
    if (missing_routine && strcmp(name, missing_routine) == 0)
        return nullptr;
    return dlsym(library, name);
}

// The handle that the fake's open gives out. It is only compared, so it need not point at
// anything.
void* const fake_handle = reinterpret_cast<void*>(0x5150);

class PrinterFiles : public ::testing::Test {
protected:
    void SetUp() override
    {
        // RTLD_LOCAL keeps the fake's symbols out of the global look-up, so the routines can be
        // found only through this handle.
        library = dlopen(TARNRUN_FAKE_PRINTER, RTLD_NOW | RTLD_LOCAL);
        ASSERT_NE(library, nullptr) << dlerror();
        saved = os_printer_needs;
        os_printer_needs = {active, procedure, look_up};
        // These variables outlive a single test, so each test begins by setting them all again.
        redirection_on = true;
        missing_routine = nullptr;
        procedure_handle = nullptr;
        procedure_at = 0;
        *fake_log() = {};
    }
    void TearDown() override
    {
        // The hooks go back before the library is closed, since look_up and the log both reach
        // into it.
        os_printer_needs = saved;
        dlclose(library);
    }
    fs_open_file* open(const char* name, uint32_t mode, uint32_t* status)
    {
        // The mount is filled in by hand, without a claim. This is how a test can hand the open a
        // name such as "LPT2", which the claim would have refused.
        fs_mount h = {&os_prn_record, nullptr};
        return os_prn_record.open(&h, name, mode, status);
    }
    os_printer_hooks saved;
};

} // namespace

TEST_F(PrinterFiles, ClaimsPrnAndLpt1InAnyCaseOnlyWhileRedirectionIsOn)
{
    struct {
        const char* name;
        bool claimed;
    } cases[] = {
        {"PRN", true},   {"prn", true},   {"Prn", true},    {"LPT1", true},  {"lpt1", true},
        {"LPT2", false}, {"LPT", false},  {"LPT10", false}, {"PRN:", false}, {"xPRN", false},
        {"PR", false},   {"", false},     {nullptr, false}, {"LPT1 ", false},
    };
    // The whole name has to match apart from its case: "LPT10", "PRN:" and "LPT1 " with a blank
    // are all refused, and so is a null name.
    for (auto& c : cases) {
        fs_mount h = {};
        EXPECT_EQ(os_prn_claim(&h, c.name) != nullptr, c.claimed) << (c.name ? c.name : "(null)");
        EXPECT_EQ(h.record == &os_prn_record, c.claimed) << (c.name ? c.name : "(null)");
    }
    redirection_on = false;
    for (const char* name : {"PRN", "LPT1", "lpt1"}) {
        fs_mount h = {};
        EXPECT_EQ(os_prn_claim(&h, name), nullptr) << name;
    }
}

TEST_F(PrinterFiles, WithRedirectionOffPrnPassesToTheFileSystemsBehindThePrinters)
{
    cbl_printer_files_start();
    cbl_pipe_files_start();
    rt_devfs_start();
    // The setting changes while the chain stays as it is, so the printers must ask for it at each
    // claim and not once at the start.
    for (bool on : {false, true}) {
        redirection_on = on;
        // Off, the device file system has the name.
        fs_mount h = {};
        ASSERT_NE(fs_first(&h, "PRN"), nullptr) << on;
        EXPECT_EQ(h.record, on ? &os_prn_record : &os_dev_record) << on;
        // Given back in each round, before the name is looked up again.
        fs_release(&h);
    }
    rt_devfs_tidy();
    // The printers are not last: a failed printer name goes on along the chain.
    EXPECT_FALSE(os_prn_record.flags & fs_last);
    EXPECT_EQ(os_prn_record.flags, fs_system_file_system);
    // The chain holds the printers ahead of the pipes, both ahead of the disk.
    const fs_record* records[16];
    uint32_t n = fs_chain_records(records, 16);
    // -1 stands for not found. Requiring printers to be at least 0 and pipes to be greater proves
    // both that the two are present and that they are in order.
    int printers = -1, pipes = -1;
    // The count may be larger than the array, so the loop is held to its 16 places as well.
    for (uint32_t i = 0; i < n && i < 16; i++) {
        if (records[i] == &os_prn_record)
            printers = int(i);
        if (records[i] == &os_pipe_record)
            pipes = int(i);
    }
    EXPECT_GE(printers, 0);
    EXPECT_GT(pipes, printers);
    cbl_pipe_files_tidy();
    cbl_printer_files_tidy();
    cbl_printer_files_tidy();   // harmless twice
    n = fs_chain_records(records, 16);
    for (uint32_t i = 0; i < n && i < 16; i++) {
        EXPECT_NE(records[i], &os_prn_record);
        EXPECT_NE(records[i], &os_pipe_record);
    }
}

TEST_F(PrinterFiles, OpenGivesTheTitleThenTheRedirectionProcedureGetsTheHandle)
{
    uint32_t status = 99;
    fs_open_file* f = open("lpt1", fs_access_write, &status);
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(status, 0u);
    fake_printer_log* log = fake_log();
    // Counts the characters without the closing zero: "Cobol Output" is 5 + 1 + 6 = 12.
    EXPECT_EQ(log->title_length, 12);
    EXPECT_STREQ(log->title, "Cobol Output");
    EXPECT_EQ(log->open_flags, 0u);
    EXPECT_EQ(log->open_window, nullptr);
    EXPECT_EQ(procedure_handle, fake_handle);
    EXPECT_EQ(log->open_at, 1);
    // The procedure runs straight after the routine's open, so it has the handle before anything
    // is written.
    EXPECT_EQ(procedure_at, 2);
    auto* p = reinterpret_cast<os_prn_file*>(f);
    EXPECT_EQ(p->printer, fake_handle);
    EXPECT_EQ(p->zero, 0u);
    EXPECT_EQ(f->mount.record, &os_prn_record);

    log->write_result = 7;
    // The routine's result goes into the status and does not change the count: the write answers
    // all 4 bytes although the routine returned 7.
    EXPECT_EQ(f->mount.record->write(f, "page", 4), 4);
    EXPECT_EQ(f->status, 7u);
    EXPECT_EQ(log->write_handle, fake_handle);
    EXPECT_EQ(log->write_count, 4u);
    EXPECT_EQ(std::string(log->written, 4), "page");

    fs_info info = {};
    // Preset to 9 so that the zeros below must come from the info call.
    info.size_low = info.size_high = 9;
    EXPECT_EQ(f->mount.record->info(f, &info), 0);
    EXPECT_EQ(info.kind, uint32_t(fs_kind_device));
    EXPECT_EQ(info.size_low, 0u);
    EXPECT_EQ(info.size_high, 0u);
    // The info call answers 0 and yet changes the status, which was still 7 from the write.
    EXPECT_EQ(f->status, uint32_t(fs_status_not_found));
    uint64_t position = 0;
    EXPECT_EQ(f->mount.record->seek(f, 0, 0, &position, 0), ~0u);
    EXPECT_EQ(position, ~0ull);
    EXPECT_EQ(f->status, uint32_t(fs_status_not_found));

    EXPECT_EQ(f->mount.record->close(f), 0);
    EXPECT_EQ(log->close_handle, fake_handle);
    // Open was 1, the procedure 2 and the write 3, so close is 4: info and seek in between took no
    // number.
    EXPECT_EQ(log->close_at, 4);
}

TEST_F(PrinterFiles, AFailedOrImpossibleOpenFailsWith20AndCallsNothingAfter)
{
    struct {
        const char* name;
        uint32_t mode;
        int open_result;
        const char* missing;
        bool open_called;
    } cases[] = {
        {"PRN", fs_access_write, 1, nullptr, true},           // the routine refuses
        {"PRN", fs_access_write, -1, nullptr, true},
        {"PRN", fs_access_write, 0, "PC_PRINTER_OPEN", false},
        {"PRN", fs_access_write, 0, "PC_PRINTER_WRITE", false},
        {"PRN", fs_access_write, 0, "PC_PRINTER_CLOSE", false},
        {"PRN", fs_access_read, 0, nullptr, false},           // printers are written only
        {"PRN", 3, 0, nullptr, false},
        {"LPT2", fs_access_write, 0, nullptr, false},
    };
    for (auto& c : cases) {
        *fake_log() = {};
        // Set after the log is cleared, which would wipe it. Any result other than 0 counts as a
        // refusal, so both 1 and -1 are tried.
        fake_log()->open_result = c.open_result;
        missing_routine = c.missing;
        procedure_handle = nullptr;
        procedure_at = 0;
        uint32_t status = 0;
        EXPECT_EQ(open(c.name, c.mode, &status), nullptr) << c.name << " " << c.open_result;
        EXPECT_EQ(status, uint32_t(fs_status_not_found)) << c.name << " " << c.open_result;
        // With a routine missing, even the write or the close, the open routine must not be called
        // at all. Otherwise a printer would be open that could not be written or closed.
        EXPECT_EQ(fake_log()->open_at != 0, c.open_called) << c.name << " " << c.open_result;
        // A failed open has no handle to hand over, so the procedure must not run.
        EXPECT_EQ(procedure_at, 0);
    }
}

TEST_F(PrinterFiles, WithoutTheLayersAboveNoRoutineIsFoundAndNothingIsClaimed)
{
    // Empties the hooks, so the claim and the open must both check that a hook is there before
    // they call it.
    os_printer_needs = {};
    fs_mount h = {};
    EXPECT_EQ(os_prn_claim(&h, "PRN"), nullptr);
    uint32_t status = 0;
    EXPECT_EQ(open("PRN", fs_access_write, &status), nullptr);
    EXPECT_EQ(status, uint32_t(fs_status_not_found));
    EXPECT_EQ(fake_log()->open_at, 0);
}
