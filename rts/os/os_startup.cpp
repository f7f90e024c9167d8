// The OS layer's start-up and its process-wide values. Every value here is
// set once by the start-up step, in the initialising thread, before other
// threads use it; the language is read again only by an explicit call.
#include "os/os_startup.h"
#include <string.h>
#include "os/signals.h"
#include "platform/code_pages.h"
#include "platform/dbcs_lead.h"
#include "platform/environment.h"
#include "platform/fork_hooks.h"
#include "platform/module.h"
#include "platform/os_facts.h"
#include "platform/system_facts.h"

uint32_t os_application_kind = os_kind_gui;
uint32_t os_interactive = 1;
os_startup_hooks os_startup_needs;

namespace {

char exe_directory[os_path_limit];
char caption[os_path_limit];
void* exe_dllinfo;
int container;
int language = -1;
uint32_t max_char_size = 1;
uint32_t current_charset = os_charset_ansi;
plat_lock screen_lock = PLAT_LOCK_INIT;

// The executable's full path split at its last separator.
void split_executable()
{
    char path[os_path_limit];
    exe_directory[0] = caption[0] = 0;
    size_t n = plat_executable_path_raw(path, sizeof path);
    if (n == 0 || n >= sizeof path)
        return;
    path[n] = 0;
    char* last = strrchr(path, '/');
    if (!last)
        return;
    strcpy(caption, last + 1);
    *last = 0;
    strcpy(exe_directory, path);
}

// The record is the executable's own, never the library's of that name:
// a tarnrun executable links with -rdynamic, so its symbols can be found.
void find_dllinfo()
{
    auto* record = static_cast<uint8_t*>(plat_module_own_symbol(plat_module_main(), "_kQdllinfo"));
    exe_dllinfo = record;
    if (!record || !os_startup_needs.library_table)
        return;
    void** cell;
    memcpy(&cell, record + 28, sizeof cell);   // the eighth word: the library-table cell
    if (cell && !*cell)
        *cell = os_startup_needs.library_table();
}

struct language_row {
    const char* code;
    int number;
};

const language_row languages[] = {
    {"ar", 25}, {"zh", 22}, {"cs", 14}, {"da", 3},  {"de", 8},  {"en", 1},  {"es", 12},
    {"fi", 6},  {"fr", 7},  {"he", 24}, {"iw", 24}, {"it", 9},  {"ja", 20}, {"ko", 21},
    {"nl", 4},  {"no", 10}, {"nb", 10}, {"nn", 10}, {"pt", 11}, {"sv", 13}, {"th", 15},
};

// An integer of one to nine characters (a sign and digits), else false.
bool parse_number(const char* text, int* out)
{
    size_t n = strlen(text);
    if (n == 0 || n > 9)
        return false;
    size_t i = (text[0] == '-' || text[0] == '+') ? 1 : 0;
    if (i == n)
        return false;
    int value = 0;
    for (size_t j = i; j < n; ++j) {
        if (text[j] < '0' || text[j] > '9')
            return false;
        value = value * 10 + (text[j] - '0');
    }
    *out = text[0] == '-' ? -value : value;
    return true;
}

// The value of a variable spelt exactly so: its length, or -1 when it is
// not set. The buffer holds it only when it fits, else it is emptied.
int32_t variable(const char* name, char* buffer, uint32_t size)
{
    int32_t n = plat_env_get(name, uint32_t(strlen(name)), nullptr, nullptr, buffer, size);
    if (n < 0 || uint32_t(n) >= size)
        buffer[0] = 0;
    return n;
}

} // namespace

int os_language_of_locale(const char* locale)
{
    if (!locale || !locale[0] || strcmp(locale, "C") == 0 || strcmp(locale, "POSIX") == 0 ||
        strncmp(locale, "C.", 2) == 0)
        return 1;
    // language[_territory][.codeset][@modifier]
    size_t code = strcspn(locale, "_.@");
    char territory[8] = "";
    if (locale[code] == '_') {
        size_t t = strcspn(locale + code + 1, ".@");
        if (t < sizeof territory) {
            memcpy(territory, locale + code + 1, t);
            territory[t] = 0;
        }
    }
    for (const language_row& row : languages) {
        if (strlen(row.code) != code || strncmp(locale, row.code, code) != 0)
            continue;
        if (row.number == 1 && strcmp(territory, "GB") == 0)
            return 5;
        if (row.number == 7 && strcmp(territory, "CA") == 0)
            return 2;
        return row.number;
    }
    return 255;
}

int os_locale_init()
{
    char locale[128];
    if (plat_user_locale(locale, sizeof locale) == 0)
        locale[0] = 0;
    int number = os_language_of_locale(locale);
    char text[16];
    int given;
    if ((variable("COBLANG", text, sizeof text) >= 0 || variable("LANG", text, sizeof text) >= 0) &&
        parse_number(text, &given))
        number = given;
    if (variable("KQ_DBCS_CP", text, sizeof text) >= 0 && parse_number(text, &given)) {
        int dbcs_language = given == 932 ? 20 : given == 936 ? 22 : given == 949 ? 21 : given == 950 ? 22 : 0;
        if (dbcs_language && plat_dbcs_set_code_page(given)) {
            plat_ansi_set_code_page(given);
            plat_oem_set_code_page(given);
            max_char_size = 2;
            number = dbcs_language;
        }
    }
    __atomic_store_n(&language, number, __ATOMIC_RELEASE);
    return number;
}

int os_language()
{
    int number = __atomic_load_n(&language, __ATOMIC_ACQUIRE);
    return number >= 0 ? number : os_locale_init();
}

uint32_t os_max_char_size() { return max_char_size; }

void os_startup()
{
    split_executable();
    // Every executable here is a console program: its console events are
    // routed to the console control handler. The console title is left alone.
    os_console_routing_on();
    os_application_kind = os_kind_console;
    find_dllinfo();
    container = plat_in_container() ? 1 : 0;
    if (!container && !plat_has_controlling_terminal())
        os_interactive = 0;
    os_locale_init();
    plat_fork_renew(&screen_lock);
}

int kQt_op_is_docker() { return container; }
int os_is_gui() { return os_application_kind == os_kind_gui ? 1 : 0; }
const char* os_exe_directory() { return exe_directory; }
const char* os_caption() { return caption; }
void* os_exe_dllinfo() { return exe_dllinfo; }

uint32_t os_charset() { return __atomic_load_n(&current_charset, __ATOMIC_ACQUIRE); }

uint32_t os_charset_set(uint32_t value)
{
    if (value != os_charset_ansi && value != os_charset_oem)
        return os_charset();
    return __atomic_exchange_n(&current_charset, value, __ATOMIC_ACQ_REL);
}

// Both code pages are the double-byte one when one is configured, so the
// current character set chooses the same lead bytes.
bool os_is_dbcs_lead_byte(uint8_t b) { return plat_dbcs_is_lead_byte(b); }

int os_char_class(const uint8_t* text, uint32_t length, int* klass)
{
    int k = -1, bytes = -1;
    if (text && length > 0) {
        uint8_t b = text[0];
        if (b == 0) {
            k = 0, bytes = 0;
        } else if (os_is_dbcs_lead_byte(b)) {
            if (length >= 2 && text[1] != 0)
                k = 2, bytes = 2;
        } else {
            k = (b >= 0x20 && b != 0x7F) ? 1 : -1;
            bytes = 1;
        }
    }
    if (klass)
        *klass = k;
    return bytes;
}

int os_is_separator_at(const char* text, uint32_t position)
{
    if (!text)
        return 0;
    uint32_t i = 0;
    while (text[i] && i < position)
        i += (os_is_dbcs_lead_byte(uint8_t(text[i])) && text[i + 1]) ? 2 : 1;
    return i == position && (text[i] == '\\' || text[i] == '/') ? 1 : 0;
}

plat_lock* os_screen_lock() { return &screen_lock; }
