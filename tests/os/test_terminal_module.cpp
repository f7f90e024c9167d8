// The terminal module's loading and the forwarders, with the recording fake
// "ttyscr.so" beside the test programs and the test double of the screen context.
#include <gtest/gtest.h>
#include <dlfcn.h>
#include <string>
#include "os/library_attach.h"
#include "os/os_startup.h"
#include "os/screen_context_double.h"
#include "os/terminal_module.h"
#include "os/tty_console.h"
#include <filesystem>
#include "support/fake_ttyscr.h"
#include "support/raise_captured.h"
#include "support/temp_directory.h"

namespace {

// Holds one copy of the fake open so that its records outlive the library's
// unload, clears it, and leaves the module forgotten at the end.
struct fake_term {
    void* handle;
    fake_term_state* fake;
    explicit fake_term(const std::string& path = TARNRUN_FAKE_TTYSCR)
        : handle(dlopen(path.c_str(), RTLD_NOW)),
          fake(handle ? reinterpret_cast<fake_term_state_fn>(dlsym(handle, "fake_ttyscr_state"))() : nullptr)
    {
        os_terminal_forget();
        if (fake) {
            *fake = fake_term_state{};
            fake->rows = 25;
            fake->columns = 80;
            fake->start_answer = 7;
        }
    }
    ~fake_term()
    {
        os_terminal_forget();
        if (handle)
            dlclose(handle);
    }
};

struct module_directory {
    char* saved = os_module_directory_ptr;
    std::string dir;
    explicit module_directory(const std::string& d) : dir(d + "/") { os_module_directory_ptr = dir.data(); }
    ~module_directory() { os_module_directory_ptr = saved; }
};

struct application_kind {
    uint32_t saved = os_application_kind;
    explicit application_kind(uint32_t kind) { os_application_kind = kind; }
    ~application_kind() { os_application_kind = saved; }
};

int x;
void* const area = &x;

TEST(TerminalModule, LoadingFillsTheTableOnceAndStartsTheModule)
{
    fake_term t;
    ASSERT_NE(t.fake, nullptr);
    screen_double d(5, 20);
    tarnrun_term_size size{};
    EXPECT_EQ(os_terminal_load(area, &size), 7);
    EXPECT_EQ(t.fake->init_calls, 1u);
    EXPECT_EQ(t.fake->init_context, &d);
    EXPECT_EQ(t.fake->start_calls, 1u);
    EXPECT_EQ(t.fake->start_area, area);
    EXPECT_EQ(size.rows, 25u);
    EXPECT_EQ(size.columns, 80u);
    EXPECT_EQ(d.deepest_lock, 1);   // under the screen lock
    EXPECT_EQ(d.lock_depth, 0);
    // Filled: neither the entry nor the start runs again.
    EXPECT_EQ(os_terminal_load(area, &size), 0);
    EXPECT_EQ(t.fake->init_calls, 1u);
    EXPECT_EQ(t.fake->start_calls, 1u);
    // Another context gets its own table from the entry already found.
    screen_double other(5, 20);
    EXPECT_EQ(os_terminal_load(area, &size), 7);
    EXPECT_EQ(t.fake->init_calls, 2u);
    EXPECT_EQ(t.fake->init_context, &other);
}

TEST(TerminalModule, WhichModuleIsLoaded)
{
    temp_directory dir;
    const std::string ttyscr = dir.at("ttyscr.so"), winscr = dir.at("winscr.so");
    struct row {
        const char* what;
        uint32_t kind;
        bool has_ttyscr, has_winscr;
        int loaded;   // 1 ttyscr, 2 winscr, 0 load error 164
    };
    const row rows[] = {
        {"console, both", os_kind_console, true, true, 1},
        {"windowed, both", os_kind_gui, true, true, 2},
        {"windowed without winscr", os_kind_gui, true, false, 1},
        {"windowed without either", os_kind_gui, false, false, 0},
        {"console without ttyscr", os_kind_console, false, true, 0},
    };
    for (const row& r : rows) {
        std::filesystem::remove(ttyscr);
        std::filesystem::remove(winscr);
        if (r.has_ttyscr)
            std::filesystem::copy_file(TARNRUN_FAKE_TTYSCR, ttyscr);
        if (r.has_winscr)
            std::filesystem::copy_file(TARNRUN_FAKE_TTYSCR, winscr);
        module_directory m(dir.path);
        application_kind k(r.kind);
        fake_term tty(ttyscr), win(winscr);
        screen_double d(5, 20);
        if (r.loaded == 0) {
            std::string message = raise_captured([] {
                tarnrun_term_size size{};
                os_terminal_load(area, &size);
            });
            EXPECT_NE(message.find("164"), std::string::npos) << r.what << ": " << message;
            EXPECT_NE(message.find("ttyscr"), std::string::npos) << r.what << ": " << message;
            EXPECT_EQ(d.lock_depth, 0) << r.what;
            continue;
        }
        tarnrun_term_size size{};
        os_terminal_load(area, &size);
        EXPECT_EQ(tty.fake ? tty.fake->init_calls : 0u, r.loaded == 1 ? 1u : 0u) << r.what;
        EXPECT_EQ(win.fake ? win.fake->init_calls : 0u, r.loaded == 2 ? 1u : 0u) << r.what;
    }
}

TEST(TerminalModule, TheModuleIsLookedUpOnce)
{
    temp_directory dir;
    const std::string ttyscr = dir.at("ttyscr.so");
    std::filesystem::copy_file(TARNRUN_FAKE_TTYSCR, ttyscr);
    module_directory m(dir.path);
    fake_term t(ttyscr);
    tarnrun_term_size size{};
    {
        screen_double first(5, 20);
        os_terminal_load(area, &size);
    }
    std::filesystem::remove(ttyscr);   // found once: the second context needs no file
    screen_double second(5, 20);
    EXPECT_EQ(os_terminal_load(area, &size), 7);
    EXPECT_EQ(t.fake->init_calls, 2u);
    EXPECT_EQ(t.fake->init_context, &second);
}

using slot_routine = int (*)(TARNRUN_ANY_ARGUMENTS);

struct forwarder_row {
    const char* name;
    slot_routine routine;
    uint32_t slot;
    uint32_t kind;
};

const forwarder_row forwarders[] = {
    {"slot 0", os_term_slot_0, 0, os_term_forward_session},
    {"slot 1", os_term_slot_1, 1, os_term_forward_session},
    {"slot 2", os_term_slot_2, 2, os_term_forward_session},
    {"slot 3", os_term_slot_3, 3, os_term_forward_session},
    {"slot 4", os_term_slot_4, 4, os_term_forward_session},
    {"slot 22", os_term_slot_22, 22, os_term_forward_session},
    {"slot 23", os_term_slot_23, 23, os_term_forward_session},
    {"slot 6", os_term_slot_6, 6, os_term_forward_plain},
    {"slot 9", os_term_slot_9, 9, os_term_forward_plain},
    {"slot 10", os_term_slot_10, 10, os_term_forward_plain},
    {"slot 11", os_term_slot_11, 11, os_term_forward_plain},
    {"slot 27", os_term_slot_27, 27, os_term_forward_plain},
    {"slot 7", os_term_slot_7, 7, os_term_forward_area},
    {"slot 13", os_term_slot_13, 13, os_term_forward_area},
    {"slot 14", os_term_slot_14, 14, os_term_forward_area},
    {"slot 15", os_term_slot_15, 15, os_term_forward_area},
    {"slot 16", os_term_slot_16, 16, os_term_forward_area},
    {"slot 17", os_term_slot_17, 17, os_term_forward_area},
    {"slot 18", os_term_slot_18, 18, os_term_forward_area},
    {"slot 21", os_term_slot_21, 21, os_term_forward_area},
    {"slot 25", os_term_slot_25, 25, os_term_forward_area},
    {"slot 26", os_term_slot_26, 26, os_term_forward_area},
    {"DWGetFlags", DWGetFlags, 42, os_term_forward_session},
    {"DWGetTitle", DWGetTitle, 43, os_term_forward_session},
    {"DWMsgBox", DWMsgBox, 44, os_term_forward_session},
    {"DWSetFlags", DWSetFlags, 45, os_term_forward_session},
    {"DWSetFocus", DWSetFocus, 46, os_term_forward_session},
    {"DWSetTitle", DWSetTitle, 47, os_term_forward_session},
    {"DWShow", DWShow, 48, os_term_forward_session},
    {"DWVioGetMode", DWVioGetMode, 49, os_term_forward_session},
    {"DWVioSetMode", DWVioSetMode, 50, os_term_forward_session},
};

TEST(TerminalModule, ForwardersPassArgumentsAndResultsUnchanged)
{
    for (const forwarder_row& r : forwarders) {
        fake_term t;
        ASSERT_NE(t.fake, nullptr);
        screen_double d(5, 20);
        if (r.kind == os_term_forward_plain) {
            // No set-up: with the table still empty the slot is null.
            EXPECT_EQ(r.routine(area, 2, 3, 4), -1) << r.name;
            EXPECT_EQ(t.fake->init_calls, 0u) << r.name;
            tarnrun_term_size size{};
            os_terminal_load(area, &size);
        }
        const uint32_t a = 0x11223344, b = 0x55667788, c = 0x99AABBCC, e = 0xDDEEFF00;
        EXPECT_EQ(r.routine(a, b, c, e), fake_term_answer(r.slot, a)) << r.name;
        EXPECT_EQ(t.fake->init_calls, 1u) << r.name;   // the session was set up once
        ASSERT_EQ(t.fake->calls, 1u) << r.name;
        EXPECT_EQ(t.fake->log[0].slot, r.slot) << r.name;
        EXPECT_EQ(t.fake->log[0].args[0], a) << r.name;
        EXPECT_EQ(t.fake->log[0].args[1], b) << r.name;
        EXPECT_EQ(t.fake->log[0].args[2], c) << r.name;
        EXPECT_EQ(t.fake->log[0].args[3], e) << r.name;
        // The area whose context is used: the first argument, or the thread's.
        if (r.kind == os_term_forward_session)
            EXPECT_NE(d.last_area, reinterpret_cast<void*>(uintptr_t(a))) << r.name;
        else
            EXPECT_EQ(d.last_area, reinterpret_cast<void*>(uintptr_t(a))) << r.name;
    }
}

TEST(TerminalModule, ANullSlotIsNotCalledAndAnswersMinusOne)
{
    for (const forwarder_row& r : forwarders) {
        fake_term t;
        t.fake->null_slots = uint64_t(1) << r.slot;
        screen_double d(5, 20);
        tarnrun_term_size size{};
        os_terminal_load(area, &size);
        EXPECT_EQ(r.routine(area, 1, 2), -1) << r.name;
        EXPECT_EQ(t.fake->calls, 0u) << r.name;
    }
}

TEST(TerminalModule, TheScreenLayersSessionSetUpIsUsedWhenThere)
{
    fake_term t;
    screen_double d(5, 20);
    static int ensured;
    ensured = 0;
    auto* saved = os_screen_layer.terminal_session_ensure;
    os_screen_layer.terminal_session_ensure = [] {
        ensured++;
        tarnrun_term_size size{};
        return os_terminal_load(&x, &size);
    };
    EXPECT_EQ(DWShow(5), fake_term_answer(48, 5));
    EXPECT_EQ(os_tty_screen_cols(area), 20u);
    EXPECT_EQ(os_tty_screen_rows(area), 5u);
    os_screen_layer.terminal_session_ensure = saved;
    EXPECT_EQ(ensured, 3);
    EXPECT_EQ(t.fake->init_calls, 1u);
}

TEST(TerminalModule, WithoutAScreenLayerTheForwardersAnswerMinusOne)
{
    fake_term t;
    os_screen_context_ops saved = os_screen_context;
    os_screen_context = {};
    EXPECT_EQ(DWShow(5), -1);
    tarnrun_term_size size{};
    EXPECT_EQ(os_terminal_load(area, &size), -1);
    os_screen_context = saved;
    EXPECT_EQ(t.fake->init_calls, 0u);
}

TEST(TerminalModule, KeysComeFromTheModulesKeyRead)
{
    fake_term t;
    screen_double d(5, 20);
    const int keys[] = {0x4100, 0x0048, 0x0D00};
    for (int k : keys)
        t.fake->keys[t.fake->key_count++] = k;
    tarnrun_term_size size{};
    os_terminal_load(area, &size);
    uint8_t buffer[8] = {};
    EXPECT_EQ(os_tty_read_line(area, buffer, 8), 1);
    EXPECT_EQ(buffer[0], 'A');
    EXPECT_EQ(t.fake->key_reads, 3u);   // A, the extended key (its scan code then comes from the pushback), CR
    EXPECT_EQ(t.fake->waits[0], 1);
}

}   // namespace
