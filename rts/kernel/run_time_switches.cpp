// The run-time switches. Every change to the bytes, the queue, the mode,
// the numeric settings and the observer list is made under the switch lock;
// readers elsewhere load the bytes one at a time.
#include "kernel/run_time_switches.h"
#include <string.h>
#include "kernel/environment_reader.h"
#include "kernel/process_callbacks.h"
#include "kernel/registered_locks.h"
#include "kernel/run_time_resources.h"
#include "kernel/run_time_errors.h"
#include "kernel/run_time_start.h"
#include "kernel/tunables.h"
#include "memory/memory.h"
#include "os/library_attach.h"
#include "os/signals.h"
#include "rts_error_numbers.h"

namespace {

struct queued_string {
    queued_string* next;
    char text[1];
};

rt_lock switch_lock;
uint32_t active;                          // 1 between rt_switch_init and rt_switch_tidy
uint32_t mode = rt_switch_collecting;
queued_string* queue_head;
queued_string** queue_tail = &queue_head;
rt_switch_observer* observers;
uint32_t numeric_d, numeric_s, numeric_l;

uint8_t* programmable() { return &rt_tunables_block[tn_at_cobol_switch]; }
uint8_t* levels() { return &rt_tunables_block[tn_at_switch_bytes]; }
uint8_t* lower_flags() { return &rt_tunables_block[tn_at_switch_bytes_alt]; }

void put(uint8_t* byte, uint8_t value) { __atomic_store_n(byte, value, __ATOMIC_RELAXED); }

// Before rt_switch_init and after rt_switch_tidy the lock does not exist;
// only the starting or ending thread runs then.
struct switch_guard {
    bool held;
    switch_guard() : held(__atomic_load_n(&active, __ATOMIC_ACQUIRE) != 0)
    {
        if (held)
            plat_lock_enter(&switch_lock.cs);
    }
    ~switch_guard()
    {
        if (held)
            plat_lock_leave(&switch_lock.cs);
    }
};

bool digit(unsigned c) { return c >= '0' && c <= '9'; }
bool upper(unsigned c) { return c >= 'A' && c <= 'Z'; }
bool lower(unsigned c) { return c >= 'a' && c <= 'z'; }

// A run of digits; a number too large for 32 bits stays at the largest.
uint32_t number(const unsigned char*& p)
{
    uint32_t n = 0;
    for (; digit(*p); ++p)
        n = n > (UINT32_MAX - 9) / 10 ? UINT32_MAX : n * 10 + (*p - '0');
    return n;
}

void parse(const char* text)
{
    const bool case_sensitive = rt_tunable_byte(tn_at_case_sensitivity) != 0;
    const bool may_program = mode & rt_switch_programmable;
    const bool may_letter = mode & rt_switch_letters;
    bool on = true;
    for (auto* p = reinterpret_cast<const unsigned char*>(text); *p;) {
        unsigned c = *p;
        if (c == '+' || c == '-') {
            on = c == '+';
            ++p;
        } else if (digit(c)) {
            uint32_t n = number(p);
            if (may_program && n < rt_switch_count)
                put(&programmable()[n], on);
        } else if (upper(c) || (lower(c) && !case_sensitive)) {
            ++p;
            uint32_t letter = (c & ~0x20u) - 'A';
            uint32_t level = 0;
            if (digit(*p)) {
                if (*p <= '7')
                    level = *p - '0';
                while (digit(*p))
                    ++p;
            }
            if (may_letter || (letter == 0 && level == 0)) {
                uint8_t* byte = &levels()[letter];
                uint8_t bit = uint8_t(1u << level);
                put(byte, on ? uint8_t(*byte | bit) : uint8_t(*byte & ~bit));
            }
        } else if (lower(c)) {
            ++p;
            uint32_t* setting = c == 'd' ? &numeric_d : c == 's' ? &numeric_s : c == 'l' ? &numeric_l : nullptr;
            if (!setting) {
                if (may_letter)
                    put(&lower_flags()[c - 'a'], on);
            } else if (digit(*p)) {
                uint32_t n = number(p);
                if (may_letter)
                    __atomic_store_n(setting, n, __ATOMIC_RELAXED);
            }
        } else {
            ++p;
        }
    }
    // The "l" setting is kept for the memory manager, which has no use for it yet.
}

void tell_observers()
{
    // An observer may take itself out, so its successor is read first.
    for (rt_switch_observer* o = observers; o;) {
        rt_switch_observer* next = o->next;
        if (o->routine)
            o->routine(o);
        o = next;
    }
}

bool listed(const rt_switch_observer* node)
{
    for (rt_switch_observer* o = observers; o; o = o->next)
        if (o == node)
            return true;
    return false;
}

// Made before the lock is taken: a failing allocation raises 105.
queued_string* string_copy(const char* text)
{
    size_t length = strlen(text);
    auto* node = static_cast<queued_string*>(mem_alloc_core(uint32_t(sizeof(queued_string) + length), nullptr,
                                                            nullptr, 0, mem_key_switch_string));
    if (!node)
        kQt_execerr(rts_error_memory_short);
    node->next = nullptr;
    memcpy(node->text, text, length + 1);
    return node;
}

void queue_free()
{
    for (queued_string* q = queue_head; q;) {
        queued_string* next = q->next;
        mem_free_core(q, nullptr, 0);
        q = next;
    }
    queue_head = nullptr;
    queue_tail = &queue_head;
}

// Run-unit start and end: the programmable switches again, unless the
// event is the run-time's own.
void reapply(rt_thread_area*, void* argument)
{
    auto* event = static_cast<const rt_run_unit_event*>(argument);
    if (event && (event->flags & rt_run_unit_event_internal))
        return;
    rt_switch_apply(rt_switch_programmable);
}

rt_resource_provider provider = {nullptr, rt_switch_provider_id, rt_switch_resource_size, rt_switch_resource_write,
                                 rt_switch_resource_read};

enum : int32_t { reapply_priority = 0 };

} // namespace

uint8_t* kQ_rt_switches_addr() { return programmable(); }

void kQt_rt_switch_register(rt_switch_observer* node)
{
    if (!node)
        return;
    switch_guard guard;
    if (listed(node))
        return;
    node->next = observers;
    observers = node;
    if (mode != rt_switch_collecting && node->routine)
        node->routine(node);
}

void kQt_rt_switch_deregister(rt_switch_observer* node)
{
    if (!node || !__atomic_load_n(&active, __ATOMIC_ACQUIRE))
        return;
    switch_guard guard;
    for (rt_switch_observer** link = &observers; *link; link = &(*link)->next)
        if (*link == node) {
            *link = node->next;
            node->next = nullptr;
            return;
        }
}

void rt_switch_apply(uint32_t flags)
{
    switch_guard guard;
    if ((flags & rt_switch_initial) && mode != rt_switch_collecting)
        return;
    mode = flags;
    while (queued_string* q = queue_head) {
        queue_head = q->next;
        if (!queue_head)
            queue_tail = &queue_head;
        parse(q->text);
        mem_free_core(q, nullptr, 0);
    }
    tell_observers();
}

void rt_switch_string(const char* text)
{
    if (!text)
        return;
    queued_string* node = string_copy(text);
    {
        switch_guard guard;
        if (mode == rt_switch_collecting) {
            *queue_tail = node;
            queue_tail = &node->next;
            return;
        }
        parse(node->text);
        tell_observers();
    }
    mem_free_core(node, nullptr, 0);
}

uint32_t rt_switch_numeric(char letter)
{
    const uint32_t* setting = letter == 'd' ? &numeric_d : letter == 's' ? &numeric_s : letter == 'l' ? &numeric_l
                                                                                                       : nullptr;
    return setting ? __atomic_load_n(setting, __ATOMIC_RELAXED) : 0;
}

uint32_t rt_switch_mode()
{
    switch_guard guard;
    return mode;
}

uint32_t rt_switch_resource_size(uint32_t spawn_flags)
{
    return spawn_flags & rt_switch_no_record ? 0 : sizeof(rt_switch_record);
}

int rt_switch_resource_write(rt_thread_area*, void* buffer, uint32_t size)
{
    if (!buffer || size < sizeof(rt_switch_record))
        return 0;
    rt_switch_record record;
    {
        switch_guard guard;
        record.d = numeric_d;
        record.s = numeric_s;
        record.l = numeric_l;
        memcpy(record.programmable, programmable(), sizeof record.programmable);
        memcpy(record.levels, levels(), sizeof record.levels);
        memcpy(record.flags, lower_flags(), sizeof record.flags);
    }
    memcpy(buffer, &record, sizeof record);
    return 1;
}

void rt_switch_resource_read(rt_thread_area*, const void* data, uint32_t size)
{
    if (data && size >= sizeof(rt_switch_record)) {
        rt_switch_record record;
        memcpy(&record, data, sizeof record);
        switch_guard guard;
        __atomic_store_n(&numeric_d, record.d, __ATOMIC_RELAXED);
        __atomic_store_n(&numeric_s, record.s, __ATOMIC_RELAXED);
        __atomic_store_n(&numeric_l, record.l, __ATOMIC_RELAXED);
        for (uint32_t i = 0; i < rt_switch_count; ++i)
            put(&programmable()[i], record.programmable[i]);
        for (uint32_t i = 0; i < rt_switch_letter_count; ++i) {
            put(&levels()[i], record.levels[i]);
            put(&lower_flags()[i], record.flags[i]);
        }
    }
    // The parent's settings stand: mode 0 lets no later string change them.
    rt_switch_apply(0);
}

void rt_switch_init()
{
    if (__atomic_load_n(&active, __ATOMIC_ACQUIRE) == 0)
        rt_lock_init(&switch_lock);
    __atomic_add_fetch(&active, 1, __ATOMIC_ACQ_REL);
    if (rt_env_read.lookup_copy)
        if (char* value = rt_env_read.lookup_copy("COBSW")) {
            rt_switch_string(value);
            rt_env_read.release(value);
        }
}

void rt_switch_provider_start() { kQt_rt_resource_register(&provider); }

void rt_switch_procs_start()
{
    rt_proc_list_add(reapply, rt_proc_list_run_unit_start, reapply_priority, 0);
    rt_proc_list_add(reapply, rt_proc_list_run_unit_end, reapply_priority, 0);
}

void rt_switch_stage() { rt_switch_apply(rt_switch_stage_flags); }

void rt_switch_tidy()
{
    if (__atomic_load_n(&active, __ATOMIC_ACQUIRE) == 0)
        return;
    {
        switch_guard guard;
        queue_free();
        while (rt_switch_observer* o = observers) {
            observers = o->next;
            o->next = nullptr;
        }
        mode = rt_switch_collecting;
    }
    if (__atomic_sub_fetch(&active, 1, __ATOMIC_ACQ_REL) == 0)
        rt_lock_delete(&switch_lock);
}

// The signal layer's node is {next, routine} with a routine that takes
// void*: a node of this module stands in for it in the list, so that its
// routine is called through its own type.
namespace {
struct signal_layer_node {
    void* next;
    void (*routine)(void*);
};
signal_layer_node* signal_node;
rt_switch_observer signal_observer = {nullptr, [](rt_switch_observer*) {
    if (signal_layer_node* node = __atomic_load_n(&signal_node, __ATOMIC_ACQUIRE))
        node->routine(node);
}};
} // namespace

__attribute__((constructor(os_hook_priority))) static void offer_switches()
{
    rt_start_needs.switch_stage = rt_switch_stage;
    os_signal_needs.switch_register = [](void* node) {
        __atomic_store_n(&signal_node, static_cast<signal_layer_node*>(node), __ATOMIC_RELEASE);
        kQt_rt_switch_register(&signal_observer);
    };
    os_signal_needs.switch_deregister = [](void* node) {
        if (node == __atomic_load_n(&signal_node, __ATOMIC_ACQUIRE))
            kQt_rt_switch_deregister(&signal_observer);
    };
}
