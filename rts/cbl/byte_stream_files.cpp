// Byte-stream files: the open-file list, opening, validation and close.
//
// A handle is checked by membership in the registry before it is read.
// Validation pins it and only then waits for its lock; a close retires it
// first (later calls are refused), waits for its lock, closes the file and
// lets the last pin free it.
#include "cbl/byte_stream_files.h"
#include "exec/call_glue.h"
#include "kernel/file_name_records.h"
#include "kernel/file_system_chain.h"
#include "kernel/run_time_errors.h"
#include "kernel/trace.h"
#include "kernel/tunables.h"
#include "iface/file_name_mapping.h"
#include "iface/text_copy.h"
#include "memory/memory.h"
#include "os/disk_files.h"
#include "os/error_status.h"
#include "platform/lock.h"
#include "rts_error_numbers.h"
#include "trace_event_numbers.h"
#include <atomic>
#include <string.h>

namespace {

handle_registry open_files;
void* open_file_chain;   // the owner chain of the handles
// Read without the lock on the fast path. It becomes true only after the registry and the hooks
// are set, so a thread that sees true may use them.
std::atomic<bool> list_ready{false};
// Serialises the start and the end of the list; the handles have locks of their own.
plat_lock list_start_lock = PLAT_LOCK_INIT;

// Frees the lock, the buffer and then the block that holds them. It does not close the file, so
// that must have happened before.
void destroy(void* object)
{
    auto* h = static_cast<byte_stream*>(object);
    rt_lock_delete(&h->lock);
    mem_free_core(h->read_buffer, nullptr, 0);
    mem_free_core(h, &open_file_chain, 0);
}

// The file object's close, under the handle lock; the handle stays unset.
uint32_t close_object(byte_stream* h)
{
    uint32_t status = 0;
    if (h->file != byte_stream_unset && h->file) {
        fs_open_file* f = h->file;
        // Marked unset before the close call, so the file is closed once even when that call
        // fails; a second close_object finds nothing to do and answers 0.
        h->file = byte_stream_unset;
        int r = f->mount.record->close(f);
        if (r != 0)
            status = os_error_to_status(uint32_t(r));
    }
    return status;
}

// The release callback of the owner chain: the block goes when it returns.
void byte_stream_destructor(void* data)
{
    auto* h = static_cast<byte_stream*>(data);
    // Any answer but pinned means that the close is not this call's to do, so the file, the lock
    // and the buffer are left alone.
    if (handle_registry_retire(&open_files, h) != handle_state::pinned)
        return;
    plat_lock_enter(&h->lock.cs);
    close_object(h);
    plat_lock_leave(&h->lock.cs);
    // Withdrawn rather than released, because the owner of the chain frees the block itself; only
    // what hangs on the block is freed here.
    handle_registry_withdraw(&open_files, h);
    rt_lock_delete(&h->lock);
    mem_free_core(h->read_buffer, nullptr, 0);
    h->read_buffer = nullptr;
}

void ensure_list()
{
    if (!list_ready.load(std::memory_order_acquire))
        byte_stream_list_init();
}

// Clearing bit 0x20 folds a lower-case letter to upper case: 'n' (0x6E) becomes 'N' (0x4E).
bool letter_is(char c, char upper) { return (c & ~0x20) == upper; }

// "nul", any case, alone or followed by a colon.
bool is_null_device_name(const char* name)
{
    // The tests stop at the first mismatch, and a NUL matches no letter, so a name shorter than
    // three characters is not read past its end.
    return letter_is(name[0], 'N') && letter_is(name[1], 'U') && letter_is(name[2], 'L') &&
           (name[3] == 0 || (name[3] == ':' && name[4] == 0));
}

// The console stream a device name stands for: 1 input, 2 output, 3 error, 0 none.
uint32_t console_stream_of(const char* name)
{
    if (name[0] != ':' || !letter_is(name[1], 'C') || name[3] != 0)
        return 0;
    switch (name[2] & ~0x20) {
    case 'I': return 1;
    case 'O': return 2;
    case 'E': return 3;
    default: return 0;
    }
}

// What the object is: its kind in the handle and the device value out.
struct object_facts {
    bool directory;
    bool console;       // a character device
    bool pipe;
    bool sequential;    // not seekable
};

// Asks the file's own file system what was opened. The name is needed only for a disk object of
// unknown type, which may turn out to be a directory.
object_facts facts_of(fs_open_file* file, const char* name)
{
    object_facts o = {};
    fs_info info = {};
    info.request = 0;
    info.kind = 0;
    file->mount.record->info(file, &info);
    bool disk = file->mount.record == &os_disk_record;
    // Only objects of the disk file system are laid out as a disk_file; for others d stays null
    // and the type tests are skipped.
    const disk_file* d = disk ? reinterpret_cast<const disk_file*>(file) : nullptr;
    switch (info.kind) {
    case fs_kind_directory: o.directory = true; break;
    case fs_kind_console: o.console = true; break;
    case fs_kind_device:
        if (d && d->file_type == disk_type_pipe)
            o.pipe = true;
        else
            o.console = d != nullptr;   // another file system's device is an "other device"
        break;
    case fs_kind_disk: break;
    default:
        if (d && d->file_type == disk_type_unknown)
            o.directory = fs_is_directory(name) != 0;
        if (!o.directory)
            o.sequential = true;
        break;
    }
    return o;
}

uint32_t open_flags(uint32_t access, uint32_t deny, bool create, bool open_always)
{
    // Indexed by the low two bits of deny: 0 shares nothing and 3 adds no restriction. A deny of
    // 17 (16 + 1) gives fs_share_read_only plus fs_large_file_if_possible.
    static const uint32_t share[4] = {fs_share_exclusive, fs_share_read_only, fs_share_write_only, 0};
    uint32_t mode = (access & 3) | share[deny & 3] | fs_pad_console_input;
    if (deny & 16)
        mode |= fs_large_file_if_possible;
    if (create)
        mode |= fs_create_replace;
    if (open_always)
        mode |= fs_open_or_create;
    if (access & 64)
        mode |= fs_large_file;
    if (access & 128)
        mode |= fs_write_through;
    if (access & 16)
        mode |= 0x40;
    return mode;
}

// Settles the name, opens the file, finds out what it is and then builds and registers the handle.
// Up to the open a failure needs no close; after it, each failing path closes the file before it
// leaves.
uint32_t byte_stream_open(rt_thread_area* area, const char* given, uint32_t access, uint32_t deny, uint8_t* device,
                          byte_stream** out, bool create)
{
    ensure_list();
    bool open_always = false;
    if (create) {
        // A create that names no access gets both read and write.
        if ((access & 3) == 0)
            access |= 3;
    } else if (access & 8) {
        // Bit 8 asks for creation when the file is missing and is taken out once noted: an access
        // of 10 goes on as 2 with open_always set.
        access &= ~8u;
        open_always = true;
    }
    uint8_t dev = device ? *device : 0;
    const char* name = given ? given : "";
    // Has to live as long as the whole routine, because name may point into it and is read again
    // after the open.
    char mapped[rt_fname_limit] = "";
    switch (dev) {
    case byte_stream_device_any:
    case byte_stream_device_mapped:
        // Bit 32 of access takes the name as given, without mapping.
        if (!(access & 32)) {
            uint8_t kind = 0, index = 0;
            byte_stream_lookup(area, name, create ? bs_lookup_first : bs_lookup_existing, mapped, sizeof mapped,
                               &kind, &index);
            name = mapped;
        }
        break;
    // Device 1 keeps the caller's name, while 2 to 4 put a console name in its place. The value
    // handed back is worked out again below if the object proves to be a console.
    case 1: dev = byte_stream_device_console_in; break;
    case 2: name = ":CI"; break;
    case 3: name = ":CO"; dev = byte_stream_device_console_in; break;
    case 4: name = ":CE"; dev = byte_stream_device_console_in; break;
    default: break;
    }
    uint32_t error = 0;
    rt_fname* fname = rt_fname_parse(name, -1, &error, rt_fname_refuse_empty);
    if (!fname)
        return bs_status_nine(error ? error : rt_fname_cannot_split);
    uint32_t status = 0;
    fs_open_file* file = fs_open(fname, open_flags(access, deny, create, open_always), &status);
    // Released whether or not the open succeeded; the code below works with name, not with the
    // parsed form.
    rt_fname_release(fname);
    if (!file)
        return os_error_to_status(status ? status : fs_status_not_found);

    object_facts o = facts_of(file, name);
    // That the name is a directory may show only after a successful open, so the file has to be
    // closed again here.
    if (o.directory) {
        file->mount.record->close(file);
        return bs_status_directory;
    }
    uint32_t kind = byte_stream_kind_file;
    uint32_t read_size = 0;
    // Tested before the console case, since the null device may itself be a character device and
    // would then be reported as a console.
    if (is_null_device_name(name)) {
        kind = o.console ? byte_stream_kind_console : byte_stream_kind_sequential;
        dev = byte_stream_device_null;
    } else if (o.console) {
        kind = byte_stream_kind_console;
        // The console device values must follow one another in the order input, output, error:
        // ":CO" gives 2, hence the input value plus 1.
        uint32_t stream = console_stream_of(name);
        if (stream)
            dev = uint8_t(byte_stream_device_console_in + stream - 1);
        else if (file->mount.record == &os_disk_record)
            dev = (access & 1) ? byte_stream_device_console_in : byte_stream_device_console_out;
        else
            dev = byte_stream_device_other;
    } else if (o.pipe) {
        kind = byte_stream_kind_sequential;
        // Indexed by the low two access bits: 1 is read, 2 is write, and both 0 and 3 mean both
        // ways.
        static const uint8_t pipe_device[4] = {byte_stream_device_pipe_both, byte_stream_device_pipe_read,
                                               byte_stream_device_pipe_write, byte_stream_device_pipe_both};
        dev = pipe_device[access & 3];
        // Only pipes get a read buffer; a tunable of 0 leaves them without one too.
        read_size = rt_tunable_value(tn_pipe_buffer_size);
    } else if (o.sequential) {
        kind = byte_stream_kind_sequential;
        dev = byte_stream_device_sequential;
    } else if (file->mount.record != &os_disk_record && (file->mount.record->flags & fs_system_file_system)) {
        // A device of another system file system that does not say it is a console.
        fs_info info = {};
        file->mount.record->info(file, &info);
        if (info.kind == fs_kind_device) {
            kind = byte_stream_kind_sequential;
            dev = byte_stream_device_other;
        }
    }

    auto* h = static_cast<byte_stream*>(
        mem_alloc_core(sizeof(byte_stream), &open_file_chain, byte_stream_destructor, 1, byte_stream_memory_key));
    uint8_t* buffer = nullptr;
    if (h && read_size) {
        buffer = static_cast<uint8_t*>(mem_alloc_core(read_size, nullptr, nullptr, 0, byte_stream_memory_key));
        if (!buffer) {
            mem_free_core(h, &open_file_chain, 0);
            h = nullptr;
        }
    }
    if (!h) {
        file->mount.record->close(file);
        // The code below uses h without a further test, so it relies on this call not returning.
        kQt_execerr(rts_error_memory_short);
    }
    h->file = file;
    h->kind = kind;
    h->read_buffer = buffer;
    // Position and fill start out equal, at the buffer's size or at 0 without a buffer, so no byte
    // counts as waiting to be read.
    h->buffer_position = h->buffer_fill = read_size;
    // The lock and the fields must be ready before the handle is registered, because from then on
    // another thread can pin it and enter the lock.
    rt_lock_init(&h->lock);
    if (!handle_registry_add(&open_files, h)) {
        file->mount.record->close(file);
        destroy(h);
        kQt_execerr(rts_error_memory_short);
    }
    *out = h;
    // The device value is handed back only on success; after a failure the caller's byte is
    // unchanged.
    if (device)
        *device = dev;
    return 0;
}

int open_routine(uint32_t routine, const char* name, const uint8_t* access, const uint8_t* deny, uint8_t* device,
                 void* handle, bool create, rt_thread_area* area)
{
    // Null access, deny and device pointers count as 0, and pointers are traced as their low 32
    // bits.
    bs_trace(true, routine, uint32_t(uintptr_t(name)), access ? *access : 0, deny ? *deny : 0,
             device ? *device : 0, uint32_t(uintptr_t(handle)));
    char text[rt_fname_limit];
    text[0] = 0;
    // A missing name, or one whose conversion answers 0, goes on as an empty text.
    if (name && cob_text_to_cstr(name, -1, text, sizeof text, 0) == 0)
        text[0] = 0;
    byte_stream* h = nullptr;
    uint32_t status = byte_stream_open(area, text, access ? *access : 0, deny ? *deny : 0, device, &h, create);
    if (status == 0 && !h)
        status = bs_status_no_handle;
    // Copied byte by byte, since the caller's field need not be aligned for a pointer. It is
    // written only on success.
    if (status == 0 && handle)
        memcpy(handle, &h, sizeof h);
    bs_trace(false, routine, status, uint32_t(uintptr_t(h)));
    return int(status);
}

} // namespace

void bs_trace(bool entry, uint32_t routine, uint32_t a, uint32_t b, uint32_t c, uint32_t d, uint32_t e)
{
    if (rt_trace_on(rt_trace_api, 1))
        rt_trace_event(entry ? rt_event_api_entered : rt_event_api_left, 1, routine, a, b, c, d, e);
}

void byte_stream_list_init()
{
    plat_lock_enter(&list_start_lock);
    // Checked again under the lock, as another thread may have started the list while this one
    // waited.
    if (!list_ready.load(std::memory_order_relaxed)) {
        handle_registry_init(&open_files, destroy);
        rt_area_hooks.byte_stream_thread_start = byte_stream_thread_start;
        rt_area_hooks.byte_stream_thread_tidy = byte_stream_thread_tidy;
        fh_map_search_list_lookup = byte_stream_first_element;
        list_ready.store(true, std::memory_order_release);
    }
    plat_lock_leave(&list_start_lock);
}

void byte_stream_close_all()
{
    if (!list_ready.load(std::memory_order_acquire))
        return;
    handle_registry_walk(
        &open_files,
        [](void* object, void*) {
            auto* h = static_cast<byte_stream*>(object);
            // A handle that another thread is already closing does not come back pinned and is
            // left to that thread.
            if (handle_registry_retire(&open_files, h) == handle_state::pinned) {
                plat_lock_enter(&h->lock.cs);
                // The status is dropped, so a failing close does not keep the other files from
                // being closed.
                close_object(h);
                plat_lock_leave(&h->lock.cs);
                handle_registry_release(&open_files, h);
            }
            return true;
        },
        nullptr);
}

void byte_stream_list_term()
{
    plat_lock_enter(&list_start_lock);
    if (list_ready.load(std::memory_order_relaxed)) {
        // Called with the start lock held, which works because closing the files does not take
        // that lock.
        byte_stream_close_all();
        // Whatever a blocked call still pins is left to the process's end.
        if (handle_registry_count(&open_files) == 0) {
            handle_registry_tidy(&open_files);
            // The next ensure_list then builds the registry afresh; while handles remain, the list
            // stays ready and usable.
            list_ready.store(false, std::memory_order_release);
        }
    }
    plat_lock_leave(&list_start_lock);
}

// Answers 0 before the first use without starting the list.
uint32_t byte_stream_open_count() { return list_ready ? handle_registry_count(&open_files) : 0; }

// On success the handle comes back pinned and with its lock entered, and the caller must end both
// with byte_stream_unhold. On failure nothing is held.
bs_hold byte_stream_validate(const void* handle)
{
    ensure_list();
    if (handle_registry_acquire(&open_files, handle) != handle_state::pinned)
        return {nullptr, bs_status_bad_handle};
    // Pinned: the handle's memory stays while the lock is waited for.
    auto* h = static_cast<byte_stream*>(const_cast<void*>(handle));
    plat_lock_enter(&h->lock.cs);
    // A close may have had the lock while this call waited for it; the handle is then still in
    // memory but its file is gone.
    if (h->file == byte_stream_unset || !h->file) {
        plat_lock_leave(&h->lock.cs);
        handle_registry_release(&open_files, h);
        return {nullptr, bs_status_bad_handle};
    }
    return {h, 0};
}

void byte_stream_unhold(bs_hold& hold)
{
    if (!hold.handle)
        return;
    // The lock is left before the pin is released, because the last release frees the block that
    // contains the lock.
    plat_lock_leave(&hold.handle->lock.cs);
    handle_registry_release(&open_files, hold.handle);
    // Cleared so that a second unhold of the same hold does nothing.
    hold.handle = nullptr;
}

uint32_t byte_stream_create(rt_thread_area* area, const char* name, uint32_t access, uint32_t deny, uint8_t* device,
                            byte_stream** handle)
{
    byte_stream* h = nullptr;
    uint32_t status = byte_stream_open(area, name, access, deny, device, &h, true);
    if (status == 0 && handle)
        *handle = h;
    return status;
}

uint32_t byte_stream_open_existing(rt_thread_area* area, const char* name, uint32_t access, uint32_t deny,
                                   uint8_t* device, byte_stream** handle)
{
    byte_stream* h = nullptr;
    uint32_t status = byte_stream_open(area, name, access, deny, device, &h, false);
    if (status == 0 && handle)
        *handle = h;
    return status;
}

int CBL_OPEN_FILE(const char* name, const uint8_t* access, const uint8_t* deny, uint8_t* device, void* handle)
{
    // The probe looks at this routine's own return address.
    uint32_t block = 0, result = 0;
    // Stays null when the probe fails or finds no block, and the open then goes on without an
    // area.
    rt_thread_area* area = nullptr;
    if (caller_context_probe(&block, &result) && block)
        area = *reinterpret_cast<rt_thread_area**>(uintptr_t(block) + call_context_area_offset);
    return open_routine(rt_api_cbl_open_file, name, access, deny, device, handle, false, area);
}

int CBL_CREATE_FILE(const char* name, const uint8_t* access, const uint8_t* deny, uint8_t* device, void* handle)
{
    // Probed here and not in open_routine, because the result depends on the routine that makes
    // the probe.
    uint32_t block = 0, result = 0;
    rt_thread_area* area = nullptr;
    if (caller_context_probe(&block, &result) && block)
        area = *reinterpret_cast<rt_thread_area**>(uintptr_t(block) + call_context_area_offset);
    return open_routine(rt_api_cbl_create_file, name, access, deny, device, handle, true, area);
}

int CBL_CLOSE_FILE(const void* handle)
{
    const void* h = bs_handle_field(handle);
    bs_trace(true, rt_api_cbl_close_file, uint32_t(uintptr_t(h)));
    // A close may be the first call of all, and the registry must be set up before it is asked.
    ensure_list();
    uint32_t status = bs_status_bad_handle;
    // Of two closes of one handle only the first gets it pinned; the other answers
    // bs_status_bad_handle.
    if (handle_registry_retire(&open_files, h) == handle_state::pinned) {
        auto* bs = static_cast<byte_stream*>(const_cast<void*>(h));
        plat_lock_enter(&bs->lock.cs);
        // The unset case is tested here because close_object would answer 0 for it, which would
        // look like a successful close.
        status = bs->file == byte_stream_unset ? uint32_t(bs_status_bad_handle) : close_object(bs);
        plat_lock_leave(&bs->lock.cs);
        handle_registry_release(&open_files, bs);
    }
    bs_trace(false, rt_api_cbl_close_file, status);
    return int(status);
}
