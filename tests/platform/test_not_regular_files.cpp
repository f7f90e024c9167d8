// Every reader of a named file takes a named pipe, a directory or a device
// in the file's place as a file that cannot be opened, at once: none waits
// for a writer (nor the registry's writer for a reader). Each case runs in a child that a time limit ends, so a
// reader that waits fails the test instead of hanging it.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>
#include <filesystem>
#include <functional>
#include <string>
#include "platform/file_read.h"
#include "platform/module.h"
#include "platform/registry.h"
#include "platform/text_file.h"
#include "support/temp_registry.h"

namespace fs = std::filesystem;

namespace {

class NotRegularFiles : public TempRegistry {
protected:
    // Puts a thing of the kind at `path`: "fifo", "directory" or "device" (a link to /dev/null).
    static void plant(const std::string& path, const std::string& kind)
    {
        fs::create_directories(fs::path(path).parent_path());
        if (kind == "fifo")
            ASSERT_EQ(mkfifo(path.c_str(), 0600), 0) << path;
        else if (kind == "directory")
            fs::create_directories(path);
        else
            fs::create_symlink("/dev/null", path);
    }
};

// Runs the check in a child, which must answer true within the time limit.
void answers_at_once(const std::function<bool()>& check, const std::string& what)
{
    EXPECT_EXIT(
        {
            alarm(5);
            _exit(check() ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "")
        << what;
}

} // namespace

TEST_F(NotRegularFiles, EveryReaderTakesAPipeDirectoryOrDeviceAsNotOpenedWithoutWaiting)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    ASSERT_EQ(plat_reg_key_create(plat_reg_machine, "Software\\Kept"), plat_reg_ok);
    struct reader {
        const char* name;
        std::function<bool(const std::string& path)> refuses;
    };
    const reader readers[] = {
        {"text file", [](const std::string& p) { return plat_text_open(p.c_str()) == nullptr; }},
        {"whole file",
         [](const std::string& p) {
             int fd = -1;
             uint32_t size = 0;
             return plat_file_open_read(p.c_str(), &fd, &size) == plat_file_missing && fd == -1;
         }},
        {"module", [](const std::string& p) { return plat_module_open(p.c_str()) == nullptr; }},
    };
    int n = 0;
    for (const char* kind : {"fifo", "directory", "device"})
        for (const reader& r : readers) {
            std::string path = root + "/" + std::to_string(n++) + "/thing";
            plant(path, kind);
            answers_at_once([&] { return r.refuses(path); }, std::string(r.name) + " over a " + kind);
        }

    // A key whose values file is not a file cannot be read; its lock file
    // not being one does not stop the reads of another key.
    for (const char* kind : {"fifo", "directory", "device"}) {
        std::string key = std::string("Software\\") + kind;
        ASSERT_EQ(plat_reg_key_create(plat_reg_machine, key.c_str()), plat_reg_ok);
        plant(root + "/HKLM/Software/" + kind + "/.values", kind);
        answers_at_once(
            [&] {
                char data[16];
                uint32_t size = sizeof data;
                return plat_reg_value_get(plat_reg_machine, key.c_str(), "Name", nullptr, data, &size) ==
                       plat_reg_failed;
            },
            std::string("registry values over a ") + kind);
    }
    // Nor does a pipe in the place of the new values file stop a write.
    // (The new file is named by the process id: the child makes the pipe.)
    ASSERT_EQ(plat_reg_key_create(plat_reg_machine, "Software\\Written"), plat_reg_ok);
    std::string written = root + "/HKLM/Software/Written/.values.new.";
    answers_at_once(
        [&] {
            return mkfifo((written + std::to_string(getpid())).c_str(), 0600) == 0 &&
                   plat_reg_value_set(plat_reg_machine, "Software\\Written", "Name", plat_reg_string, "x", 1) ==
                       plat_reg_failed;
        },
        "a pipe as the new values file");
    fs::remove(root + "/HKLM/.lock");
    plant(root + "/HKLM/.lock", "fifo");
    answers_at_once([] { return plat_reg_key_exists(plat_reg_machine, "Software\\Kept"); }, "a pipe as the lock");
}
