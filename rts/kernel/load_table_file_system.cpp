// The load-table file system ("rtldtfs"). A parsed name is released on
// every path; a unit is only asked through its kind's operations.
#include "kernel/load_table_file_system.h"
#include "kernel/file_name_records.h"
#include "kernel/file_system_chain.h"
#include "kernel/unsupported_file_slots.h"
#include "os/disk_files.h"

rt_ldtfs_hooks rt_ldtfs_needs;

namespace {

constexpr char source_name[] = "rtldtfs";
using unsupported = unsupported_file_slots<source_name, 200>;

fs_chain_node* node;

// The calling thread's run-time area when it has one; never made here.
rt_thread_area* caller_area() { return rt_thread_area_key_open() ? rt_thread_area_peek() : nullptr; }

// The unit named by the parsed name, or null.
void* unit_of(const rt_fname* name)
{
    if (!rt_ldtfs_needs.find)
        return nullptr;
    return rt_ldtfs_needs.find(caller_area(), name->base, name->extension, rt_ldtfs_request);
}

bool ask(void* unit, uint32_t op, uintptr_t a, intptr_t* answer)
{
    return unit && rt_ldtfs_needs.operate && rt_ldtfs_needs.operate(caller_area(), unit, op, a, 0, answer);
}

fs_mount* ldt_claim(fs_mount* handle, const char* directory)
{
    if (directory && *directory)
        return nullptr;
    handle->record = &rt_ldtfs_record;
    handle->state = nullptr;
    return handle;
}

[[noreturn]] fs_mount* ldt_claim_next(fs_mount*, fs_mount*) { unsupported::fail(); }

int ldt_stat(fs_mount*, const char* text, fs_info* info)
{
    uint32_t error = 0;
    rt_fname* name = rt_fname_parse(text, -1, &error, rt_fname_is_split);
    if (!name)
        return error == rt_fname_no_memory ? fs_status_no_memory : fs_status_not_found;
    intptr_t answer = fs_status_not_found;
    if (!ask(unit_of(name), rt_ldtfs_op_stat, uintptr_t(info), &answer))
        answer = fs_status_not_found;
    rt_fname_release(name);
    return int(answer);
}

// A name with a directory part is not this file system's: the status word
// is left for the next file system.
fs_open_file* ldt_open(fs_mount*, const char* text, uint32_t mode, uint32_t* status)
{
    uint32_t error = 0;
    rt_fname* name = rt_fname_parse(text, -1, &error, rt_fname_is_split);
    if (!name)
        return nullptr;
    if (name->head.directory_length) {
        rt_fname_release(name);
        return nullptr;
    }
    *status = fs_status_not_found;
    intptr_t answer = 0;
    if (!ask(unit_of(name), rt_ldtfs_op_open, mode, &answer))
        answer = 0;
    rt_fname_release(name);
    return reinterpret_cast<fs_open_file*>(answer);
}

} // namespace

const fs_record rt_ldtfs_record = {
    ldt_claim,           disk_release,          ldt_claim_next,         nullptr,
    nullptr,             ldt_stat,              ldt_open,               unsupported::close,
    unsupported::read,   unsupported::write,    unsupported::seek,      unsupported::lock,
    unsupported::unlock, unsupported::info,     unsupported::truncate,  unsupported::flush,
    unsupported::find_first,
    rt_ldtfs_flags,
};

void rt_ldtfs_start()
{
    fs_register_held(node, &rt_ldtfs_record, rt_ldtfs_priority);
}

void rt_ldtfs_tidy() { fs_unregister_held(node); }
