/* EXAMPLE: a small program laid out as compiled code lays itself out, made
   into a generated-code file (example.gnt) by tools/gen_gnt.py.

   CALL "EXAMPLE" USING text number: it pushes its activation on the
   thread's chain, has its Working-Storage made from an initial-value
   template, maps its two Linkage parameters, CALLs "UPCASE" (a shared
   object beside it) on the text, and answers number + the increment that
   its Working-Storage starts with. The run-time's entries are externals
   that the loader resolves when it loads the file.

   Built as plain C without the C library: no builtins, nothing that the
   compiler could turn into a call of memset or memcpy. */
#include <stdint.h>
#include "tarnrun/tarnrun.h"

/* ---- the records the run-time reads (include/tarnrun/program_record.h) ---- */

/* The program record: the first word of the file's header section points
   to it. Only its entry names and storage flags are set here. */
struct program_record {
    const char* name;            /* 0x00: NUL-separated entry names, ended by an empty name */
    void* save_area;             /* 0x04: the run-time's extension, made on demand */
    void* monitor;               /* 0x08 */
    void* entry_table;           /* 0x0C */
    void (*term_callback)(void); /* 0x10 */
    void* loader_interface;      /* 0x14 */
    uint32_t storage_flags;      /* 0x18 */
    uint8_t rest[0x6C - 0x1C];
};
_Static_assert(sizeof(struct program_record) == 0x6C, "the program record ends at 0x6C");

enum {
    storage_off_chain = 0x04,    /* not on the save-area chain yet */
    storage_init_pending = 0x08, /* Working-Storage is still to be made */
};

/* The entry record: no load unit of its own, no double-byte table. */
struct entry_record {
    uint32_t reserved_00[2];
    void* load_unit;             /* 0x08 */
    uint8_t reserved_0c[0x24];
    const uint8_t* single_to_double;   /* 0x30 */
};
_Static_assert(sizeof(struct entry_record) == 0x34, "the entry record's words");

/* The storage record: Local-Storage in its fourth word, Working-Storage in its sixth. */
struct storage_record {
    uint32_t reserved_00[3];
    uint8_t* local_storage;      /* 0x0C */
    uint32_t reserved_10;
    uint8_t* working_storage;    /* 0x14 */
};

/* The activation: the 0x38 bytes below the entry's frame pointer. */
struct activation {
    struct activation* caller;   /* +0: the chain's head when this one was pushed */
    uint32_t reserved;           /* +4 */
    struct program_record* program;    /* +8: EBP-0x30 */
    struct entry_record* entry_record; /* +12: EBP-0x2C */
    void* local_pool;            /* +16 */
    void* thread;                /* +20: the thread's run-time area, cached by the run-time */
    uint8_t* size_error_flag;    /* +24 */
    uint8_t* work_area_end;      /* +28 */
    struct storage_record* storage;    /* +32 */
    uint8_t depth;               /* +36 */
    uint8_t reserved_25;
    uint16_t entry_flags;        /* +38 */
    uint16_t param_count;        /* +40: Linkage parameters mapped */
    uint16_t reserved_2a;
    const char* entry_text;      /* +44 */
    uint32_t segment;            /* +48 */
    uint32_t code_address;       /* +52 */
};
_Static_assert(sizeof(struct activation) == 0x38, "the activation ends at the frame pointer");
_Static_assert(__builtin_offsetof(struct activation, param_count) == 40, "parameter count at +40");

/* ---- the run-time's prologue entries ---- */

void _kQgprogchain(struct activation* a);
void _kQgprogunchain(struct activation* a);
void _kQginitdat_dll(struct program_record* header, void* data, uint32_t length, void* base,
                     const uint8_t* template_codes, uint32_t fill, void* debug_info);
void _kQgtypecheck(struct activation* a, uint32_t* linkage_slots, uint32_t* arguments,
                   const uint32_t* actual_count, const uint8_t* descriptor);

/* ---- the program ---- */

__attribute__((used)) static const char names[] = "EXAMPLE\0";
__attribute__((used)) static struct program_record gnt_descriptor = {
    names, 0, 0, 0, 0, 0, storage_off_chain | storage_init_pending, {0}};
static struct entry_record entry_record;

/* Working-Storage: the increment, then a text the fill leaves as spaces. */
static struct {
    int32_t increment;
    char note[12];
} working_storage;
static struct storage_record storage = {{0}, 0, 0, (uint8_t*)&working_storage};

/* Its initial values: one literal of four bytes (code 3: 3 + 1 bytes), the
   increment 22, then the template's end. */
static const uint8_t initial_values[] = {3, 22, 0, 0, 0, 135};

/* The Linkage parameters: two, laid out as plain words from slot 0. */
static const uint8_t parameters[] = {2, 0, 0x02, 0, 0, 0};

__attribute__((used, noinline)) int example_body(struct activation* a, uint32_t count, uint32_t* arguments)
{
    uint32_t* words = (uint32_t*)a;
    for (unsigned i = 0; i < sizeof *a / 4; ++i)
        words[i] = 0;
    a->program = &gnt_descriptor;
    a->entry_record = &entry_record;
    a->storage = &storage;
    _kQgprogchain(a);
    _kQginitdat_dll(&gnt_descriptor, &working_storage, sizeof working_storage, 0, initial_values, ' ', 0);

    uint32_t linkage[2] = {0, 0};
    _kQgtypecheck(a, linkage, arguments, &count, parameters);
    int result = -1;
    if (a->param_count == 2) {
        char* text = (char*)linkage[0];
        int32_t* number = (int32_t*)linkage[1];
        const uint32_t upcase_arguments[1] = {(uint32_t)text};
        CBL_CALL("UPCASE", 0, 1, 0, upcase_arguments);
        result = *number + working_storage.increment;
    }
    _kQgprogunchain(a);
    return result;
}

/* The entry: a frame pointer with the activation below it, as compiled code
   keeps it, and the caller's word count (EAX) handed on to the body. */
__asm__(
    "    .text\n"
    "    .globl EXAMPLE\n"
    "    .type EXAMPLE, @function\n"
    "EXAMPLE:\n"
    "    push %ebp\n"
    "    mov %esp, %ebp\n"
    "    sub $0x38, %esp\n"
    "    mov %esp, %edx\n"
    "    and $-16, %esp\n"
    "    sub $4, %esp\n"
    "    lea 8(%ebp), %ecx\n"
    "    push %ecx\n"
    "    push %eax\n"
    "    push %edx\n"
    "    call example_body\n"
    "    leave\n"
    "    ret\n"
    "    .size EXAMPLE, . - EXAMPLE\n");
