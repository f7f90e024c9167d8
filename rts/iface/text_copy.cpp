// Text copies into fixed buffers.
#include "iface/text_copy.h"
#include "iface/rts_messages.h"
#include "kernel/run_time_errors.h"
#include "os/library_attach.h"
#include <string.h>

namespace {
enum : int { truncation_message = 34, default_length = 259 };
}

char* copy_with_rts_message(char* target, const char* source, size_t size, int mark)
{
    if (!target || !source || size == 0)
        return target;
    size_t source_length = strnlen(source, size - 1);
    if (source_length < size - 1) {   // the NUL lies within size - 1 bytes: whole
        if (target != source)
            memmove(target, source, source_length + 1);
        return target;
    }
    const char* text = mark ? _kQgetrtsmsg(truncation_message) : nullptr;
    size_t mark_length = text ? strlen(text) : 0;
    size_t tail = mark_length + 1;
    if (size < tail)
        return target;
    if (target != source)
        memmove(target, source, size - tail);
    memcpy(target + size - tail, text ? text : "", tail);
    return target;
}

int cob_text_to_cstr(const char* source, int source_length, char* target, int capacity, int)
{
    if (source_length < 0)
        source_length = default_length;
    if (capacity == 0 || !target)
        return 0;
    int room = capacity < 0 ? default_length : capacity - 1;
    int n = 0;
    while (n < source_length && source && source[n] != ' ' && source[n] != 0) {
        if (n == room) {
            target[0] = 0;
            return 0;
        }
        target[n] = source[n];
        ++n;
    }
    target[n] = 0;
    return n;
}

__attribute__((constructor(os_hook_priority))) static void offer_copy()
{
    rt_text_needs.copy_marked = copy_with_rts_message;
    rt_text_needs.text_to_cstr = cob_text_to_cstr;
}
