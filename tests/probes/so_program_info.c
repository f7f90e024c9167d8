/* A program library built for the run-time: its "_kQdllinfo" record (of
   the version word DLLINFO_VERSION) with an initialisation and a
   termination list that count their runs (the termination routine also calls a
   probe a test sets), an entry table with a plain
   entry and one bound in another module (MODULE_EXPORTS), a main entry,
   the cell that receives the library's module record, and the program
   header of SOINFO_SECOND. */
#include <stdint.h>

#define EXPORT __attribute__((visibility("default")))

typedef struct {
    uint32_t flags, reserved;
    const char* name;
    const void* address;
    const void* data;
} entry_descriptor;

typedef struct {
    uint32_t flags, reserved;
    const char* name;
} main_descriptor;

typedef struct {
    uint32_t version, reserved, share_query;
    void (**init_list)(void);
    void (**term_list)(void);
    const main_descriptor* main_entry;
    const void* const* entries;
    void** module_cell;
} dllinfo;

EXPORT int info_inits, info_terms;
EXPORT void* info_cell;
EXPORT void (*info_term_probe)(void);   /* a test's look at the run-time while the list runs */

static void init_one(void) { ++info_inits; }
static void term_one(void)
{
    ++info_terms;
    if (info_term_probe)
        info_term_probe();
}

/* The header of the program SOINFO_SECOND ("_kQinfo_" and its name), as
   the run-time's program record lays it out: its entry-name list first. */
EXPORT struct {
    const char* name;
    char rest[0x68];
} _kQinfo_SOINFO_SECOND = {"SOINFO_SECOND\0", {0}};

EXPORT int SOINFO(void) { return 11; }
EXPORT int SOINFO_SECOND(void) { return 12; }
EXPORT int SOMAIN(void) { return 13; }

static void (*inits[])(void) = {init_one, 0};
static void (*terms[])(void) = {term_one, 0};
static const entry_descriptor second = {0, 0, "SOINFO_SECOND", (const void*)SOINFO_SECOND, 0};
static const entry_descriptor bound = {0x44, 0, "fixture_add", 0, MODULE_EXPORTS};
static const void* const entries[] = {&second, &bound, 0};
static const main_descriptor main_entry = {0, 0, "SOMAIN"};

EXPORT dllinfo _kQdllinfo = {DLLINFO_VERSION, 0, 0, inits, terms, &main_entry, entries, &info_cell};
