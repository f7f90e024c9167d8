// The private socket directory: the path a socket gets under the user's
// runtime directory or the per-user default, the directory made owner-only,
// and the directories it refuses.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>
#include <filesystem>
#include <string>
#include "platform/local_socket.h"
#include "support/unsafe_directories.h"

namespace {

struct temp_base {
    std::string path;
    temp_base()
    {
        char templ[] = "/tmp/tarnrun-sock-XXXXXX";
        if (mkdtemp(templ))
            path = templ;
    }
    ~temp_base()
    {
        std::error_code ec;
        std::filesystem::remove_all(path, ec);
    }
    std::string sub() const { return path + "/tarnrun"; }
};

mode_t mode_of(const std::string& path)
{
    struct stat st;
    return lstat(path.c_str(), &st) == 0 ? st.st_mode : 0;
}

} // namespace

TEST(LocalSocketPath, TheSocketGoesInAnOwnerOnlyDirectoryUnderTheBaseOrThePerUserDefault)
{
    temp_base t;
    ASSERT_FALSE(t.path.empty());
    char out[108];
    ASSERT_TRUE(plat_local_socket_path(t.path.c_str(), "SOCK_1", out, sizeof out));
    EXPECT_EQ(std::string(out), t.sub() + "/SOCK_1");
    EXPECT_TRUE(S_ISDIR(mode_of(t.sub())));
    EXPECT_EQ(mode_of(t.sub()) & 0777, 0700u);
    // The directory made before is taken as it is.
    ASSERT_TRUE(plat_local_socket_path(t.path.c_str(), "SOCK_2", out, sizeof out));
    EXPECT_EQ(std::string(out), t.sub() + "/SOCK_2");

    // No base: the per-user directory under /tmp.
    ASSERT_TRUE(plat_local_socket_path(nullptr, "SOCK_3", out, sizeof out));
    std::string fallback = "/tmp/tarnrun-" + std::to_string(geteuid());
    EXPECT_EQ(std::string(out), fallback + "/SOCK_3");
    EXPECT_EQ(mode_of(fallback) & 0777, 0700u);
}

TEST(LocalSocketPath, APathThatDoesNotFitMakesNothing)
{
    temp_base t;
    ASSERT_FALSE(t.path.empty());
    std::string deep = t.path + "/" + std::string(80, 'd');
    ASSERT_EQ(mkdir(deep.c_str(), 0700), 0);
    char out[108];
    // The socket address holds 107 characters: the directory fits, the name does not.
    EXPECT_FALSE(plat_local_socket_path(deep.c_str(), "COBCTDYN_12345678", out, sizeof out));
    EXPECT_EQ(mode_of(deep + "/tarnrun"), 0u);
    // A caller's buffer shorter than the path.
    char small[20];
    EXPECT_FALSE(plat_local_socket_path(t.path.c_str(), "SOCK", small, sizeof small));
    EXPECT_EQ(mode_of(t.sub()), 0u);
}

TEST(LocalSocketPath, ADirectoryOthersCanReachOrThatIsNotAPlainDirectoryIsRefused)
{
    for (auto& r : unsafe_directories) {
        temp_base t;
        ASSERT_FALSE(t.path.empty());
        r.prepare(t.sub(), t.path);
        char out[108];
        EXPECT_FALSE(plat_local_socket_path(t.path.c_str(), "SOCK", out, sizeof out)) << r.label;
    }
    // A base that is not there: the directory cannot be made.
    char out[108];
    EXPECT_FALSE(plat_local_socket_path("/tmp/tarnrun-no-such-base/x", "SOCK", out, sizeof out));
}
