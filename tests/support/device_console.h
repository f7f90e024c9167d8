// The device file system with its console on a pty: the standard rows'
// descriptors point at the pty's terminal side (so they are consoles), and
// the console's line read and tty write are recording fakes. What was
// written is kept in `written`; line reads give the lines of `input`, then
// the end of input. Everything is put back at the end of the scope.
#pragma once
#include <string.h>
#include <string>
#include "kernel/os_device_hooks.h"
#include "kernel/thread_data.h"
#include "os/device_files.h"
#include "platform/devices.h"
#include "platform/pty.h"

struct device_console {
    static inline std::string written;
    static inline std::string input;
    static inline size_t input_at = 0;
    static inline int reads = 0;
    static inline int writes = 0;
    static inline void* last_area = nullptr;

    plat_pty pty{};
    int terminal = -1;

    static int32_t read_line(void* area, char* buffer, uint32_t count)
    {
        reads++;
        last_area = area;
        if (input_at >= input.size())
            return -1;
        size_t end = input.find('\n', input_at);
        size_t line_end = end == std::string::npos ? input.size() : end;
        size_t n = std::min<size_t>(line_end - input_at, count);
        memcpy(buffer, input.data() + input_at, n);
        input_at += n;
        if (input_at == line_end && end != std::string::npos)
            input_at++;
        return int32_t(n);
    }
    static int32_t tty_write(void* area, const char* text, uint32_t length)
    {
        writes++;
        last_area = area;
        written.append(text, length);
        return int32_t(length);
    }

    device_console()
    {
        written.clear();
        input.clear();
        input_at = 0;
        reads = writes = 0;
        last_area = nullptr;
        rt_devfs_start();
        if (plat_pty_open(&pty) == 0 && plat_devices.open(pty.path, plat_device_read | plat_device_write, &terminal) == 0) {
            os_dev_paths.console = pty.path;
            for (int& fd : os_dev_paths.standard)
                fd = terminal;
        }
        os_console_read_line = read_line;
        os_console_tty_write = tty_write;
    }
    ~device_console()
    {
        os_console_read_line = nullptr;
        os_console_tty_write = nullptr;
        os_dev_paths = os_dev_paths_system;
        if (terminal >= 0)
            plat_devices.close(terminal);
        plat_pty_close(&pty);
    }
    bool ready() const { return terminal >= 0; }
};
