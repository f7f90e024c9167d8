// What the device file system needs of the kernel: the calling thread's
// area and its screen lock for the console; and its registration on the
// file-system chain at start-up, removed again at shut-down.
#include "kernel/file_system_chain.h"
#include "kernel/thread_data.h"
#include "os/device_files.h"
#include "os/library_attach.h"
#include "kernel/os_device_hooks.h"

namespace {

fs_chain_node* node;

void* console_area() { return rt_thread_area_current(); }

plat_lock* console_lock(void* area)
{
    return area ? static_cast<plat_lock*>(static_cast<rt_thread_area*>(area)->console_lock) : nullptr;
}

} // namespace

__attribute__((constructor(os_hook_priority))) static void offer_device_needs()
{
    os_dev_needs.console_area = console_area;
    os_dev_needs.console_lock = console_lock;
}

void rt_devfs_start()
{
    if (!node)
        node = fs_register(&os_dev_record, os_dev_priority);
}

// Harmless when start-up never registered the record.
void rt_devfs_tidy()
{
    fs_chain_node* registered = node;
    node = nullptr;
    if (registered)
        fs_unregister(registered);
}
