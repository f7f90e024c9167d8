/* EXAMPLE: a small program laid out as compiled code lays itself out, made
   into a generated-code file (example.gnt) by tools/gen_gnt.py.

   It pushes its activation on the thread's chain, has its Working-Storage
   made from an initial-value template and maps its Linkage parameters.
   Then, as the launcher runs it ("rulaunch EXAMPLE words..."), with the
   command-line item as its one parameter:
     COMPUTE TOTAL = PRICE * QUANTITY + FEE on packed items, through the
       register entries of the decimal accumulators;
     CALL "UPCASE" USING TEXT TOTAL, which capitalises the command line's
       words and adds its part (one for each letter it changed) to TOTAL;
     writes its result line to standard output through the byte-stream
       routines (CBL_OPEN_FILE of "/dev/stdout", CBL_WRITE_FILE,
       CBL_CLOSE_FILE);
     MOVE the number of words to RETURN-CODE, which the launcher exits with.
   As a host CALLs it (CALL "EXAMPLE" USING text number), it CALLs "UPCASE"
   on the text and answers number + the increment its Working-Storage
   starts with. The run-time's entries are externals that the loader
   resolves when it loads the file.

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

/* ---- the register entries of the decimal accumulators ---- */

/* An entry takes its operands in registers and the frame pointer in EBP;
   C cannot make that call, so one small routine below loads the registers
   from this record and calls the entry. */
struct registers {
    uint32_t eax, ebx, ecx, edx, esi, edi, ebp;
};
uint32_t register_call(void (*entry)(void), const struct registers* r);

void _kQ3702(void);   /* accumulator 1 := signed packed (ESI end, ECX bytes, EDX alignment) */
void _kQ3712(void);   /* accumulator 2 := signed packed */
void _kQ3734(void);   /* signed packed := accumulator 2 (EDI end, ECX bytes, EDX alignment) */
void _kQ4102(void);   /* accumulator 2 := accumulator 2 + accumulator 1 */
void _kQ4202(void);   /* accumulator 2 := accumulator 2 x accumulator 1 */

/* Alignment: 20 less the item's decimal places. */
enum { whole = 20, cents = 18 };

static uint32_t address(const void* p) { return (uint32_t)p; }

static void packed_load(void (*entry)(void), const uint8_t* item, uint32_t bytes, uint32_t alignment, char* fp)
{
    struct registers r = {0, 0, bytes, alignment, address(item + bytes), 0, address(fp)};
    register_call(entry, &r);
}

static void packed_store(uint8_t* item, uint32_t bytes, uint32_t alignment, char* fp)
{
    struct registers r = {0, 0, bytes, alignment, 0, address(item + bytes), address(fp)};
    register_call(_kQ3734, &r);
}

static void accumulate(void (*entry)(void), char* fp)
{
    struct registers r = {0, 0, 0, 0, 0, 0, address(fp)};
    register_call(entry, &r);
}

/* ---- the program ---- */

__attribute__((used)) static const char names[] = "EXAMPLE\0";
__attribute__((used)) static struct program_record gnt_descriptor = {
    names, 0, 0, 0, 0, 0, storage_off_chain | storage_init_pending, {0}};
static struct entry_record entry_record;

/* Working-Storage: the increment, a text the fill leaves as spaces, the
   packed items PRICE PIC S9(3)V99, QUANTITY PIC S9(3), FEE PIC S9V99 and
   TOTAL PIC S9(7)V99 (all COMP-3), the text of the command line and the
   result line. */
enum { text_size = 81, line_size = 160 };
static struct {
    int32_t increment;
    char note[12];
    uint8_t price[3];
    uint8_t quantity[2];
    uint8_t fee[2];
    uint8_t total[5];
    char text[text_size];
    char line[line_size];
} working_storage;
static struct storage_record storage = {{0}, 0, 0, (uint8_t*)&working_storage};

/* Its initial values: one literal of 23 bytes (code 22: 22 + 1 bytes): the
   increment 22, twelve spaces, PRICE 12.50, QUANTITY 3, FEE 1.25; then the
   template's end. TOTAL and the texts keep the fill. */
static const uint8_t initial_values[] = {
    22, 22, 0, 0, 0, ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ',
    0x01, 0x25, 0x0C, 0x00, 0x3C, 0x12, 0x5C, 135};

/* The Linkage parameters: two, laid out as plain words from slot 0. */
static const uint8_t parameters[] = {2, 0, 0x02, 0, 0, 0};

/* The arithmetic work area that the frame's work-area word points past. */
static uint8_t work_area[0x80] __attribute__((aligned(16)));
static uint8_t size_error;

/* ---- the result line ---- */

static uint32_t put_text(char* line, uint32_t at, const char* text)
{
    while (*text && at < line_size - 1)
        line[at++] = *text++;
    return at;
}

/* A positive packed item with `decimals` places, without leading zeros. */
static uint32_t put_packed(char* line, uint32_t at, const uint8_t* item, uint32_t bytes, uint32_t decimals)
{
    char digits[32];
    uint32_t n = 0;
    for (uint32_t i = 0; i < bytes; ++i) {
        digits[n++] = (char)('0' + (item[i] >> 4));
        if (i + 1 < bytes)
            digits[n++] = (char)('0' + (item[i] & 0x0F));
    }
    if ((item[bytes - 1] & 0x0F) == 0x0D && at < line_size - 1)
        line[at++] = '-';
    uint32_t first = 0;
    while (first + decimals + 1 < n && digits[first] == '0')
        first++;
    for (uint32_t i = first; i < n && at < line_size - 1; ++i) {
        if (decimals && i == n - decimals)
            line[at++] = '.';
        if (at < line_size - 1)
            line[at++] = digits[i];
    }
    return at;
}

static uint32_t put_number(char* line, uint32_t at, uint32_t value)
{
    char digits[12];
    uint32_t n = 0;
    do {
        digits[n++] = (char)('0' + value % 10);
        value /= 10;
    } while (value);
    while (n && at < line_size - 1)
        line[at++] = digits[--n];
    return at;
}

/* The result line to standard output, through the byte-stream routines.
   When standard output is a file, "/dev/stdout" opens it afresh at its
   start: the line goes after what the file holds. */
static void write_line(const char* line, uint32_t length)
{
    const uint8_t access = 2, deny = 0;
    uint8_t device = 0;
    uint32_t handle = 0;
    if (CBL_OPEN_FILE("/dev/stdout", &access, &deny, &device, &handle) != 0)
        return;
    uint64_t end = 0;
    if (CBL_FILE_LENGTH((void*)handle, &end) != 0)
        end = 0;
    uint8_t offset[8];
    for (int i = 0; i < 8; ++i)
        offset[i] = (uint8_t)(end >> (56 - 8 * i));
    uint8_t count[4] = {0, 0, (uint8_t)(length >> 8), (uint8_t)length};
    const uint8_t flags = 0;
    CBL_WRITE_FILE(&handle, offset, count, &flags, line);
    CBL_CLOSE_FILE(&handle);
}

/* The words of the command-line item: runs of characters between blanks. */
static uint32_t take_words(const uint8_t* item, char* text)
{
    uint32_t length = ((uint32_t)item[0] << 8) | item[1];
    const char* from = (const char*)item + 2;
    uint32_t words = 0, n = 0;
    for (uint32_t i = 0; i < length; ++i) {
        if (from[i] != ' ' && (i == 0 || from[i - 1] == ' '))
            words++;
        if (n < text_size - 1)
            text[n++] = from[i];
    }
    text[n] = 0;
    return words;
}

static int main_job(char* fp, const uint8_t* item)
{
    uint32_t words = take_words(item, working_storage.text);

    /* COMPUTE TOTAL = PRICE * QUANTITY + FEE */
    packed_load(_kQ3712, working_storage.price, sizeof working_storage.price, cents, fp);
    packed_load(_kQ3702, working_storage.quantity, sizeof working_storage.quantity, whole, fp);
    accumulate(_kQ4202, fp);
    packed_load(_kQ3702, working_storage.fee, sizeof working_storage.fee, cents, fp);
    accumulate(_kQ4102, fp);
    packed_store(working_storage.total, sizeof working_storage.total, cents, fp);
    uint8_t computed[5];
    for (uint32_t i = 0; i < sizeof computed; ++i)
        computed[i] = working_storage.total[i];

    /* CALL "UPCASE" USING TEXT TOTAL: it adds its part to TOTAL. */
    const uint32_t upcase_arguments[2] = {address(working_storage.text), address(working_storage.total)};
    CBL_CALL("UPCASE", 0, 2, 0, upcase_arguments);

    char* line = working_storage.line;
    uint32_t at = put_text(line, 0, "EXAMPLE: ");
    at = put_packed(line, at, working_storage.price, sizeof working_storage.price, 2);
    at = put_text(line, at, " x ");
    at = put_packed(line, at, working_storage.quantity, sizeof working_storage.quantity, 0);
    at = put_text(line, at, " + ");
    at = put_packed(line, at, working_storage.fee, sizeof working_storage.fee, 2);
    at = put_text(line, at, " = ");
    at = put_packed(line, at, computed, sizeof computed, 2);
    at = put_text(line, at, "; UPCASE's part makes ");
    at = put_packed(line, at, working_storage.total, sizeof working_storage.total, 2);
    at = put_text(line, at, "; words: ");
    at = put_number(line, at, words);
    at = put_text(line, at, " \"");
    at = put_text(line, at, working_storage.text);
    at = put_text(line, at, "\"\n");
    write_line(line, at);
    return (int)words;   /* RETURN-CODE */
}

__attribute__((used, noinline)) int example_body(struct activation* a, uint32_t count, uint32_t* arguments)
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
    _kQginitdat_dll(&gnt_descriptor, &working_storage, sizeof working_storage, 0, initial_values, ' ', 0);

    uint32_t linkage[2] = {0, 0};
    _kQgtypecheck(a, linkage, arguments, &count, parameters);
    int result = -1;
    if (count == 1 && a->param_count >= 1) {
        result = main_job((char*)a + sizeof *a, (const uint8_t*)linkage[0]);
    } else if (a->param_count == 2) {
        char* text = (char*)linkage[0];
        int32_t* number = (int32_t*)linkage[1];
        const uint32_t upcase_arguments[2] = {(uint32_t)text, 0};   /* TOTAL omitted */
        CBL_CALL("UPCASE", 0, 2, 0, upcase_arguments);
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
    "    movzbl %al, %eax\n"
    "    push %eax\n"
    "    push %edx\n"
    "    call example_body\n"
    "    leave\n"
    "    ret\n"
    "    .size EXAMPLE, . - EXAMPLE\n");

/* register_call(entry, registers): the registers loaded from the record,
   the entry called, EAX answered; the C caller's registers kept. */
__asm__(
    "    .text\n"
    "    .type register_call, @function\n"
    "register_call:\n"
    "    push %ebp\n"
    "    push %ebx\n"
    "    push %esi\n"
    "    push %edi\n"
    "    mov 20(%esp), %eax\n"
    "    mov 24(%esp), %edi\n"
    "    push %eax\n"
    "    mov 0(%edi), %eax\n"
    "    mov 4(%edi), %ebx\n"
    "    mov 8(%edi), %ecx\n"
    "    mov 12(%edi), %edx\n"
    "    mov 16(%edi), %esi\n"
    "    mov 24(%edi), %ebp\n"
    "    mov 20(%edi), %edi\n"
    "    call *(%esp)\n"
    "    add $4, %esp\n"
    "    pop %edi\n"
    "    pop %esi\n"
    "    pop %ebx\n"
    "    pop %ebp\n"
    "    ret\n"
    "    .size register_call, . - register_call\n");
