// The names byte-stream opens use: "$VAR" search lists (the element under
// which the file exists, the first one, the next one), the mapping's
// mode-1 "$" lookup, and the search state each thread keeps.
#include <gtest/gtest.h>
#include <string.h>
#include <string>
#include "cbl/byte_stream_files.h"
#include "cbl/byte_stream_support.h"
#include "iface/file_name_mapping.h"
#include "kernel/thread_data.h"
#include "memory/memory.h"
#include <atomic>
#include "support/side_thread.h"
#include "support/temp_directory.h"
#include "tarnrun/tarnrun.h"

namespace {

class ByteStreamNames : public ::testing::Test {
  protected:
    void SetUp() override
    {
        byte_stream_list_init();
        d1 = dir.at("d1");
        d2 = dir.at("d2");
        std::filesystem::create_directory(d1);
        std::filesystem::create_directory(d2);
        dir.file("d2/f", "two");
        set("BSLIST_VAR", d1 + ";" + d2);
    }
    void TearDown() override
    {
        byte_stream_close_all();
        set("BSLIST_VAR", "");
    }
    static void set(const std::string& name, const std::string& value)
    {
        std::string text = name + "=" + value;
        cobputenv(text.c_str());
    }
    struct found {
        uint32_t status;
        std::string name;
        int index;
    };
    static found lookup(const std::string& name, int mode, uint8_t index_in = 0)
    {
        char out[260];
        uint8_t kind = 0, index = index_in;
        uint32_t status = byte_stream_lookup(nullptr, name.c_str(), mode, out, sizeof out, &kind, &index);
        return {status, out, index};
    }
    temp_directory dir;
    std::string d1, d2;
};

} // namespace

TEST_F(ByteStreamNames, AListGivesTheElementWhereTheFileIsTheFirstOrTheNext)
{
    struct row {
        std::string name;
        int mode;
        std::string want;
        int index;
    } rows[] = {
        {"$BSLIST_VAR/f", bs_lookup_existing, d2 + "/f", 3},   // only in d2: one element passed
        {"$BSLIST_VAR/g", bs_lookup_existing, d1 + "/g", 2},   // nowhere: the first element
        {"$BSLIST_VAR/f", bs_lookup_first, d1 + "/f", 2},
        {"$BSLIST_VAR\\f", bs_lookup_first, d1 + "\\f", 2},
        {"$BSLIST_UNSET_VAR/x", bs_lookup_existing, "$BSLIST_UNSET_VAR/x", 0},   // "$" stays a character
        {"a$BSLIST_VAR/x", bs_lookup_existing, "a$BSLIST_VAR/x", 0},             // "$" elsewhere is ordinary
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name + " mode " + std::to_string(r.mode));
        found f = lookup(r.name, r.mode);
        EXPECT_EQ(f.status, 0u);
        EXPECT_EQ(f.name, r.want);
        EXPECT_EQ(f.index, r.index);
    }
}

TEST_F(ByteStreamNames, NextElementContinuesTheListTheThreadKeeps)
{
    EXPECT_EQ(lookup("$BSLIST_VAR/f", bs_lookup_first).name, d1 + "/f");
    found next = lookup("$BSLIST_VAR/f", bs_lookup_next);
    EXPECT_EQ(next.name, d2 + "/f");
    EXPECT_EQ(next.index, 3);
    EXPECT_EQ(lookup("$BSLIST_VAR/f", bs_lookup_next).name, "");   // no element left
}

TEST_F(ByteStreamNames, SeparatorsWhereElementAndRestMeet)
{
    set("BSLIST_SEP", d1 + "/;C:");
    EXPECT_EQ(lookup("$BSLIST_SEP/f", bs_lookup_first).name, d1 + "/f");   // one of the two dropped
    found second = lookup("$BSLIST_SEP/f", bs_lookup_next);
    EXPECT_EQ(second.name, "C:/f");                                        // an element ending in ":" keeps it
    set("BSLIST_SEP", "");
}

TEST_F(ByteStreamNames, AVariableNamedWholeIsTakenUnchanged)
{
    set("BSLIST_WHOLE", "/somewhere/else");
    EXPECT_EQ(lookup("$BSLIST_WHOLE", bs_lookup_existing).name, "$BSLIST_WHOLE");
    set("BSLIST_WHOLE", "");
}

TEST_F(ByteStreamNames, ModeOneReportsAMissingDirectory)
{
    set("BSLIST_GONE", dir.at("nowhere"));
    found f = lookup("$BSLIST_GONE/f", bs_lookup_first);
    EXPECT_EQ(f.status, 4u);
    EXPECT_EQ(f.name, dir.at("nowhere") + "/f");
    set("BSLIST_GONE", "");
}

TEST_F(ByteStreamNames, OpenUsesTheElementWhereTheFileIsAndCreateTheFirst)
{
    void* h = nullptr;
    ASSERT_EQ(bst::open("$BSLIST_VAR/f", 1, 3, h), 0);
    EXPECT_EQ(bst::read_all(h, 3), "two");
    bst::close(h);
    ASSERT_EQ(bst::create("$BSLIST_VAR/new", 3, 3, h), 0);
    EXPECT_EQ(bst::write(h, 0, "one"), 0);
    bst::close(h);
    EXPECT_EQ(dir.read("d1/new"), "one");
    EXPECT_FALSE(std::filesystem::exists(d2 + "/new"));
}

// Rename and copy targets map with mode 1: a "$" list gives its first element.
TEST_F(ByteStreamNames, TheMappingsModeOneDollarBranchTakesTheFirstElement)
{
    char value[fh_map_text_size] = "";
    fh_map_record record = {0, {value, nullptr, nullptr}};
    int32_t kind = fh_map_filename_indirect("$BSLIST_VAR/g", &record, 0, 1);
    EXPECT_EQ(kind, fh_map_path);
    EXPECT_EQ(std::string(record.value[0]), d1 + "/g");
}

TEST_F(ByteStreamNames, TheThreadsTidyFreesItsKeptList)
{
    rt_thread_area* area = rt_thread_area_current();
    lookup("$BSLIST_VAR/f", bs_lookup_first);
    EXPECT_NE(area->byte_stream_list_value, nullptr);
    byte_stream_thread_tidy(area);
    EXPECT_EQ(area->byte_stream_list_value, nullptr);
    EXPECT_EQ(area->byte_stream_list_offset, 0u);
    // A thread that walks a list and ends leaves nothing behind (the leak
    // check of the sanitizer build sees it).
    uint32_t live_before = mem_live_blocks();
    std::atomic<bool> kept{false};
    {
        side_thread t([&] {
            char out[260];
            uint8_t kind = 0, index = 0;
            byte_stream_lookup(nullptr, "$BSLIST_VAR/f", bs_lookup_existing, out, sizeof out, &kind, &index);
            kept = rt_thread_area_current()->byte_stream_list_value != nullptr;
        });
        EXPECT_TRUE(t.finished_within(2000));
    }
    EXPECT_TRUE(kept);
    EXPECT_EQ(mem_live_blocks(), live_before);   // the thread's area and its kept list are gone
}
