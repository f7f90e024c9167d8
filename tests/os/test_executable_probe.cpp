// Executable probing over small images written by the test: PE programs,
// libraries and dumps, this system's ELF programs, shared objects and core
// files, and damaged headers, which must answer "not an image" without a
// read outside the file.
#include <gtest/gtest.h>
#include <stdint.h>
#include <string>
#include "os/executable_probe.h"
#include "support/temp_directory.h"

namespace {

// Builds small PE and ELF images in memory, writes each to a temporary file and checks how two
// calls classify it. The two builders take a description with defaults for a valid 32-bit program,
// so a table row names only what differs. One call compares the file with an expected kind, the
// other answers the kind itself, and both see the same bytes. The value here is put in the output
// variables before a call, so an output that should not be written can be told from one that was.
constexpr uint32_t untouched = 0xEEEE;

// Stores the low byte first and grows the string with zeros when needed: 0x14C at offset 68
// becomes 4C 01.
void put16(std::string& b, size_t at, uint32_t v)
{
    if (b.size() < at + 2)
        b.resize(at + 2);
    b[at] = char(v);
    b[at + 1] = char(v >> 8);
}
void put32(std::string& b, size_t at, uint32_t v)
{
    put16(b, at, v & 0xFFFF);
    put16(b, at + 2, v >> 16);
}

// Rows override fields with designated initialisers, which must follow the declaration order, so
// moving a field here can break the table below.
struct pe {
    uint16_t machine = 0x14C;
    uint16_t characteristics = 0x0102;
    uint16_t magic = 0x10B;
    uint16_t subsystem = 3;
    bool managed = false;
    int optional_size = -1;     // -1: the size of the optional header written
    uint32_t directories = 16;
    uint32_t header_at = 64;
    const char* signature = "PE\0\0";
    bool cut_optional = false;  // the file ends inside the optional header
};

std::string image(const pe& p)
{
    std::string b(64, '\0');
    b[0] = 'M';
    b[1] = 'Z';
    // Only the stored offset varies; the PE header is written at 64 in any case. An offset of
    // 0x10000 therefore points past the end of the file.
    put32(b, 60, p.header_at);
    size_t at = 64;
    b.resize(at + 24);
    // The length is given because the signature contains zero bytes, at which a plain C string
    // copy would stop.
    b.replace(at, 4, p.signature, 4);
    put16(b, at + 4, p.machine);
    // The data directories start at 96, or at 112 for magic 0x20B. With 16 entries of 8 bytes the
    // optional header takes 224 or 240 bytes.
    uint32_t directories_at = p.magic == 0x20B ? 112 : 96;
    uint32_t optional = directories_at + 16 * 8;
    // The stated size can differ from the bytes written: with 60 the full header is still in the
    // file, so the refusal must come from the size field.
    put16(b, at + 20, p.optional_size < 0 ? optional : uint32_t(p.optional_size));
    put16(b, at + 22, p.characteristics);
    size_t o = at + 24;
    b.resize(o + optional);
    put16(b, o, p.magic);
    put16(b, o + 68, p.subsystem);
    put32(b, o + directories_at - 4, p.directories);
    if (p.managed) {
        // Entry 14 describes the managed header, and a non-zero address and size mark the image as
        // managed. When the count is 14, only entries 0 to 13 exist, so the same bytes must be
        // ignored and the file passes as an ordinary program.
        put32(b, o + directories_at + 14 * 8, 0x2008);
        put32(b, o + directories_at + 14 * 8 + 4, 0x48);
    }
    // Ends the file 40 bytes into the optional header, while the stated size still promises all of
    // it.
    if (p.cut_optional)
        b.resize(o + 40);
    return b;
}

// Type 3 serves both position-independent programs and shared objects; the interpreter entry is
// what tells them apart in the table.
struct elf {
    int elf_class = 1;
    uint16_t type = 3;
    uint16_t machine = 3;
    bool interpreter = true;
    int data = 1;
    uint64_t table_at = 0;      // 0: right after the header
    uint32_t entry_size = 0;    // 0: the class's own
};

std::string image(const elf& e)
{
    bool wide = e.elf_class == 2;
    uint32_t header = wide ? 64 : 52;
    // A given entry size wins; otherwise it is 56 bytes for 64-bit files and 32 for 32-bit ones.
    uint32_t entry = e.entry_size ? e.entry_size : wide ? 56 : 32;
    std::string b(header, '\0');
    b.replace(0, 4, "\x7f" "ELF");
    b[4] = char(e.elf_class);
    b[5] = char(e.data);
    b[6] = 1;
    put16(b, 16, e.type);
    put16(b, 18, e.machine);
    uint64_t table = e.table_at ? e.table_at : header;
    if (wide) {
        put32(b, 32, uint32_t(table));
        put32(b, 36, uint32_t(table >> 32));
        put16(b, 54, entry);
        put16(b, 56, 2);
    } else {
        put32(b, 28, uint32_t(table));
        put16(b, 42, entry);
        put16(b, 44, 2);
    }
    // The two entries follow the header whatever table_at says, so another offset in the header
    // points away from them. By default the file is 52 + 2 * 32 = 116 bytes long.
    b.resize(header + 2 * entry);
    put32(b, header, 1);                                  // a loadable segment
    put32(b, header + entry, e.interpreter ? 3 : 4);      // the interpreter, or a note
    return b;
}

TEST(ExecutableProbe, ClassifiesImagesAndRefusesDamagedOnes)
{
    temp_directory dir;
    struct row {
        const char* name;
        // Two rows aim at arithmetic that wraps. Header offset 0xFFFFFFF0 plus 24 is 8 in 32 bits,
        // and table offset 2^64 - 9 plus two entries of 56 is 103 in 64 bits; both sums look as if
        // they lay inside the file.
        std::string bytes;
        // In these rows 0x1 asks for the bitness and also admits 64-bit images, 0x4000000 asks
        // whether the program is windowed, and 0x8000000 admits managed programs but not managed
        // libraries.
        uint32_t flags;
        int32_t expected_kind;  // the kind os_exe_check is asked for
        int32_t check;          // os_exe_check's answer
        int32_t probe;          // os_exe_probe's answer
        // The bitness may be set although the image is then refused: the ELF file with its table
        // at the top answers -2 and still reports 64.
        uint32_t bitness;
        uint32_t windowed;
    } rows[] = {
        {"dump", "MDMP" + std::string(60, '\0'), 0, 4, 0, 4, untouched, untouched},
        {"short dump", "MDMP", 0x4000001, 4, 0, 4, untouched, untouched},
        {"no magic", std::string(64, 'x'), 0, 2, -2, -1, untouched, untouched},
        {"empty", "", 0, 2, -2, -1, untouched, untouched},
        {"short MZ", "MZ" + std::string(40, '\0'), 0, 2, -2, -1, untouched, untouched},
        {"i386 library", image(pe{.characteristics = 0x2102}), 0x1, 3, 0, 3, 32, untouched},
        {"i386 program", image(pe{}), 0x1, 2, 0, 2, 32, untouched},
        {"library checked as program", image(pe{.characteristics = 0x2102}), 0, 2, -3, 3, untouched, untouched},
        {"x64 refused", image(pe{.machine = 0x8664, .magic = 0x20B}), 0, 2, -4, -1, untouched, untouched},
        {"x64 accepted", image(pe{.machine = 0x8664, .magic = 0x20B}), 0x1, 2, 0, 2, 64, untouched},
        {"other machine", image(pe{.machine = 0x1C0}), 0x1, 2, -4, -1, untouched, untouched},
        {"windowed", image(pe{.subsystem = 2}), 0x4000000, 2, 0, 2, untouched, 1},
        {"console", image(pe{.subsystem = 3}), 0x4000000, 2, 0, 2, untouched, 0},
        {"windowed, not asked", image(pe{.subsystem = 2}), 0, 2, 0, 2, untouched, untouched},
        {"managed program", image(pe{.managed = true}), 0, 2, -5, -1, untouched, untouched},
        {"managed program accepted", image(pe{.managed = true}), 0x8000000, 2, 0, 2, untouched, untouched},
        {"managed library", image(pe{.characteristics = 0x2102, .managed = true}), 0x8000000, 3, -5, -1, untouched,
         untouched},
        {"too few directories", image(pe{.managed = true, .directories = 14}), 0, 2, 0, 2, untouched, untouched},
        {"header past the end", image(pe{.header_at = 0x10000}), 0, 2, -2, -1, untouched, untouched},
        {"header at the top", image(pe{.header_at = 0xFFFFFFF0}), 0, 2, -2, -1, untouched, untouched},
        {"no PE signature", image(pe{.signature = "PX\0\0"}), 0, 2, -2, -1, untouched, untouched},
        {"no optional header", image(pe{.optional_size = 0}), 0, 2, -2, -1, untouched, untouched},
        {"optional header cut", image(pe{.cut_optional = true}), 0, 2, -2, -1, untouched, untouched},
        {"optional magic unknown", image(pe{.magic = 0x107}), 0, 2, -2, -1, untouched, untouched},
        {"optional header too small", image(pe{.optional_size = 60}), 0, 2, -2, -1, untouched, untouched},
        {"ELF PIE", image(elf{}), 0x4000001, 2, 0, 2, 32, 0},
        {"ELF program", image(elf{.type = 2, .interpreter = false}), 0, 2, 0, 2, untouched, untouched},
        {"ELF shared object", image(elf{.interpreter = false}), 0x1, 3, 0, 3, 32, untouched},
        {"ELF shared object checked as program", image(elf{.interpreter = false}), 0, 2, -3, 3, untouched, untouched},
        {"ELF core", image(elf{.type = 4, .machine = 62}), 0, 4, 0, 4, untouched, untouched},
        {"ELF x64 refused", image(elf{.elf_class = 2, .machine = 62}), 0, 2, -4, -1, untouched, untouched},
        {"ELF x64 accepted", image(elf{.elf_class = 2, .machine = 62}), 0x1, 2, 0, 2, 64, untouched},
        {"ELF x64 shared object", image(elf{.elf_class = 2, .machine = 62, .interpreter = false}), 0x1, 3, 0, 3, 64,
         untouched},
        {"ELF other machine", image(elf{.machine = 40}), 0x1, 2, -4, -1, untouched, untouched},
        {"ELF relocatable", image(elf{.type = 1}), 0, 2, -2, -1, untouched, untouched},
        {"ELF big-endian", image(elf{.data = 2}), 0, 2, -2, -1, untouched, untouched},
        {"ELF class unknown", image(elf{.elf_class = 3}), 0, 2, -2, -1, untouched, untouched},
        {"ELF table past the end", image(elf{.table_at = 0x100000}), 0, 2, -2, -1, untouched, untouched},
        {"ELF table at the top", image(elf{.elf_class = 2, .machine = 62, .table_at = ~uint64_t(0) - 8}), 0x1, 2, -2,
         -1, 64, untouched},
        {"ELF entries too small", image(elf{.entry_size = 2}), 0, 2, -2, -1, untouched, untouched},
        {"script", "#!/bin/sh\n" + std::string(60, ' '), 0, 2, -2, -1, untouched, untouched},
    };
    for (const row& r : rows) {
        std::string path = dir.file("image", r.bytes);
        uint32_t bitness = untouched, windowed = untouched;
        EXPECT_EQ(os_exe_check(r.flags, path.c_str(), r.expected_kind, &bitness, &windowed), r.check) << r.name;
        EXPECT_EQ(bitness, r.bitness) << r.name;
        EXPECT_EQ(windowed, r.windowed) << r.name;
        // Reset between the calls; otherwise values left by the check could hide that the probe
        // wrote nothing.
        bitness = windowed = untouched;
        EXPECT_EQ(os_exe_probe(r.flags, path.c_str(), &bitness, &windowed), r.probe) << r.name;
        EXPECT_EQ(bitness, r.bitness) << r.name;
        EXPECT_EQ(windowed, r.windowed) << r.name;
    }
}

TEST(ExecutableProbe, FilesThatCannotBeOpenedAnswerInvalidHandle)
{
    temp_directory dir;
    uint32_t bitness = untouched, windowed = untouched;
    // The second path is an existing directory, which must answer -1 just like an absent file.
    for (std::string path : {dir.at("absent"), dir.path}) {
        EXPECT_EQ(os_exe_probe(0x1, path.c_str(), &bitness, &windowed), -1) << path;
        EXPECT_EQ(os_exe_check(0x1, path.c_str(), 2, &bitness, &windowed), -1) << path;
    }
    EXPECT_EQ(os_exe_probe(0x1, nullptr, &bitness, &windowed), -1);
    // Holds after all the calls above, so none of the failures wrote a bitness.
    EXPECT_EQ(bitness, untouched);
}

TEST(ExecutableProbe, ReportsAskedForWithoutAPlaceAreSkipped)
{
    temp_directory dir;
    for (const std::string& bytes : {image(pe{.subsystem = 2}), image(elf{})}) {
        std::string path = dir.file("image", bytes);
        // The flags ask for both reports while both places are null; the kind must still be
        // answered.
        EXPECT_EQ(os_exe_probe(0x4000001, path.c_str(), nullptr, nullptr), 2);
        EXPECT_EQ(os_exe_check(0x4000001, path.c_str(), 2, nullptr, nullptr), 0);
    }
}

TEST(ExecutableProbe, ClassifiesTheBuildsOwnFiles)
{
    uint32_t bitness = untouched, windowed = untouched;
    // The running test program is itself the sample, so the next check holds only in a 32-bit
    // build.
    EXPECT_EQ(os_exe_probe(0x1, "/proc/self/exe", &bitness, &windowed), 2);
    EXPECT_EQ(bitness, 32u);
    EXPECT_EQ(os_exe_probe(0x1, TARNRUN_LIBRARY, &bitness, &windowed), 3);
    EXPECT_EQ(bitness, 32u);
}

}  // namespace
