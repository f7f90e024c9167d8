// The OS layer's process services. Every block they answer comes from the
// OS heaps under one memory key, so one release serves them all; every text
// is measured before it is copied into a block of fixed size.
#include "os/process_services.h"
#include <errno.h>
#include <string.h>
#include "os/heaps.h"
#include "os/host_services.h"
#include "os/os_startup.h"
#include "platform/code_pages.h"
#include "platform/environment.h"
#include "platform/file_operations.h"
#include "platform/os_facts.h"
#include "platform/process.h"
#include "platform/process_paths.h"
#include "platform/system_facts.h"
#include "platform/win32_errors.h"

os_environment_hooks os_env_needs;

namespace {

char* block_of(uint32_t size) { return static_cast<char*>(os_heap_alloc(size, os_memory_key_services)); }

char* copy_of(const char* text, uint32_t length)
{
    char* copy = block_of(length + 1);
    if (copy) {
        memcpy(copy, text, length);
        copy[length] = 0;
    }
    return copy;
}

// A copy of the value of the variable spelt exactly `name`, or null.
char* value_copy(const char* name, uint32_t length)
{
    char room[256];
    int32_t n = plat_env_get(name, length, nullptr, nullptr, room, sizeof room);
    while (n >= int32_t(sizeof room)) {   // too long for the room: read it into its own block
        char* copy = block_of(uint32_t(n) + 1);
        if (!copy)
            return nullptr;
        int32_t again = plat_env_get(name, length, nullptr, nullptr, copy, uint32_t(n) + 1);
        if (again == n)
            return copy;
        os_env_value_free(copy);   // it changed meanwhile: read it again
        n = again;
        if (n >= 0 && n < int32_t(sizeof room))
            n = plat_env_get(name, length, nullptr, nullptr, room, sizeof room);
    }
    return n >= 0 ? copy_of(room, uint32_t(n)) : nullptr;
}

void env_lock(bool enter)
{
    void (*routine)() = enter ? os_env_needs.lock_enter : os_env_needs.lock_leave;
    if (routine)
        routine();
}

int fail_with(uint32_t code)
{
    errno = plat_errno_of_win32(code);
    return -1;
}

// Appends one component of a name to a full path being formed lexically.
// Answers false when the path would not fit.
bool append_component(char* path, size_t* length, size_t size, const char* part, size_t n)
{
    if (n == 0 || (n == 1 && part[0] == '.'))
        return true;
    if (n == 2 && part[0] == '.' && part[1] == '.') {
        while (*length > 1 && path[*length - 1] != '/')
            --*length;
        if (*length > 1)
            --*length;   // drop the separator, unless it is the root
        path[*length] = 0;
        return true;
    }
    size_t need = *length + (path[*length - 1] == '/' ? 0 : 1) + n + 1;
    if (need > size)
        return false;
    if (path[*length - 1] != '/')
        path[(*length)++] = '/';
    memcpy(path + *length, part, n);
    *length += n;
    path[*length] = 0;
    return true;
}

bool append_name(char* path, size_t* length, size_t size, const char* name)
{
    while (*name) {
        size_t n = strcspn(name, "/\\");
        if (!append_component(path, length, size, name, n))
            return false;
        name += n;
        if (*name)
            ++name;
    }
    return true;
}

} // namespace

char* os_getenv_upper(const char* name)
{
    if (!name || !name[0])
        return nullptr;
    uint32_t length = uint32_t(strlen(name));
    if (char* value = value_copy(name, length))
        return value;
    char* upper = copy_of(name, length);
    if (!upper)
        return nullptr;
    for (char* p = upper; *p; ++p)
        if (*p >= 'a' && *p <= 'z')
            *p = char(*p - 'a' + 'A');
    char* value = strcmp(upper, name) != 0 ? value_copy(upper, length) : nullptr;
    os_env_value_free(upper);
    return value;
}

void os_env_value_free(void* block)
{
    if (block)
        os_heap_free(block, os_memory_key_services);
}

int os_setenv(const char* name, const char* value)
{
    if (!name)
        return -1;
    env_lock(true);
    int result = value ? plat_env_set(name, value) : plat_env_unset(name);
    env_lock(false);
    return result == 0 ? 0 : -1;
}

int os_change_dir(const char* path)
{
    uint32_t code = path ? plat_dir_change(path) : win32_invalid_parameter;
    return code == win32_success ? 0 : fail_with(code);
}

char* os_getcwd(char* buffer, uint32_t size)
{
    if (size == 0)
        return nullptr;
    char* target = buffer ? buffer : block_of(size);
    if (!target) {
        errno = ENOMEM;
        return nullptr;
    }
    uint32_t code = plat_dir_current(target, size);
    if (code == win32_success)
        return target;
    if (!buffer)
        os_env_value_free(target);
    if (code == plat_buffer_too_small)
        errno = buffer ? ERANGE : ENOMEM;
    else
        errno = plat_errno_of_win32(code);
    return nullptr;
}

int os_make_dir(const char* path)
{
    uint32_t code = path ? plat_dir_create(path, 0777) : win32_invalid_parameter;
    return code == win32_success ? 0 : fail_with(code);
}

int os_remove_dir(const char* path)
{
    uint32_t code = path ? plat_dir_remove(path) : win32_invalid_parameter;
    return code == win32_success ? 0 : fail_with(code);
}

int os_cwd_of_drive(uint8_t* text)
{
    if (!text)
        return 1;
    if (text[0] > 0 && text[1] != ' ')
        return 1;   // a drive letter: no drive exists
    char directory[4096];
    if (!plat_current_directory(directory, sizeof directory))
        return 1;
    size_t n = strlen(directory);
    if (n > 255)
        return 1;
    text[0] = uint8_t(n);
    memcpy(text + 1, directory, n);
    text[1 + n] = 0;
    return 0;
}

int os_set_cwd_text(const uint8_t* text)
{
    if (!text || text[0] == 0)
        return 1;
    char directory[256];
    memcpy(directory, text + 1, text[0]);
    directory[text[0]] = 0;
    return plat_dir_change(directory) == win32_success ? 0 : 1;
}

int os_current_drive() { return -1; }
int os_set_drive(int) { return -1; }

char* os_full_path(const char* name)
{
    if (!name || !name[0])
        name = ".";
    size_t name_length = strlen(name);
    size_t size = name_length + os_full_path_extra;
    char* path = block_of(uint32_t(size));
    if (!path)
        return nullptr;
    size_t length = 0;
    bool formed;
    if (name[0] == '/' || name[0] == '\\') {
        path[0] = '/', path[1] = 0, length = 1;
        formed = append_name(path, &length, size, name + 1);
    } else {
        char directory[4096];
        formed = plat_current_directory(directory, sizeof directory) && strlen(directory) < size;
        if (formed) {
            strcpy(path, directory);
            length = strlen(path);
            formed = append_name(path, &length, size, name);
        }
    }
    if (!formed)
        memcpy(path, name, name_length + 1);
    return path;
}

char* os_exe_sibling_path(const char* suffix)
{
    const char* directory = os_exe_directory();
    const char* file = os_caption();
    if (!suffix || !directory[0])
        return nullptr;
    size_t d = strlen(directory), f = strlen(file), s = strlen(suffix);
    if (d + 1 + f + s + 1 > os_path_limit)
        return nullptr;
    char* path = block_of(os_path_limit);
    if (!path)
        return nullptr;
    memcpy(path, directory, d);
    path[d] = '/';
    memcpy(path + d + 1, file, f);
    memcpy(path + d + 1 + f, suffix, s + 1);
    if (plat_file_write_state(path) < 0) {
        os_env_value_free(path);
        return nullptr;
    }
    return path;
}

int os_file_access(const char* name, int mode)
{
    int state = plat_file_write_state(name);
    if (state < 0 || (state == 1 && (mode & 2)))
        return -1;
    return 0;
}

int os_temp_name(char* target, const char* prefix)
{
    if (!target)
        return 1;
    if (!plat_temp_file_create(prefix ? prefix : "", target, os_path_limit)) {
        target[0] = 0;
        return 1;
    }
    return 0;
}

int os_info_fill(uint8_t* block)
{
    block[2] = 131;
    block[3] = 0x0A;
    block[4] = 0x80;
    // The kernel's release "major.minor...": the product version's bytes.
    plat_os_facts facts;
    unsigned major = 0, minor = 0;
    if (plat_os_facts_get(&facts)) {
        const char* p = facts.release;
        while (*p >= '0' && *p <= '9')
            major = major * 10 + unsigned(*p++ - '0');
        if (*p == '.')
            for (++p; *p >= '0' && *p <= '9';)
                minor = minor * 10 + unsigned(*p++ - '0');
    }
    block[5] = uint8_t(minor);
    block[6] = uint8_t(major);
    uint32_t country = os_country_code();
    block[9] = uint8_t(country >> 8);
    block[10] = uint8_t(country);
    uint32_t oem = uint32_t(plat_oem_code_page());
    block[11] = uint8_t(oem >> 8);
    block[12] = uint8_t(oem);
    block[13] = uint8_t(os_interactive ? os_application_kind : 5);
    return 0;
}

uint32_t os_process_id() { return plat_process_id(); }

uint32_t os_tz_offset(int32_t* minutes)
{
    int32_t offset;
    if (!plat_utc_offset_minutes(&offset))
        return os_tz_invalid;
    if (minutes)
        *minutes = offset;
    return 0;
}

char* os_system_message(uint32_t code)
{
    char text[512];
    if (!plat_errno_text(plat_errno_of_win32(code), text, sizeof text))
        return nullptr;
    return copy_of(text, uint32_t(strlen(text)));
}

void os_local_free(void* block) { os_env_value_free(block); }

int os_uuid4(uint8_t* target)
{
    if (!target || !plat_random_bytes(target, 16))
        return os_uuid_failed;
    target[6] = uint8_t((target[6] & 0x0F) | 0x40);
    target[8] = uint8_t((target[8] & 0x3F) | 0x80);
    return 0;
}

int os_write_fd(int descriptor, const void* data, uint32_t length)
{
    return plat_fd_write(descriptor, data, length);
}
