#include "platform/standard_streams.h"
#include <stdio.h>

int plat_stdin_read_byte()
{
    int c = fgetc(stdin);
    if (c != EOF)
        return c;
    if (ferror(stdin)) {
        clearerr(stdin);
        return -2;
    }
    clearerr(stdin);   // a terminal's end of input is not kept for the next read
    return -1;
}

int32_t plat_stdout_write(const uint8_t* bytes, uint32_t length)
{
    size_t written = length ? fwrite(bytes, 1, length, stdout) : 0;
    fflush(stdout);
    return int32_t(written);
}
