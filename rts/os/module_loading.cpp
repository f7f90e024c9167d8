// Module loading through platform/module.h. The qualified-name buffer is
// per thread, so a caller never sees another thread's name replace its own.
#include "os/module_loading.h"
#include "os/library_attach.h"
#include "os/os_error.h"
#include "platform/module.h"
#include "platform/path_kind.h"
#include <stdlib.h>
#include <string.h>
#include <strings.h>

os_module_hooks os_module_needs;

namespace {

// Plain thread-local words (no destructor to register): a thread's buffer
// is freed by its detach and the main thread's by the tidy step.
struct qualified_buffer {
    char* text;
    // Bytes allocated at text, not the length of the name in it; 0 goes with a null text.
    size_t size;
};
thread_local constinit qualified_buffer qualified = {nullptr, 0};

// Backslash and colon end a directory part just as '/' does, so "C:\lib\abc" gives "abc"; a name
// that ends in a separator gives an empty string.
const char* base_name_of(const char* name)
{
    const char* base = name;
    for (const char* p = name; *p; ++p)
        if (*p == '/' || *p == '\\' || *p == ':')
            base = p + 1;
    return base;
}

bool blocked_name(const char* name)
{
    return strcasecmp(name, "DllOleLoadClasses") == 0 || strcasecmp(name, "system") == 0;
}

void trace_failure(uint32_t cause, const char* name, const char* text)
{
    // The hook is read once, so the pointer tested is the pointer called even if another thread
    // changes it in between.
    if (auto trace = __atomic_load_n(&os_module_needs.load_failed, __ATOMIC_ACQUIRE))
        trace(cause, name, text);
}

int open_module(void* handle, const char* name, void** module, os_load_report* report, bool exists)
{
    if (handle) {
        *module = handle;
        return 1;
    }
    *module = nullptr;
    if (!report) {
        // A missing text becomes an empty string, so the hook sees a null text only with
        // os_module_dependency_missing.
        const char* text = plat_module_error();
        trace_failure(os_module_not_loaded, name, text ? text : "");
    } else if (exists) {
        // When the file does not exist the report is left untouched, so a caller that reads it
        // must have set its status beforehand.
        trace_failure(os_module_dependency_missing, name, nullptr);
        report->status = 2;
        report->error = 174;
        size_t n = strlen(name);
        if (n > sizeof report->name - 1)
            n = sizeof report->name - 1;
        memcpy(report->name, name, n);
        report->name[n] = '\0';
    }
    return 0;
}

} // namespace

const char* os_module_qualify(const char* name)
{
    const char* dir = os_module_directory_ptr;
    if (!name || !dir || !dir[0])
        return nullptr;
    const char* base = base_name_of(name);
    // Any dot in the base name counts as an extension: "abc.1" gets no ".so".
    bool has_extension = strchr(base, '.') != nullptr;
    size_t dir_length = strlen(dir);
    bool needs_slash = dir[dir_length - 1] != '/';
    // For "/opt/rt" and "abc" this is 7 + 1 + 3 + 3 + 1 = 15: the 14 characters of
    // "/opt/rt/abc.so" and the NUL.
    size_t need = dir_length + needs_slash + strlen(base) + (has_extension ? 0 : 3) + 1;
    if (need > qualified.size) {
        char* grown = static_cast<char*>(realloc(qualified.text, need));
        if (!grown)
            os_raise(105);
        // The buffer only grows, and growing may move it, so a pointer from an earlier call must
        // not be kept.
        qualified.text = grown;
        qualified.size = need;
    }
    char* out = qualified.text;
    memcpy(out, dir, dir_length);
    size_t at = dir_length;
    if (needs_slash)
        out[at++] = '/';
    strcpy(out + at, base);
    if (!has_extension)
        strcat(out, ".so");
    return out;
}

int os_load_module(const char* name, void** module, os_load_report* report)
{
    if (!name || !module)
        return 0;
    if (name[0] == '/')
        return os_load_module_absolute(name, module, report);
    void* handle = plat_module_open_searched(name);
    return open_module(handle, name, module, report, !handle && plat_module_file_find(name, nullptr, 0));
}

int os_load_module_absolute(const char* path, void** module, os_load_report* report)
{
    if (!path || !module)
        return 0;
    void* handle = plat_module_open(path);
    // Only a plain file counts as existing; a directory at that path is a miss.
    return open_module(handle, path, module, report, !handle && plat_path_kind(path) == plat_path_file);
}

void os_free_module(void* module) { plat_module_close(module); }

void* os_own_module()
{
    static void* own;
    void* m = __atomic_load_n(&own, __ATOMIC_ACQUIRE);
    if (!m) {
        // The function's own address finds the module that contains it. Threads racing here store
        // the same handle, so no lock is needed; a null answer is looked up again next time.
        m = plat_module_handle_of(reinterpret_cast<const void*>(&os_own_module));
        __atomic_store_n(&own, m, __ATOMIC_RELEASE);
    }
    return m;
}

void* os_get_proc_address(void* module, const char* name)
{
    if (!module || !name)
        return nullptr;
    if (blocked_name(name) && module != os_own_module())
        return nullptr;
    return plat_module_symbol(module, name);
}

void* os_get_module_symbol(void* module, const char* name)
{
    if (!module || !name)
        return nullptr;
    if (blocked_name(name) && module != os_own_module())
        return nullptr;
    return plat_module_own_symbol(module, name);
}

bool os_module_file_name(void* module, char* file_name, size_t size)
{
    size_t n = plat_module_file_name(module, file_name, size);
    // The 260 limit holds for larger buffers too: with a size of 300, a path of 259 characters
    // passes and one of 260 fails.
    return n > 0 && n < size && n < 260;
}

void* os_get_proc_by_ordinal(void* module, uint32_t ordinal)
{
    if (!module)
        return nullptr;
    return const_cast<void*>(plat_module_symbol_by_ordinal(module, ordinal));
}

int os_module_path(int mode, const void* address, char* file_name, void** module_with_name, void** module_only)
{
    if (mode != 0 && mode != 1)
        return 181;
    void* handle = plat_module_handle_of(address);
    if (!handle)
        return -1;
    // Mode 1 answers before the path is fetched, so a path too long for the buffer cannot fail it.
    if (mode == 1) {
        if (module_only)
            *module_only = handle;
        return 0;
    }
    // The path is built locally first, so a failure leaves the caller's outputs unchanged.
    char path[260];
    size_t n = plat_module_path_of(address, path, sizeof path);
    if (n == 0 || n >= sizeof path)
        return -1;
    if (file_name)
        memcpy(file_name, path, n + 1);
    if (module_with_name)
        *module_with_name = handle;
    return 0;
}

void os_module_loading_tidy()
{
    free(qualified.text);
    // Cleared so that a second tidy frees nothing and a later os_module_qualify allocates afresh.
    qualified.text = nullptr;
    qualified.size = 0;
}
