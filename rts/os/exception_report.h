// The exception filter and its crash reports: the full report into
// "kqdebug.log" and the short one into the file "COBSTACKTRACEFILE" names.
//
// The report is written from inside a fault handler: it allocates nothing
// and takes no lock the faulting thread may hold. Every piece is formatted
// into a fixed buffer and written at once.
#pragma once
#include <stdarg.h>
#include <stddef.h>
#include <stdint.h>
#include "platform/signal_delivery.h"
#include "platform/system_facts.h"
#include "tarnrun/export.h"

// The exception codes the report names.
enum : uint32_t {
    os_exception_datatype_misalignment = 0x80000002,
    os_exception_breakpoint = 0x80000003,
    os_exception_single_step = 0x80000004,
    os_exception_access_violation = 0xC0000005,
    os_exception_in_page_error = 0xC0000006,
    os_exception_illegal_instruction = 0xC000001D,
    os_exception_noncontinuable = 0xC0000025,
    os_exception_invalid_disposition = 0xC0000026,
    os_exception_bad_stack = 0xC0000028,
    os_exception_array_bounds_exceeded = 0xC000008C,
    os_exception_flt_denormal_operand = 0xC000008D,
    os_exception_flt_divide_by_zero = 0xC000008E,
    os_exception_flt_inexact_result = 0xC000008F,
    os_exception_flt_invalid_operation = 0xC0000090,
    os_exception_flt_overflow = 0xC0000091,
    os_exception_flt_stack_check = 0xC0000092,
    os_exception_flt_underflow = 0xC0000093,
    os_exception_int_divide_by_zero = 0xC0000094,
    os_exception_int_overflow = 0xC0000095,
    os_exception_priv_instruction = 0xC0000096,
    os_exception_stack_overflow = 0xC00000FD,
};

// The exception record, laid out as the platform's.
struct os_exception_record {
    uint32_t code;
    uint32_t flags;
    os_exception_record* next;
    uint32_t address;          // where the exception happened
    uint32_t info_count;
    uint32_t info[15];         // access violation: [0] 0 read, 1 write, 8 DEP; [1] the data address
};
static_assert(sizeof(os_exception_record) == 80);

// The 32-bit processor context the report shows.
struct os_exception_context {
    uint32_t eax, ebx, ecx, edx, esi, edi, ebp, esp, eip, eflags;
    uint32_t cs, ds, es, fs, gs, ss;
};

struct os_exception_pointers {
    os_exception_record* record;
    os_exception_context* context;
};

extern "C" {
// Writes the report and answers 0 (continue the search).
TARNRUN_EXPORT int kQ_exception_filter(os_exception_pointers* pointers);
}

// The exception's name, or null for a code the table does not have.
const char* os_exception_name(uint32_t code);

// The record and context of a kernel fault.
void os_exception_from_fault(const plat_fault* fault, os_exception_record* record, os_exception_context* context);

// One program of the COBOL call stack, innermost first.
struct os_report_program {
    const char* name;
    const char* kind;      // "gnt", "so", "int"
    const char* path;
    bool object;           // an object program
};

// One item of a version block ("\t%s %s\r\n").
struct os_version_item {
    const char* name;
    const char* value;
};

// Everything else the report shows, gathered by os_report_facts_gather in a
// fault and built by hand in tests.
struct os_report_facts {
    const char* product;               // "Brevant"
    const char* date;                  // the local date and time, as written
    const char* time;
    const char* executable;
    const char* command_line;          // whole; the report drops the first word
    const char* module_path;           // the module holding the address, null when none
    uint32_t module_base;
    const char* program_name;          // without a module: the thread's current program, null when none
    const char* program_kind;
    const os_report_program* programs;
    uint32_t program_count;
    bool more_programs;                // a 129th program exists
    const char* runtime_path;
    uint32_t runtime_base;
    const os_version_item* runtime_version;
    uint32_t runtime_version_count;
    const plat_os_facts* os;
    const plat_cpu_facts* cpu;
    uint32_t memory_kb;
};

enum : uint32_t { os_report_max_programs = 128, os_report_piece_size = 1024 };

typedef void (*os_report_sink)(void* context, const char* text, size_t length);

void os_report_full(const os_exception_pointers* pointers, const os_report_facts* facts, os_report_sink sink,
                    void* context);
void os_report_brief(const os_exception_pointers* pointers, const os_report_facts* facts, os_report_sink sink,
                     void* context);

// What the report takes from the layers above; filled by their
// constructors. Null fields are skipped.
struct os_report_needs_t {
    int (*format)(char* buffer, size_t size, const char* format, va_list arguments);
    // The calling thread's COBOL call stack, innermost first: at most `max`
    // programs, their texts kept in `texts`; *more when a further one exists.
    uint32_t (*call_stack)(os_report_program* out, uint32_t max, bool* more, char* texts, size_t texts_size);
    // Reads "COBSTACKTRACEFILE" and "LOCALAPPDATA" into the setters below
    // and keeps them current with an environment listener; the second
    // removes the listener.
    void (*environment_watch)();
    void (*environment_unwatch)();
};
extern os_report_needs_t os_report_needs;

// The values of "COBSTACKTRACEFILE" and "LOCALAPPDATA" the filter uses,
// kept current by the environment's listener (null: not set).
void os_report_trace_file_set(const char* value);
void os_report_local_app_data_set(const char* value);

// Chooses the file, gathers the facts and writes the report of a fault.
void os_report_exception(const os_exception_pointers* pointers);
