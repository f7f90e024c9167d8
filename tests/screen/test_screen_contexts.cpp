// Screen contexts: creation only in a windowed process (kind 3), the
// argument checks, attaching and detaching, destruction and the end of a
// thread or of the run unit.
#include <string.h>
#include <thread>
#include "fake_keys.h"
#include "os/os_startup.h"
#include "screen/screen_contexts.h"
#include "tarnrun/tarnrun.h"

namespace {

// Exercises the CBL_SCR_CONTEXT_ calls through a fixture that sets the process kind to 3 and
// starts the context bookkeeping before each test. A test makes a context, attaches it to the
// calling thread and looks at which screen state the thread area then leads to. DESTROY doubles as
// the probe for what became of a context: 0 means it was still known and unattached, 1010 that it
// is attached, 1011 that the handle is no longer known. The two constants are lengths of 3 and 4
// as the routines take them, high byte first.
const uint8_t three[2] = {0, 3}, four[2] = {0, 4};

class Contexts : public FakeKeyScreen {
protected:
    void SetUp() override
    {
        FakeKeyScreen::SetUp();
        // The kind is a process-wide value, so it is kept here and put back in TearDown; otherwise
        // later tests would run with kind 3 as well.
        saved_kind = os_application_kind;
        os_application_kind = 3;
        screen_contexts_init();
    }
    void TearDown() override
    {
        CBL_SCR_CONTEXT_ATTACH(0, nullptr);
        screen_contexts_tidy();
        os_application_kind = saved_kind;
        FakeKeyScreen::TearDown();
    }
    void* make(uint32_t flags = 0)
    {
        void* handle = nullptr;
        EXPECT_EQ(CBL_SCR_CONTEXT_CREATE(flags, &handle), 0);
        EXPECT_NE(handle, nullptr);
        return handle;
    }
    uint32_t saved_kind = 0;
};

}  // namespace

TEST_F(Contexts, CreateAnswers1013InAConsoleProcess)
{
    os_application_kind = 0;
    // The handle is seeded with its own address, which no create would hand out, so the last check
    // shows that the refused call left it alone.
    void* handle = &handle;
    EXPECT_EQ(CBL_SCR_CONTEXT_CREATE(0, &handle), 1013);
    EXPECT_EQ(handle, &handle);
}

TEST_F(Contexts, ArgumentChecks)
{
    void* ctx = make();
    void* out = nullptr;
    int unlisted = 0;
    // The calls run while this table is initialised, from top to bottom as a braced list
    // guarantees, and the loop only compares the stored answers. None of the refusals may harm
    // ctx, since the final DESTROY still has to answer 0.
    struct {
        const char* what;
        int32_t result;
        int32_t expected;
    } cases[] = {
        {"CREATE flags 2", CBL_SCR_CONTEXT_CREATE(2, &out), 1009},
        {"ATTACH flags 1", CBL_SCR_CONTEXT_ATTACH(1, ctx), 1009},
        {"DETACH flags 2", CBL_SCR_CONTEXT_DETACH(2, ctx), 1009},
        {"DESTROY flags 1", CBL_SCR_CONTEXT_DESTROY(1, ctx), 1009},
        {"GET flags 1", CBL_SCR_CONTEXT_GET(1, &out), 1009},
        {"DETACH null", CBL_SCR_CONTEXT_DETACH(0, nullptr), 1001},
        {"DESTROY null", CBL_SCR_CONTEXT_DESTROY(0, nullptr), 1001},
        {"ATTACH unlisted", CBL_SCR_CONTEXT_ATTACH(0, &unlisted), 1011},
        {"DETACH unlisted", CBL_SCR_CONTEXT_DETACH(0, &unlisted), 1011},
        {"DESTROY unlisted", CBL_SCR_CONTEXT_DESTROY(0, &unlisted), 1011},
        {"DETACH not attached", CBL_SCR_CONTEXT_DETACH(0, ctx), 1006},
    };
    for (auto& c : cases)
        EXPECT_EQ(c.result, c.expected) << c.what;
    EXPECT_EQ(out, nullptr);
    EXPECT_EQ(CBL_SCR_CONTEXT_DESTROY(0, ctx), 0);
}

TEST_F(Contexts, AttachedContextHasItsOwnScreen)
{
    void* ctx = make();
    void* got = &got;
    EXPECT_EQ(CBL_SCR_CONTEXT_GET(0, &got), 0);
    EXPECT_EQ(got, nullptr);
    memset(state->view.chars, 'd', 80);

    EXPECT_EQ(CBL_SCR_CONTEXT_ATTACH(0, ctx), 0);
    EXPECT_EQ(CBL_SCR_CONTEXT_GET(0, &got), 0);
    EXPECT_EQ(got, ctx);
    screen_state* own = screen_state_of(area);
    EXPECT_NE(own, state);
    EXPECT_NE(own->lock, state->lock);
    // The area holds its own pointer to the lock, which attaching must switch together with the
    // state; a stale one would guard the default screen instead of this one.
    EXPECT_EQ(area->console_lock, own->lock);
    uint8_t pos[2] = {0, 0};
    EXPECT_EQ(CBL_WRITE_SCR_CHARS(pos, reinterpret_cast<const uint8_t*>("ctx"), three), 0);
    EXPECT_EQ(memcmp(own->view.chars, "ctx", 3), 0);
    EXPECT_EQ(state->view.chars[0], 'd');
    EXPECT_EQ(CBL_SCR_CONTEXT_DESTROY(0, ctx), 1010);

    // Attaching the default screen does not detach the context.
    EXPECT_EQ(CBL_SCR_CONTEXT_ATTACH(0, nullptr), 0);
    EXPECT_EQ(screen_state_of(area), state);
    EXPECT_EQ(CBL_SCR_CONTEXT_DESTROY(0, ctx), 1010);
}

TEST_F(Contexts, LastDetachDestroysUnlessAFlagKeepsIt)
{
    // Flag 1 on either side, at create or at detach, is enough to keep the context, and DESTROY
    // then answers 0. With {0, 0} the detach has already removed it, so the handle is unknown and
    // the answer is 1011.
    struct {
        uint32_t create_flags, detach_flags;
        int32_t destroy_after;
    } cases[] = {
        {0, 0, 1011},   // the detach destroyed it
        {1, 0, 0},
        {0, 1, 0},
    };
    for (auto c : cases) {
        void* ctx = make(c.create_flags);
        EXPECT_EQ(CBL_SCR_CONTEXT_ATTACH(0, ctx), 0);
        EXPECT_EQ(CBL_SCR_CONTEXT_DESTROY(0, ctx), 1010);
        EXPECT_EQ(CBL_SCR_CONTEXT_DETACH(c.detach_flags, ctx), 0);
        EXPECT_EQ(screen_state_of(area), state);
        EXPECT_EQ(CBL_SCR_CONTEXT_DESTROY(0, ctx), c.destroy_after) << c.create_flags << "/" << c.detach_flags;
    }
}

TEST_F(Contexts, DetachOfAnotherContextAnswers1006)
{
    void* a = make();
    void* b = make();
    EXPECT_EQ(CBL_SCR_CONTEXT_ATTACH(0, a), 0);
    EXPECT_EQ(CBL_SCR_CONTEXT_DETACH(0, b), 1006);
    // A handle points to a block whose second pointer is the screen state, which gives the
    // expected value here. The refused detach of b must leave a current.
    EXPECT_EQ(screen_state_of(area), static_cast<void**>(a)[1]);
    EXPECT_EQ(CBL_SCR_CONTEXT_DETACH(0, a), 0);
    EXPECT_EQ(CBL_SCR_CONTEXT_DESTROY(0, b), 0);
}

TEST_F(Contexts, EachThreadHasItsOwnCurrentContext)
{
    void* ctx = make(1);
    EXPECT_EQ(CBL_SCR_CONTEXT_ATTACH(0, ctx), 0);
    void* seen = &seen;
    int32_t result = -1;
    std::thread([&] { result = CBL_SCR_CONTEXT_GET(0, &seen); }).join();
    EXPECT_EQ(result, 0);
    EXPECT_EQ(seen, nullptr);
    EXPECT_EQ(CBL_SCR_CONTEXT_DETACH(0, ctx), 0);
}

TEST_F(Contexts, AThreadThatEndsDetachesItsContext)
{
    struct {
        uint32_t create_flags;
        int32_t destroy_after;
    } cases[] = {{0, 1011}, {1, 0}};
    for (auto c : cases) {
        void* ctx = make(c.create_flags);
        int32_t attached = -1;
        // The join has to come before DESTROY: the detach happens as the thread ends, and while
        // the context is still attached DESTROY answers 1010.
        std::thread([&] {
            attached = CBL_SCR_CONTEXT_ATTACH(0, ctx);
            uint8_t pos[2] = {1, 1};
            const uint8_t z = 'z';
            CBL_WRITE_SCR_N_CHAR(pos, &z, four);
        }).join();
        EXPECT_EQ(attached, 0);
        EXPECT_EQ(CBL_SCR_CONTEXT_DESTROY(0, ctx), c.destroy_after) << c.create_flags;
    }
}

TEST_F(Contexts, RunUnitEndDestroysEveryContextLeft)
{
    void* kept = make(1);
    void* attached = make();
    EXPECT_EQ(CBL_SCR_CONTEXT_ATTACH(0, attached), 0);
    screen_view_sync(area, 1);   // the context's screen is open
    screen_contexts_tidy();
    EXPECT_EQ(screen_state_of(area), state);
    // The bookkeeping is started again so that the DESTROY calls below, and the tidy in TearDown,
    // do not run on a module that has been shut down.
    screen_contexts_init();
    EXPECT_EQ(CBL_SCR_CONTEXT_DESTROY(0, kept), 1011);
    EXPECT_EQ(CBL_SCR_CONTEXT_DESTROY(0, attached), 1011);
}
