/* PROG: the test program of the launcher tests (prog.so along COBPATH). It
   reports on standard output what the launcher passed: the number of
   parameters, the command-line item's text and the level of switch A.
   Its command line "exit N" makes it answer N (its RETURN-CODE), "stop N"
   end the run unit with cobexit (STOP RUN with RETURN-CODE N); otherwise
   it answers 0. */
#include <stdint.h>
#include <stdio.h>
#include <string.h>
#include "tarnrun/tarnrun.h"

uint8_t* kQ_rt_switches_addr(void);

enum { switch_table_letters = 64 };

static int number_after(const char* text, unsigned length, unsigned from)
{
    int n = 0;
    for (unsigned i = from; i < length && text[i] >= '0' && text[i] <= '9'; ++i)
        n = n * 10 + (text[i] - '0');
    return n;
}

__attribute__((visibility("default"))) int PROG(const uint8_t* item)
{
    unsigned length = ((unsigned)item[0] << 8) | item[1];
    const char* text = (const char*)item + 2;
    printf("item: [%.*s]\n", (int)length, text);
    printf("switch A: %u\n", kQ_rt_switches_addr()[switch_table_letters]);
    fflush(stdout);
    if (length > 5 && memcmp(text, "exit ", 5) == 0)
        return number_after(text, length, 5);
    if (length > 5 && memcmp(text, "stop ", 5) == 0)
        cobexit(number_after(text, length, 5));
    return 0;
}
