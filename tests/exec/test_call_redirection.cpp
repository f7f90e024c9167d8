// CALL redirection with three recording redirection programs: the
// decision, the entry it makes, calls and CANCEL through the programs, the
// duplicate, and redirection switched off by a missing program or the
// tunable.
#include <gtest/gtest.h>
#include <string.h>
#include <algorithm>
#include <string>
#include <vector>
#include "exec/call_by_name.h"
#include "exec/call_redirection.h"
#include "kernel/tunables.h"
#include "loader/load_table_fixture.h"
#include "tarnrun/tarnrun.h"

namespace {

struct program_call {
    std::string program;
    std::vector<uint32_t> words;
    std::string name;       // the text of the first word, read during the call
    uint32_t token;         // the word the second one points to, read during the call
};
std::vector<program_call> calls;
bool cancel_program_missing;

uint32_t record(const char* program, uint32_t count, const uint32_t* arguments)
{
    std::string name = count ? reinterpret_cast<const char*>(uintptr_t(arguments[0])) : "";
    uint32_t token = count > 1 ? *reinterpret_cast<const uint32_t*>(uintptr_t(arguments[1])) : 0;
    calls.push_back({program, std::vector<uint32_t>(arguments, arguments + count), name, token});
    return 0;
}

// Redirects the names that begin with "R_", with token 77.
uint32_t decider(rt_thread_area*, ld_entry*, uint32_t count, const uint32_t* arguments)
{
    record("_KQREDIR", count, arguments);
    const char* name = reinterpret_cast<const char*>(uintptr_t(arguments[0]));
    if (strncmp(name, "R_", 2) != 0)
        return 0;
    *reinterpret_cast<uint32_t*>(uintptr_t(arguments[1])) = 77;
    return 1;
}
uint32_t caller(rt_thread_area*, ld_entry*, uint32_t count, const uint32_t* arguments)
{
    record("_KQREDIR_CALL", count, arguments);
    return 55;
}
uint32_t canceller(rt_thread_area* area, ld_entry*, uint32_t count, const uint32_t* arguments)
{
    record("_KQREDIR_CANCEL", count, arguments);
    return area->host_entry == 1 ? 66 : 0;   // run as called from outside COBOL
}

ld_entry programs[] = {
    entry_of("_KQREDIR", xe_entry_handler | 0x1, reinterpret_cast<void*>(decider)),
    entry_of("_KQREDIR_CALL", xe_entry_handler | 0x1, reinterpret_cast<void*>(caller)),
    entry_of("_KQREDIR_CANCEL", xe_entry_handler | 0x1, reinterpret_cast<void*>(canceller)),
};

std::vector<std::string> located;   // every name the chain was asked for

ld_entry* program_locator(rt_thread_area*, ld_name* name, uint32_t, ld_result*)
{
    located.push_back(name->text);
    for (ld_entry& e : programs)
        if (strcmp(name->text, e.name) == 0 && !(cancel_program_missing && &e == &programs[2]))
            return &e;
    return nullptr;
}


class CallRedirection : public LoadTable {
  protected:
    void SetUp() override
    {
        LoadTable::SetUp();
        cobinit();
        calls.clear();
        located.clear();
        cancel_program_missing = false;
        area_ = rt_thread_area_current();
        area_->stop_point_active = 0;
        ld_locator_register(100, 1, ld_request_by_name, ld_name_classes_all, program_locator);
        redirect_off_ = rt_tunables_block[tn_at_no_kqredir];
    }
    void TearDown() override
    {
        rt_tunables_block[tn_at_no_kqredir] = redirect_off_;
        area_->redirect_cancel_off = 0;
        LoadTable::TearDown();
    }
    ld_entry* locate(const char* name)
    {
        ld_result r = {};
        return xe_locate_name(area_, name, &r);
    }
    rt_thread_area* area_ = nullptr;
    uint8_t redirect_off_ = 0;
};

} // namespace

TEST_F(CallRedirection, ARedirectedNameIsAnEntryWhoseCallsAndCancelGoToThePrograms)
{
    xe_redirect_start();
    ld_entry* e = locate("R_PROG");
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->flags & ~ld_linked, 0x80010102u);   // the table marks what it links
    EXPECT_EQ(ld_lookup(area_, "R_PROG", nullptr, 0), e);
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].program, "_KQREDIR");
    ASSERT_EQ(calls[0].words.size(), 2u);
    EXPECT_EQ(calls[0].name, "R_PROG");
    // A call: five parameters, the name, the token, the caller's count and arguments, the frame.
    calls.clear();
    uint32_t arguments[2] = {1, 2};
    int frame = 0;
    area_->current_frame = &frame;
    area_->stop_point_active = 1;   // a nested call: the chain above is the caller's
    EXPECT_EQ(CBL_CALL("R_PROG", 2, 2, 0, arguments), 55);
    area_->stop_point_active = 0;
    area_->current_frame = nullptr;
    ASSERT_EQ(calls.size(), 1u);   // the locate found its entry again: no second decision, no 119
    EXPECT_EQ(calls[0].program, "_KQREDIR_CALL");
    ASSERT_EQ(calls[0].words.size(), 5u);
    EXPECT_EQ(calls[0].name, "R_PROG");
    EXPECT_EQ(calls[0].token, 77u);
    EXPECT_EQ(calls[0].words[2], 2u);
    EXPECT_EQ(calls[0].words[3], uint32_t(uintptr_t(arguments)));
    EXPECT_EQ(calls[0].words[4], uint32_t(uintptr_t(&frame)));
    // CANCEL: "_KQREDIR_CANCEL" with the name and token, then the entry is gone.
    calls.clear();
    uint32_t host_entry = area_->host_entry;
    area_->host_entry = 0;
    EXPECT_EQ(e->ops->cancel(area_, e, 0), 66);   // its program ran as called from outside COBOL
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].program, "_KQREDIR_CANCEL");
    EXPECT_EQ(calls[0].name, "R_PROG");
    EXPECT_EQ(calls[0].token, 77u);
    EXPECT_EQ(area_->host_entry, 0u);   // and the word is back
    area_->host_entry = host_entry;
    EXPECT_EQ(ld_lookup(area_, "R_PROG", nullptr, 0), nullptr);
}

TEST_F(CallRedirection, ARedirectedNameCalledTwiceIsDecidedOnceAndThenAnsweredFromTheTable)
{
    xe_redirect_start();
    for (int i = 0; i < 2; i++)
        EXPECT_EQ(cobcall("R_TWICE", 0, nullptr), 55) << i;
    ASSERT_EQ(calls.size(), 3u);
    EXPECT_EQ(calls[0].program, "_KQREDIR");
    EXPECT_EQ(calls[1].program, "_KQREDIR_CALL");
    EXPECT_EQ(calls[2].program, "_KQREDIR_CALL");
    EXPECT_EQ(calls[2].token, 77u);
    // The chain was asked about the name only for the first call.
    EXPECT_EQ(std::count(located.begin(), located.end(), "R_TWICE"), 1);
    ld_entry* e = ld_lookup(area_, "R_TWICE", nullptr, 0);
    ASSERT_NE(e, nullptr);
    area_->redirect_cancel_off = 1;
    e->ops->cancel(area_, e, 0);
}

TEST_F(CallRedirection, TheAreasWordSuppressesTheCancelProgramButNotTheRemoval)
{
    xe_redirect_start();
    ld_entry* e = locate("R_QUIET");
    ASSERT_NE(e, nullptr);
    calls.clear();
    area_->redirect_cancel_off = 1;
    EXPECT_EQ(e->ops->cancel(area_, e, 0), 0);
    EXPECT_TRUE(calls.empty());
    EXPECT_EQ(ld_lookup(area_, "R_QUIET", nullptr, 0), nullptr);
}

TEST_F(CallRedirection, ANameNotRedirectedOrAlreadyInTheTableMakesNoEntry)
{
    xe_redirect_start();
    EXPECT_EQ(locate("PLAIN"), nullptr);
    EXPECT_EQ(calls.size(), 1u);   // asked, answered 0
    add("R_THERE", 0x1);
    ld_name parsed;
    ASSERT_EQ(ld_name_parse(&parsed, "R_THERE"), 0u);
    ld_result r = {};
    EXPECT_EQ(xe_redirect_locate(area_, &parsed, ld_request_by_name, &r), nullptr);
    EXPECT_EQ(r.error, 119u);
    EXPECT_EQ(r.status, ld_status_error);
}

TEST_F(CallRedirection, AMissingProgramOrTheTunableTurnsRedirectionOff)
{
    cancel_program_missing = true;
    xe_redirect_start();
    EXPECT_EQ(locate("R_PROG"), nullptr);
    EXPECT_FALSE(xe_redirect_available());
    EXPECT_TRUE(calls.empty());   // "_KQREDIR" is never asked
    cancel_program_missing = false;
    EXPECT_EQ(locate("R_PROG"), nullptr);   // off for the rest of the process
    EXPECT_TRUE(calls.empty());
    ld_locator_chain_tidy();
    ld_locator_register(100, 1, ld_request_by_name, ld_name_classes_all, program_locator);
    rt_tunables_block[tn_at_no_kqredir] = 1;
    xe_redirect_start();   // not registered
    EXPECT_EQ(locate("R_PROG"), nullptr);
    EXPECT_TRUE(calls.empty());
}
