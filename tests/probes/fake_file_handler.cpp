// A recording stand-in for the file-handler component: its entry "kQFH"
// keeps its arguments and a call count and answers a fixed EDX:EAX.
#include <stdint.h>

extern "C" {
__attribute__((visibility("default"))) uint32_t fake_fh_calls;
__attribute__((visibility("default"))) uint32_t fake_fh_arguments[3];

__attribute__((visibility("default"))) uint64_t kQFH(uint32_t a, uint32_t b, uint32_t c)
{
    ++fake_fh_calls;
    fake_fh_arguments[0] = a;
    fake_fh_arguments[1] = b;
    fake_fh_arguments[2] = c;
    return 0x1122334455667788ull;
}
}
