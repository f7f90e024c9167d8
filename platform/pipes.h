// Anonymous pipes for a child's standard streams. Both ends are made
// close-on-exec, so a child gets only the ends its spawn puts on its
// descriptors 0 and 1, and no other child inherits one by accident.
#pragma once

// ends[0] the read end, ends[1] the write end: 0, or the system error number.
int plat_pipe_make(int ends[2]);
