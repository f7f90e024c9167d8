/*
 * Wraps the dynamic loader to open modules and to answer questions about loaded ones. A look-up
 * begins either from an address inside a module, resolved with dladdr, or from a dlopen handle,
 * resolved to its link map with dlinfo. Two routes are taken to reach the same module when their
 * link maps are equal, since names can differ and the executable's is empty. Text is answered by
 * its length even when it did not fit, so a caller compares that with its buffer size before
 * reading the buffer. The loader counts the references; the only state held here is the main
 * program's handle.
 */
#include "module.h"
#include "tarnrun/ordinals.h"
#include <dlfcn.h>
#include <link.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The full path of a file name, copied with its NUL when the buffer holds it;
// its length, or 0 when it cannot be made.
size_t full_path_into(const char* name, char* buffer, size_t size)
{
    char* full = realpath(name, nullptr);
    if (!full)
        return 0;
    size_t n = strlen(full);
    // The length goes back either way: "/lib/a.so" answers 9 and is written only when size is at
    // least 10.
    if (n + 1 <= size)
        memcpy(buffer, full, n + 1);
    free(full);
    return n;
}

} // namespace

size_t plat_module_path_of(const void* address, char* buffer, size_t size)
{
    Dl_info info;
    if (!dladdr(address, &info) || !info.dli_fname || !info.dli_fname[0])
        return 0;
    // A module loaded by a relative name is reported by that name: make it full.
    return full_path_into(info.dli_fname, buffer, size);
}

uintptr_t plat_module_base_of(const void* address)
{
    Dl_info info;
    if (!dladdr(address, &info) || !info.dli_fname || !info.dli_fname[0])
        return 0;
    return reinterpret_cast<uintptr_t>(info.dli_fbase);
}

void* plat_module_pin(const void* address)
{
    Dl_info info;
    if (!dladdr(address, &info) || !info.dli_fname)
        return nullptr;
    // RTLD_NOLOAD yields a handle only for a module that is already resident, and RTLD_NODELETE
    // keeps it mapped even after its last reference is dropped.
    void* handle = dlopen(info.dli_fname, RTLD_NOW | RTLD_NOLOAD | RTLD_NODELETE);
    // Code linked into the executable itself stays as long as the process.
    return handle ? handle : dlopen(nullptr, RTLD_NOW);
}

void* plat_module_open(const char* absolute_path)
{
    // A name without a slash would send dlopen searching the library directories, so anything but
    // an absolute path is turned down first.
    if (!absolute_path || absolute_path[0] != '/')
        return nullptr;
    // The loader's open would wait on a named pipe: only a regular file is loaded.
    struct stat st;
    // stat follows symbolic links, so a link to a regular library file passes.
    if (stat(absolute_path, &st) != 0 || !S_ISREG(st.st_mode))
        return nullptr;
    // RTLD_NOW makes an unresolved symbol fail here instead of at its first call; RTLD_LOCAL keeps
    // the module's names out of the look-ups of modules loaded later.
    return dlopen(absolute_path, RTLD_NOW | RTLD_LOCAL);
}

void* plat_module_open_searched(const char* name)
{
    if (!name || !name[0])
        return nullptr;
    return dlopen(name, RTLD_NOW | RTLD_LOCAL);
}

void* plat_module_open_loaded(const char* absolute_path)
{
    if (!absolute_path || absolute_path[0] != '/')
        return nullptr;
    return dlopen(absolute_path, RTLD_NOW | RTLD_LOCAL | RTLD_NOLOAD);
}

void* plat_module_handle_of(const void* address)
{
    Dl_info info;
    link_map* map = nullptr;
    if (!address || !dladdr1(address, &info, reinterpret_cast<void**>(&map), RTLD_DL_LINKMAP) || !info.dli_fname)
        return nullptr;
    void* handle = info.dli_fname[0] ? dlopen(info.dli_fname, RTLD_NOW | RTLD_NOLOAD) : nullptr;
    if (!handle) {
        // The executable's own map is not found by its name.
        void* self = dlopen(nullptr, RTLD_NOW);
        link_map* main_map = nullptr;
        // dlopen(nullptr) succeeds whatever the address was, so equal link maps are the proof that
        // the address lies in the executable.
        if (!self || dlinfo(self, RTLD_DI_LINKMAP, &main_map) != 0 || main_map != map) {
            if (self)
                dlclose(self);
            return nullptr;
        }
        handle = self;
    }
    // The module stays loaded by whoever loaded it: drop the reference taken here.
    dlclose(handle);
    return handle;
}

namespace {

bool regular_file(const char* path)
{
    struct stat st;
    return stat(path, &st) == 0 && S_ISREG(st.st_mode);
}

// With a null path, being a regular file is enough. With a buffer, a candidate that does not fit
// counts as not found, so a true answer means the buffer was written.
bool found(const char* candidate, char* path, size_t size)
{
    if (!regular_file(candidate))
        return false;
    size_t n = strlen(candidate);
    if (path && n + 1 <= size)
        memcpy(path, candidate, n + 1);
    return !path || n + 1 <= size;
}

// The directory comes with a length because it may be a slice of a colon-separated list, with no
// NUL of its own.
bool exists_in(const char* dir, size_t dir_length, const char* name, char* out, size_t size)
{
    char path[4096];
    size_t n = strlen(name);
    // Room is needed for the directory, a slash, the name and its NUL: "/lib" with "a.so" takes 4
    // + 1 + 4 + 1 = 10 bytes.
    if (dir_length == 0 || dir_length + 1 + n + 1 > sizeof path)
        return false;
    memcpy(path, dir, dir_length);
    path[dir_length] = '/';
    memcpy(path + dir_length + 1, name, n + 1);
    return found(path, out, size);
}

} // namespace

bool plat_module_file_find(const char* name, char* path, size_t size)
{
    if (!name || !name[0])
        return false;
    if (strchr(name, '/'))
        return found(name, path, size);
    if (const char* list = getenv("LD_LIBRARY_PATH")) {
        // For "/a:/b" the first round tries 2 bytes at "/a" and steps past the colon; the second
        // finds no colon, tries "/b" and ends.
        for (const char* p = list;;) {
            const char* end = strchr(p, ':');
            size_t n = end ? size_t(end - p) : strlen(p);
            if (exists_in(p, n, name, path, size))
                return true;
            if (!end)
                break;
            p = end + 1;
        }
    }
    static const char* const system_dirs[] = {"/lib", "/usr/lib", "/lib32", "/usr/lib32", "/lib/i386-linux-gnu",
                                              "/usr/lib/i386-linux-gnu", "/usr/local/lib"};
    for (const char* dir : system_dirs)
        if (exists_in(dir, strlen(dir), name, path, size))
            return true;
    return false;
}

namespace {

// The base and name say which module to look for; code_of widens start and end, where a start of 0
// means no executable segment has been seen yet.
struct code_search {
    uintptr_t base;
    const char* name;
    uintptr_t start, end;
};

int code_of(dl_phdr_info* info, size_t, void* data)
{
    auto* search = static_cast<code_search*>(data);
    // The base alone need not be unique, as a program linked at fixed addresses has base 0, so the
    // name must match too. A null name counts as empty on both sides.
    if (info->dlpi_addr != search->base || strcmp(info->dlpi_name ? info->dlpi_name : "", search->name) != 0)
        return 0;
    for (int i = 0; i < info->dlpi_phnum; ++i) {
        const ElfW(Phdr)& p = info->dlpi_phdr[i];
        if (p.p_type != PT_LOAD || !(p.p_flags & PF_X))
            continue;
        // Segment addresses are relative to the base: base 0xf7000000, p_vaddr 0x1000 and p_memsz
        // 0x500 give 0xf7001000 up to, not including, 0xf7001500.
        uintptr_t s = search->base + p.p_vaddr, e = s + p.p_memsz;
        if (!search->start || s < search->start)
            search->start = s;
        if (e > search->end)
            search->end = e;
    }
    // A non-zero answer stops dl_iterate_phdr, as the module has been found.
    return 1;
}

} // namespace

bool plat_module_code_range(void* module, uintptr_t* start, uintptr_t* end)
{
    link_map* map = nullptr;
    if (!module || dlinfo(module, RTLD_DI_LINKMAP, &map) != 0 || !map)
        return false;
    code_search search = {uintptr_t(map->l_addr), map->l_name ? map->l_name : "", 0, 0};
    dl_iterate_phdr(code_of, &search);
    // Both are still 0 when no module matched or it had no executable segment; the caller's
    // outputs are then left untouched.
    if (search.end <= search.start)
        return false;
    *start = search.start;
    *end = search.end;
    return true;
}

size_t plat_module_needed(void* module, uint32_t index, char* buffer, size_t size)
{
    link_map* map = nullptr;
    if (!module || dlinfo(module, RTLD_DI_LINKMAP, &map) != 0 || !map || !map->l_ld)
        return 0;
    // The dynamic loader has made the string table's address absolute on
    // this machine; an address below the load base is still the file's.
    uintptr_t strings = 0;
    // The string table is located in a pass of its own, because DT_NEEDED entries hold only
    // offsets into it and may come before DT_STRTAB.
    for (const ElfW(Dyn)* d = map->l_ld; d->d_tag != DT_NULL; ++d)
        if (d->d_tag == DT_STRTAB)
            strings = uintptr_t(d->d_un.d_ptr);
    if (!strings)
        return 0;
    // With base 0xf7000000, a table at 0x3f0 becomes 0xf70003f0, while one already at 0xf70003f0
    // is left alone.
    if (strings < uintptr_t(map->l_addr))
        strings += uintptr_t(map->l_addr);
    uint32_t at = 0;
    for (const ElfW(Dyn)* d = map->l_ld; d->d_tag != DT_NULL; ++d) {
        // The count moves on only at DT_NEEDED entries, since the tag is tested first. For index 1
        // the first such entry compares 0 and is passed over, the second compares 1 and is taken.
        if (d->d_tag != DT_NEEDED || at++ != index)
            continue;
        const char* name = reinterpret_cast<const char*>(strings + d->d_un.d_val);
        size_t n = strlen(name);
        if (n < size)
            memcpy(buffer, name, n + 1);
        return n;
    }
    return 0;
}

void* plat_module_symbol(void* module, const char* name) { return dlsym(module, name); }

void* plat_module_own_symbol(void* module, const char* name)
{
    link_map* own = nullptr;
    if (!module || !name || dlinfo(module, RTLD_DI_LINKMAP, &own) != 0 || !own)
        return nullptr;
    void* address = dlsym(module, name);
    Dl_info info;
    link_map* holder = nullptr;
    // The address is traced back to the module that contains it, which exposes a symbol that dlsym
    // took from a dependency.
    if (!address || !dladdr1(address, &info, reinterpret_cast<void**>(&holder), RTLD_DL_LINKMAP))
        return nullptr;
    return holder == own ? address : nullptr;
}

size_t plat_module_file_name(void* module, char* buffer, size_t size)
{
    link_map* map = nullptr;
    if (!module || dlinfo(module, RTLD_DI_LINKMAP, &map) != 0 || !map)
        return 0;
    const char* name = map->l_name;
    char executable[4096];
    if (!name || !name[0]) {   // the executable's own map has no name
        // readlink writes no NUL, so one byte is held back for it.
        ssize_t n = readlink("/proc/self/exe", executable, sizeof executable - 1);
        if (n <= 0)
            return 0;
        executable[n] = 0;
        name = executable;
    }
    return full_path_into(name, buffer, size);
}

// A binary search, so the module's table must be sorted by ascending ordinal. The range excludes
// hi: for ordinals 1, 3, 7, 9 and a search for 3, mid 2 holds 7 and sets hi to 2, then mid 1
// matches. A module lacking either exported symbol answers null.
const void* plat_module_symbol_by_ordinal(void* module, uint32_t ordinal)
{
    auto* table = static_cast<const tarnrun_ordinal_entry*>(dlsym(module, "tarnrun_ordinals"));
    auto* count = static_cast<const uint32_t*>(dlsym(module, "tarnrun_ordinal_count"));
    if (!table || !count)
        return nullptr;
    uint32_t lo = 0, hi = *count;
    while (lo < hi) {
        uint32_t mid = lo + (hi - lo) / 2;
        if (table[mid].ordinal == ordinal)
            return table[mid].address;
        if (table[mid].ordinal < ordinal)
            lo = mid + 1;
        else
            hi = mid;
    }
    return nullptr;
}

void plat_module_close(void* module)
{
    if (module)
        dlclose(module);
}

// dlerror clears the message as it hands it over, so a second call without a new failure answers
// null.
const char* plat_module_error() { return dlerror(); }

void* plat_module_main()
{
    // The static is initialised once, on the first call, and later calls share that one reference;
    // passing it to plat_module_close would drop it for all of them.
    static void* self = dlopen(nullptr, RTLD_NOW);
    return self;
}
