// The run-time's messages: the texts of "rts.msg" where the file has a
// valid one, else the built-in ones; and the message texts of applications.
#include "iface/rts_messages.h"
#include <stdarg.h>
#include <stdio.h>
#include <string.h>
#include "kernel/message_files.h"
#include "kernel/run_time_errors.h"
#include "memory/memory.h"
#include "os/library_attach.h"
#include "platform/console.h"

namespace {

enum : uint32_t {
    tag_message_slots = 210,
    slot_size = msg_slot_text_max + 1,
};

// Slot n caches run-time message n once read; a slot is filled only once,
// so the texts handed out stay valid.
char* slots;
bool slot_done[rts_builtin_message_count];
bool slot_from_file[rts_builtin_message_count];

// The work slot of the application message readers, one per thread.
thread_local char work_slot[slot_size];

// The text "rts.msg" gives message `number`, when its conversions are the
// built-in text's.
void fill_slot(int number)
{
    slot_done[number] = true;
    if (!slots) {
        slots = static_cast<char*>(mem_alloc_core(uint32_t(rts_builtin_message_count) * slot_size, nullptr, nullptr, 1,
                                                  tag_message_slots));
        if (!slots) {
            static bool told;
            if (!told) {
                told = true;
                plat_console_write(plat_console_error, "rts32: Not enough memory for message\n");
            }
            return;
        }
    }
    char* slot = slots + number * slot_size;
    if (msg_file_read_named("rts.msg", true, 1, number + 1, slot, slot_size) != 0 || !slot[0] ||
        !msg_conversions_match(slot, rts_builtin_messages[number] ? rts_builtin_messages[number] : "")) {
        slot[0] = 0;
        return;
    }
    slot_from_file[number] = true;
}

// An application message: base name with ".msg", else with ".lng".
const char* application_text(const char* base, int number)
{
    char name[1024];
    static const char* const extensions[] = {".msg", ".lng"};
    for (const char* extension : extensions) {
        if (snprintf(name, sizeof name, "%s%s", base, extension) >= int(sizeof name))
            return nullptr;
        if (msg_file_read_named(name, false, 1, number, work_slot, sizeof work_slot) == 0)
            return work_slot;
    }
    return nullptr;
}

// Under the message lock, at the tidy of the run-time.
void release_slots()
{
    mem_free_core(slots, nullptr, 0);
    slots = nullptr;
    for (int i = 0; i < rts_builtin_message_count; ++i)
        slot_done[i] = slot_from_file[i] = false;
}

} // namespace

const char* _kQgetrtsmsg(int number)
{
    if (number < 0 || number >= rts_builtin_message_count)
        return nullptr;
    msg_lock_enter();
    if (!slot_done[number])
        fill_slot(number);
    const char* text = slot_from_file[number] ? slots + number * slot_size : rts_builtin_messages[number];
    msg_lock_leave();
    return text;
}

void _kQprtrtsmsg(int number, ...)
{
    const char* text = _kQgetrtsmsg(number);
    if (!text)
        return;
    va_list args;
    va_start(args, number);
    plat_console_vprint(plat_console_error, text, args);
    va_end(args);
}

const char* _kQgetmsg(const char* base, int number)
{
    if (!base || !base[0])
        return nullptr;
    return application_text(base, number);
}

void _kQprtmsg(const char* base, int number, ...)
{
    const char* text = _kQgetmsg(base, number);
    if (!text)
        return;
    // The text's own conversions say how many texts were passed; only
    // string inserts are taken, so a file cannot make the arguments be
    // read as anything else.
    const char* inserts[msg_max_inserts] = {};
    int needed = msg_format_inserts_needed(text);
    va_list args;
    va_start(args, number);
    for (int i = 0; i < needed; ++i)
        inserts[i] = va_arg(args, const char*);
    va_end(args);
    char out[1024];
    if (needed < 0 || msg_format(out, sizeof out, text, strlen(text), inserts, needed, nullptr) == 406)
        plat_console_write(plat_console_error, text);
    else
        plat_console_write(plat_console_error, out);
}

__attribute__((constructor(os_hook_priority))) static void offer_messages()
{
    rt_text_needs.message = _kQgetrtsmsg;
    msg_slots_release = release_slots;
}
