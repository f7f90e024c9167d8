// Executable probing of any file: the probe answers one of the documented
// kinds or -1; the bitness is written only when 64-bit images are
// accepted, and then is 32 or 64; "windowed" only when asked for, and then
// 0 or 1; the check agrees with the probe for every kind it may expect.
//
// Input: a byte picking the flags (bit 0 accept 64-bit, bit 1 report
// windowed, bit 2 accept managed), then the file's bytes.
#include <stddef.h>
#include <stdint.h>
#include <string>
#include "fuzz/fuzz_support.h"
#include "os/executable_probe.h"

namespace {

constexpr uint32_t untouched = 0xEEEEEEEE;

uint32_t flags_of(uint8_t b)
{
    return (b & 1 ? uint32_t(os_exe_accept_64) : 0) | (b & 2 ? uint32_t(os_exe_report_windowed) : 0) |
           (b & 4 ? uint32_t(os_exe_accept_managed) : 0);
}

bool is_kind(int32_t k) { return k == os_exe_program || k == os_exe_library || k == os_exe_dump; }

// What was written through the two words stays within what the flags allow.
void check_outputs(uint32_t flags, uint32_t bitness, uint32_t windowed, const char* who)
{
    if (flags & os_exe_accept_64)
        FUZZ_CHECK(bitness == untouched || bitness == 32 || bitness == 64, "%s: bitness %u", who, bitness);
    else
        FUZZ_CHECK(bitness == untouched, "%s: bitness written without 0x1", who);
    if (flags & os_exe_report_windowed)
        FUZZ_CHECK(windowed == untouched || windowed <= 1, "%s: windowed %u", who, windowed);
    else
        FUZZ_CHECK(windowed == untouched, "%s: windowed written without 0x4000000", who);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const std::string path = fuzz_scratch_dir() + "/probe.bin";
    if (size == 0)
        return 0;
    const uint32_t flags = flags_of(data[0]);
    fuzz_write_file(path, data + 1, size - 1);

    uint32_t bitness = untouched, windowed = untouched;
    int32_t kind = os_exe_probe(flags, path.c_str(), &bitness, &windowed);
    FUZZ_CHECK(is_kind(kind) || kind == os_exe_unreadable, "probe answered %d", kind);
    check_outputs(flags, bitness, windowed, "probe");
    FUZZ_CHECK(os_exe_probe(flags, path.c_str(), nullptr, nullptr) == kind, "null words change the answer");

    for (int32_t expected : {int32_t(os_exe_program), int32_t(os_exe_library), int32_t(os_exe_dump)}) {
        uint32_t b = untouched, w = untouched;
        int32_t rc = os_exe_check(flags, path.c_str(), expected, &b, &w);
        check_outputs(flags, b, w, "check");
        FUZZ_CHECK(b == bitness && w == windowed, "check and probe store different words");
        if (is_kind(kind))
            FUZZ_CHECK(rc == (kind == expected ? 0 : int32_t(os_exe_other_kind)), "check %d of kind %d: %d", expected,
                       kind, rc);
        else
            FUZZ_CHECK(rc == os_exe_not_image || rc == os_exe_wrong_machine || rc == os_exe_managed,
                       "check of a file that is no sound image: %d", rc);
    }
    return 0;
}
