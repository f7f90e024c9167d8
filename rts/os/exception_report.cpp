// The exception filter and its reports. Nothing here allocates or takes a
// lock the faulting thread may hold: the facts go into static buffers, one
// report at a time, and each piece is formatted into a fixed buffer and
// written with write(2).
#include "os/exception_report.h"
#include <stdarg.h>
#include <string.h>
#include <atomic>
#include "os/installation_info.h"
#include "platform/file_times.h"
#include "platform/module.h"

#ifndef TARNRUN_VERSION_TEXT
#error "the build defines TARNRUN_VERSION_TEXT from the project version"
#endif

// Turns a processor fault into an exception record and writes a text report of it.
// kQ_exception_filter passes the pointers to os_report_exception, which opens a file, has gather
// collect the facts and hands both to a report form: the brief one for the configured trace file,
// the full one for kqdebug.log. The forms write through a sink, so they know nothing of files. The
// reporting flag guards the static buffers that gather and the path code share. The two configured
// paths must be set before a fault, since the filter only reads them.
os_report_needs_t os_report_needs;

namespace {

constexpr size_t path_size = 260;

// A value the environment listener keeps current; the filter reads it
// without a lock (a value changed during a fault may be read torn, which
// at worst sends the report to the next choice).
struct kept_value {
    char text[path_size];
    std::atomic<bool> set;
};
kept_value trace_file;
kept_value local_app_data;

// Null, empty or too long a value leaves the setting off; the longest text kept is 259 characters,
// as the terminator needs the last byte.
void keep(kept_value& v, const char* value)
{
    // The flag goes down before the text changes and comes up after the copy, so a reader that
    // starts during the copy finds the value unset.
    v.set.store(false, std::memory_order_release);
    if (!value || !value[0] || strlen(value) >= path_size)
        return;
    strcpy(v.text, value);
    v.set.store(true, std::memory_order_release);
}

char report_path[path_size];   // the full report's file
std::atomic<bool> reporting;   // one report at a time

struct writer {
    os_report_sink sink;
    void* context;
};

void put(const writer& w, const char* text) { w.sink(w.context, text, strlen(text)); }

void __attribute__((format(printf, 2, 3))) print(const writer& w, const char* format, ...)
{
    // Without a formatter the formatted pieces are dropped, while the fixed texts sent by put
    // still come out.
    if (!os_report_needs.format)
        return;
    char piece[os_report_piece_size];
    // Ends the buffer up front, so that a formatter that fails before writing leaves an empty
    // string for strnlen to measure.
    piece[0] = 0;
    va_list args;
    va_start(args, format);
    int n = os_report_needs.format(piece, sizeof piece, format, args);
    va_end(args);
    // On a negative answer the length is taken from the buffer itself, stopping one byte short of
    // its end.
    if (n < 0)
        n = int(strnlen(piece, sizeof piece - 1));
    // The sink gets exactly this count, so the formatter must return the number of characters it
    // stored.
    w.sink(w.context, piece, size_t(n));
}

const void* as_pointer(uint32_t address) { return reinterpret_cast<const void*>(uintptr_t(address)); }

struct named_code {
    uint32_t code;
    const char* name;
};
const named_code names[] = {
    {os_exception_datatype_misalignment, "EXCEPTION_DATATYPE_MISALIGNMENT"},
    {os_exception_breakpoint, "EXCEPTION_BREAKPOINT"},
    {os_exception_single_step, "EXCEPTION_SINGLE_STEP"},
    {os_exception_access_violation, "EXCEPTION_ACCESS_VIOLATION"},
    {os_exception_in_page_error, "EXCEPTION_IN_PAGE_ERROR"},
    {os_exception_illegal_instruction, "EXCEPTION_ILLEGAL_INSTRUCTION"},
    {os_exception_noncontinuable, "EXCEPTION_NONCONTINUABLE_EXCEPTION"},
    {os_exception_invalid_disposition, "EXCEPTION_INVALID_DISPOSITION"},
    {os_exception_bad_stack, "STATUS_BAD_STACK"},
    {os_exception_array_bounds_exceeded, "EXCEPTION_ARRAY_BOUNDS_EXCEEDED"},
    {os_exception_flt_denormal_operand, "EXCEPTION_FLT_DENORMAL_OPERAND"},
    {os_exception_flt_divide_by_zero, "EXCEPTION_FLT_DIVIDE_BY_ZERO"},
    {os_exception_flt_inexact_result, "EXCEPTION_FLT_INEXACT_RESULT"},
    {os_exception_flt_invalid_operation, "EXCEPTION_FLT_INVALID_OPERATION"},
    {os_exception_flt_overflow, "EXCEPTION_FLT_OVERFLOW"},
    {os_exception_flt_stack_check, "EXCEPTION_FLT_STACK_CHECK"},
    {os_exception_flt_underflow, "EXCEPTION_FLT_UNDERFLOW"},
    {os_exception_int_divide_by_zero, "EXCEPTION_INT_DIVIDE_BY_ZERO"},
    {os_exception_int_overflow, "EXCEPTION_INT_OVERFLOW"},
    {os_exception_priv_instruction, "EXCEPTION_PRIV_INSTRUCTION"},
    {os_exception_stack_overflow, "EXCEPTION_STACK_OVERFLOW"},
};

// A word the record does not carry reads as 0, so a short record prints a zero address and counts
// as a read.
uint32_t info_word(const os_exception_record* r, uint32_t i) { return r->info_count > i ? r->info[i] : 0; }

// "Exception type - " and the name; the full report's form of an access violation.
void exception_type(const writer& w, const os_exception_record* r)
{
    const char* name = os_exception_name(r->code);
    if (!name) {
        print(w, "Exception type - Unknown exception %08X\r\n", r->code);
        return;
    }
    if (r->code != os_exception_access_violation) {
        print(w, "Exception type - %s\r\n", name);
        return;
    }
    // Any nonzero first word is shown as a write here; the brief form tells 1 and 8 apart.
    print(w, "Exception type - %s%s0x%p\r\n", name, info_word(r, 0) ? " on Write. Address " : " on Read. Address ",
          as_pointer(info_word(r, 1)));
}

void registers(const writer& w, const os_exception_context* c)
{
    put(w, "\r\nRegisters:\r\n\r\n");
    print(w, "\tEAX %08X", c->eax);
    print(w, "\tEBX %08X\r\n", c->ebx);
    print(w, "\tECX %08X", c->ecx);
    print(w, "\tEDX %08X\r\n", c->edx);
    print(w, "\tDS  %04X", c->ds);
    print(w, "\tESI %08X\r\n", c->esi);
    print(w, "\tES  %04X", c->es);
    print(w, "\tEDI %08X\r\n", c->edi);
    print(w, "\tFS  %04X", c->fs);
    print(w, "\tGS  %04X\r\n", c->gs);
    print(w, "\tCS  %04X", c->cs);
    print(w, "\tEIP %08X\r\n", c->eip);
    print(w, "\tSS  %04X", c->ss);
    print(w, "\tESP %08X", c->esp);
    print(w, "\tEBP %08X\r\n", c->ebp);
    print(w, "\tFlags %08X\r\n", c->eflags);
}

void version_block(const writer& w, const os_version_item* items, uint32_t count)
{
    // Returning before the blank line keeps an absent block from leaving a gap in the report.
    if (!items || count == 0)
        return;
    put(w, "\r\n");
    // Items with an empty value are skipped, so "Comments", "LegalCopyright" and "SpecialBuild" in
    // runtime_items print nothing.
    for (uint32_t i = 0; i < count; ++i)
        if (items[i].value && items[i].value[0])
            print(w, "\t%s %s\r\n", items[i].name, items[i].value);
}

// Everything after the first blank and the blanks that follow it.
const char* arguments_of(const char* command_line)
{
    // The result points into the command line or at a constant, so nothing is copied: "prog  a b"
    // gives "a b", and a line without a blank gives an empty text.
    if (!command_line)
        return "";
    const char* blank = strchr(command_line, ' ');
    if (!blank)
        return "";
    while (*blank == ' ')
        ++blank;
    return blank;
}

void cpu_line(const writer& w, const plat_cpu_facts* cpu)
{
    put(w, "CPU: Intel ");
    // Missing facts count as level 0, which falls through to the last branch and prints "CPU:
    // Intel , model unknown, 1 processors".
    uint32_t level = cpu ? cpu->level : 0, r = cpu ? cpu->revision : 0;
    // Only the low 16 bits of the revision are used, split into a high and a low byte.
    uint32_t high = (r >> 8) & 0xFF, low = r & 0xFF;
    if (level == 3 || level == 4) {
        print(w, "80%u86", level);
        // At level 4, revision 0xFF12 prints "80486-12", while 0x0102 prints "80486 step B,2", the
        // high byte becoming a letter counted from A.
        if (high == 0xFF)
            print(w, "-%02X", low);
        else
            print(w, " step %c,%u", char('A' + high), low);
    } else if (level == 5 || level == 6) {
        // Level 6 with revision 0x3A09 prints "Pentium Model 58 step 9".
        print(w, "Pentium Model %u step %u", high, low);
    } else if (cpu && cpu->identifier[0]) {
        print(w, "%s", cpu->identifier);
    } else {
        put(w, ", model unknown");
    }
    print(w, ", %u processors\r\n", cpu ? cpu->processors : 1);
}

const os_version_item runtime_items[] = {
    {"Comments", ""},
    {"CompanyName", "Harnwell"},
    {"FileDescription", "Brevant run-time library"},
    {"FileVersion", TARNRUN_VERSION_TEXT},
    {"LegalCopyright", ""},
    {"OriginalFileName", "libtarnrun.so"},
    {"ProductName", "Brevant"},
    {"ProductVersion", TARNRUN_VERSION_TEXT},
    {"SpecialBuild", ""},
};

// The facts of one fault, in static storage (one report at a time).
struct gathered {
    char date[32];
    char time[32];
    char executable[path_size];
    char command_line[4096];
    char module_path[path_size];
    char runtime_path[path_size];
    os_report_program programs[os_report_max_programs];
    // Handed to the call_stack hook with its size as room for text: 520 bytes for each program the
    // list can hold.
    char program_texts[os_report_max_programs * 2 * path_size];
    plat_os_facts os;
    plat_cpu_facts cpu;
};
// The os_report_facts that gather fills point into this store, so they hold only until the next
// gather and must be used while the reporting flag is held.
gathered facts_store;

// Writes exactly two characters and no terminator, so the target must already be a complete
// string; 7 gives "07".
void two_digits(char* out, int value)
{
    out[0] = char('0' + (value / 10) % 10);
    out[1] = char('0' + value % 10);
}

// Fills the facts for one fault from the platform calls and the call-stack hook. The record must
// not be null, and the caller must hold the reporting flag because the texts land in facts_store.
void gather(const os_exception_record* r, os_report_facts* f)
{
    gathered& g = facts_store;
    // Whatever is not found below stays null or 0, which the report forms test for or replace with
    // empty text.
    memset(f, 0, sizeof *f);
    f->product = "Brevant";
    plat_civil_time now;
    plat_local_time_now(&now);
    // dd/mm/yyyy and hh:mm:ss
    memcpy(g.date, "00/00/0000", 11);
    // The template already holds the slashes and the terminator; only digits are overwritten. The
    // year goes in as two halves, 2031 as 20 at offset 6 and 31 at offset 8.
    two_digits(g.date, now.day);
    two_digits(g.date + 3, now.month);
    two_digits(g.date + 6, now.year / 100);
    two_digits(g.date + 8, now.year % 100);
    memcpy(g.time, "00:00:00", 9);
    two_digits(g.time, now.hour);
    two_digits(g.time + 3, now.minute);
    two_digits(g.time + 6, now.second);
    f->date = g.date;
    f->time = g.time;
    plat_executable_path_raw(g.executable, sizeof g.executable);
    f->executable = g.executable;
    plat_command_line(g.command_line, sizeof g.command_line);
    f->command_line = g.command_line;
    if (r->address) {
        size_t n = plat_module_path_of(as_pointer(r->address), g.module_path, sizeof g.module_path);
        // A length of 0 or one that fills the buffer is not taken as a path; module_path then
        // stays null and the program name can stand in.
        if (n > 0 && n < sizeof g.module_path) {
            f->module_path = g.module_path;
            f->module_base = uint32_t(plat_module_base_of(as_pointer(r->address)));
        }
    }
    // The hook is optional; without it the count stays 0 and the report's call stack is empty.
    if (os_report_needs.call_stack) {
        f->program_count = os_report_needs.call_stack(g.programs, os_report_max_programs, &f->more_programs,
                                                      g.program_texts, sizeof g.program_texts);
        f->programs = g.programs;
        // The first listed program is named as the place of the error only when no module was
        // found for the address.
        if (f->program_count > 0 && !f->module_path) {
            f->program_name = g.programs[0].name;
            f->program_kind = g.programs[0].kind;
        }
    }
    // The address of a function in this library serves to look up the path and load address of the
    // run-time itself.
    const void* self = reinterpret_cast<const void*>(&kQ_exception_filter);
    size_t n = plat_module_path_of(self, g.runtime_path, sizeof g.runtime_path);
    f->runtime_path = n > 0 && n < sizeof g.runtime_path ? g.runtime_path : "";
    f->runtime_base = uint32_t(plat_module_base_of(self));
    f->runtime_version = runtime_items;
    f->runtime_version_count = sizeof runtime_items / sizeof runtime_items[0];
    plat_os_facts_get(&g.os);
    f->os = &g.os;
    plat_cpu_facts_get(&g.cpu);
    f->cpu = &g.cpu;
    f->memory_kb = plat_memory_total_kb();
}

// The context is a pointer to the open descriptor, so that int must outlive the report call.
void to_file(void* context, const char* text, size_t length)
{
    plat_report_write(*static_cast<int*>(context), text, length);
}

// The folder under LOCALAPPDATA: maker, product, release and "logs".
bool local_report_path()
{
    // The acquire pairs with the release in keep, so once the flag is seen set, the text copied
    // before it is visible too.
    if (!local_app_data.set.load(std::memory_order_acquire))
        return false;
    char folder[path_size];
    const char* parts[] = {local_app_data.text, "/Harnwell/Brevant/", TARNRUN_VERSION_TEXT, "/logs"};
    size_t n = 0;
    for (const char* p : parts) {
        size_t len = strlen(p);
        // Equality is refused as well, to leave a byte for the terminator written after the loop.
        if (n + len >= sizeof folder)
            return false;
        memcpy(folder + n, p, len);
        n += len;
    }
    folder[n] = 0;
    // The sizeof counts the terminator, 13 bytes in all, so a folder of 247 characters just fits
    // in 260. Checking first means a path that is too long creates no directories and leaves
    // report_path as it was.
    if (n + sizeof "/kqdebug.log" > sizeof report_path)
        return false;
    // The folders have to exist before the caller tries to create the file in them.
    os_make_directories(folder);
    memcpy(report_path, folder, n);
    memcpy(report_path + n, "/kqdebug.log", sizeof "/kqdebug.log");
    return true;
}

} // namespace

// Null means the code is not in the table; both report forms then print it as an unknown exception
// with its hex value.
const char* os_exception_name(uint32_t code)
{
    for (const named_code& n : names)
        if (n.code == code)
            return n.name;
    return nullptr;
}

// Converts the platform's description of a fault into the record and context that the filter
// takes. Both are overwritten completely, so the caller need not clear them.
void os_exception_from_fault(const plat_fault* fault, os_exception_record* record, os_exception_context* context)
{
    memset(record, 0, sizeof *record);
    memset(context, 0, sizeof *context);
    // Indexed by the numeric value of the fault kind, so the order must follow that enumeration; a
    // kind inserted in the middle needs its entry at the same place.
    static const uint32_t by_kind[] = {
        0,
        os_exception_access_violation,
        os_exception_datatype_misalignment,
        os_exception_in_page_error,
        os_exception_illegal_instruction,
        os_exception_priv_instruction,
        os_exception_int_divide_by_zero,
        os_exception_int_overflow,
        os_exception_flt_divide_by_zero,
        os_exception_flt_overflow,
        os_exception_flt_underflow,
        os_exception_flt_inexact_result,
        os_exception_flt_invalid_operation,
        os_exception_array_bounds_exceeded,
    };
    // The unsigned conversion turns a negative kind into a large number, so the single upper bound
    // below catches both ends and gives code 0.
    uint32_t k = uint32_t(fault->kind);
    record->code = k < sizeof by_kind / sizeof by_kind[0] ? by_kind[k] : 0;
    // A stack overflow arrives as an access fault with a flag; it gets its own code but still
    // carries the two access words below.
    if (fault->kind == plat_fault_access && fault->stack_overflow)
        record->code = os_exception_stack_overflow;
    record->address = fault->registers.eip;
    if (record->code == os_exception_access_violation || record->code == os_exception_stack_overflow) {
        record->info_count = 2;
        // A write to 0x10 gives the words 1 and 0x10, a read gives 0 and 0x10; info_word hands
        // them to the reports.
        record->info[0] = fault->write ? 1 : 0;
        record->info[1] = fault->data_address;
    }
    // The context is filled by position, so this list must keep the order of the fields in
    // os_exception_context.
    const plat_registers& g = fault->registers;
    *context = {g.eax, g.ebx, g.ecx, g.edx, g.esi, g.edi, g.ebp, g.esp, g.eip, g.eflags,
                g.cs,  g.ds,  g.es,  g.fs,  g.gs,  g.ss};
}

// Writes the long form in a fixed order of sections. The record and context are used unchecked, so
// the caller must supply both; most missing facts become empty text.
void os_report_full(const os_exception_pointers* pointers, const os_report_facts* f, os_report_sink sink,
                    void* context)
{
    const writer w{sink, context};
    const os_exception_record* r = pointers->record;
    print(w, "\r\n%s Exception Handler - ", f->product);
    print(w, "%s  ", f->date ? f->date : "");
    print(w, "%s  ", f->time ? f->time : "");
    print(w, "\r\n%s caused an exception at address : 0x%p\r\n", f->executable ? f->executable : "",
          as_pointer(r->address));
    exception_type(w, r);
    registers(w, pointers->context);
    // With a fault address of 0 the place of the error is left out altogether, even when a program
    // name is known.
    if (r->address) {
        // A module found for the address wins over the program name, which is the fallback.
        if (f->module_path) {
            print(w, "\r\nError occurred in : %s, loaded at 0x%p\r\n", f->module_path, as_pointer(f->module_base));
            // ELF modules carry no version block; the run-time has its own.
            if (f->runtime_path && strcmp(f->module_path, f->runtime_path) == 0)
                version_block(w, f->runtime_version, f->runtime_version_count);
        } else if (f->program_name) {
            print(w, "\r\nError occurred in : %s.%s\r\n", f->program_name, f->program_kind ? f->program_kind : "");
        }
    }
    print(w, "\r\nCommand Line : %s\r\n", arguments_of(f->command_line));
    put(w, "\r\nCOBOL call stack:\r\n\r\n");
    // The count is also held to the size of the programs array, so a larger figure in the facts
    // cannot run past it.
    for (uint32_t i = 0; i < f->program_count && i < os_report_max_programs; ++i) {
        const os_report_program& p = f->programs[i];
        print(w, "\t%s", p.name ? p.name : "");
        // An object program is listed without kind or path; the others show both.
        if (p.object)
            put(w, "\t(obj program)\r\n");
        else {
            print(w, "\t(%s program)", p.kind ? p.kind : "");
            print(w, ", loaded from %s\r\n", p.path ? p.path : "");
        }
    }
    if (f->more_programs)
        put(w, "...\r\n");
    print(w, "\r\nRun-time : %s", f->runtime_path ? f->runtime_path : "");
    print(w, ", loaded at 0x%p\r\n", as_pointer(f->runtime_base));
    version_block(w, f->runtime_version, f->runtime_version_count);
    put(w, "\r\nOS Information:\r\n\r\n");
    // Without system facts an empty line keeps the section's shape.
    if (f->os)
        print(w, "%s %s (%s)\r\n", f->os->sysname, f->os->release, f->os->version);
    else
        put(w, "\r\n");
    cpu_line(w, f->cpu);
    print(w, "Available memory - %u KB\r\n", f->memory_kb);
}

// Writes the short form: the exception and the programs, without registers, modules or system
// facts. It needs the record but never touches the context.
void os_report_brief(const os_exception_pointers* pointers, const os_report_facts* f, os_report_sink sink,
                     void* context)
{
    const writer w{sink, context};
    const os_exception_record* r = pointers->record;
    const char* name = os_exception_name(r->code);
    if (!name) {
        print(w, "Exception type - Unknown exception %08X", r->code);
    } else if (r->code == os_exception_access_violation) {
        uint32_t how = info_word(r, 0);
        // Records made by os_exception_from_fault carry only 0 or 1 here; 8 can come only from a
        // record built elsewhere.
        const char* form = how == 0 ? " on read " : how == 1 ? " on write " : how == 8 ? " due to DEP violation at " : "";
        print(w, "Exception type - %s%saddress 0x%p", name, form, as_pointer(info_word(r, 1)));
    } else {
        print(w, "Exception type - %s", name);
    }
    put(w, "\r\n");
    for (uint32_t i = 0; i < f->program_count && i < os_report_max_programs; ++i) {
        const os_report_program& p = f->programs[i];
        print(w, " %s", p.name ? p.name : "");
        if (p.object)
            put(w, " (obj program)");
        else
            print(w, " (%s program) , loaded from %s", p.kind ? p.kind : "", p.path ? p.path : "");
        put(w, "\r\n");
    }
    if (f->more_programs)
        put(w, " ...\r\n");
}

// Null or an empty value switches the trace file off, and reports then go to kqdebug.log.
void os_report_trace_file_set(const char* value) { keep(trace_file, value); }
void os_report_local_app_data_set(const char* value) { keep(local_app_data, value); }

// Chooses the destination: the trace file if it is set and can be created, else kqdebug.log in the
// current directory, else the same name under the local application data folder. If none can be
// created, nothing is written and the caller is not told.
void os_report_exception(const os_exception_pointers* pointers)
{
    // The exchange stands last, so bad pointers never claim the flag. A fault raised during a
    // report, or on another thread meanwhile, finds it set and returns without a report of its
    // own.
    if (!pointers || !pointers->record || !pointers->context || reporting.exchange(true))
        return;
    os_report_facts facts;
    int fd = -1;
    if (trace_file.set.load(std::memory_order_acquire) && (fd = plat_report_create(trace_file.text)) >= 0) {
        // The facts are gathered only once a file is open, so a fault with nowhere to report skips
        // that work.
        gather(pointers->record, &facts);
        os_report_brief(pointers, &facts, to_file, &fd);
        plat_report_close(fd);
        // Each way out after the claim must clear the flag, or no later fault would be reported.
        reporting.store(false);
        return;
    }
    // The bare name is tried first; local_report_path replaces it with a full path only when that
    // attempt fails.
    memcpy(report_path, "kqdebug.log", sizeof "kqdebug.log");
    fd = plat_report_create(report_path);
    if (fd < 0 && local_report_path())
        fd = plat_report_create(report_path);
    if (fd >= 0) {
        gather(pointers->record, &facts);
        os_report_full(pointers, &facts, to_file, &fd);
        plat_report_close(fd);
    }
    reporting.store(false);
}

// The answer is 0 whether or not a report was written, so the caller cannot tell from it.
extern "C" int kQ_exception_filter(os_exception_pointers* pointers)
{
    os_report_exception(pointers);
    return 0;
}
