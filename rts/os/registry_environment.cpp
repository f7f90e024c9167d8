// Applying the registry's environment settings to the process environment.
#include "os/registry_environment.h"
#include <string.h>
#include "os/expand_vars.h"
#include "os/heaps.h"
#include "os/installation_info.h"
#include "os/name_folding.h"
#include "platform/environment.h"

namespace {

enum : uint32_t {
    name_max = 260,
    data_max = 1024,
    version_max = 30,
    path_max = 520,
    heap_key = 1,
};

bool is_set(const char* name)
{
    return plat_env_get(name, uint32_t(strlen(name)), os_name_equal_folded, nullptr, nullptr, 0) >= 0;
}

bool join(char* out, const char* base, const char* name)
{
    size_t b = strlen(base), n = strlen(name);
    if (b + 1 + n > path_max)
        return false;
    memmove(out, base, b);
    out[b] = '\\';
    memcpy(out + b + 1, name, n + 1);
    return true;
}

bool same_folded(const char* a, const char* b)
{
    size_t n = strlen(a);
    return n == strlen(b) && os_name_equal_folded(a, b, uint32_t(n));
}

// A short text value (at most `max` bytes) of the key.
bool short_text(plat_reg_hive hive, const char* key, const char* name, char* out, uint32_t max)
{
    uint32_t type = 0, size = max + 1;
    if (plat_reg_value_get(hive, key, name, &type, out, &size) != plat_reg_ok || type == plat_reg_dword)
        return false;
    return *out != '\0';
}

void set_expanded(const char* name, const char* raw)
{
    uint32_t room = uint32_t(strlen(raw)) + 64;
    for (;;) {
        char* text = static_cast<char*>(os_heap_alloc(room, heap_key));
        if (!text)
            return;
        uint32_t need = os_expand_vars(raw, text, room);
        if (need < room) {
            plat_env_set(name, text);
            os_heap_free(text, heap_key);
            return;
        }
        os_heap_free(text, heap_key);
        room = need + 1;
    }
}

// One component key: its version's "Environment", then its own.
void apply_component(plat_reg_hive hive, const char* component)
{
    char version[version_max + 1];
    char path[path_max + 1], env[path_max + 1];
    if (short_text(hive, component, "Version", version, version_max) && join(path, component, version) &&
        join(env, path, "Environment"))
        os_registry_env_apply(hive, env, false);
    if (join(env, component, "Environment"))
        os_registry_env_apply(hive, env, false);
}

void apply_components(plat_reg_hive hive, const char* release)
{
    char path[path_max + 1];
    if (join(path, release, "COBOL") && plat_reg_key_exists(hive, path))
        apply_component(hive, path);
    char name[name_max + 1];
    for (uint32_t i = 0;; ++i) {
        uint32_t n = sizeof name;
        int r = plat_reg_subkey_at(hive, release, i, name, &n);
        if (r == plat_reg_missing || r == plat_reg_failed)
            break;
        if (r != plat_reg_ok || same_folded(name, "COBOL") || same_folded(name, "Environment"))
            continue;
        if (!join(path, release, name))
            continue;
        if (strcmp(name, "ADDONS") != 0) {
            apply_component(hive, path);
            continue;
        }
        char addon_name[name_max + 1], addon[path_max + 1];
        for (uint32_t j = 0;; ++j) {
            uint32_t m = sizeof addon_name;
            int q = plat_reg_subkey_at(hive, path, j, addon_name, &m);
            if (q == plat_reg_missing || q == plat_reg_failed)
                break;
            if (q == plat_reg_ok && join(addon, path, addon_name))
                apply_component(hive, addon);
        }
    }
}

constinit bool started = false;

} // namespace

void os_registry_env_apply(plat_reg_hive hive, const char* key, bool only_unset)
{
    char name[name_max + 1];
    char data[data_max + 1];
    for (uint32_t i = 0;; ++i) {
        uint32_t n = sizeof name, size = sizeof data, type = 0;
        int r = plat_reg_value_at(hive, key, i, name, &n, &type, data, &size);
        if (r == plat_reg_missing || r == plat_reg_failed)
            return;   // the end of the key, no key, or a key that cannot be read at all
        if (r != plat_reg_ok || !*name)
            continue;   // unreadable or too long: skipped, the rest still apply
        if (only_unset && is_set(name))
            continue;
        if (type == plat_reg_expandable) {
            if (strcmp(name, "LIB") != 0)
                set_expanded(name, data);
            continue;
        }
        if (type == plat_reg_dword) {
            uint32_t w = 0;
            memcpy(&w, data, 4);
            char text[12];
            char* p = text + sizeof text;
            *--p = '\0';
            do
                *--p = char('0' + w % 10);
            while (w /= 10);
            plat_env_set(name, p);
            continue;
        }
        plat_env_set(name, data);
    }
}

void os_registry_env_run()
{
    char parsed[8];
    int32_t n = plat_env_get("COBREG_PARSED", 13, os_name_equal_folded, nullptr, parsed, sizeof parsed);
    bool served = n == 4 && strcmp(parsed, "True") == 0;

    static const char maker_path[] = "Software\\Harnwell";
    plat_reg_hive hive = plat_reg_machine;
    if (!plat_reg_key_exists(hive, maker_path)) {
        hive = plat_reg_user;
        if (!plat_reg_key_exists(hive, maker_path))
            return;
    }
    char path[path_max + 1];
    if (join(path, maker_path, "Environment"))
        os_registry_env_apply(hive, path, true);

    char product[path_max + 1], release[path_max + 1];
    bool have_release = false;
    if (join(product, maker_path, "Brevant") && plat_reg_key_exists(hive, product)) {
        if (!is_set("CRUISE") && join(release, product, TARNRUN_VERSION_TEXT) && plat_reg_key_exists(hive, release))
            have_release = true;
        char version[version_max + 1];
        if (!have_release && short_text(hive, product, "DefaultVersion", version, version_max) &&
            join(release, product, version) && plat_reg_key_exists(hive, release))
            have_release = true;
    }
    if (have_release && !served)
        apply_components(hive, release);
    if (have_release && !served)
        plat_env_set("COBREG_PARSED", "True");
}

void os_registry_env_start()
{
    if (__atomic_exchange_n(&started, true, __ATOMIC_ACQ_REL))
        return;
    os_registry_env_run();
}
