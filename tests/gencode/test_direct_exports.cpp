// The exported names of the direct binary and display routines reach the
// routines in the shared library, called with stack arguments.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <stdint.h>
#include <string.h>
#include <vector>

namespace {

using four_args = uint32_t (*)(uint8_t*, uint8_t*, uint32_t, uint32_t);

} // namespace

TEST(DirectExports, NamesReachTheirRoutines)
{
    void* lib = dlopen(TARNRUN_LIBRARY, RTLD_NOW);
    ASSERT_NE(lib, nullptr) << dlerror();
    auto fn = [&](const char* name) {
        auto f = reinterpret_cast<four_args>(dlsym(lib, name));
        EXPECT_NE(f, nullptr) << name;
        return f;
    };
    using bytes = std::vector<uint8_t>;
    struct {
        const char* name;
        bytes src, dst, want;   // the destination before and after
        uint32_t ebx;
        bool by_end;
        uint32_t eax;           // checked when not ~0
    } cases[] = {
        {"_tMc1002", {0x12, 0x34}, {0xEE, 0xEE, 0xEE}, {0x00, 0x12, 0x34}, 1, false, ~0u},
        {"_tMc1102", {0x01}, {0x02}, {0x02}, 1, false, 1},
        {"_tMc1302", {0x01}, {0x00, 0xFF}, {0x01, 0x00}, 1, true, 0x01},   // the top byte's sum, no carry out
        {"_tMc1402", {0x01}, {0x01, 0x00}, {0x00, 0xFF}, 1, true, 0x100},
        {"_tMc2201", {'1', '2', '3'}, {'x', 'x', 'x', 'x'}, {'0', '1', '2', '3'}, 1, false, ~0u},
        {"_tMc2203", {0x71, 0x32, 0x73}, {'x', 'x', 'x'}, {0x31, 0x32, 0x73}, 3, false, ~0u},
        {"_tMc2204", {0x31, 0x32, 0x73}, {'x', 'x', 'x'}, {'1', '2', '3'}, 3, false, ~0u},
        {"_tMc2205", {0xF1}, {'x', 'x'}, {0xF0, 0xF1}, 1, false, ~0u},
    };
    for (auto& c : cases) {
        four_args f = fn(c.name);
        if (!f)
            continue;
        bytes src = c.src, dst = c.dst;
        uint8_t* s = c.by_end ? src.data() + src.size() : src.data();
        uint8_t* d = c.by_end ? dst.data() + dst.size() : dst.data();
        const uint32_t eax = f(s, d, uint32_t(src.size()), c.ebx);
        EXPECT_EQ(dst, c.want) << c.name;
        if (c.eax != ~0u) {
            EXPECT_EQ(eax, c.eax) << c.name;
        }
    }
    dlclose(lib);
}
