// Every offset and size read from the file is checked against the file's
// size before it is used, and every name must end inside its string table:
// a damaged file answers null, never a read past the image.
#include "os/export_listing.h"
#include "platform/file_read.h"
#include "platform/module.h"
#include <stdlib.h>
#include <string.h>

struct os_export_list {
    char* image;
    uint32_t size;
    uint32_t* names;   // offsets of the names in the image
    uint32_t* lengths;
    uint32_t count;
    uint32_t cursor;
};

namespace {

enum : uint32_t {
    elf_header_size = 52,
    section_entry_min = 40,
    symbol_entry_size = 16,
    type_strtab = 3,
    type_dynsym = 11,
};

uint32_t word(const char* p) { uint32_t v; memcpy(&v, p, 4); return v; }
uint16_t half(const char* p) { uint16_t v; memcpy(&v, p, 2); return v; }

bool inside(uint32_t file_size, uint64_t offset, uint64_t length) { return offset + length <= file_size; }

struct section {
    uint32_t type, offset, size, link, entry_size;
};

bool section_at(const char* image, uint32_t size, uint32_t table, uint32_t entry_size, uint32_t index, section* s)
{
    uint64_t at = uint64_t(table) + uint64_t(index) * entry_size;
    if (!inside(size, at, section_entry_min))
        return false;
    const char* p = image + at;
    *s = {word(p + 4), word(p + 16), word(p + 20), word(p + 24), word(p + 36)};
    return true;
}

bool exported(const char* symbol)
{
    uint8_t info = uint8_t(symbol[12]), other = uint8_t(symbol[13]);
    uint16_t section_index = half(symbol + 14);
    uint8_t binding = info >> 4, type = info & 0xF;
    bool global = binding == 1 || binding == 2;            // global or weak
    bool code_or_data = type == 1 || type == 2;            // object or function
    bool visible = (other & 3) == 0 || (other & 3) == 3;   // default or protected
    return section_index != 0 && global && code_or_data && visible;
}

// Fills the list's names; false for a damaged file.
bool read_names(os_export_list* list)
{
    const char* image = list->image;
    uint32_t size = list->size;
    if (size < elf_header_size || memcmp(image, "\x7F" "ELF", 4) != 0 || image[4] != 1 || image[5] != 1)
        return false;
    uint32_t table = word(image + 0x20);
    uint16_t entry_size = half(image + 0x2E), count = half(image + 0x30);
    if (entry_size < section_entry_min || !inside(size, table, uint64_t(entry_size) * count))
        return false;
    section symbols{};
    uint32_t i = 0;
    for (; i < count; ++i)
        if (section_at(image, size, table, entry_size, i, &symbols) && symbols.type == type_dynsym)
            break;
    section strings{};
    if (i == count || symbols.entry_size != symbol_entry_size || !inside(size, symbols.offset, symbols.size) ||
        symbols.link >= count || !section_at(image, size, table, entry_size, symbols.link, &strings) ||
        strings.type != type_strtab || !inside(size, strings.offset, strings.size) || strings.size == 0)
        return false;
    uint32_t symbol_count = symbols.size / symbol_entry_size;
    list->names = static_cast<uint32_t*>(calloc(symbol_count + 1, sizeof(uint32_t)));
    list->lengths = static_cast<uint32_t*>(calloc(symbol_count + 1, sizeof(uint32_t)));
    if (!list->names || !list->lengths)
        return false;
    const char* string_table = image + strings.offset;
    for (uint32_t s = 1; s < symbol_count; ++s) {
        const char* symbol = image + symbols.offset + s * symbol_entry_size;
        uint32_t name = word(symbol);
        if (name >= strings.size)
            return false;
        const void* end = memchr(string_table + name, '\0', strings.size - name);
        if (!end)
            return false;
        uint32_t length = uint32_t(static_cast<const char*>(end) - (string_table + name));
        if (!exported(symbol) || length == 0)
            continue;
        list->names[list->count] = strings.offset + name;
        list->lengths[list->count] = length;
        ++list->count;
    }
    return list->count != 0;
}

void list_free(os_export_list* list)
{
    if (!list)
        return;
    free(list->image);
    free(list->names);
    free(list->lengths);
    free(list);
}

const char* name_at(os_export_list* list, uint32_t index, uint32_t* length)
{
    if (!list || index >= list->count)
        return nullptr;
    if (length)
        *length = list->lengths[index];
    return list->image + list->names[index];
}

const char* first_name(void*, os_export_list* list, uint32_t* length)
{
    if (list)
        list->cursor = 1;
    return name_at(list, 0, length);
}

const char* next_name(void*, os_export_list* list, uint32_t* length)
{
    if (!list)
        return nullptr;
    return name_at(list, list->cursor++, length);
}

void end_list(void*, os_export_list* list) { list_free(list); }

} // namespace

os_export_list* os_export_list_open(void*, const char* library, os_export_name_routine* first,
                                    os_export_name_routine* next, os_export_end_routine* end)
{
    char path[4096];
    int descriptor;
    uint32_t size;
    if (!library || !plat_module_file_find(library, path, sizeof path) ||
        plat_file_open_read(path, &descriptor, &size) != plat_file_ok)
        return nullptr;
    auto* list = static_cast<os_export_list*>(calloc(1, sizeof(os_export_list)));
    char* image = static_cast<char*>(malloc(size ? size : 1));
    if (!list || !image) {
        free(list);
        free(image);
        char none;
        plat_file_read_close(descriptor, &none, 0);
        return nullptr;
    }
    list->image = image;
    list->size = size;
    if (plat_file_read_close(descriptor, image, size) != plat_file_ok || !read_names(list)) {
        list_free(list);
        return nullptr;
    }
    if (first)
        *first = first_name;
    if (next)
        *next = next_name;
    if (end)
        *end = end_list;
    return list;
}
