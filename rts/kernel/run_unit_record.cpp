// Run-unit records: made with a scope key no other live record has, freed
// with their copies.
#include "kernel/run_unit_record.h"
#include "kernel/run_time_errors.h"
#include "memory/memory.h"
#include <string.h>

namespace {

uint32_t last_scope_key;

// Keys count up from 1 and skip 0 when they wrap: 0 is the process's scope.
uint32_t fresh_scope_key()
{
    for (;;) {
        uint32_t key = __atomic_add_fetch(&last_scope_key, 1, __ATOMIC_ACQ_REL);
        if (key != 0)
            return key;
    }
}

uint32_t flags_a_of(void* record) { return static_cast<const run_unit_record*>(record)->flags_a; }

void copy_free(char** word)
{
    if (*word)
        mem_free_core(*word, nullptr, 0);
    *word = nullptr;
}

} // namespace

uint32_t (*rt_run_unit_flags_a)(void* record) = flags_a_of;

run_unit_record* rt_run_unit_record_create()
{
    auto* record = static_cast<run_unit_record*>(
        mem_alloc_core(sizeof(run_unit_record), nullptr, nullptr, 1, rt_memory_key_run_unit_record));
    if (record)
        record->scope_key = fresh_scope_key();
    return record;
}

void rt_run_unit_record_free(run_unit_record* record)
{
    if (!record)
        return;
    copy_free(&record->program_name);
    copy_free(&record->message_text);
    copy_free(&record->status_message);
    mem_free_core(record, nullptr, 0);
}

bool rt_run_unit_copy_set(char** word, const char* text)
{
    copy_free(word);
    if (!text || !text[0])
        return true;
    size_t n = strlen(text) + 1;
    auto* copy = static_cast<char*>(mem_alloc_core(uint32_t(n), nullptr, nullptr, 0, rt_memory_key_run_unit_copy));
    if (!copy)
        return false;
    memcpy(copy, text, n);
    *word = copy;
    return true;
}
