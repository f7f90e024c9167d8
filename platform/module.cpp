#include "module.h"
#include "tarnrun/ordinals.h"
#include <dlfcn.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>

size_t plat_module_path_of(const void* address, char* buffer, size_t size)
{
    Dl_info info;
    if (!dladdr(address, &info) || !info.dli_fname || !info.dli_fname[0])
        return 0;
    // A module loaded by a relative name is reported by that name: make it full.
    char* full = realpath(info.dli_fname, nullptr);
    if (!full)
        return 0;
    size_t n = strlen(full);
    if (n + 1 <= size)
        memcpy(buffer, full, n + 1);
    free(full);
    return n;
}

void* plat_module_pin(const void* address)
{
    Dl_info info;
    if (!dladdr(address, &info) || !info.dli_fname)
        return nullptr;
    void* handle = dlopen(info.dli_fname, RTLD_NOW | RTLD_NOLOAD | RTLD_NODELETE);
    // Code linked into the executable itself stays as long as the process.
    return handle ? handle : dlopen(nullptr, RTLD_NOW);
}

void* plat_module_open(const char* absolute_path)
{
    if (!absolute_path || absolute_path[0] != '/')
        return nullptr;
    // The loader's open would wait on a named pipe: only a regular file is loaded.
    struct stat st;
    if (stat(absolute_path, &st) != 0 || !S_ISREG(st.st_mode))
        return nullptr;
    return dlopen(absolute_path, RTLD_NOW | RTLD_LOCAL);
}

void* plat_module_symbol(void* module, const char* name) { return dlsym(module, name); }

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

const char* plat_module_error() { return dlerror(); }
