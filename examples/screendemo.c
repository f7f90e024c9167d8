/* SCREENDEMO: a small program laid out as compiled code, made into a
   generated-code file (screendemo.gnt) by tools/gen_gnt.py, as EXAMPLE is.

   Run from a terminal ("rulaunch SCREENDEMO"), it works the screen through
   the screen and keyboard routines:
     CALL "CBL_SCR_SET_PC_ATTRIBUTES", so that attribute bytes are PC
       colours (low nibble the foreground, high nibble the background);
     CALL "CBL_CLEAR_SCR" with a space and attribute 7;
     CALL "CBL_WRITE_SCR_CHARS_ATTR" of "HELLO" at row 2, column 5 (from 0)
       with attribute 4, red on black;
     CALL "CBL_READ_KBD_CHAR" for each key byte, each shown on a line of
       its own from row 6: "KEY xx c" for a character (hex and the
       character), "KEY 00" for the 0 that starts an extended key and
       "SCAN xx" for the scan code after it (the Up arrow is 0, then 48);
   and ends when "q" is typed, or after 16 key bytes. The run-time gives
   the terminal back as it ends. */
#include <stdint.h>
#include "tarnrun/tarnrun.h"

struct program_record {
    const char* name;
    void* save_area;
    void* monitor;
    void* entry_table;
    void (*term_callback)(void);
    void* loader_interface;
    uint32_t storage_flags;
    uint8_t rest[0x6C - 0x1C];
};
_Static_assert(sizeof(struct program_record) == 0x6C, "the program record ends at 0x6C");

struct entry_record {
    uint32_t reserved_00[2];
    void* load_unit;
    uint8_t reserved_0c[0x24];
    const uint8_t* single_to_double;
};

struct storage_record {
    uint32_t reserved_00[3];
    uint8_t* local_storage;
    uint32_t reserved_10;
    uint8_t* working_storage;
};

/* The activation: the 0x38 bytes below the entry's frame pointer. */
struct activation {
    struct activation* caller;
    uint32_t reserved;
    struct program_record* program;
    struct entry_record* entry_record;
    void* local_pool;
    void* thread;
    uint8_t* size_error_flag;
    uint8_t* work_area_end;
    struct storage_record* storage;
    uint8_t depth;
    uint8_t reserved_25;
    uint16_t entry_flags;
    uint16_t param_count;
    uint16_t reserved_2a;
    const char* entry_text;
    uint32_t segment;
    uint32_t code_address;
};
_Static_assert(sizeof(struct activation) == 0x38, "the activation ends at the frame pointer");

void _kQgprogchain(struct activation* a);
void _kQgprogunchain(struct activation* a);

__attribute__((used)) static const char names[] = "SCREENDEMO\0";
__attribute__((used)) static struct program_record gnt_descriptor = {names, 0, 0, 0, 0, 0, 0x04, {0}};
static struct entry_record entry_record;

/* Working-Storage: the key read, the line that shows it, the position. */
static struct {
    uint8_t key;
    char line[12];
    uint8_t position[2];
} working_storage;
static struct storage_record storage = {{0}, 0, 0, (uint8_t*)&working_storage};
static uint8_t work_area[0x40] __attribute__((aligned(16)));
static uint8_t size_error;

static const char hex[] = "0123456789ABCDEF";

static uint32_t put(char* line, uint32_t at, const char* text)
{
    while (*text)
        line[at++] = *text++;
    return at;
}

static uint32_t put_hex(char* line, uint32_t at, uint8_t value)
{
    line[at++] = hex[value >> 4];
    line[at++] = hex[value & 15];
    return at;
}

static void show_key(uint32_t index, uint8_t key, int scan)
{
    char* line = working_storage.line;
    uint32_t at = put(line, 0, scan ? "SCAN " : "KEY ");
    at = put_hex(line, at, key);
    if (!scan && key > 32 && key < 127) {
        line[at++] = ' ';
        line[at++] = (char)key;
    }
    const uint8_t length[2] = {0, (uint8_t)at};
    working_storage.position[0] = (uint8_t)(6 + index);
    working_storage.position[1] = 5;
    CBL_WRITE_SCR_CHARS(working_storage.position, (const uint8_t*)line, length);
}

static int demo(void)
{
    const uint8_t space = ' ', plain = 7, red_on_black = 4;
    CBL_SCR_SET_PC_ATTRIBUTES();
    CBL_CLEAR_SCR(&space, &plain);
    working_storage.position[0] = 2;
    working_storage.position[1] = 5;
    const uint8_t five[2] = {0, 5};
    CBL_WRITE_SCR_CHARS_ATTR(working_storage.position, (const uint8_t*)"HELLO", five, &red_on_black);
    static const char prompt[] = "Type keys; \"q\" ends the program.";
    const uint8_t prompt_length[2] = {0, sizeof prompt - 1};
    working_storage.position[0] = 4;
    CBL_WRITE_SCR_CHARS(working_storage.position, (const uint8_t*)prompt, prompt_length);

    int scan_next = 0;
    for (uint32_t i = 0; i < 16; ++i) {
        CBL_READ_KBD_CHAR(&working_storage.key);
        show_key(i, working_storage.key, scan_next);
        if (!scan_next && working_storage.key == 'q')
            break;
        scan_next = !scan_next && working_storage.key == 0;
    }
    return 0;
}

__attribute__((used, noinline)) int screendemo_body(struct activation* a)
{
    uint32_t* words = (uint32_t*)a;
    for (unsigned i = 0; i < sizeof *a / 4; ++i)
        words[i] = 0;
    a->program = &gnt_descriptor;
    a->entry_record = &entry_record;
    a->storage = &storage;
    a->size_error_flag = &size_error;
    a->work_area_end = work_area + sizeof work_area;
    _kQgprogchain(a);
    int result = demo();
    _kQgprogunchain(a);
    return result;   /* RETURN-CODE */
}

/* The entry: a frame pointer with the activation below it. */
__asm__(
    "    .text\n"
    "    .globl SCREENDEMO\n"
    "    .type SCREENDEMO, @function\n"
    "SCREENDEMO:\n"
    "    push %ebp\n"
    "    mov %esp, %ebp\n"
    "    sub $0x38, %esp\n"
    "    mov %esp, %edx\n"
    "    and $-16, %esp\n"
    "    sub $12, %esp\n"
    "    push %edx\n"
    "    call screendemo_body\n"
    "    leave\n"
    "    ret\n"
    "    .size SCREENDEMO, . - SCREENDEMO\n");
