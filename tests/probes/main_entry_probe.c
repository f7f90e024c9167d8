/* An executable as a COBOL program linked as one is: its main enters the
   run-time through _kQgmain with its program entry, which never returns.
   The program reports on standard output how many parameters it got and,
   with one, the command-line item's text. A command line of "fault" makes
   it write through a null pointer; "stop N" ends the run unit with cobexit
   (STOP RUN with RETURN-CODE N); otherwise it answers 5, its RETURN-CODE. */
#include <stdint.h>
#include <stdio.h>
#include <string.h>
#include "tarnrun/tarnrun.h"

__attribute__((used, noinline)) int probe_body(uint32_t count, const uint32_t* arguments)
{
    printf("parameters: %u\n", count);
    if (count >= 1) {
        const uint8_t* item = (const uint8_t*)(uintptr_t)arguments[0];
        unsigned length = ((unsigned)item[0] << 8) | item[1];
        printf("item: [%.*s]\n", (int)length, (const char*)item + 2);
        fflush(stdout);
        if (length == 5 && memcmp(item + 2, "fault", 5) == 0) {
            volatile int* volatile nowhere = 0;
            *nowhere = 1;
        }
        if (length > 5 && memcmp(item + 2, "stop ", 5) == 0) {
            int code = 0;
            for (unsigned i = 7; i < length + 2 && item[i] >= '0' && item[i] <= '9'; ++i)
                code = code * 10 + (item[i] - '0');
            cobexit(code);
        }
    }
    fflush(stdout);
    return 5;
}

/* The program entry: the caller's word count in AL, the parameters on the stack. */
void PROBE(void);
__asm__(
    "    .text\n"
    "    .globl PROBE\n"
    "    .type PROBE, @function\n"
    "PROBE:\n"
    "    push %ebp\n"
    "    mov %esp, %ebp\n"
    "    and $-16, %esp\n"
    "    sub $8, %esp\n"
    "    lea 8(%ebp), %ecx\n"
    "    movzbl %al, %eax\n"
    "    push %ecx\n"
    "    push %eax\n"
    "    call probe_body\n"
    "    leave\n"
    "    ret\n"
    "    .size PROBE, . - PROBE\n");

int main(void)
{
    _kQgmain((void*)PROBE);
    return 99;   /* never reached: the run unit's end ends the process */
}
