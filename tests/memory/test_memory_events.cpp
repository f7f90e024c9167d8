// The memory manager's typed trace events reach the recording fake tracer
// with the items of their schemas. Each case runs in a child of its own:
// a reported damage stops further checks for the rest of a process.
#include <stdio.h>
#include <string.h>
#include <vector>
#include "memory_fixture.h"
#include "os/heaps.h"
#include "support/fake_tracer_session.h"

namespace {

struct item {
    uint32_t type;
    uint32_t value;      // a value item's word, or a signed item's number
    const char* text;    // a text item's characters
};

struct event_case {
    const char* what;
    uint32_t event;
    void (*raise)(std::vector<item>& want);   // makes the event happen and says what it carries
};

void* block;

const event_case cases[] = {
    {"a full check begins", 136, [](std::vector<item>& want) {
         mem_check_traced();
         want = {{tarnrun_item_signed, 0, nullptr}};
     }},
    {"a full check ends", 137, [](std::vector<item>& want) {
         mem_check_traced();
         want = {{tarnrun_item_signed, 0, nullptr}, {tarnrun_item_value, 0, nullptr}};
     }},
    {"a heap is exhausted", 248, [](std::vector<item>& want) {
         os_heap_system.alloc = [](size_t) -> void* { return nullptr; };
         mem_alloc_core(64, nullptr, nullptr, 0, test_key);
         uint32_t total = 64 + 24 + 4;   // data, guarded prefix (the leading guard in it), trailing guard
         want = {{tarnrun_item_signed, 0, nullptr}, {tarnrun_item_value, test_key, nullptr},
                 {tarnrun_item_value, total, nullptr}};
     }},
    {"a guard is damaged", 249, [](std::vector<item>& want) {
         // A stop in progress: the damage is traced and marks the thread, nothing is raised.
         mem_thread.thread_flags = [] { return uint32_t(mem_thread_stopping); };
         mem_thread.set_thread_flag = [](uint32_t) {};
         block = mem_alloc_core(10, nullptr, nullptr, 0, test_key);
         bytes(block)[10] ^= 1;
         mem_validate(mem_check_live, 1, nullptr);
         want = {{tarnrun_item_signed, 0, nullptr}, {tarnrun_item_value, uint32_t(uintptr_t(bytes(block) + 10)), nullptr},
                 {tarnrun_item_value, test_key, nullptr}, {tarnrun_item_value, mem_damage_run_out_data, nullptr},
                 {tarnrun_item_text, 0, mem_damage_text(mem_damage_run_out_data)}};
     }},
};

// In the child: the last event of the case's number against what it should carry.
bool arrived_typed(const fake_state* fake, uint32_t event, const std::vector<item>& want)
{
    for (uint32_t i = fake->emitted; i-- > 0 && i + 64 >= fake->emitted;) {
        const fake_event& e = fake->events[i % 64];
        if (e.event != event)
            continue;
        if (e.count != want.size()) {
            fprintf(stderr, "%u items\n", e.count);
            return false;
        }
        for (size_t k = 0; k < want.size(); k++) {
            const fake_item& got = e.items[k];
            int32_t number;
            memcpy(&number, got.bytes, 4);
            bool same = got.type == want[k].type &&
                        (got.type == tarnrun_item_text    ? strcmp(got.text, want[k].text) == 0
                         : got.type == tarnrun_item_value ? got.word == want[k].value
                                                          : uint32_t(number) == want[k].value);
            if (!same) {
                fprintf(stderr, "item %zu: type %u word %x\n", k, got.type, got.word);
                return false;
            }
        }
        return true;
    }
    fprintf(stderr, "no event %u\n", event);
    return false;
}

} // namespace

TEST_F(Memory, EventsArriveTypedWithTheirSchemasItems)
{
    for (const event_case& c : cases) {
        EXPECT_EXIT(
            {
                fake_tracer_session s;
                if (!s.fake)
                    _exit(2);
                s.start(0, "MEMORY");
                std::vector<item> want;
                c.raise(want);
                _exit(arrived_typed(s.fake, c.event, want) ? 7 : 1);
            },
            ::testing::ExitedWithCode(7), "")
            << c.what;
    }
}
