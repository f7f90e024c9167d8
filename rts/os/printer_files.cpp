// The printer file system. A routine is called only once its address has
// been found, and an open that fails leaves nothing allocated behind it.
#include "os/printer_files.h"
#include "os/disk_files.h"
#include "os/heaps.h"
#include "os/os_error.h"
#include "os/pipe_files.h"
#include <string.h>

os_printer_hooks os_printer_needs;

namespace {

enum : uint32_t { printer_heap_key = 1 };

// The routines the last open found; every open looks them up again.
struct printer_routines {
    os_prn_open_routine open;
    os_prn_write_routine write;
    os_prn_close_routine close;
};
printer_routines routines;

bool redirected() { return os_printer_needs.redirection_active && os_printer_needs.redirection_active(); }

void* address_of(const char* name)
{
    return os_printer_needs.routine_address ? os_printer_needs.routine_address(name) : nullptr;
}

// "PRN" or "LPT1" in any letter case.
bool printer_name(const char* name)
{
    if (!name)
        return false;
    size_t n = strnlen(name, 5);
    if (n != 3 && n != 4)
        return false;
    char upper[5] = {};
    for (size_t i = 0; i < n; i++)
        upper[i] = name[i] >= 'a' && name[i] <= 'z' ? char(name[i] - 'a' + 'A') : name[i];
    return strcmp(upper, "PRN") == 0 || strcmp(upper, "LPT1") == 0;
}

// The document title: a two-byte length in the machine's order, then the text.
struct document_title {
    uint16_t length;
    char text[12];
};
static_assert(sizeof(document_title) == 14);
const document_title title = {12, {'C', 'o', 'b', 'o', 'l', ' ', 'O', 'u', 't', 'p', 'u', 't'}};

os_prn_file* printer_file(fs_open_file* file) { return reinterpret_cast<os_prn_file*>(file); }

int no_read(fs_open_file*, void*, uint32_t) { os_raise(rts_error_internal_fault); }
int no_unlock(fs_open_file*, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t, int) { os_raise(rts_error_internal_fault); }
int no_truncate(fs_open_file*, uint32_t, uint32_t) { os_raise(rts_error_internal_fault); }
int no_flush(fs_open_file*) { os_raise(rts_error_internal_fault); }

} // namespace

const fs_record os_prn_record = {
    .claim = os_prn_claim,
    .release = disk_release,
    .claim_next = os_fs_no_claim_next,
    .get_flags = nullptr,
    .get_base = nullptr,
    .stat = os_pipe_stat,
    .open = os_prn_open,
    .close = os_prn_close,
    .read = no_read,
    .write = os_prn_write,
    .seek = os_fs_no_seek,
    .lock = os_fs_no_lock,
    .unlock = no_unlock,
    .info = os_prn_info,
    .truncate = no_truncate,
    .flush = no_flush,
    .find_first = os_fs_no_search,
    .flags = fs_system_file_system,
};

fs_mount* os_prn_claim(fs_mount* handle, const char* directory)
{
    if (!redirected() || !printer_name(directory))
        return nullptr;
    handle->record = &os_prn_record;
    handle->state = nullptr;
    return handle;
}

// Any failure answers status 20, so the dispatcher offers the name to the
// device file system next.
fs_open_file* os_prn_open(fs_mount* handle, const char* name, uint32_t mode, uint32_t* status)
{
    *status = fs_status_not_found;
    if (!printer_name(name) || (mode & fs_access) != fs_access_write)
        return nullptr;
    printer_routines found = {
        reinterpret_cast<os_prn_open_routine>(address_of("PC_PRINTER_OPEN")),
        reinterpret_cast<os_prn_write_routine>(address_of("PC_PRINTER_WRITE")),
        reinterpret_cast<os_prn_close_routine>(address_of("PC_PRINTER_CLOSE")),
    };
    if (!found.open || !found.write || !found.close)
        return nullptr;
    auto* f = static_cast<os_prn_file*>(os_heap_alloc(sizeof(os_prn_file), printer_heap_key));
    if (!f) {
        *status = fs_status_no_memory;
        return nullptr;
    }
    f->printer = nullptr;
    if (found.open(&f->printer, &title, 0, nullptr) != 0) {
        os_heap_free(f, printer_heap_key);
        return nullptr;
    }
    __atomic_store_n(&routines.open, found.open, __ATOMIC_RELAXED);
    __atomic_store_n(&routines.write, found.write, __ATOMIC_RELAXED);
    __atomic_store_n(&routines.close, found.close, __ATOMIC_RELAXED);
    void* procedure = os_printer_needs.redirection_procedure ? os_printer_needs.redirection_procedure() : nullptr;
    if (procedure)
        reinterpret_cast<os_prn_redirection_routine>(procedure)(f->printer);
    f->head.mount = *handle;
    f->head.status = fs_status_ok;
    f->zero = 0;
    *status = fs_status_ok;
    return &f->head;
}

int32_t os_prn_write(fs_open_file* file, const void* buffer, uint32_t count)
{
    os_prn_file* f = printer_file(file);
    file->status = uint32_t(__atomic_load_n(&routines.write, __ATOMIC_RELAXED)(&f->printer, buffer, count));
    return int32_t(count);
}

int os_prn_close(fs_open_file* file)
{
    os_prn_file* f = printer_file(file);
    __atomic_load_n(&routines.close, __ATOMIC_RELAXED)(&f->printer);
    f->head.mount = {};
    os_heap_free(f, printer_heap_key);
    return 0;
}

int os_prn_info(fs_open_file* file, fs_info* info)
{
    info->kind = fs_kind_device;
    info->size_low = info->size_high = 0;
    file->status = fs_status_not_found;
    return 0;
}
