// Host name, country codes and setting an event by handle.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <string.h>
#include <string>
#include <unistd.h>
#include "os/host_services.h"

// Checks the host name against gethostname, the country answers by code and by locale, and the
// setting of an event through a pointer to its handle. Each test stands alone. Only the locale
// test changes the process environment, and it puts LC_ALL back.
TEST(HostServices, HostNameEndsWithASpaceInPlaceOfItsNul)
{
    char expected[256];
    ASSERT_EQ(gethostname(expected, sizeof expected), 0);
    size_t n = strlen(expected);
    char buffer[300];
    memset(buffer, 'x', sizeof buffer);
    EXPECT_EQ(os_host_name(buffer, sizeof buffer), 0);
    EXPECT_EQ(memcmp(buffer, expected, n), 0);
    EXPECT_EQ(buffer[n], ' ');
    EXPECT_EQ(buffer[n + 1], 'x') << "nothing is written after the space";

    memset(buffer, 'x', sizeof buffer);
    // n bytes hold the name but not the space after it, so the call answers 2 and leaves the
    // buffer alone; n + 1 is the least that succeeds.
    EXPECT_EQ(os_host_name(buffer, uint32_t(n)), 2);
    EXPECT_EQ(buffer[0], 'x');
    EXPECT_EQ(os_host_name(buffer, uint32_t(n + 1)), 0);
    EXPECT_EQ(os_host_name(nullptr, 100), 1);
}

TEST(HostServices, DoubleByteCountriesAreKoreaAndChina)
{
    const struct {
        uint32_t code;
        int answer;
    } cases[] = {{82, 6}, {86, 5}, {1, -1}, {0, -1}, {81, -1}};
    for (const auto& c : cases)
        EXPECT_EQ(os_dbcs_country_of(c.code), c.answer) << c.code;
}

TEST(HostServices, TheCLocaleHasNoCountry)
{
    const char* saved = getenv("LC_ALL");
    // The text is copied because setenv may make the pointer from getenv invalid.
    std::string keep = saved ? saved : "";
    setenv("LC_ALL", "C", 1);
    EXPECT_EQ(os_country_code(), 0u);
    EXPECT_EQ(os_dbcs_country(), -1);
    if (saved)
        setenv("LC_ALL", keep.c_str(), 1);
    else
        unsetenv("LC_ALL");
}

TEST(HostServices, EventsAreSetThroughTheirHandle)
{
    plat_event event;
    plat_event_init(&event, true, false);
    plat_event* handle = &event;
    plat_event* none = nullptr;
    // A null pointer and a pointer to a null handle are both refused with 1.
    EXPECT_EQ(os_event_set(nullptr), 1);
    EXPECT_EQ(os_event_set(&none), 1);
    EXPECT_FALSE(plat_event_is_set(&event));
    EXPECT_EQ(os_event_set(&handle), 0);
    EXPECT_TRUE(plat_event_is_set(&event));
    EXPECT_EQ(os_service_absent(), 255);
}
