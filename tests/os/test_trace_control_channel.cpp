// The control channel: requests over the private local socket reach the
// tracer module's slots; malformed requests, foreign directories and the
// stop are handled without calling a slot or leaving the thread behind.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <string>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>
#include "os/trace_control_channel.h"
#include "platform/local_socket.h"
#include "support/fake_tracer_session.h"
#include "support/unsafe_directories.h"
#include "support/forked_child.h"

namespace {

void put32(std::vector<uint8_t>& v, size_t at, uint32_t x)
{
    v[at] = uint8_t(x >> 24);
    v[at + 1] = uint8_t(x >> 16);
    v[at + 2] = uint8_t(x >> 8);
    v[at + 3] = uint8_t(x);
}

// A request: the length word, then the body with its texts placed after the header.
std::vector<uint8_t> request(uint32_t op, uint32_t flags, std::vector<const char*> texts)
{
    std::vector<uint8_t> m(4 + 20, 0);
    put32(m, 4, op);
    put32(m, 8, flags);
    for (size_t i = 0; i < texts.size(); i++) {
        if (!texts[i])
            continue;
        put32(m, 12 + 4 * i, uint32_t(m.size() - 4));
        m.insert(m.end(), texts[i], texts[i] + strlen(texts[i]) + 1);
    }
    put32(m, 0, uint32_t(m.size() - 4));
    return m;
}

struct temp_dir {
    char path[40] = "/tmp/tarnrun-channel-XXXXXX";
    temp_dir() { mkdtemp(path); }
    ~temp_dir() { system((std::string("rm -rf ") + path).c_str()); }
    std::string sub() const { return std::string(path) + "/tarnrun"; }
};

int32_t ask(int connection, const std::vector<uint8_t>& m)
{
    if (!plat_local_send(connection, m.data(), m.size()))
        return 0x7FFFFFFF;
    uint8_t a[4];
    if (recv(connection, a, 4, 0) != 4)
        return 0x7FFFFFFE;
    return int32_t(uint32_t(a[0]) << 24 | a[1] << 16 | a[2] << 8 | a[3]);
}

} // namespace

TEST(TraceControlChannel, MalformedRequestsAnswerMinusOneWithoutASlotCall)
{
    fake_tracer_session s;
    s.start();
    auto good = request(3, 0, {"lvl", nullptr, nullptr});
    auto too_long = request(0, 0, {std::string(1100, 'x').c_str()});
    auto short_body = std::vector<uint8_t>(4 + 19, 0);
    put32(short_body, 0, 19);
    auto wrong_length = good;
    put32(wrong_length, 0, uint32_t(good.size()));   // says one byte more than it holds
    auto offset_out = good;
    put32(offset_out, 12, uint32_t(good.size() - 4));   // just past the body
    auto offset_far = good;
    put32(offset_far, 16, 0xFFFFFFF0u);
    auto no_nul = good;
    no_nul.back() = 'x';
    struct { const char* label; std::vector<uint8_t> m; } rows[] = {
        {"over 1,024 bytes", too_long},     {"under 20 bytes", short_body},
        {"length not the body's", wrong_length}, {"offset at the end", offset_out},
        {"offset far outside", offset_far},  {"text without its NUL", no_nul},
        {"nothing but a length", std::vector<uint8_t>{0, 0, 0}},
    };
    uint32_t calls = s.fake->calls;
    for (auto& r : rows)
        EXPECT_EQ(os_trace_channel_answer(r.m.data(), r.m.size()), -1) << r.label;
    EXPECT_EQ(s.fake->calls, calls);
    auto other = request(9, 0, {"x"});
    EXPECT_EQ(os_trace_channel_answer(other.data(), other.size()), 0);
    EXPECT_EQ(s.fake->calls, calls);
}

TEST(TraceControlChannel, OperationsReachTheirSlotsWithTextsAndFlags)
{
    fake_tracer_session s;
    s.start();
    struct { uint32_t op, slot; } rows[] = {{0, 3}, {1, 7}, {2, 4}, {3, 8}};
    for (auto& r : rows) {
        auto m = request(r.op, 0x01020304, {"comp", nullptr, "value"});
        EXPECT_EQ(os_trace_channel_answer(m.data(), m.size()), int32_t(0x100 + r.slot));
        const fake_call& call = s.fake->log[(s.fake->calls - 1) % 64];
        EXPECT_EQ(call.slot, r.slot);
        EXPECT_EQ(call.args[0], 0x01020304u);
        EXPECT_STREQ(call.texts[0], "comp");
        EXPECT_STREQ(call.texts[1], "(null)");
        EXPECT_STREQ(call.texts[2], "value");
    }
}

TEST(TraceControlChannel, ServesTheSocketAndStopsCleanly)
{
    fake_tracer_session s;
    s.start();
    temp_dir t;
    os_trace_channel_start(t.path);
    ASSERT_TRUE(os_trace_channel_running());
    std::string path = os_trace_channel_path();
    char pid_hex[16];
    snprintf(pid_hex, sizeof pid_hex, "%X", unsigned(getpid()));
    EXPECT_EQ(path, t.sub() + "/COBCTDYN_" + pid_hex);
    struct stat st;
    ASSERT_EQ(lstat(t.sub().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);

    int c = plat_local_connect(path.c_str());
    ASSERT_GE(c, 0);
    EXPECT_EQ(ask(c, request(3, 0, {"lvl"})), 0x108);
    EXPECT_STREQ(s.fake->log[(s.fake->calls - 1) % 64].texts[0], "lvl");
    // An oversized message is refused whole, and the connection goes on.
    uint32_t calls = s.fake->calls;
    auto big = request(3, 0, {std::string(1500, 'y').c_str()});
    EXPECT_EQ(ask(c, big), -1);
    EXPECT_EQ(s.fake->calls, calls);
    EXPECT_EQ(ask(c, request(0, 0, {"a", "b", "c"})), 0x103);
    plat_local_close(c);

    c = plat_local_connect(path.c_str());   // the next client is served after the first
    ASSERT_GE(c, 0);
    EXPECT_EQ(ask(c, request(2, 0, {"file"})), 0x104);
    // The stop ends the thread even while a client is connected.
    os_trace_channel_stop();
    EXPECT_FALSE(os_trace_channel_running());
    plat_local_close(c);
    EXPECT_LT(plat_local_connect(path.c_str()), 0);
    EXPECT_NE(access(path.c_str(), F_OK), 0);
    os_trace_channel_start(t.path);   // and it can start again
    EXPECT_TRUE(os_trace_channel_running());
    os_trace_channel_stop();
}

// A forked child has no channel thread: it does not say it serves, its stop
// ends at once, and the parent's socket and thread go on serving.
TEST(TraceControlChannel, AForkedChildLeavesTheParentsChannelAlone)
{
    fake_tracer_session s;
    s.start();
    temp_dir t;
    os_trace_channel_start(t.path);
    ASSERT_TRUE(os_trace_channel_running());
    std::string path = os_trace_channel_path();
    int child = run_forked([] {
        if (os_trace_channel_running())
            return 10;
        os_trace_channel_stop();
        return 0;
    });
    EXPECT_EQ(child, 0);
    EXPECT_EQ(access(path.c_str(), F_OK), 0);
    int c = plat_local_connect(path.c_str());
    ASSERT_GE(c, 0);
    EXPECT_EQ(ask(c, request(3, 0, {"lvl"})), 0x108);
    plat_local_close(c);
    os_trace_channel_stop();
    EXPECT_FALSE(os_trace_channel_running());
}

TEST(TraceControlChannel, ADirectoryThatIsNotPrivateStopsTheChannel)
{
    for (auto& r : unsafe_directories) {
        temp_dir t;
        r.prepare(t.sub(), t.path);
        os_trace_channel_start(t.path);
        EXPECT_FALSE(os_trace_channel_running()) << r.label;
        EXPECT_EQ(os_trace_channel_result(), 1u) << r.label;
        os_trace_channel_stop();
    }
}
