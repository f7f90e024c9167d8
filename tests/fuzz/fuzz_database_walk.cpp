// The database bridge's walk of a search's result list from the module,
// through the bridge's file system with a fake module table (relayed by
// "kqdbfh.so"): each part of the list lies in a heap block of exactly its
// size, freed when the next part is asked for or the search ends, so a
// read past a part or of a part already given back is caught. The walk
// gives the entries of a plain reading of the parts in order, each name
// the entry's own bytes (the whole name with full paths; the folder, or
// base and extension, otherwise), answers "no more" at the end and "error"
// at the first malformed entry, and ends; the search is ended once.
//
// Input: a flag byte (bit 0: full paths; bit 1: the search does not open;
// bit 2: an empty part is handed as no list), then the parts, each a
// length byte and that many bytes (the last cut by the input's end).
#include <dlfcn.h>
#include <stddef.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>
#include <string>
#include <vector>
#include "fuzz/fuzz_support.h"
#include "iface/database_bridge.h"
#include "os/file_system.h"
#include "os/library_attach.h"
#include "tarnrun/dbfh_module.h"

namespace {

constexpr size_t part_size = tarnrun_dbfh_part_size;
char module_dir[] = TARNRUN_FUZZ_DBFH_DIR;

struct fake_search {
    std::vector<std::string> parts;
    size_t next = 0;
    char* handed = nullptr;      // the part now handed out
    bool null_for_empty = false;
    bool open_fails = false;
    uint32_t opened = 0, ended = 0;
    std::vector<std::string> stats;
} fake;

void hand(const char** list, uint32_t* length)
{
    free(fake.handed);
    fake.handed = nullptr;
    const std::string& part = fake.parts[fake.next++];
    *length = uint32_t(part.size());
    if (part.empty() && fake.null_for_empty) {
        *list = nullptr;
        return;
    }
    fake.handed = static_cast<char*>(malloc(part.size() ? part.size() : 1));
    memcpy(fake.handed, part.data(), part.size());
    *list = fake.handed;
}

int fake_init() { return 0; }

// Found for every name; a directory when the name ends with '/'.
int fake_stat(const char* name, tarnrun_dbfh_stat* out)
{
    size_t n = strlen(name);
    FUZZ_CHECK(n < part_size, "a name of %zu for the stat", n);
    fake.stats.emplace_back(name);
    *out = {};
    out->kind = n && name[n - 1] == '/' ? uint32_t(tarnrun_dbfh_kind_directory) : 1u;
    return tarnrun_dbfh_found;
}

int fake_search_open(const char*, uint32_t, void** handle, const char** list, uint32_t* length)
{
    if (fake.open_fails)
        return 1;
    ++fake.opened;
    *handle = &fake;
    hand(list, length);
    return 0;
}

int fake_search_next(void* handle, const char** list, uint32_t* length)
{
    FUZZ_CHECK(handle == &fake && fake.ended == 0, "the search's own handle, before its end");
    if (fake.next >= fake.parts.size())
        return 1;
    hand(list, length);
    return 0;
}

int fake_search_end(void* handle)
{
    FUZZ_CHECK(handle == &fake, "the search's own handle");
    ++fake.ended;
    free(fake.handed);
    fake.handed = nullptr;
    return 0;
}

uint32_t fake_rename(const char*, const char*, uint32_t) { return 1; }
uint32_t fake_name_op(const char*) { return 1; }
uint32_t fake_copy(const char*, const char*, void*, uint32_t) { return 1; }
uint32_t fake_info(const char*, void*, uint32_t, uint32_t*) { return 1; }

// The directory up to the last '/', the base up to the last '.' after it,
// and the extension.
std::string split_base(const std::string& name, std::string* extension)
{
    size_t slash = name.rfind('/');
    std::string rest = slash == std::string::npos ? name : name.substr(slash + 1);
    size_t dot = rest.rfind('.');
    *extension = dot == std::string::npos ? "" : rest.substr(dot + 1);
    return dot == std::string::npos ? rest : rest.substr(0, dot);
}

void put(char* target, const std::string& text) { memcpy(target, text.c_str(), text.size() + 1); }

int fake_split(const char* name, char* directory, char* base, char* extension)
{
    std::string ext, b = split_base(name, &ext), n = name;
    put(directory, n.substr(0, n.size() - b.size() - (ext.empty() ? 0 : ext.size() + 1)));
    put(base, b);
    put(extension, ext);
    return 0;
}

int fake_compose(const char*, const char*, char*, int32_t) { return 1; }
int fake_map(const char*, char*, int32_t, const char**) { return 1; }

const tarnrun_dbfh_funcs fake_table = {
    sizeof(tarnrun_dbfh_funcs), fake_init,   fake_stat,    fake_search_open, fake_search_next,
    fake_search_end,            fake_rename, fake_name_op, fake_name_op,     fake_name_op,
    fake_copy,                  fake_info,   fake_split,   fake_compose,     fake_map,
};

// The parts read plainly: entries while four bytes of length remain in a
// part, the rest of it passed over; an entry longer than its part's rest,
// or of a part's size or more, is malformed.
std::vector<std::string> plain_entries(const std::vector<std::string>& parts, bool* malformed)
{
    std::vector<std::string> entries;
    *malformed = false;
    for (const std::string& part : parts) {
        size_t at = 0;
        while (part.size() - at >= 4) {
            uint32_t length;
            memcpy(&length, part.data() + at, 4);
            if (length > part.size() - at - 4 || length >= part_size) {
                *malformed = true;
                return entries;
            }
            entries.push_back(part.substr(at + 4, length));
            at += 4 + length;
        }
    }
    return entries;
}

// The folder parameter of a directory entry's query part, or "/".
std::string folder_of(const std::string& name)
{
    size_t q = name.find('?');
    for (size_t p = q; p != std::string::npos; p = name.find(';', p)) {
        ++p;
        if (name.compare(p, 7, "folder=") == 0) {
            size_t end = name.find(';', p + 7);
            return name.substr(p + 7, end == std::string::npos ? std::string::npos : end - p - 7);
        }
    }
    return "/";
}

void check_found(const std::string& entry, const char* found, bool full_paths)
{
    FUZZ_CHECK(strnlen(found, part_size) < part_size, "the found name ends inside its buffer");
    std::string name = entry.c_str();   // the entry up to a NUL inside it
    if (full_paths) {
        FUZZ_CHECK(name == found, "the full name [%s], the entry [%s]", found, name.c_str());
    } else if (!name.empty() && name.back() == '/') {
        FUZZ_CHECK(folder_of(name) == found, "the folder [%s] of [%s]", found, name.c_str());
    } else {
        std::string ext, base = split_base(name, &ext);
        std::string want = ext.empty() ? base : base + "." + ext;
        FUZZ_CHECK(want == found, "the base name [%s] of [%s], not [%s]", found, name.c_str(), want.c_str());
    }
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    void* relay = dlopen((std::string(module_dir) + "kqdbfh.so").c_str(), RTLD_NOW);
    auto set = relay ? reinterpret_cast<void (*)(const tarnrun_dbfh_funcs*)>(dlsym(relay, "fuzz_dbfh_relay_set"))
                     : nullptr;
    if (!set) {
        fprintf(stderr, "the relay module: %s\n", dlerror());
        abort();
    }
    set(&fake_table);
    os_module_directory_ptr = module_dir;
    if (!dbfh_available()) {
        fprintf(stderr, "the bridge does not take the relayed table\n");
        abort();
    }
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    bool full_paths = data[0] & 1;
    fake = fake_search{};
    fake.open_fails = data[0] & 2;
    fake.null_for_empty = data[0] & 4;
    for (size_t at = 1; at < size;) {
        size_t n = data[at++];
        if (n > size - at)
            n = size - at;
        fake.parts.emplace_back(reinterpret_cast<const char*>(data + at), n);
        at += n;
    }
    if (fake.parts.empty())
        fake.parts.emplace_back();

    bool malformed;
    std::vector<std::string> want = plain_entries(fake.parts, &malformed);

    const char pattern[] = "sql://fuzz/*";
    fs_name_head name = {pattern, uint32_t(strlen(pattern)), pattern, 11, pattern + 11, 1, 0};
    fs_mount mount = {&dbfh_record, nullptr};
    fs_search* search = nullptr;
    char* found = static_cast<char*>(malloc(part_size));
    fs_dir_entry entry;
    uint32_t attributes = full_paths ? fs_find_full_paths : 0;
    int answer = dbfh_record.find_first(&mount, &search, &name, attributes, found, &entry);
    if (fake.open_fails) {
        FUZZ_CHECK(answer == 1 && fake.opened == 0, "a search that does not open answers %d", answer);
        free(found);
        return 0;
    }
    size_t got = 0;
    while (answer == 0) {
        FUZZ_CHECK(got < want.size(), "entry %zu of %zu", got, want.size());
        check_found(want[got], found, full_paths);
        FUZZ_CHECK(fake.stats.size() == got + 1 && fake.stats.back() == want[got].c_str(), "the stat of entry %zu",
                   got);
        ++got;
        answer = search->find_next(search, found, &entry);
    }
    FUZZ_CHECK(got == want.size(), "%zu entries walked, %zu in the list", got, want.size());
    FUZZ_CHECK(answer == (malformed ? 2 : 1), "the walk ends with %d", answer);
    if (got > 0)
        FUZZ_CHECK(search->end(search) == 0, "the search ends");
    FUZZ_CHECK(fake.ended == 1, "the search is ended once, not %u times", fake.ended);
    FUZZ_CHECK(fake.handed == nullptr, "no part is left");
    free(found);
    return 0;
}
