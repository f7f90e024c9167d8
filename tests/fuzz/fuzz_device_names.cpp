// The device-name parse over any bytes as a file name: the row found is
// one of the table's or none; the name read plainly (one trailing ':' and
// one leading '\' or '/' dropped, ASCII letters upper-cased, a fourth-place
// digit for the row's "n") is that row's name; the upper-cased and the
// lower-cased name give the same row and device; the device stored fits
// its buffer and is the row's with the digit; the name is never read past
// (an exactly sized heap copy, with or without its NUL).
//
// Input: a mode byte (bit 0: the length is given instead of the NUL; bit 1:
// no device buffer), then the name.
#include <stddef.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>
#include <string>
#include "fuzz/fuzz_support.h"
#include "os/device_names.h"

namespace {

struct parse_answer {
    int row;
    std::string device;
};

// The parse of the name from an exactly sized heap copy; the device
// buffer is exactly dev_device_size bytes, each 0x5A before the call.
parse_answer parse(const std::string& name, bool counted, bool with_device)
{
    size_t bytes = counted ? name.size() : name.size() + 1;
    char* copy = static_cast<char*>(malloc(bytes ? bytes : 1));
    memcpy(copy, name.c_str(), bytes);
    char* device = static_cast<char*>(malloc(dev_device_size));
    memset(device, 0x5A, dev_device_size);
    parse_answer a;
    a.row = dev_parse_name(copy, counted ? int(name.size()) : -1, with_device ? device : nullptr);
    if (a.row >= 0 && with_device) {
        const char* end = static_cast<const char*>(memchr(device, 0, dev_device_size));
        FUZZ_CHECK(end != nullptr, "the device ends inside its buffer");
        a.device.assign(device, size_t(end - device));
    } else {
        for (uint32_t i = 0; i < dev_device_size; ++i)
            FUZZ_CHECK(device[i] == 0x5A, "no device is stored without a row (byte %u)", i);
    }
    free(device);
    free(copy);
    return a;
}

std::string folded(std::string s, bool upper)
{
    for (char& c : s) {
        if (upper && c >= 'a' && c <= 'z')
            c = char(c - 'a' + 'A');
        if (!upper && c >= 'A' && c <= 'Z')
            c = char(c - 'A' + 'a');
    }
    return s;
}

// The name as the table compares it: the marks dropped, upper-cased.
std::string key_of(std::string name)
{
    if (!name.empty() && name.back() == ':')
        name.pop_back();
    if (!name.empty() && (name[0] == '\\' || name[0] == '/'))
        name.erase(0, 1);
    return folded(name, true);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    bool counted = data[0] & 1, with_device = !(data[0] & 2);
    std::string name(reinterpret_cast<const char*>(data + 1), size - 1);
    if (!counted)
        name = name.c_str();   // up to its first NUL

    parse_answer a = parse(name, counted, with_device);
    FUZZ_CHECK(a.row >= -1 && a.row < int(dev_row_count), "row %d", a.row);

    for (bool upper : {true, false}) {
        parse_answer b = parse(folded(name, upper), counted, with_device);
        FUZZ_CHECK(b.row == a.row && b.device == a.device, "%s-cased: row %d [%s], as given row %d [%s]",
                   upper ? "upper" : "lower", b.row, b.device.c_str(), a.row, a.device.c_str());
    }
    if (a.row < 0)
        return 0;

    const dev_row& row = dev_rows[a.row];
    std::string key = key_of(name), table = row.name;
    bool numbered = table.size() == 4 && table[3] == 'n';
    if (numbered) {
        FUZZ_CHECK(key.size() == 4 && key[3] >= '0' && key[3] <= '9', "a digit for the row's n: [%s]", key.c_str());
        table[3] = key[3];
    }
    FUZZ_CHECK(key == table, "the name [%s] is row %d's [%s]", key.c_str(), a.row, row.name);
    if (with_device) {
        std::string want = row.device;
        if (numbered)
            want.back() = key[3];
        FUZZ_CHECK(a.device == want, "device [%s], the row gives [%s]", a.device.c_str(), want.c_str());
        FUZZ_CHECK(a.device.size() < dev_device_size, "the device fits its buffer");
    }
    return 0;
}
