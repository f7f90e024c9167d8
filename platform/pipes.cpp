/*
 * Makes a close-on-exec pipe, leaving both ends -1 on failure.
 */
#include "platform/pipes.h"
#include <errno.h>
#include <fcntl.h>
#include <unistd.h>

int plat_pipe_make(int ends[2])
{
    ends[0] = ends[1] = -1;
    return pipe2(ends, O_CLOEXEC) == 0 ? 0 : errno;
}
