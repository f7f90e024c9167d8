// Facts of the system and the process for the crash report: the operating
// system's name and release, the processor, the memory, the command line
// and the executable. Every routine fills a caller's fixed buffer with
// system calls only (no allocation, no lock), so a fault handler may call it.
#pragma once
#include <stddef.h>
#include <stdint.h>

struct plat_os_facts {
    char sysname[65];
    char release[65];
    char version[65];
};
// False when uname fails (the texts are then empty).
bool plat_os_facts_get(plat_os_facts* out);

struct plat_cpu_facts {
    uint32_t level;        // the processor family (with the extended family added)
    uint32_t revision;     // model in the high byte, stepping in the low byte
    uint32_t processors;   // online processors
    char identifier[1024]; // /proc/cpuinfo's "model name", empty when it cannot be read
};
void plat_cpu_facts_get(plat_cpu_facts* out);

// Total physical memory in units of 1024 bytes (0 when unknown).
uint32_t plat_memory_total_kb();

// The process's command line, its arguments joined by single blanks;
// answers the length (cut to size - 1).
size_t plat_command_line(char* buffer, size_t size);
// The running executable's path; answers its length, 0 when unknown.
size_t plat_executable_path_raw(char* buffer, size_t size);

// Creates a report file: read and write for the owner only, truncated when
// it exists, never through a symbolic link. Answers a descriptor or -1.
int plat_report_create(const char* path);
// Writes all `length` bytes (as far as the file takes them).
void plat_report_write(int descriptor, const char* text, size_t length);
void plat_report_close(int descriptor);
