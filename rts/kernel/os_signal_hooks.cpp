// What the OS layer's signals and exception report need of the kernel:
// the thread area's signal words, the tunable signal_regime, the raises of
// the default callbacks, trace event 253, the formatter and the COBOL call
// stack of the faulting thread.
#include <stdarg.h>
#include <string.h>
#include "kernel/run_time_errors.h"
#include "kernel/save_areas.h"
#include "kernel/text_snprintf.h"
#include "kernel/thread_data.h"
#include "kernel/trace.h"
#include "kernel/tunables.h"
#include "os/exception_report.h"
#include "os/library_attach.h"
#include "os/signals.h"
#include "tarnrun/program_record.h"

static_assert(offsetof(rt_thread_area, memory_fault_count) ==
              offsetof(rt_thread_area, signal_table) + offsetof(os_signal_area_words, memory_fault_count));
static_assert(offsetof(rt_thread_area, main_entry) ==
              offsetof(rt_thread_area, signal_table) + offsetof(os_signal_area_words, main_entry));

namespace {

enum : uint32_t {
    trace_signals = 0x100,
    signal_event = 253,
    msg_signal_insert = 23,        // "(Signal %d)"
    program_flag_object = 0x0010,  // an object program
};

rt_thread_area* area_current() { return rt_thread_area_key_open() ? rt_thread_area_current() : nullptr; }
rt_thread_area* area_peek() { return rt_thread_area_key_open() ? rt_thread_area_peek() : nullptr; }

os_signal_area_words* words_of(rt_thread_area* area)
{
    return reinterpret_cast<os_signal_area_words*>(&area->signal_table);
}

uint32_t defer_word(rt_thread_area* area) { return area->signal_defer_count; }

uint32_t regime_get(uint32_t index) { return rt_tunable_value(tn_signal_regime, index); }

void regime_set(uint32_t index, uint32_t value)
{
    rt_tunable_store(rt_tunables_block, &rt_tunable_table[tn_signal_regime], index, value);
}

[[noreturn]] void error_signal(int error_number, int signal)
{
    kQt_rt_error_msgid(error_number, rt_kind_execution, nullptr, msg_signal_insert, signal);
}

[[noreturn]] void execerr(int error_number) { kQt_execerr(error_number); }

bool trace_wanted() { return (*rt_trace_flags_ptr & trace_signals) && *rt_trace_level_ptr <= 3; }

void be_word(uint8_t* out, uint32_t v)
{
    out[0] = uint8_t(v >> 24);
    out[1] = uint8_t(v >> 16);
    out[2] = uint8_t(v >> 8);
    out[3] = uint8_t(v);
}

// Event 253: the signal number and the deferral word, each big-endian.
void trace_signal(uint32_t signal, uint32_t defer)
{
    uint8_t a[4], b[4];
    be_word(a, signal);
    be_word(b, defer);
    const uint32_t types[2] = {tarnrun_item_unsigned_be, tarnrun_item_unsigned_be};
    const uint32_t lengths[2] = {4, 4};
    const void* values[2] = {a, b};
    rt_trace_items(signal_event, 3, 2, types, lengths, values);
}

const char* kind_text(const rt_savarea_ext* e)
{
    const char* k = e && e->file_extension ? e->file_extension : "";
    return *k == '.' ? k + 1 : k;
}

// The thread's activations from the current program outwards.
uint32_t call_stack(os_report_program* out, uint32_t max, bool* more, char* texts, size_t texts_size)
{
    *more = false;
    rt_thread_area* area = area_peek();
    uint32_t n = 0;
    size_t used = 0;
    for (auto* a = area ? static_cast<const gen_frame*>(area->current_frame) : nullptr; a; a = a->program_ref.caller) {
        if (n == max) {
            *more = true;
            break;
        }
        gen_program_record* header = a->program_ref.program;
        const rt_savarea_ext* e = header ? rt_savarea_ext_of(header) : nullptr;
        os_report_program& p = out[n++];
        p.name = e && e->name ? e->name : header && header->name ? header->name : "";
        p.object = header && (header->flags & program_flag_object);
        p.kind = kind_text(e);
        p.path = "";
        if (e && e->name && e->directory && e->file_extension && used + rt_program_file_name_max <= texts_size) {
            p.path = rt_program_file_name(header, texts + used);
            used += strlen(p.path) + 1;
        }
    }
    return n;
}

} // namespace

__attribute__((constructor(os_hook_priority))) static void offer_signal_needs()
{
    os_signal_kernel.area_current = area_current;
    os_signal_kernel.area_peek = area_peek;
    os_signal_kernel.words_of = words_of;
    os_signal_kernel.defer_word = defer_word;
    os_signal_kernel.regime_get = regime_get;
    os_signal_kernel.regime_set = regime_set;
    os_signal_kernel.execerr = execerr;
    os_signal_kernel.error_signal = error_signal;
    os_signal_kernel.trace_wanted = trace_wanted;
    os_signal_kernel.trace_signal = trace_signal;
    os_report_needs.format = text_vsnprintf;
    os_report_needs.call_stack = call_stack;
    rt_area_hooks.signal_thread_tidy = os_signal_thread_tidy;
    os_hooks.console_handler_remove = os_console_routing_off;
}
