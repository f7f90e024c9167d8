// A fake interactive debugger and a second run unit for the debugger-link
// tests, linked with the library's objects. The first argument is the
// test's named-object scope; the second says what to do:
//   answer NAME  waits (10 s at most) for a slot registered as NAME, writes
//                its own process number into the slot's value word, sets the
//                slot event, then waits (10 s) for the process event named
//                after its number: 0 once it is set, 2 when no slot came, 3
//                when the event was not set, 4 when it cannot be made.
//   post VALUE   opens a link and connects it by value, as a second run unit
//                does, and ends leaving the slot posted: the connect's answer.
//   hold         takes the link's lock, writes "held" on standard output and
//                waits until it is killed.
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>
#include "intrinsic/debugger_link.h"
#include "os/debugger_events.h"
#include "platform/named_mapping.h"
#include "platform/named_objects.h"

namespace {

const trav_slot* find_registered(const trav_block* b, const char* name, uint32_t* slot)
{
    for (uint32_t i = 0; i < trav_slot_count; ++i) {
        const trav_slot& s = b->slots[i];
        if (__atomic_load_n(&s.state, __ATOMIC_ACQUIRE) == trav_slot_registered &&
            strnlen(s.text, trav_text_size) == strlen(name) && memcmp(s.text, name, strlen(name)) == 0) {
            *slot = i;
            return &s;
        }
    }
    return nullptr;
}

int answer(const char* name)
{
    char event_name[48];
    snprintf(event_name, sizeof event_name, "Global\\COBTRAV_EVENT_%lX", static_cast<unsigned long>(getpid()));
    plat_named* process_event = nullptr;
    if (plat_named_event_create(event_name, true, false, plat_named_create_new, &process_event, nullptr,
                                plat_named_debug_group) != plat_named_ok)
        return 4;
    uint32_t slot = 0;
    trav_slot* found = nullptr;
    for (int round = 0; round < 1000 && !found; ++round) {
        plat_mapping* m = nullptr;
        if (plat_named_mapping_open(trav_block_name, &m, plat_named_debug_group) == plat_named_ok) {
            auto* b = static_cast<trav_block*>(plat_named_mapping_address(m));
            found = const_cast<trav_slot*>(find_registered(b, name, &slot));
            if (found) {
                __atomic_store_n(&found->value, uint32_t(getpid()), __ATOMIC_RELEASE);
                char slot_name[48];
                trav_slot_event_name(slot, slot_name, sizeof slot_name);
                plat_named* e = nullptr;
                if (plat_named_open(slot_name, plat_named_event_kind, &e, plat_named_debug_group) == plat_named_ok) {
                    plat_named_event_set(e);
                    plat_named_close(e);
                } else {
                    found = nullptr;
                }
            }
            plat_named_mapping_close(m);
        }
        if (!found)
            usleep(10000);
    }
    if (!found)
        return 2;
    bool set = plat_event_wait(plat_named_event_of(process_event), 10000) == plat_sync_ok;
    plat_named_close(process_event);
    return set ? 0 : 3;
}

int post(const char* value)
{
    void* link = os_debugger_link.open();
    if (!link)
        return 105;
    // The slot stays posted when the process ends, as a dead run unit leaves it.
    return os_debugger_link.connect(link, nullptr, uint32_t(strtoul(value, nullptr, 10)), os_debugger_by_value);
}

int hold()
{
    plat_named* lock = nullptr;
    if (plat_named_mutex_create(trav_lock_name, plat_named_create_or_open, &lock, nullptr, plat_named_debug_group) !=
        plat_named_ok)
        return 4;
    if (plat_mutex_wait(plat_named_mutex_of(lock), -1) != plat_sync_ok)
        return 5;
    if (write(1, "held\n", 5) != 5)
        return 6;
    for (;;)
        pause();
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 3 || !plat_named_set_scope(argv[1]))
        return 9;
    if (strcmp(argv[2], "answer") == 0 && argc == 4)
        return answer(argv[3]);
    if (strcmp(argv[2], "post") == 0 && argc == 4)
        return post(argv[3]);
    if (strcmp(argv[2], "hold") == 0)
        return hold();
    return 9;
}
