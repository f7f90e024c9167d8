// cobdlload, cobdlgetsym and cobdlunload: errors answered and raised,
// handles checked against the live set, libraries kept once closing has
// begun; and ordinal 970 raising a failed request block.
#include <gtest/gtest.h>
#include <string.h>
#include <string>
#include "loader/dynamic_link_handles.h"
#include "loader/load_request_error.h"
#include "os/library_attach.h"
#include "os/module_loading.h"
#include "support/raise_captured.h"
#include "tarnrun/ordinals.h"

namespace {

// Whether the library holding the address is still mapped.
bool still_loaded(void* address) { return os_module_path(1, address, nullptr, nullptr, &address) == 0; }

// Both calls need somewhere to put their result, and a null pointer there is answered before
// anything else is tried.
TEST(DynamicLinkHandles, NullOutArgumentsAnswer181WithoutALookup)
{
    EXPECT_EQ(cobdlload(0, TARNRUN_MODULE_EXPORTS, nullptr), 181);
    void* handle = nullptr;
    // A live handle is used here, so that the 181 below can only come from the null address
    // argument.
    ASSERT_EQ(cobdlload(0, TARNRUN_MODULE_EXPORTS, &handle), 0);
    // Flag 0x01 would raise a missing symbol: 181 comes first.
    EXPECT_EQ(cobdlgetsym(1, handle, "absent", nullptr), 181);
    EXPECT_EQ(cobdlunload(handle), 0);
}

TEST(DynamicLinkHandles, LoadFindAndUnload)
{
    void* handle = nullptr;
    ASSERT_EQ(cobdlload(0, TARNRUN_MODULE_EXPORTS, &handle), 0);
    ASSERT_NE(handle, nullptr);
    void* address = nullptr;
    ASSERT_EQ(cobdlgetsym(0, handle, "fixture_add", &address), 0);
    EXPECT_EQ(reinterpret_cast<int (*)(int, int)>(address)(20, 22), 42);
    // Seeded with a non-null value, so that the null seen after the failed lookup proves that the
    // call cleared it.
    address = &handle;
    EXPECT_EQ(cobdlgetsym(0, handle, "fixture_hidden", &address), 118);
    EXPECT_EQ(address, nullptr);

    // Two loads take two unloads; then the handle is no longer live.
    void* again = nullptr;
    ASSERT_EQ(cobdlload(0, TARNRUN_MODULE_EXPORTS, &again), 0);
    EXPECT_EQ(again, handle);
    // The failed lookup left address null, and still_loaded needs an address inside the library,
    // so it is fetched again.
    ASSERT_EQ(cobdlgetsym(0, handle, "fixture_add", &address), 0);
    EXPECT_EQ(cobdlunload(handle), 0);
    // Loads are counted per handle: after two loads and one unload the handle is live and the code
    // stays mapped.
    EXPECT_TRUE(ld_dl_handle_live(handle));
    EXPECT_TRUE(still_loaded(address));
    EXPECT_EQ(cobdlunload(handle), 0);
    EXPECT_FALSE(ld_dl_handle_live(handle));
    EXPECT_FALSE(still_loaded(address));
    // A handle that has gone answers 118, the same as a missing symbol, so the number alone does
    // not tell the two apart.
    EXPECT_EQ(cobdlgetsym(0, handle, "fixture_add", &address), 118);
}

TEST(DynamicLinkHandles, UnknownHandlesAreNeverPassedOn)
{
    int not_a_module = 0;
    // Readable memory that is no module, an arbitrary number, and null. The null matters because
    // glibc's dlsym takes it as RTLD_DEFAULT and would search the whole process instead of
    // failing.
    void* made_up[] = {&not_a_module, reinterpret_cast<void*>(0x1234), nullptr};
    for (void* h : made_up) {
        void* address = &not_a_module;
        EXPECT_EQ(cobdlgetsym(0, h, "fixture_add", &address), 118);
        EXPECT_EQ(address, nullptr);
        // Unloading an unknown handle is not an error: it answers 0 and does nothing the caller
        // could notice.
        EXPECT_EQ(cobdlunload(h), 0);
    }
}

TEST(DynamicLinkHandles, MissingLibrariesAnswerTheirError)
{
    // Points at itself only to be non-null, so that the check after the first failure shows the
    // handle being cleared.
    void* handle = &handle;
    EXPECT_EQ(cobdlload(0, "/tmp/tarnrun-no-such-library.so", &handle), 173);
    EXPECT_EQ(handle, nullptr);
    EXPECT_EQ(cobdlload(0, "tarnrun_no_such_library.so", &handle), 173);
    EXPECT_EQ(cobdlload(0, "", &handle), 173);
    // This module answers 174, not the 173 of the three names above, so callers can tell the two
    // failures apart.
    EXPECT_EQ(cobdlload(0, TARNRUN_MODULE_NEEDS_DEPENDENCY, &handle), 174);
    EXPECT_EQ(handle, nullptr);
}

TEST(DynamicLinkHandles, Flag1RaisesTheFailedRequest)
{
    std::string m = raise_captured([] {
        void* handle;
        cobdlload(1, "/tmp/tarnrun-no-such-library.so", &handle);
    });
    EXPECT_NE(m.find("Load error : file '/tmp/tarnrun-no-such-library.so'\nerror code: 173,"), std::string::npos) << m;
    // Static, so that the lambda below can use it without a capture.
    static void* handle;
    ASSERT_EQ(cobdlload(0, TARNRUN_MODULE_EXPORTS, &handle), 0);
    m = raise_captured([] {
        void* address;
        int answer = cobdlgetsym(1, handle, "fixture_absent", &address);
        (void)answer;
    });
    // The raise does not use up the load, so the handle is still given back here.
    cobdlunload(handle);
    EXPECT_NE(m.find("error code: 118,"), std::string::npos) << m;
    EXPECT_NE(m.find("(Symbol `fixture_absent')"), std::string::npos) << m;
    EXPECT_NE(m.find(TARNRUN_MODULE_EXPORTS), std::string::npos) << m;
}

TEST(DynamicLinkHandles, OnceClosingHasBegunUnloadDoesNotFree)
{
    void* handle = nullptr;
    ASSERT_EQ(cobdlload(0, TARNRUN_MODULE_EXPORTS, &handle), 0);
    void* address = nullptr;
    ASSERT_EQ(cobdlgetsym(0, handle, "fixture_add", &address), 0);
    // Set by hand to imitate a process that is closing. It must go back to 0 straight after the
    // call, or later unloads in this test program would free nothing.
    __atomic_store_n(&os_closing, 1, __ATOMIC_RELEASE);
    EXPECT_EQ(cobdlunload(handle), 0);
    __atomic_store_n(&os_closing, 0, __ATOMIC_RELEASE);
    EXPECT_TRUE(still_loaded(address));
    // The skipped unload still answered 0 but left the count alone, so a single ordinary unload is
    // enough to free the library.
    EXPECT_TRUE(ld_dl_handle_live(handle));
    EXPECT_EQ(cobdlunload(handle), 0);
    EXPECT_FALSE(still_loaded(address));
}

TEST(LoadRequestError, Ordinal970RaisesTheRequestNamingTheProgram)
{
    // Looked up by number, as the ordinal table is the thing tested. If no row matched, entry
    // would stay null and the comparison below would fail.
    const void* entry = nullptr;
    for (uint32_t i = 0; i < tarnrun_ordinal_count; ++i)
        if (tarnrun_ordinals[i].ordinal == 970)
            entry = tarnrun_ordinals[i].address;
    ASSERT_EQ(entry, reinterpret_cast<const void*>(&rt_load_request_error));
    static void (*raise)(const ld_result*);
    raise = reinterpret_cast<void (*)(const ld_result*)>(const_cast<void*>(entry));
    std::string m = raise_captured([] {
        ld_result r{};
        r.status = ld_status_error;
        r.error = 118;
        strcpy(r.name, "PROGX");
        strcpy(r.second_name, "x");
        raise(&r);
    });
    EXPECT_NE(m.find("Load error : file 'PROGX'\nerror code: 118,"), std::string::npos) << m;
    EXPECT_NE(m.find("(Symbol `x')"), std::string::npos) << m;
    // A record whose names fill their fields is read only within them.
    m = raise_captured([] {
        // Each byte is set to 'N', so the name has no terminator and the fields not set afterwards
        // hold junk. Only the error and the second name are then given usable values.
        ld_result r;
        memset(&r, 'N', sizeof r);
        r.error = 173;
        memset(r.second_name, 0, sizeof r.second_name);
        raise(&r);
    });
    // The quotes on both sides fix the length: exactly 259 characters are printed, and reading on
    // into the next field would make the name longer.
    EXPECT_NE(m.find("file '" + std::string(259, 'N') + "'"), std::string::npos);
}

} // namespace
