// CBL_RESNAME: a COBOL file's name resolved as the file handler opens it
// (the file-name mapping, the device check, the data and index names of
// indexed files), and the readers of the file handler's tunables.
#include "cbl/file_handler_names.h"
#include "cbl/byte_stream_files.h"
#include "cbl/file_names.h"
#include "iface/cobol_text.h"
#include "iface/file_name_mapping.h"
#include "iface/filename_settings.h"
#include "iface/path_utils.h"
#include "kernel/tunables.h"
#include "platform/file_operations.h"
#include "platform/file_times.h"
#include "tarnrun/tarnrun.h"
#include <string.h>

namespace {

// Maps a COBOL file's name and tells the caller what it turned out to be: a plain name, a device,
// a console stream, or the data and index names of an indexed file. CBL_RESNAME checks its
// pointers and hands over to resolve, which takes the kind of mapping from fh_map_filename and
// branches first on the flags, then on that kind. Names are built in local buffers and reach the
// caller's fields last, through put_name. The kQ_GET* functions stand apart: one reads date, time
// and size from an open handle, the others store a tunable in two bytes.
enum : uint32_t {
    resolve_environment = 0x80,     // map with the environment flag
    resolve_indexed = 0x7F,         // any of these: data and index names
    resolve_add_dat = 2,            // exactly this value: ".dat" for a base without extension
    organisation_line_sequential = 1,
    short_base = 8,
    long_base = 251,
};

// Where the last component begins and where its extension's dot is (or
// the end), stepping over double-byte characters.
struct name_parts {
    size_t base;
    size_t dot;
};

// Keeps the last separator and the last dot after it. With / as the separator, "a.b/cust.old.dat"
// gives base 4 and dot 12, so the base is "cust.old" and the extension ".dat".
name_parts parts_of(const char* name)
{
    size_t n = strlen(name);
    name_parts p = {0, n};
    for (size_t i = 0; i < n;) {
        int step = filename_char_length(name + i, int(n - i));
        // Only a whole one-byte character may count as a separator or dot; the second byte of a
        // double-byte character can have the same value.
        if (step == 1 && filename_is_separator(name[i])) {
            p.base = i + 1;
            // A dot found so far belongs to a directory, so it must not start the extension.
            p.dot = n;
        } else if (step == 1 && name[i] == '.') {
            p.dot = i;
        }
        i += size_t(step);
    }
    if (p.dot < p.base)
        p.dot = n;
    return p;
}

// The directory part (with its separator) of the name into `out`.
void directory_of(const char* name, const name_parts& p, char* out, size_t size)
{
    size_t n = p.base < size ? p.base : size - 1;
    memcpy(out, name, n);
    out[n] = 0;
}

// Appends the text; false when the name would pass 259 characters.
bool append(char* to, const char* text, size_t count)
{
    size_t n = strlen(to);
    // The closing NUL needs a place too, hence >= and not >. A refused text leaves the name as it
    // was.
    if (n + count >= rt_fname_limit)
        return false;
    memcpy(to + n, text, count);
    to[n + count] = 0;
    return true;
}

// The data and index names of an indexed file's mapped name.
uint32_t indexed_names(const char* mapped, uint8_t flags, char* data, char* index)
{
    name_parts p = parts_of(mapped);
    size_t n = strlen(mapped);
    char directory[rt_fname_limit];
    directory_of(mapped, p, directory, sizeof directory);
    const char* base = mapped + p.base;
    size_t base_length = p.dot - p.base;
    const char* extension = mapped + p.dot;   // with its dot, or ""
    size_t extension_length = n - p.dot;
    // A base of up to 8 characters is taken as it is. A longer one is cut to 251, which with
    // ".idx" makes 255, and falls back to its first 8 characters when it would not fit the
    // directory's limit with its own extension or with four more characters. With a limit of 14,
    // "customerfile.dat" needs 16 and becomes "customer.dat" with "customer.idx".
    if (base_length > short_base) {
        if (base_length > long_base)
            base_length = long_base;
        uint32_t limit = plat_name_max(directory);
        if (base_length + extension_length > limit || base_length + 4 > limit)
            base_length = short_base;
    }
    data[0] = index[0] = 0;
    // The whole flag byte is compared, so 0x82 adds nothing. A name that ends in a dot has an
    // extension of length 1 and gets no ".dat" either.
    bool add_dat = flags == resolve_add_dat && extension_length == 0;
    bool ok = append(data, directory, strlen(directory)) && append(data, base, base_length) &&
              append(data, extension, extension_length) && (!add_dat || append(data, ".dat", 4)) &&
              append(index, directory, strlen(directory)) && append(index, base, base_length) &&
              append(index, ".idx", 4);
    return ok ? 0u : uint32_t(resname_status_too_long);
}

// Writes the name as the caller's field takes it: the name and one space.
bool put_name(const char* name, char* field)
{
    return filename_trim_length(name, -1, field, -1) >= 0;
}

uint32_t resolve(uint8_t flags, uint8_t organisation, uint8_t* kind, const char* file_name, char* data_name,
                 char* index_name, uint16_t* status)
{
    cbl_name name;
    cbl_name_from_text(file_name, &name);
    char values[3][fh_map_text_size] = {};
    fh_map_record record = {0, {values[0], values[1], values[2]}};
    int32_t mapped = fh_map_filename(name.text, &record, (flags & resolve_environment) ? 1 : 0,
                                     organisation == organisation_line_sequential ? 1 : 0);
    // The caller's kind is still untouched here; from the next line on it is set to plain, even if
    // a later step fails.
    if (mapped == fh_map_failed)
        return cbl_status_not_found;
    *kind = resname_plain;
    if (flags & resolve_indexed) {
        if (status)
            *status = 0;
        char data[rt_fname_limit], index[rt_fname_limit];
        switch (mapped) {
        case fh_map_unmapped:
        case fh_map_path:
        case fh_map_cobdata:
            // An empty mapped text means that the mapping put nothing in place of the name, so the
            // name as given is used.
            if (uint32_t s = indexed_names(*values[0] ? values[0] : name.text, flags, data, index))
                return s;
            break;
        case fh_map_pair:
        case fh_map_pair_path:
            // The mapping has given both names itself, so neither is derived from the other; for a
            // pair with a path only the index name still lacks its ".idx".
            memcpy(data, values[0], strlen(values[0]) + 1);
            memcpy(index, values[1], strlen(values[1]) + 1);
            if (mapped == fh_map_pair_path && !append(index, ".idx", 4))
                return resname_status_too_long;
            break;
        default: return cbl_status_bad_name;
        }
        // The data field is already written when the index name turns out not to fit, so its
        // content counts only with status 0.
        if (!put_name(data, data_name) || !put_name(index, index_name))
            return resname_status_too_long;
        return 0;
    }
    const char* resolved = *values[0] ? values[0] : name.text;
    switch (mapped) {
    case fh_map_unmapped:
    case fh_map_path:
    case fh_map_cobdata: {
        // The byte stream layer is asked first, and only when the low four bits of the
        // organisation are 0. Its answer 2 settles the kind before the general classification
        // below is tried.
        if ((organisation & 0xF) == 0 && byte_stream_query(resolved, nullptr) == 2) {
            *kind = resname_driver_device;
            break;
        }
        const char* classified = resolved;
        int c = filename_classify(&classified, int(strlen(resolved)));
        *kind = c == filename_device ? resname_device : resname_plain;
        break;
    }
    case fh_map_stdin:
    case fh_map_stdout:
    case fh_map_stderr:
        // A console stream is accepted for line sequential files alone. The kind is found by
        // distance from fh_map_stdin, so the three fh_map_std* values must stay in the same order
        // as the resname_console_* values.
        if ((organisation & 0xF) != organisation_line_sequential)
            return resname_status_console;
        *kind = uint8_t(resname_console_input + (mapped - fh_map_stdin));
        // For a console the caller gets back the name it gave, not the mapped text.
        resolved = name.text;
        break;
    default: return cbl_status_bad_name;
    }
    // This path reports a name that does not fit as 9/188, while the indexed path above uses
    // 9/075.
    return put_name(resolved, data_name) ? 0u : uint32_t(cbl_status_too_long);
}

// A setting as a pic x(2) comp-x.
int put_setting(uint8_t* out, uint32_t value)
{
    // High byte first, as comp-x wants it: 4096 (0x1000) is stored as 10 00. Bits above the low 16
    // are dropped.
    out[0] = uint8_t(value >> 8);
    out[1] = uint8_t(value);
    return 0;
}

} // namespace

int CBL_RESNAME(const uint8_t* resolve_flags, const uint8_t* organisation, uint8_t* name_kind,
                const char* file_name, char* data_name, char* index_name, uint16_t* status)
{
    if (!resolve_flags || !organisation || !name_kind || !file_name || !data_name)
        return int(cbl_status_bad_name);
    // The index field is needed only when data and index names are asked for; status may be null
    // in either case.
    if ((*resolve_flags & resolve_indexed) && !index_name)
        return int(cbl_status_bad_name);
    return int(resolve(*resolve_flags, *organisation, name_kind, file_name, data_name, index_name, status));
}

// Fills eight bytes: date at 0, time at 2, size at 4. The handle is held while the file is asked
// and let go before the answer is stored.
int kQ_GETFILEINFO(const void* file_handle, uint8_t* out)
{
    bs_hold hold = byte_stream_validate(bs_handle_field(file_handle));
    if (hold.status)
        return int(hold.status);
    // Validation has succeeded by now, so the hold must be given back on this early return as
    // well.
    if (hold.handle->reserved[0] != 0) {
        byte_stream_unhold(hold);
        return int(bs_status_bad_handle);
    }
    fs_open_file* file = hold.handle->file;
    fs_info info = {};
    info.request = 15;
    uint16_t date = 0, time = 0;
    uint32_t size = 0;
    // A failed query is not reported: date, time and size stay 0 and the call still returns 0. For
    // kinds other than disk only the size is filled in.
    if (file->mount.record->info(file, &info) == 0 && file->status == 0) {
        size = info.size_low;
        // The disk gives an open file's times in local time already.
        if (info.kind == fs_kind_disk &&
            !plat_dos_date_time(uint64_t(info.write_high) << 32 | info.write_low, &date, &time))
            date = time = 0;
    }
    byte_stream_unhold(hold);
    bs_put_be(out, 2, date);
    bs_put_be(out + 2, 2, time);
    bs_put_be(out + 4, 4, size);
    return 0;
}

int kQ_GETIXBLKSZ(uint8_t* size) { return put_setting(size, rt_tunable_value(tn_isam_block_size)); }
int kQ_GETLOCKMODE(uint8_t* mode) { return put_setting(mode, rt_tunable_value(tn_lock_mode)); }
int kQ_GETRETRY(uint8_t* flag) { return put_setting(flag, rt_tunable_value(tn_noretry_on_decl) ? 1 : 0); }
int kQ_GETSKIPONLOCK(uint8_t* flag) { return put_setting(flag, rt_tunable_value(tn_skip_on_lock) ? 1 : 0); }
