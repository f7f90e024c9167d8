// The mapping file system: "$" directory parts expanded from environment
// variables into lists of directories, their joins as text, the cache of
// bare references and its changes, loops, the walk of one handle through
// its directories, and the lock order against the environment.
#include <gtest/gtest.h>
#include <filesystem>
#include <string.h>
#include <string>
#include <vector>
#include "iface/database_bridge.h"
#include "kernel/file_name_records.h"
#include "kernel/file_streams.h"
#include "kernel/file_system_chain.h"
#include "kernel/load_table_file_system.h"
#include "kernel/mapping_file_system.h"
#include "kernel/thread_data.h"
#include "os/device_files.h"
#include "os/disk_files.h"
#include "os/pipe_files.h"
#include "os/printer_files.h"
#include "support/fake_tracer_session.h"
#include "support/raise_captured.h"
#include "support/side_thread.h"
#include "support/temp_directory.h"
#include "support/watchdog.h"

namespace {

void set(const std::string& assignment) { ASSERT_EQ(cobputenv(assignment.c_str()), 0) << assignment; }

// After every claim the thread is outside all of them: no depth, no seen pairs.
void expect_outside_claims()
{
    rt_thread_area* area = rt_thread_area_current();
    EXPECT_EQ(area->mapping_depth, 0u);
    EXPECT_EQ(area->mapping_seen, nullptr);
}

// A handle claimed through the chain, released at the end of the scope.
struct claimed {
    fs_mount h = {};
    bool ok;
    explicit claimed(const char* directory) : ok(fs_first(&h, directory) == &h && h.record == &rt_mapfs_record)
    {
        expect_outside_claims();
    }
    ~claimed() { fs_release(&h); }
    std::vector<std::string> texts() const
    {
        const char* t[16];
        uint32_t n = rt_mapfs_texts(&h, t, 16);
        return {t, t + (n < 16 ? n : 16)};
    }
};

// The element texts of the directory part's list; {"-"} when it is not claimed.
std::vector<std::string> texts_of(const char* directory)
{
    claimed c(directory);
    return c.ok ? c.texts() : std::vector<std::string>{"-"};
}

// The directories one handle steps through: each location's base, with
// fs_next in place until it answers null.
std::vector<std::string> locations(const char* directory)
{
    std::vector<std::string> out;
    fs_mount h = {};
    for (fs_mount* m = fs_first(&h, directory); m; m = fs_next(&h, nullptr, directory))
        out.push_back(h.record->get_base ? h.record->get_base(&h, directory) : "(" + std::string(directory) + ")");
    fs_release(&h);
    return out;
}

} // namespace

TEST(MappingFileSystem, CobdirWithAndWithoutATrailingSeparatorGivesEachDirectoryOnce)
{
    temp_directory t;
    for (const char* d : {"d1", "d2", "d1/sub", "d2/sub"})
        std::filesystem::create_directory(t.at(d));
    std::string d1 = t.at("d1"), d2 = t.at("d2");
    const char* old = cobgetenv("COBDIR");
    std::string saved = old ? old : "";
    set("COBDIR=" + d1 + ";" + d2 + "/");

    EXPECT_EQ(texts_of("$COBDIR/"), (std::vector<std::string>{d1, d2}));
    EXPECT_EQ(texts_of("$COBDIR/sub"), (std::vector<std::string>{d1 + "/sub", d2 + "/sub"}));
    EXPECT_EQ(texts_of("$COBDIR\\sub\\"), (std::vector<std::string>{d1 + "/sub", d2 + "/sub"}));
    EXPECT_EQ(texts_of("$COBDIR"), (std::vector<std::string>{d1, d2}));
    // One handle stands for both directories, in order.
    EXPECT_EQ(locations("$COBDIR/sub/"), (std::vector<std::string>{d1 + "/sub", d2 + "/sub"}));
    expect_outside_claims();

    // A name found only in the second directory is stat'ed and opened there.
    t.file("d2/sub/only.cfg", "two\n");
    fs_info info = {};
    EXPECT_EQ(fs_stat("$COBDIR/sub/only.cfg", &info), 0);
    EXPECT_EQ(info.kind, fs_kind_disk);
    EXPECT_EQ(fs_stat("$COBDIR/sub/none.cfg", &info), 20);
    uint32_t status = 99;
    fs_stream* s = fs_stream_open("$COBDIR/sub/only.cfg", "r", &status);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(fs_stream_getc(s), 't');
    fs_stream_close(s);
    set("COBDIR=" + saved);
}

TEST(MappingFileSystem, ElementsJoinAndTrimAsText)
{
    struct { const char* value; const char* directory; std::vector<std::string> want; } cases[] = {
        // A drive root keeps its separator; a bare drive takes the tail right after its colon.
        {"C:\\;C:;/;a\\\\", "$TMAPJOIN", {"C:\\", "C:", "/", "a"}},
        {"C:\\;C:;/;a\\", "$TMAPJOIN\\sub", {"C:\\sub", "C:sub", "/sub", "a\\sub"}},
        {"C:\\;C:;/;a\\", "$TMAPJOIN/sub//", {"C:\\sub", "C:sub", "/sub", "a\\sub"}},
        // Empty elements: at the start, twice ";" in a row; a final ";" ends the list.
        {";a;;b;", "$TMAPJOIN", {"", "a", "", "b"}},
        {";a", "$TMAPJOIN/sub", {"sub", "a/sub"}},
        // Blanks before an element are skipped; quotes keep blanks; ";" ends an element even in quotes.
        {"  a;\"x y\" ; \"b;c\";d", "$TMAPJOIN", {"a", "x y ", "b", "c", "d"}},
        {"\"q\"\"r\"", "$TMAPJOIN", {"q\"r"}},
        // The variable's name ends at the first separator of either kind.
        {"e", "$tmapjoin\\x/y", {"e/x/y"}},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(std::string(c.value) + " | " + c.directory);
        set(std::string("TMAPJOIN=") + c.value);
        EXPECT_EQ(texts_of(c.directory), c.want);
    }
    // An element too long to be a directory once joined is left out.
    std::string longer(257, 'L');
    set("TMAPJOIN=" + longer + ";short");
    EXPECT_EQ(texts_of("$TMAPJOIN/sub"), (std::vector<std::string>{"short/sub"}));
}

TEST(MappingFileSystem, BareReferencesShareOneCachedRecordWhateverTheirCase)
{
    set("COBPATH=p1;p2");
    uint32_t cached = rt_mapfs_cached_count();
    claimed upper("$COBPATH"), lower("$cobpath"), mixed("$CobPath");
    ASSERT_TRUE(upper.ok && lower.ok && mixed.ok);
    EXPECT_EQ(rt_mapfs_record_of(&upper.h), rt_mapfs_record_of(&lower.h));
    EXPECT_EQ(rt_mapfs_record_of(&upper.h), rt_mapfs_record_of(&mixed.h));
    EXPECT_LE(rt_mapfs_cached_count(), cached + 1);
    // A reference with a tail is built for its handle and never cached.
    uint32_t live = rt_mapfs_live_records();
    {
        claimed a("$COBPATH/sub"), b("$COBPATH/sub");
        EXPECT_NE(rt_mapfs_record_of(&a.h), rt_mapfs_record_of(&b.h));
        EXPECT_EQ(rt_mapfs_live_records(), live + 2);
    }
    EXPECT_EQ(rt_mapfs_live_records(), live);
}

TEST(MappingFileSystem, ASetVariableDropsItsCachedRecordButAnOpenHandleKeepsTheOldOne)
{
    set("TMAPCHANGE=old1;old2");
    uint32_t live = rt_mapfs_live_records();
    auto* first = new claimed("$TMAPCHANGE");
    ASSERT_TRUE(first->ok);
    const void* old_record = rt_mapfs_record_of(&first->h);

    set("TMAPCHANGE=new");
    {
        claimed second("$TMAPCHANGE");
        ASSERT_TRUE(second.ok);
        EXPECT_NE(rt_mapfs_record_of(&second.h), old_record);
        EXPECT_EQ(second.texts(), std::vector<std::string>{"new"});
        EXPECT_EQ(first->texts(), (std::vector<std::string>{"old1", "old2"}));
        EXPECT_EQ(rt_mapfs_live_records(), live + 2);   // the old record, out of the cache, and the new one
    }
    delete first;   // the old record goes with its last handle
    EXPECT_EQ(rt_mapfs_live_records(), live + 1);

    // A re-read of the environment drops every cached record.
    claimed before("$TMAPCHANGE");
    const void* cached = rt_mapfs_record_of(&before.h);
    cobrescanenv();
    claimed after("$TMAPCHANGE");
    EXPECT_NE(rt_mapfs_record_of(&after.h), cached);
    EXPECT_EQ(after.texts(), std::vector<std::string>{"new"});
}

TEST(MappingFileSystem, ReferencesBackToANameBeingBuiltStandForAnEmptyDirectory)
{
    fake_tracer_session tracer;
    ASSERT_NE(tracer.fake, nullptr);
    tracer.start(2, "ENV");
    uint32_t before = tracer.fake->emitted;
    set("TMAPSELF=a;$TMAPSELF;b");
    EXPECT_EQ(texts_of("$TMAPSELF"), (std::vector<std::string>{"a", "", "b"}));
    // Built twice (the first build met the loop), so the event came twice.
    ASSERT_GE(tracer.fake->emitted - before, 1u);
    const fake_event& e = tracer.last();
    EXPECT_EQ(e.event, 0x3Cu);
    EXPECT_EQ(e.level, 2u);
    ASSERT_EQ(e.count, 3u);   // the sub-event, the name being built, the nested name
    uint32_t sub_event = 0;
    memcpy(&sub_event, e.items[0].bytes, sizeof sub_event);
    EXPECT_EQ(sub_event, 2u);
    EXPECT_STREQ(e.items[1].text, "TMAPSELF");
    EXPECT_STREQ(e.items[2].text, "TMAPSELF");

    struct { const char* assignments[2]; const char* directory; std::vector<std::string> want; } cases[] = {
        // Through another variable.
        {{"TMAPLA=x;$TMAPLB", "TMAPLB=$TMAPLA;y"}, "$TMAPLA", {"x", "$TMAPLB"}},
        // A list that names one variable twice is no loop: both stay references.
        {{"TMAPLA=$TMAPLB;$TMAPLB", "TMAPLB=z"}, "$TMAPLA", {"$TMAPLB", "$TMAPLB"}},
        // A reference with a tail whose own pair comes back is not claimed.
        {{"TMAPLA=a;$TMAPLA", "TMAPLB=-"}, "$TMAPLA/sub", {"-"}},
        // A list that grows itself ends instead of recursing without end.
        {{"TMAPLA=$TMAPLA/a;$TMAPLA/b", "TMAPLB=-"}, "$TMAPLA", {"$TMAPLA/a", "$TMAPLA/b"}},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.assignments[0]);
        set(c.assignments[0]);
        set(c.assignments[1]);
        EXPECT_EQ(texts_of(c.directory), c.want);
        EXPECT_EQ(locations(c.directory).empty(), c.want[0] == "-");
        expect_outside_claims();
    }
    // The nested reference resolves when used: the inner list, then the empty (current) directory.
    set("TMAPLA=x;$TMAPLB");
    set("TMAPLB=$TMAPLA;y");
    claimed outer("$TMAPLA");
    ASSERT_TRUE(outer.ok);
}

TEST(MappingFileSystem, UnsetAndEmptyVariablesAreNotClaimed)
{
    set("TMAPEMPTY=");
    // A later file system sees what the mapping file system declined.
    static std::vector<std::string> seen;
    seen.clear();
    fs_record later = {};
    later.claim = [](fs_mount* h, const char* directory) -> fs_mount* {
        if (directory[0] != '$')
            return nullptr;
        (void)h;
        seen.push_back(directory);
        return nullptr;
    };
    fs_chain_node* n = fs_register(&later, 20);
    fs_mount h = {};
    EXPECT_EQ(fs_first(&h, "$TMAPUNSET_XYZ/"), nullptr);
    EXPECT_EQ(fs_first(&h, "$TMAPEMPTY"), nullptr);
    EXPECT_EQ(fs_first(&h, "$"), nullptr);
    fs_unregister(n);
    EXPECT_EQ(seen, (std::vector<std::string>{"$TMAPUNSET_XYZ/", "$TMAPEMPTY", "$"}));
    expect_outside_claims();
    // Without "$" it is not the mapping file system's.
    EXPECT_EQ(rt_mapfs_record.claim(&h, "TMAPEMPTY"), nullptr);
}

TEST(MappingFileSystem, OneHandleWalksItsDirectoriesAndCopiesItsPlace)
{
    temp_directory t;
    std::filesystem::create_directory(t.at("one"));
    std::filesystem::create_directory(t.at("two"));
    // The missing directory is passed over; the empty element is the load
    // table's, then the disk's current directory.
    set("TMAPWALK=" + t.at("one") + ";" + t.at("missing") + ";;" + t.at("two"));
    uint32_t live = rt_mapfs_live_records();
    {
        claimed c("$TMAPWALK/");
        ASSERT_TRUE(c.ok);
        fs_mount* h = &c.h;
        EXPECT_STREQ(h->record->get_base(h, "x"), t.at("one").c_str());
        EXPECT_EQ(h->record->get_flags(h), os_disk_record.flags);
        // A copy of the next place leaves the handle where it was.
        fs_mount copy = {};
        ASSERT_EQ(fs_next(h, &copy, "$TMAPWALK/"), &copy);
        EXPECT_EQ(copy.record, &rt_mapfs_record);
        EXPECT_STREQ(copy.record->get_base(&copy, "x"), "");
        EXPECT_EQ(copy.record->get_flags(&copy), rt_ldtfs_record.flags);
        EXPECT_STREQ(h->record->get_base(h, "x"), t.at("one").c_str());
        ASSERT_EQ(fs_next(&copy, nullptr, "$TMAPWALK/"), &copy);   // the same empty text, now on the disk
        EXPECT_STREQ(copy.record->get_base(&copy, "x"), "");
        EXPECT_EQ(copy.record->get_flags(&copy), os_disk_record.flags);
        ASSERT_EQ(fs_next(&copy, nullptr, "$TMAPWALK/"), &copy);
        EXPECT_STREQ(copy.record->get_base(&copy, "x"), t.at("two").c_str());
        EXPECT_EQ(fs_next(&copy, nullptr, "$TMAPWALK/"), nullptr);
        EXPECT_EQ(copy.record, nullptr);
        EXPECT_EQ(copy.state, nullptr);
    }
    EXPECT_EQ(rt_mapfs_live_records(), live);
    EXPECT_EQ(locations("$TMAPWALK/"), (std::vector<std::string>{t.at("one"), "", "", t.at("two")}));

    // A list none of whose directories any file system takes serves nothing.
    set("TMAPWALK=" + t.at("missing"));
    claimed none("$TMAPWALK/");
    ASSERT_TRUE(none.ok);
    fs_info info = {};
    EXPECT_EQ(none.h.record->stat(&none.h, "$TMAPWALK/x", &info), 20);
    uint32_t status = 99;
    EXPECT_EQ(none.h.record->open(&none.h, "$TMAPWALK/x", 1, &status), nullptr);
    EXPECT_EQ(status, 20u);
    EXPECT_EQ(none.h.record->get_flags(&none.h), 0u);
    EXPECT_STREQ(none.h.record->get_base(&none.h, "given"), "given");
}

TEST(MappingFileSystem, UnsupportedSlotsReportTheirSourceAndLine)
{
    using raise = void (*)();
    static fs_open_file file = {};
    raise slots[] = {
        [] { rt_mapfs_record.close(&file); },
        [] { rt_mapfs_record.read(&file, nullptr, 0); },
        [] { rt_mapfs_record.write(&file, nullptr, 0); },
        [] { rt_mapfs_record.seek(&file, 0, 0, nullptr, 0); },
        [] { rt_mapfs_record.lock(&file, 0, 0, 0, 0, 0); },
        [] { rt_mapfs_record.unlock(&file, 0, 0, 0, 0, 0, 0); },
        [] { rt_mapfs_record.info(&file, nullptr); },
        [] { rt_mapfs_record.truncate(&file, 0, 0); },
        [] { rt_mapfs_record.flush(&file); },
    };
    for (size_t i = 0; i < sizeof slots / sizeof slots[0]; i++) {
        SCOPED_TRACE(i + 7);
        std::string m = raise_captured(slots[i]);
        EXPECT_NE(m.find("200"), std::string::npos) << m;
        EXPECT_NE(m.find("(in rtmapfs, line 585)"), std::string::npos) << m;
    }
    fs_mount h = {};
    fs_search* search = nullptr;
    EXPECT_EQ(rt_mapfs_record.find_first(&h, &search, nullptr, 0, nullptr, nullptr), 2);
    EXPECT_EQ(rt_mapfs_record.flags, 0x3Cu);
}

// A claim holds the mapping lock while it reads the environment; cobputenv
// holds the environment's lock while it tells the mapping file system.
TEST(MappingFileSystem, ClaimsAndEnvironmentChangesOnTwoThreadsBothFinish)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            exit_after_ms(30000, 99);
            cobputenv("TMAPRACE=a;b");
            side_thread claimer([] {
                for (int i = 0; i < 3000; i++) {
                    fs_mount h = {};
                    if (fs_first(&h, "$TMAPRACE"))
                        fs_release(&h);
                }
            });
            side_thread setter([] {
                for (int i = 0; i < 3000; i++) {
                    cobputenv(i % 2 ? "TMAPRACE=a;b" : "TMAPRACE=c");
                    (void)cobgetenv("TMAPRACE");
                }
            });
            bool done = claimer.finished_within(25000) && setter.finished_within(25000);
            _exit(done ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

TEST(MappingFileSystem, TidyEmptiesTheCacheAndStartUpRegistersAgain)
{
    set("TMAPTIDY=a");
    claimed kept("$TMAPTIDY");
    ASSERT_TRUE(kept.ok);
    { claimed other("$TMAPTIDY/x"); }
    uint32_t live = rt_mapfs_live_records(), cached = rt_mapfs_cached_count();
    rt_mapfs_tidy();
    rt_mapfs_tidy();   // harmless twice
    const fs_record* records[8];
    uint32_t n = fs_chain_records(records, 8);
    EXPECT_EQ(std::vector<const fs_record*>(records, records + n),
              (std::vector<const fs_record*>{&rt_ldtfs_record, &os_prn_record, &os_pipe_record, &os_dev_record,
                                             &os_disk_record, &dbfh_record}));
    fs_mount h = {};
    EXPECT_EQ(fs_first(&h, "$TMAPTIDY"), nullptr);   // the disk has no such directory
    rt_mapfs_start();
    EXPECT_EQ(rt_mapfs_cached_count(), 0u);
    // The cached records went, but the one still in use: it goes with its handle.
    EXPECT_EQ(rt_mapfs_live_records(), live - (cached - 1));
    claimed again("$TMAPTIDY");
    EXPECT_TRUE(again.ok);
    EXPECT_NE(rt_mapfs_record_of(&again.h), rt_mapfs_record_of(&kept.h));
}
