// Installation information over the registry's machine hive. A handle is
// a record's id, found in the list of open handles; each library routine
// runs whole under the handles' lock, so a record it found cannot be
// closed and freed by another thread while the routine still uses it.
#include "os/installation_info.h"
#include <string.h>
#include "os/expand_vars.h"
#include "os/heaps.h"
#include "os/library_attach.h"
#include "os/name_folding.h"
#include "os/os_error.h"
#include "platform/environment.h"
#include "platform/fork_hooks.h"
#include "platform/lock.h"
#include "platform/path_kind.h"
#include "platform/registry.h"

const char os_install_product_root[] = "Software\\Harnwell\\Brevant";

namespace {

enum : uint32_t {
    path_max = 260,
    name_max = 260,
    heap_key = 1,
    dir_block_version = 20,
    ver_block_version = 20,
    update_block_version = 8,
};

const plat_reg_hive hklm = plat_reg_machine;

struct install_handle {
    install_handle* next;
    uint32_t id;            // the handle word: never that of a closed handle
    uint32_t key_index;     // the next version or component to list
    uint32_t value_index;   // the next value of the open "Install" key
    char version[path_max + 1];    // the version key
    char install[path_max + 1];    // the open "Install" key ("" when none)
    char selected[path_max + 1];   // the component version chosen for updates ("" when none)
};

constinit plat_lock handles_lock = PLAT_LOCK_INIT;   // recursive: the routines hold it around their work
constinit install_handle* handles = nullptr;
constinit uint32_t last_id = 0;   // ids are not reused, so a closed handle's word stays invalid

constinit plat_lock cache_lock = PLAT_LOCK_INIT;
constinit char* config_file = nullptr;
constinit bool config_done = false;
constinit char* runtime_dir = nullptr;

// The handle list is held across fork(); the cache lock is held across
// registry reads, which may wait on another process, so the fork does not
// wait for it: the child only makes it new.
__attribute__((constructor)) void arm_fork_locks()
{
    plat_fork_hold(&handles_lock, plat_fork_rank_leaf);
    plat_fork_renew(&cache_lock);
}

// A name the caller gives that becomes one key name.
bool key_name_ok(const char* name)
{
    if (!name || !*name || strcmp(name, ".") == 0 || strcmp(name, "..") == 0 || strlen(name) > name_max)
        return false;
    for (const char* p = name; *p; ++p) {
        unsigned char c = static_cast<unsigned char>(*p);
        if (c < 0x20 || c == 0x7F || c == '\\' || c == '/')
            return false;
    }
    return true;
}

bool value_name_ok(const char* name)
{
    if (!name || !*name || strlen(name) > name_max)
        return false;
    for (const char* p = name; *p; ++p)
        if (static_cast<unsigned char>(*p) < 0x20)
            return false;
    return true;
}

// `out` = `base` "\" `name` (or `base` alone when name is null); false when
// longer than a key path may be.
bool join(char* out, const char* base, const char* name)
{
    size_t b = strlen(base), n = name ? strlen(name) : 0;
    if (b + (name ? 1 + n : 0) > path_max)
        return false;
    memmove(out, base, b);
    if (name) {
        out[b] = '\\';
        memcpy(out + b + 1, name, n);
        b += 1 + n;
    }
    out[b] = '\0';
    return true;
}

bool text_is_empty(const char* s) { return !s || !*s; }

// Copies a found text into a caller buffer whose length word is `*length`
// and sets the word to the text's length: the room that a second call
// needs. A NUL follows the text when there is room for it.
int put_text(const char* text, uint32_t length, char* buffer, uint32_t* length_word)
{
    uint32_t room = *length_word;
    *length_word = length;
    if (room == 0)
        return install_done;
    if (length > room || !buffer)
        return install_too_small;
    memcpy(buffer, text, length);
    if (length < room)
        buffer[length] = '\0';
    return install_done;
}

// A text value of the key, NUL-terminated, into `out` of `size` bytes.
bool read_text(const char* key, const char* name, char* out, uint32_t size, uint32_t* type = nullptr)
{
    uint32_t n = size;
    uint32_t t = 0;
    if (plat_reg_value_get(hklm, key, name, &t, out, &n) != plat_reg_ok || t == plat_reg_dword)
        return false;
    if (type)
        *type = t;
    return true;
}

// The current version: "KQNXVER", else the product root's "DefaultVersion",
// else the library's own.
void current_version(char* out, uint32_t size)
{
    int32_t n = plat_env_get("KQNXVER", 7, os_name_equal_folded, nullptr, out, size);
    if (n > 0 && uint32_t(n) < size)
        return;
    if (read_text(os_install_product_root, "DefaultVersion", out, size) && *out)
        return;
    strcpy(out, TARNRUN_VERSION_TEXT);
}

// The "Install" (or other) subkey of a component key: under the subkey its
// "Version" value names, else directly under it.
bool component_subkey(const char* component_key, const char* subkey, char* out)
{
    char version[name_max + 1];
    char path[path_max + 1];
    if (read_text(component_key, "Version", version, sizeof version) && key_name_ok(version)) {
        if (!join(path, component_key, version))
            return false;
    } else if (!join(path, component_key, nullptr)) {
        return false;
    }
    return join(out, path, subkey) && plat_reg_key_exists(hklm, out);
}

// The "Install" key of the named component of the current version.
int install_key_of(const char* component, char* out)
{
    if (!key_name_ok(component))
        return install_not_installed;
    char version[name_max + 1];
    current_version(version, sizeof version);
    char path[path_max + 1];
    if (!key_name_ok(version) || !join(path, os_install_product_root, version) || !plat_reg_key_exists(hklm, path))
        return install_not_installed;
    if (!join(path, path, component) || !plat_reg_key_exists(hklm, path))
        return install_not_installed;
    return component_subkey(path, "Install", out) ? install_done : install_not_installed;
}

// A directory value: expanded when expandable, trailing separators removed.
// Answers the text in a heap block the caller frees, or null.
char* directory_value(const char* key, const char* name, int* rc)
{
    uint32_t type = 0, size = 0;
    int r = plat_reg_value_get(hklm, key, name, &type, nullptr, &size);
    if (r != plat_reg_ok || type == plat_reg_dword) {
        *rc = r == plat_reg_missing || type == plat_reg_dword ? install_no_value : install_failed;
        return nullptr;
    }
    char* raw = static_cast<char*>(os_heap_alloc(size + 1, heap_key));
    if (!raw || plat_reg_value_get(hklm, key, name, &type, raw, &size) != plat_reg_ok) {
        os_heap_free(raw, heap_key);
        *rc = install_failed;
        return nullptr;
    }
    char* text = raw;
    if (type == plat_reg_expandable) {
        // Grow until the expansion fits.
        uint32_t room = size + 64;
        for (;;) {
            text = static_cast<char*>(os_heap_alloc(room, heap_key));
            if (!text)
                break;
            uint32_t need = os_expand_vars(raw, text, room);
            if (need < room)
                break;
            os_heap_free(text, heap_key);
            room = need + 1;
        }
        os_heap_free(raw, heap_key);
        if (!text) {
            *rc = install_failed;
            return nullptr;
        }
    }
    text[os_install_trim_separators(text, uint32_t(strlen(text)))] = '\0';
    *rc = install_done;
    return text;
}

// --- handles --------------------------------------------------------------

install_handle* handle_open()
{
    auto* h = static_cast<install_handle*>(os_heap_alloc(sizeof(install_handle), heap_key));
    if (!h)
        return nullptr;
    memset(h, 0, sizeof *h);
    plat_lock_enter(&handles_lock);
    if (++last_id == 0)
        ++last_id;
    h->id = last_id;
    h->next = handles;
    handles = h;
    plat_lock_leave(&handles_lock);
    return h;
}

// The open record of the handle word; the caller holds the handles' lock
// for as long as it uses the record.
install_handle* handle_find(uint32_t word)
{
    if (word == 0)
        return nullptr;
    plat_lock_enter(&handles_lock);
    install_handle* h = handles;
    while (h && h->id != word)
        h = h->next;
    plat_lock_leave(&handles_lock);
    return h;
}

// Functions 5-7 of the listing routines: the block's open handle, its value
// cursor rewound except for function 6 (the next value).
install_handle* value_listing_handle(uint8_t function, uint32_t word)
{
    install_handle* h = handle_find(word);
    if (h && function != 6)
        h->value_index = 0;
    return h;
}

// Answers whether the handle was open.
bool handle_close(uint32_t word)
{
    plat_lock_enter(&handles_lock);
    install_handle** link = &handles;
    while (*link && (*link)->id != word)
        link = &(*link)->next;
    install_handle* h = *link;
    if (h)
        *link = h->next;
    plat_lock_leave(&handles_lock);
    os_heap_free(h, heap_key);
    return h != nullptr;
}

// Function 4: closes the block's handle and clears its word.
int close_block_handle(uint32_t* word)
{
    if (!handle_close(*word))
        return install_bad_handle;
    *word = 0;
    return install_done;
}

uint32_t handle_word(install_handle* h) { return h->id; }

// One entry of a list, the next one that `next` gives, into the caller's
// buffer.
typedef int (*list_next)(install_handle* h, char* buffer, uint32_t* length);

// Functions 2 and 3 of the listing routines: the first entry of a list (2)
// or the next one (3). The start takes the block's handle, or a new one when
// the block holds none, and lists from the first entry of `version` when one
// is given; a handle the start opened is closed again when no entry comes.
int list_step(uint8_t function, uint32_t* word, const char* version, list_next next, char* buffer,
              uint32_t* length)
{
    bool opened = function == 2 && *word == 0;
    install_handle* h = opened ? handle_open() : handle_find(*word);
    if (!h)
        return opened ? install_failed : install_bad_handle;
    if (opened)
        *word = handle_word(h);
    if (function == 2) {
        if (version)
            join(h->version, version, nullptr);
        h->key_index = 0;
    }
    int rc = next(h, buffer, length);
    if (rc != install_done && opened) {
        handle_close(*word);
        *word = 0;
    }
    return rc;
}

// --- CBL_GET_INSTALL_DIR ----------------------------------------------------

// The next component of the handle's version with an "Install" key.
int next_component(install_handle* h, char* name_buffer, uint32_t* name_length)
{
    if (!h->version[0])
        return install_no_more;   // a handle of one "Install" key lists no components
    for (;; ++h->key_index) {
        char name[name_max + 1];
        uint32_t n = sizeof name;
        int r = plat_reg_subkey_at(hklm, h->version, h->key_index, name, &n);
        if (r == plat_reg_missing)
            return install_no_more;
        if (r == plat_reg_failed)
            return install_failed;
        if (r != plat_reg_ok)
            continue;
        char component[path_max + 1], install[path_max + 1];
        if (!join(component, h->version, name) || !component_subkey(component, "Install", install))
            continue;
        int rc = put_text(name, n, name_buffer, name_length);
        if (rc != install_done)
            return rc;
        ++h->key_index;
        memcpy(h->install, install, sizeof install);
        h->value_index = 0;
        return install_done;
    }
}

int next_value(install_handle* h, install_dir_block* block, char* value_name, char* value)
{
    if (!h->install[0])
        return install_no_more;
    for (;; ++h->value_index) {
        char name[name_max + 1];
        uint32_t n = sizeof name, size = 0, type = 0;
        int r = plat_reg_value_at(hklm, h->install, h->value_index, name, &n, &type, nullptr, &size);
        if (r == plat_reg_missing)
            return install_no_more;
        if (r == plat_reg_failed)
            return install_failed;
        if (r != plat_reg_ok || type == plat_reg_dword)
            continue;
        int rc = install_done;
        char* text = directory_value(h->install, name, &rc);
        if (!text)
            return rc;
        uint32_t value_room = block->value_length;
        rc = put_text(name, n, value_name, &block->value_name_length);
        int rc2 = put_text(text, uint32_t(strlen(text)), value, &block->value_length);
        os_heap_free(text, heap_key);
        if (rc != install_done || rc2 != install_done) {
            (void)value_room;
            return install_too_small;
        }
        ++h->value_index;
        return install_done;
    }
}

// --- CBL_GET_INSTALL_VER ----------------------------------------------------

// A text the caller gives in a buffer of `length` bytes, ending at a NUL or
// the length, trailing spaces dropped.
bool caller_text(const char* buffer, uint32_t length, char* out, uint32_t size)
{
    if (!buffer)
        return false;
    uint32_t n = 0;
    while (n < length && buffer[n])
        ++n;
    while (n > 0 && buffer[n - 1] == ' ')
        --n;
    if (n >= size)
        return false;
    memcpy(out, buffer, n);
    out[n] = '\0';
    return true;
}

int next_version(install_handle* h, char* first, uint32_t* first_length)
{
    char name[name_max + 1];
    uint32_t n = sizeof name;
    int r = plat_reg_subkey_at(hklm, os_install_product_root, h->key_index, name, &n);
    if (r == plat_reg_missing)
        return install_no_more;
    if (r != plat_reg_ok)
        return install_failed;
    int rc = put_text(name, n, first, first_length);
    if (rc != install_done)
        return rc;
    ++h->key_index;
    join(h->version, os_install_product_root, name);
    h->value_index = 0;
    return install_done;
}

int next_version_component(install_handle* h, install_ver_block* block, char* first, char* second)
{
    if (!h->version[0])
        return install_no_more;
    char name[name_max + 1];
    uint32_t n = sizeof name;
    int r = plat_reg_subkey_at(hklm, h->version, h->value_index, name, &n);
    if (r == plat_reg_missing)
        return install_no_more;
    if (r != plat_reg_ok)
        return install_failed;
    char component[path_max + 1], version[name_max + 1];
    if (!join(component, h->version, name) || !read_text(component, "Version", version, sizeof version))
        version[0] = '\0';
    int rc = put_text(name, n, first, &block->first_length);
    int rc2 = put_text(version, uint32_t(strlen(version)), second, &block->second_length);
    if (rc != install_done || rc2 != install_done)
        return install_too_small;
    ++h->value_index;
    return install_done;
}

// --- CBL_UPDATE_INSTALL_INFO ------------------------------------------------

int delete_key(const char* path)
{
    int r = plat_reg_key_delete(hklm, path);
    return r == plat_reg_ok ? install_done : install_failed;
}

int set_selected_value(install_handle* h, const char* subkey, uint32_t type, const char* name, const char* text)
{
    // A selection whose key was deleted since selects nothing: making its
    // "Install" key would bring the deleted keys back.
    if (!h->selected[0] || !plat_reg_key_exists(hklm, h->selected))
        return install_no_component;
    if (!value_name_ok(name))
        return install_failed;
    char key[path_max + 1];
    if (!join(key, h->selected, subkey))
        return install_failed;
    if (text_is_empty(text)) {
        int r = plat_reg_value_delete(hklm, key, name);
        return r == plat_reg_failed ? install_failed : install_done;
    }
    if (plat_reg_key_create(hklm, key) == plat_reg_failed)
        return install_failed;
    return plat_reg_value_set(hklm, key, name, type, text, uint32_t(strlen(text))) == plat_reg_ok ? install_done
                                                                                                   : install_failed;
}

} // namespace

uint32_t os_install_trim_separators(const char* text, uint32_t length)
{
    auto sep = [](char c) { return c == '/' || c == '\\' || c == ';'; };
    auto slash = [](char c) { return c == '/' || c == '\\'; };
    while (length > 0 && sep(text[length - 1])) {
        if (length == 1 && slash(text[0]))
            break;   // "/" is the root
        if (length == 3 && text[1] == ':' && slash(text[2]))
            break;   // "D:\" is a drive's root
        --length;
    }
    return length;
}

namespace {

int get_install_dir(const uint8_t* function, install_dir_block* block, char* component, char* value_name,
                    char* value)
{
    if (!function || !block)
        return install_failed;
    if (block->version != dir_block_version)
        return install_bad_block;
    int rc = install_done;
    switch (*function) {
    case 0: {
        char install[path_max + 1];
        rc = install_key_of(component, install);
        if (rc != install_done)
            return rc;
        char* text = directory_value(install, value_name, &rc);
        if (!text)
            return rc;
        rc = put_text(text, uint32_t(strlen(text)), value, &block->value_length);
        os_heap_free(text, heap_key);
        return rc;
    }
    case 1: {
        char install[path_max + 1];
        rc = install_key_of(component, install);
        if (rc != install_done)
            return rc;
        install_handle* h = handle_open();
        if (!h)
            return install_failed;
        memcpy(h->install, install, sizeof install);
        block->handle = handle_word(h);
        return install_done;
    }
    case 2:
    case 3: {
        char path[path_max + 1] = "";
        if (*function == 2) {
            char version[name_max + 1];
            current_version(version, sizeof version);
            if (!key_name_ok(version) || !join(path, os_install_product_root, version))
                return install_not_installed;
        }
        return list_step(*function, &block->handle, path, next_component, component, &block->name_length);
    }
    case 4: return close_block_handle(&block->handle);
    case 5:
    case 6:
    case 7: {
        install_handle* h = value_listing_handle(*function, block->handle);
        if (!h)
            return install_bad_handle;
        return *function == 7 ? install_done : next_value(h, block, value_name, value);
    }
    default: return install_failed;
    }
}

int get_install_ver(const uint8_t* function, install_ver_block* block, char* first, char* second)
{
    if (!function || !block)
        return install_failed;
    if (block->version != ver_block_version)
        return install_bad_block;
    switch (*function) {
    case 0: {
        char version[name_max + 1];
        current_version(version, sizeof version);
        return put_text(version, uint32_t(strlen(version)), first, &block->first_length);
    }
    case 1: {
        char version[name_max + 1], path[path_max + 1];
        if (!caller_text(first, block->first_length, version, sizeof version) || !key_name_ok(version))
            return install_failed;
        if (!join(path, os_install_product_root, version) || !plat_reg_key_exists(hklm, path))
            return install_not_installed;
        install_handle* h = handle_open();
        if (!h)
            return install_failed;
        memcpy(h->version, path, sizeof path);
        block->handle = handle_word(h);
        return install_done;
    }
    case 2:
    case 3: return list_step(*function, &block->handle, nullptr, next_version, first, &block->first_length);
    case 4: return close_block_handle(&block->handle);
    case 5:
    case 6:
    case 7: {
        install_handle* h = value_listing_handle(*function, block->handle);
        if (!h)
            return install_bad_handle;
        return *function == 7 ? install_done : next_version_component(h, block, first, second);
    }
    default: return install_failed;
    }
}

int update_install_info(const uint8_t* function, install_update_block* block, const char* first, const char* second)
{
    if (!function || !block)
        return install_failed;
    if (block->version != update_block_version)
        return install_bad_block;
    uint8_t fn = *function;
    if (fn > 11)
        return install_failed;
    char path[path_max + 1];
    if (fn <= 3) {
        if (!key_name_ok(first) || !join(path, os_install_product_root, first))
            return install_failed;
        bool exists = plat_reg_key_exists(hklm, path);
        switch (fn) {
        case 0:
            if (!exists)
                return install_no_version;
            return plat_reg_value_set(hklm, os_install_product_root, "Version", plat_reg_string, first,
                                      uint32_t(strlen(first))) == plat_reg_ok
                       ? install_done
                       : install_failed;
        case 1:
            if (exists)
                return install_version_exists;
            if (plat_reg_key_create(hklm, path) != plat_reg_ok)
                return install_failed;
            break;
        case 2:
            if (!exists)
                return install_no_version;
            break;
        case 3: return exists ? delete_key(path) : install_no_version;
        }
        install_handle* h = handle_open();
        if (!h)
            return install_failed;
        memcpy(h->version, path, sizeof path);
        block->handle = handle_word(h);
        return install_done;
    }
    if (fn == 4)
        return handle_close(block->handle) ? (block->handle = 0, install_done) : install_bad_handle;
    install_handle* h = handle_find(block->handle);
    if (!h)
        return install_bad_handle;
    switch (fn) {
    case 9: return set_selected_value(h, "Install", plat_reg_string, first, second);
    case 10: return set_selected_value(h, "Environment", plat_reg_expandable, first, second);
    case 11: h->selected[0] = '\0'; return install_done;
    default: break;
    }
    // 5 to 8: a component, and for all but 8 a version of it.
    bool with_version = fn != 8 || !text_is_empty(second);
    if (!key_name_ok(first) || (with_version && !key_name_ok(second)))
        return install_failed;
    char component[path_max + 1];
    if (!join(component, h->version, first) || (with_version && !join(path, component, second)))
        return install_failed;
    switch (fn) {
    case 5:
        if (!plat_reg_key_exists(hklm, path))
            return install_no_component;
        return plat_reg_value_set(hklm, component, "Version", plat_reg_string, second, uint32_t(strlen(second))) ==
                       plat_reg_ok
                   ? install_done
                   : install_failed;
    case 6:
        if (plat_reg_key_exists(hklm, path))
            return install_component_exists;
        if (plat_reg_key_create(hklm, path) != plat_reg_ok)
            return install_failed;
        memcpy(h->selected, path, sizeof path);
        return install_done;
    case 7:
        if (!plat_reg_key_exists(hklm, path))
            return install_no_component;
        memcpy(h->selected, path, sizeof path);
        return install_done;
    default: {   // 8
        const char* target = with_version ? path : component;
        if (!plat_reg_key_exists(hklm, target))
            return install_no_component;
        return delete_key(target);
    }
    }
}

} // namespace

extern "C" {

TARNRUN_CALLED_FROM_COBOL int CBL_GET_INSTALL_DIR(const uint8_t* function, install_dir_block* block, char* component,
                                                  char* value_name, char* value)
{
    plat_lock_enter(&handles_lock);
    int rc = get_install_dir(function, block, component, value_name, value);
    plat_lock_leave(&handles_lock);
    return rc;
}

TARNRUN_CALLED_FROM_COBOL int CBL_GET_INSTALL_VER(const uint8_t* function, install_ver_block* block, char* first,
                                                  char* second)
{
    plat_lock_enter(&handles_lock);
    int rc = get_install_ver(function, block, first, second);
    plat_lock_leave(&handles_lock);
    return rc;
}

TARNRUN_CALLED_FROM_COBOL int CBL_UPDATE_INSTALL_INFO(const uint8_t* function, install_update_block* block,
                                                      const char* first, const char* second)
{
    plat_lock_enter(&handles_lock);
    int rc = update_install_info(function, block, first, second);
    plat_lock_leave(&handles_lock);
    return rc;
}

} // extern "C"

// --- run-time services --------------------------------------------------------

const char* os_install_config_file()
{
    plat_lock_enter(&cache_lock);
    if (!config_done) {
        config_done = true;
        char install[path_max + 1];
        int rc = install_key_of("KQCOMMON", install);
        char* dir = rc == install_done ? directory_value(install, "CONFIG", &rc) : nullptr;
        if (dir && *dir) {
            static const char name[] = "cobopt.cfg";
            size_t n = strlen(dir);
            bool slash = dir[n - 1] == '/' || dir[n - 1] == '\\';
            config_file = static_cast<char*>(os_heap_alloc(uint32_t(n + 1 + sizeof name), heap_key));
            if (config_file) {
                memcpy(config_file, dir, n);
                if (!slash)
                    config_file[n++] = '/';
                memcpy(config_file + n, name, sizeof name);
            }
        }
        os_heap_free(dir, heap_key);
    }
    const char* answer = config_file;
    plat_lock_leave(&cache_lock);
    return answer;
}

const char* os_install_runtime_dir() { return runtime_dir; }

int os_make_directories(const char* path)
{
    if (!path)
        return -1;
    size_t n = strlen(path);
    if (n >= 2 && path[0] == '"' && path[n - 1] == '"') {
        ++path;
        n -= 2;
    }
    if (n == 0 || n > 4096)
        return -1;
    char* work = static_cast<char*>(os_heap_alloc(uint32_t(n + 1), heap_key));
    if (!work)
        return -1;
    memcpy(work, path, n);
    work[n] = '\0';
    size_t start = 1;
    if (n > 2 && work[0] == '/' && work[1] == '/') {
        // A network path: the server and share are not made.
        const char* share = strchr(work + 2, '/');
        share = share ? strchr(share + 1, '/') : nullptr;
        start = share ? size_t(share - work) + 1 : n;
    }
    int rc = 0;
    for (size_t i = start; i <= n && rc == 0; ++i) {
        if (i < n && work[i] != '/')
            continue;
        if (i > 0 && work[i - 1] == '/')
            continue;
        char keep = work[i];
        work[i] = '\0';
        rc = plat_dir_make(work);
        work[i] = keep;
    }
    os_heap_free(work, heap_key);
    return rc;
}

int os_pellink_cache_present()
{
    uint32_t size = 0;
    int r = plat_reg_value_get(plat_reg_user, "Software\\Harnwell\\Pellory\\Pellink", "CACHE", nullptr, nullptr, &size);
    return r == plat_reg_ok ? 0 : -1;
}

void install_info_start()
{
    plat_lock_enter(&cache_lock);
    if (!runtime_dir && os_module_directory_ptr) {
        size_t n = strlen(os_module_directory_ptr);
        runtime_dir = static_cast<char*>(os_heap_alloc(uint32_t(n + 1), heap_key));
        if (!runtime_dir) {
            plat_lock_leave(&cache_lock);
            os_raise(rts_error_memory_short);
        }
        memcpy(runtime_dir, os_module_directory_ptr, n + 1);
    }
    plat_lock_leave(&cache_lock);
    char install[path_max + 1];
    if (install_key_of("COBOL", install) != install_done)
        return;
    int rc = install_done;
    char* work = directory_value(install, "WORK", &rc);
    if (work && *work && plat_path_kind(work) != plat_path_directory)
        os_make_directories(work);
    os_heap_free(work, heap_key);
}

void install_info_tidy()
{
    plat_lock_enter(&handles_lock);
    install_handle* h = handles;
    handles = nullptr;
    plat_lock_leave(&handles_lock);
    while (h) {
        install_handle* next = h->next;
        os_heap_free(h, heap_key);
        h = next;
    }
    plat_lock_enter(&cache_lock);
    os_heap_free(config_file, heap_key);
    config_file = nullptr;
    config_done = false;
    os_heap_free(runtime_dir, heap_key);
    runtime_dir = nullptr;
    plat_lock_leave(&cache_lock);
}
