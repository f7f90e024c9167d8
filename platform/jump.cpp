#include "jump.h"

extern "C" [[noreturn]] void plat_jump_resume(plat_jump_buffer* buffer, int value);

#if defined(TARNRUN_ASAN)
extern "C" void __asan_handle_no_return();
#endif

void plat_jump_to(plat_jump_buffer* buffer, int value)
{
#if defined(TARNRUN_ASAN)
    __asan_handle_no_return();   // the frames jumped over are no longer live
#endif
    plat_jump_resume(buffer, value);
}
