#include "os/executable_probe.h"
#include <string.h>
#include "platform/file_read.h"

// Every field is read through a bounds-checked copy of the file's bytes, so
// a short or damaged header is "not an image", never a read past a buffer.
namespace {

constexpr uint16_t pe_machine_i386 = 0x14C;
constexpr uint16_t pe_machine_x64 = 0x8664;
constexpr uint16_t pe_library = 0x2000;         // file characteristics: a DLL
constexpr uint16_t pe_subsystem_windows = 2;
constexpr uint32_t pe_clr_directory = 14;       // the managed-code header's directory
constexpr uint16_t elf_type_exec = 2;
constexpr uint16_t elf_type_dyn = 3;
constexpr uint16_t elf_type_core = 4;
constexpr uint16_t elf_machine_i386 = 3;
constexpr uint16_t elf_machine_x64 = 62;
constexpr uint32_t elf_segment_interp = 3;

struct open_file {
    int descriptor = -1;
    uint32_t size = 0;
    ~open_file()
    {
        if (descriptor >= 0)
            plat_file_close(descriptor);
    }
    // Copies exactly `length` bytes at `offset`, or answers false.
    bool read(uint64_t offset, void* buffer, uint32_t length) const
    {
        if (offset > size || length > size - offset)
            return false;
        return plat_file_read_at(descriptor, offset, buffer, length) == length;
    }
};

uint16_t u16(const uint8_t* p) { return uint16_t(p[0] | p[1] << 8); }
uint32_t u32(const uint8_t* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24; }
uint64_t u64(const uint8_t* p) { return u32(p) | uint64_t(u32(p + 4)) << 32; }

int32_t probe_pe(const open_file& file, const uint8_t* head, uint32_t flags, uint32_t* bitness, uint32_t* windowed)
{
    uint32_t at = u32(head + 60);
    uint8_t coff[24];
    if (!file.read(at, coff, sizeof coff) || memcmp(coff, "PE\0\0", 4) != 0)
        return os_exe_not_image;
    uint16_t machine = u16(coff + 4);
    uint32_t bits = 32;
    if (machine == pe_machine_x64 && (flags & os_exe_accept_64))
        bits = 64;
    else if (machine != pe_machine_i386)
        return os_exe_wrong_machine;
    if ((flags & os_exe_accept_64) && bitness)
        *bitness = bits;
    uint16_t optional_size = u16(coff + 20);
    uint16_t characteristics = u16(coff + 22);
    // The optional header up to its directory count, by its own magic.
    uint8_t optional[240] = {};
    uint32_t length = optional_size < sizeof optional ? optional_size : uint32_t(sizeof optional);
    if (length < 2 || !file.read(uint64_t(at) + 24, optional, length))
        return os_exe_not_image;
    uint16_t magic = u16(optional);
    uint32_t directories_at = magic == 0x10B ? 96 : magic == 0x20B ? 112 : 0;
    if (directories_at == 0 || length < directories_at)
        return os_exe_not_image;
    if ((flags & os_exe_report_windowed) && windowed)
        *windowed = u16(optional + 68) == pe_subsystem_windows ? 1 : 0;
    uint32_t directories = u32(optional + directories_at - 4);
    uint32_t clr_at = directories_at + pe_clr_directory * 8;
    bool managed = directories > pe_clr_directory && clr_at + 8 <= length && u32(optional + clr_at) != 0 &&
                   u32(optional + clr_at + 4) != 0;
    bool library = (characteristics & pe_library) != 0;
    if (!managed || (!library && (flags & os_exe_accept_managed)))
        return library ? os_exe_library : os_exe_program;
    return os_exe_managed;
}

// A shared object that names a program interpreter is a position-independent
// program; one without is a library. A table outside the file is damage.
int32_t shared_object_kind(const open_file& file, uint64_t table, uint32_t entry_size, uint32_t entries)
{
    if (entries != 0 && table > file.size)
        return os_exe_not_image;
    bool interpreter = false;
    for (uint32_t i = 0; i < entries; ++i) {
        uint8_t type[4];
        if (!file.read(table + uint64_t(i) * entry_size, type, 4))
            return os_exe_not_image;
        interpreter = interpreter || u32(type) == elf_segment_interp;
    }
    return interpreter ? os_exe_program : os_exe_library;
}

int32_t probe_elf(const open_file& file, const uint8_t* head, uint32_t flags, uint32_t* bitness, uint32_t* windowed)
{
    uint8_t elf_class = head[4];
    if ((elf_class != 1 && elf_class != 2) || head[5] != 1)
        return os_exe_not_image;
    uint16_t type = u16(head + 16);
    if (type == elf_type_core)
        return os_exe_dump;
    uint16_t machine = u16(head + 18);
    uint32_t bits = 32;
    if (elf_class == 2 && machine == elf_machine_x64 && (flags & os_exe_accept_64))
        bits = 64;
    else if (elf_class != 1 || machine != elf_machine_i386)
        return os_exe_wrong_machine;
    if ((flags & os_exe_accept_64) && bitness)
        *bitness = bits;
    // No ELF image is a windowed program.
    if ((flags & os_exe_report_windowed) && windowed)
        *windowed = 0;
    if (type == elf_type_exec)
        return os_exe_program;
    if (type != elf_type_dyn)
        return os_exe_not_image;
    uint64_t table = bits == 64 ? u64(head + 32) : u32(head + 28);
    uint32_t entry_size = u16(head + (bits == 64 ? 54 : 42));
    uint32_t entries = u16(head + (bits == 64 ? 56 : 44));
    if (entries != 0 && entry_size < 4)
        return os_exe_not_image;
    return shared_object_kind(file, table, entry_size, entries);
}

int32_t probe(uint32_t flags, const char* path, uint32_t* bitness, uint32_t* windowed)
{
    open_file file;
    if (!path || plat_file_open_read(path, &file.descriptor, &file.size) != plat_file_ok)
        return os_exe_unreadable;
    uint8_t head[64] = {};
    uint32_t got = plat_file_read_at(file.descriptor, 0, head, sizeof head);
    if (got >= 4 && memcmp(head, "MDMP", 4) == 0)
        return os_exe_dump;
    if (got < sizeof head)
        return os_exe_not_image;
    if (memcmp(head, "\x7f" "ELF", 4) == 0)
        return probe_elf(file, head, flags, bitness, windowed);
    if (memcmp(head, "MZ", 2) != 0)
        return os_exe_not_image;
    return probe_pe(file, head, flags, bitness, windowed);
}

}  // namespace

int32_t os_exe_probe(uint32_t flags, const char* path, uint32_t* bitness, uint32_t* windowed)
{
    int32_t kind = probe(flags, path, bitness, windowed);
    return kind < 0 ? os_exe_unreadable : kind;
}

int32_t os_exe_check(uint32_t flags, const char* path, int32_t expected, uint32_t* bitness, uint32_t* windowed)
{
    int32_t kind = probe(flags, path, bitness, windowed);
    if (kind < 0)
        return kind;
    return kind == expected ? 0 : os_exe_other_kind;
}
