// The registry's values files and listing over any bytes: each listed
// value answers the size that then holds it; a lookup by its name finds
// the first value of that name; values written back read back the same
// (names and data through the escapes); a key path from the input is
// refused when it could leave the hive, and reading it touches nothing.
//
// Input: a key path up to the first newline, then the values file.
#include <stddef.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>
#include <string>
#include <vector>
#include "fuzz/fuzz_support.h"
#include "platform/environment.h"
#include "platform/registry.h"

namespace {

const char fuzz_key[] = "Software\\Fuzz";
const char copy_key[] = "Software\\Copy";
const plat_reg_hive hive = plat_reg_machine;

struct value {
    std::string name;
    uint32_t type;
    std::string data;
};

bool same_folded(const std::string& a, const std::string& b)
{
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i) {
        char x = a[i] >= 'a' && a[i] <= 'z' ? char(a[i] - 32) : a[i];
        char y = b[i] >= 'a' && b[i] <= 'z' ? char(b[i] - 32) : b[i];
        if (x != y)
            return false;
    }
    return true;
}

// Value `index` through exact buffers: the sizes answered without room
// are the sizes that then hold the name and the data.
bool value_at(const char* key, uint32_t index, value* v)
{
    uint32_t name_size = 0, size = 0, type = 0;
    char probe;
    int rc = plat_reg_value_at(hive, key, index, &probe, &name_size, &type, nullptr, &size);
    if (rc == plat_reg_missing)
        return false;
    FUZZ_CHECK(rc == plat_reg_too_small || (rc == plat_reg_ok && name_size == 0), "value %u without room: %d",
               index, rc);
    std::vector<char> name(name_size + 1), data(size ? size : 1);
    uint32_t got_name = name_size + 1, got_size = size;
    rc = plat_reg_value_at(hive, key, index, name.data(), &got_name, &type, data.data(), &got_size);
    FUZZ_CHECK(rc == plat_reg_ok, "value %u with the sizes answered: %d", index, rc);
    FUZZ_CHECK(got_name == name_size && got_size == size && name[name_size] == 0, "the same sizes again");
    FUZZ_CHECK(type == plat_reg_string || type == plat_reg_expandable || type == plat_reg_dword, "type %u", type);
    bool text = type != plat_reg_dword;
    FUZZ_CHECK(text ? size >= 1 && data[size - 1] == 0 : size == 4, "data of %u bytes", size);
    if (name_size) {
        uint32_t short_name = name_size;
        rc = plat_reg_value_at(hive, key, index, name.data(), &short_name, &type, data.data(), &got_size);
        FUZZ_CHECK(rc == plat_reg_too_small, "a name without room for its NUL: %d", rc);
    }
    v->name.assign(name.data(), name_size);
    v->type = type;
    v->data.assign(data.data(), text ? size - 1 : 4);
    return true;
}

std::vector<value> list(const char* key)
{
    std::vector<value> values;
    value v;
    for (uint32_t i = 0; i < 64 && value_at(key, i, &v); ++i)
        values.push_back(v);
    return values;
}

// A path whose names would leave the hive or its key directories.
bool could_escape(const std::string& path)
{
    if (path.find('/') != std::string::npos)
        return true;
    size_t start = 0;
    for (;;) {
        size_t end = path.find('\\', start);
        std::string part = path.substr(start, end == std::string::npos ? std::string::npos : end - start);
        if (part.empty() || part[0] == '.')
            return true;
        if (end == std::string::npos)
            return false;
        start = end + 1;
    }
}

std::string values_path;

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    plat_env_set("TARNRUN_REGISTRY", (fuzz_scratch_dir() + "/registry").c_str());
    if (plat_reg_key_create(hive, fuzz_key) == plat_reg_failed || plat_reg_key_create(hive, copy_key) == plat_reg_failed) {
        fprintf(stderr, "the fuzz keys cannot be made\n");
        abort();
    }
    values_path = fuzz_scratch_dir() + "/registry/HKLM/Software/Fuzz/.values";
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const char* bytes = reinterpret_cast<const char*>(data);
    const char* newline = static_cast<const char*>(memchr(bytes, '\n', size));
    std::string path = newline ? std::string(bytes, size_t(newline - bytes)) : std::string();
    path = path.c_str();   // a C string names the key
    const char* file = newline ? newline + 1 : bytes;
    fuzz_write_file(values_path, file, size - size_t(file - bytes));

    std::vector<value> values = list(fuzz_key);
    for (const value& v : values) {
        if (v.name.find('\0') != std::string::npos)
            continue;   // no C string names it
        const value* first = nullptr;
        for (const value& w : values)
            if (same_folded(w.name, v.name) && (first = &w))
                break;
        std::vector<char> got(v.data.size() + 1);
        uint32_t got_size = uint32_t(got.size()), type = 0;
        int rc = plat_reg_value_get(hive, fuzz_key, v.name.c_str(), &type, got.data(), &got_size);
        FUZZ_CHECK(rc == plat_reg_ok || first != &v, "the listed name %s is found: %d", v.name.c_str(), rc);
        if (rc == plat_reg_ok && first == &v)
            FUZZ_CHECK(type == v.type && std::string(got.data(), v.type == plat_reg_dword ? 4 : got_size - 1) == v.data,
                       "the lookup of %s answers its value", v.name.c_str());
    }

    // Written back one by one, the values read back as they were listed.
    std::vector<value> written;
    for (const value& v : values) {
        if (written.size() == 8)
            break;
        if (v.name.find('\0') != std::string::npos)
            continue;
        bool again = false;
        for (value& w : written)
            if (same_folded(w.name, v.name) && (again = true))
                break;
        if (again)
            continue;   // the first of a name is the one a lookup finds
        int rc = plat_reg_value_set(hive, copy_key, v.name.c_str(), v.type, v.data.data(), uint32_t(v.data.size()));
        FUZZ_CHECK(rc == plat_reg_ok, "writing %s: %d", v.name.c_str(), rc);
        written.push_back(v);
    }
    std::vector<value> back = list(copy_key);
    FUZZ_CHECK(back.size() == written.size(), "%zu values written, %zu read back", written.size(), back.size());
    for (size_t i = 0; i < back.size(); ++i) {
        FUZZ_CHECK(back[i].name == written[i].name && back[i].type == written[i].type, "value %zu's name and type", i);
        FUZZ_CHECK(back[i].data == written[i].data, "value %zu's data", i);
    }
    for (const value& v : written)
        plat_reg_value_delete(hive, copy_key, v.name.c_str());

    bool exists = plat_reg_key_exists(hive, path.c_str());
    FUZZ_CHECK(!exists || !could_escape(path) || path.empty(), "the path %s is refused", path.c_str());
    return 0;
}
