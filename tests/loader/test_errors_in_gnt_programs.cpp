// A run-time error raised inside a generated-code program that was loaded
// from its file: the message names that file and where in its code the
// program was.
#include <gtest/gtest.h>
#include <stdio.h>
#include <string>
#include "exec/program_prologue.h"
#include "loader/code_ranges.h"
#include "loader/find_programs.h"
#include "loader/gnt_loader.h"
#include "load_table_fixture.h"
#include "os/disk_files.h"
#include "tests/support/raise_captured.h"

namespace {

class ErrorsInGntPrograms : public LoadTable {
  protected:
    void TearDown() override
    {
        if (program_)
            gnt_program_free(program_);
        ld_stubs_tidy();
        LoadTable::TearDown();
    }
    // Loads the fixture. Its call of the prologue binds to the library's own
    // entry; the raise is entered in the table here (names there are folded).
    ld_entry* load(ld_result* r)
    {
        add("KQT_EXECERR", 0x40000001, reinterpret_cast<void*>(kQt_execerr));
        *r = {};
        snprintf(r->name, sizeof r->name, "%s", path_.c_str());
        uint32_t status = 0;
        fs_mount h = {&os_disk_record, nullptr};
        fs_open_file* f = os_disk_record.open(&h, path_.c_str(), fs_access_read, &status);
        EXPECT_NE(f, nullptr) << path_;
        if (!f)
            return nullptr;
        ld_entry* e = gnt_load(nullptr, f, r);
        os_disk_record.close(f);
        program_ = e ? gnt_program_of(e) : nullptr;
        return e;
    }
    const std::string path_ = std::string(TARNRUN_GNT_DIR) + "/errprog.gnt";
    gnt_program* program_ = nullptr;
};

int (*errprog)(const int*);
int raised_number;

std::string lower(std::string text)
{
    for (char& c : text)
        c = char(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    return text;
}

} // namespace

TEST_F(ErrorsInGntPrograms, TheMessageNamesTheProgramFileAndItsCodeOffset)
{
    ld_result r;
    ld_entry* e = load(&r);
    ASSERT_NE(e, nullptr) << r.error;
    errprog = reinterpret_cast<int (*)(const int*)>(e->address);

    for (int number : {114, 153}) {
        SCOPED_TRACE(number);
        raised_number = number;
        std::string m = raise_captured([] { errprog(&raised_number); });
        ASSERT_FALSE(m.empty());
        // The file as loaded: its directory, its name, its extension.
        EXPECT_NE(lower(m).find("file '" + lower(path_) + "'"), std::string::npos) << m;
        EXPECT_NE(m.find("error code: " + std::to_string(number) + ","), std::string::npos) << m;
        // The activation's code address, as an offset into the loaded image.
        uint32_t address = uint32_t(uintptr_t(e->address)) + 0x10;
        uint32_t start = rt_code_range_start(address);
        ASSERT_NE(start, 0u);
        char location[64];
        snprintf(location, sizeof location, "pc=%X, call=1, seg=0", address - start);
        EXPECT_NE(m.find(location), std::string::npos) << m;
        EXPECT_EQ(rt_thread_area_current()->current_frame, nullptr);   // the stop unwound it
    }
}
