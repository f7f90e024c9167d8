// CALL by name. A stop point's jump can cross every call made from the
// outermost CBL_CALL, so nothing here holds a lock or an object with a
// destructor across a call that may raise or jump; the stop point's own
// frame keeps only plain words, and what it changed in the thread area it
// puts back on either return.
#include "exec/call_by_name.h"
#include <string.h>
#include "exec/call_glue.h"
#include "kernel/run_time_errors.h"
#include "kernel/run_time_start.h"
#include "kernel/run_time_state.h"
#include "kernel/trace.h"
#include "loader/find_programs.h"
#include "loader/load_request_error.h"
#include "loader/locator_chain.h"

xe_call_hooks xe_call_needs;

namespace {

const char ident[] = "@(#)$Id: call_by_name.cpp 1 $";

void initialised()
{
    if (__atomic_load_n(&_kQinit, __ATOMIC_ACQUIRE) != 3)
        rt_first_entry_init(3);
}

uint32_t word(const void* p) { return uint32_t(uintptr_t(p)); }

// The area a marked block names (its word at byte 20), or null.
rt_thread_area* marked_area(uint32_t block)
{
    if (!block)
        return nullptr;
    rt_thread_area* area;
    memcpy(&area, reinterpret_cast<const char*>(uintptr_t(block)) + call_context_area_offset, sizeof area);
    return area;
}

const call_descriptor* take_descriptor(rt_thread_area* area)
{
    auto* d = static_cast<const call_descriptor*>(area->dyn_call_descriptor);
    area->dyn_call_descriptor = nullptr;
    return d;
}

uint64_t generic_call(rt_thread_area* area, ld_entry* e, uint32_t count, const uint32_t* arguments,
                      const call_descriptor* d)
{
    return call_with_argument_vector(e->address, count, arguments, d, word(area->current_frame));
}

// A program entry of a shared library: its kind says so (kinds 2 and 3),
// though its flags carry neither entry bit; it is entered as native code.
bool library_program(ld_entry* e)
{
    if (!e->ops || !e->ops->kind)
        return false;
    int kind = e->ops->kind(e);
    return kind == xe_kind_library || kind == xe_kind_own_library;
}

// Entering an entry as its flags ask; a handler reads dyn_call_descriptor itself.
uint64_t enter(rt_thread_area* area, ld_entry* e, uint32_t count, const uint32_t* arguments)
{
    if (e->flags & xe_entry_handler)
        return reinterpret_cast<xe_handler_routine>(e->address)(area, e, count, arguments);
    if ((e->flags & xe_entry_cobol) || library_program(e))
        return generic_call(area, e, count, arguments, take_descriptor(area));
    rt_assert_fail(rts_error_internal_fault, 0, ident, __FILE__, __LINE__, 0);
}

// Resolving and entering a name (CBL_CALL's call and xe_call_name). A name
// that does not fit the 260-byte buffer is not found.
uint32_t call_name(rt_thread_area* area, const char* name, uint32_t flags, uint32_t count, const uint32_t* arguments)
{
    ld_result r = {};
    ld_entry* e = xe_locate_name(area, name, &r);
    if (!e) {   // the descriptor lies in a frame the raise leaves
        area->dyn_call_descriptor = nullptr;
        rt_load_request_error(&r);
    }
    if (flags & xe_call_withhold) {
        if ((e->flags & xe_entry_cobol) || library_program(e))
            return uint32_t(generic_call(area, e, count, arguments, take_descriptor(area)));
        area->dyn_call_descriptor = nullptr;
    }
    return uint32_t(enter(area, e, count, arguments));
}

// The outermost CBL_CALL of the thread: the program-level stop point. The
// stop point it replaces (an exit procedure's CALL runs with the stop point
// put aside) comes back on either return, inactive: the caller that put
// it aside restores its own active word.
__attribute__((noinline)) uint32_t call_at_stop_point(rt_thread_area* area, const char* name, uint32_t count,
                                                      const uint32_t* arguments)
{
    const plat_jump_buffer outer = area->stop_point;
    const uint32_t outer_mark = area->stop_point_mark;
    void* const frame = area->current_frame;
    area->stop_point_mark = word(frame);   // a stop unwinds the chain to the caller's activation
    uint32_t result;
    if (plat_jump_save(&area->stop_point) == 0) {
        area->stop_point_active = 1;
        result = call_name(area, name, 0, count, arguments);
    } else {   // the run unit's stop came back here: the programs above are gone
        area->current_frame = frame;
        area->dyn_call_descriptor = nullptr;
        result = area->top_call_resume ? uint32_t(area->top_call_resume(area, xe_resume_reason)) : 0;
    }
    area->stop_point_active = 0;
    area->stop_point = outer;
    area->stop_point_mark = outer_mark;
    return result;
}

uint32_t call_by_name(rt_thread_area* area, uint32_t marker, const char* name, uint32_t flags, uint32_t count,
                      uint32_t reserved, const uint32_t* arguments)
{
    bool traced = rt_trace_on(rt_trace_api, 1);
    if (traced)
        rt_trace_event(rt_event_api_entered, 1, uint32_t(rt_api_cbl_call), word(name), word(&flags), word(&count),
                       reserved, word(arguments));
    if (!(flags & xe_call_flags_stated))
        flags |= xe_call_flags_stated | marker;
    if (reserved != 0)
        rt_assert_fail(rts_error_bad_argument, 0, ident, __FILE__, __LINE__, 0);
    xe_count_descriptor descriptor = {count, 0};
    area->dyn_call_descriptor = (flags & (xe_call_withhold | xe_call_pass_count)) ? &descriptor : nullptr;
    uint32_t result = area->stop_point_active ? call_name(area, name, flags, count, arguments)
                                              : call_at_stop_point(area, name, count, arguments);
    area->dyn_call_descriptor = nullptr;
    if (traced) {
        volatile uint32_t place = result;
        rt_trace_event(rt_event_api_left, 1, uint32_t(rt_api_cbl_call), word(const_cast<uint32_t*>(&place)));
        result = place;
    }
    return result;
}

rt_thread_area* area_of_host()
{
    initialised();
    return rt_thread_area_current();
}

// COBOL text to a C string, as cob_text_to_cstr makes it with a 259-byte
// default buffer; without the text layer, up to a space or a NUL.
void text_name(const char* text, char* out)
{
    if (rt_text_needs.text_to_cstr) {
        if (rt_text_needs.text_to_cstr(text, -1, out, -1, 0) == 0)
            out[0] = 0;
        return;
    }
    uint32_t n = 0;
    while (n < ld_name_limit && text[n] && text[n] != ' ') {
        out[n] = text[n];
        n++;
    }
    out[n] = 0;
}

} // namespace

ld_entry* xe_locate_name(rt_thread_area* area, const char* name, ld_result* request)
{
    ld_result own = {};
    ld_result* r = request ? request : &own;
    char buffer[xe_name_buffer];
    size_t n = strnlen(name, xe_name_buffer);
    if (n >= xe_name_buffer) {   // never copied: not found, the name cut to what the block holds
        r->status = ld_status_not_found;
        r->error = rts_error_program_not_found;
        memcpy(r->name, name, ld_name_limit);
        r->name[ld_name_limit] = 0;
        return nullptr;
    }
    memcpy(buffer, name, n + 1);
    return ld_find_entry(area, buffer, ld_request_by_name, r);
}

uint32_t xe_call_name(rt_thread_area* area, const char* name, uint32_t count, const uint32_t* arguments)
{
    area->dyn_call_descriptor = nullptr;   // a call without a count descriptor
    return call_name(area, name, 0, count, arguments);
}

uint64_t xe_call_entry(rt_thread_area* area, ld_entry* entry, uint32_t count, const uint32_t* arguments)
{
    return enter(area, entry, count, arguments);
}

int CBL_CALL(const char* name, uint32_t flags, uint32_t count, uint32_t reserved, const uint32_t* arguments)
{
    uint32_t block = 0, context = 0;
    rt_thread_area* area = nullptr;
    uint32_t marker = 0;
    if (caller_context_probe(&block, &context)) {
        area = marked_area(block);
        marker = xe_call_pass_count;
    }
    if (!area)
        area = area_of_host();
    return int(call_by_name(area, marker, name, flags, count, reserved, arguments));
}

int cobcall(const char* name, int argc, void** argv)
{
    rt_thread_area* area = area_of_host();
    uint32_t count = uint32_t(argc);
    bool traced = rt_trace_on(rt_trace_api, 1);
    if (traced)
        rt_trace_event(rt_event_api_entered, 1, uint32_t(rt_api_cobcall), word(name), word(&count), word(argv));
    volatile uint32_t result =
        call_by_name(area, 0, name, xe_call_flags_stated | xe_call_pass_count, count, 0,
                     reinterpret_cast<const uint32_t*>(argv));
    if (traced)
        rt_trace_event(rt_event_api_left, 1, uint32_t(rt_api_cobcall), word(const_cast<uint32_t*>(&result)));
    return int(result);
}

int cobfunc(const char* name, int argc, void** argv)
{
    rt_thread_area* area = area_of_host();
    uint32_t count = uint32_t(argc), copy = count;
    bool traced = rt_trace_on(rt_trace_api, 1);
    if (traced) {
        rt_trace_event(rt_event_api_entered, 1, uint32_t(rt_api_cobfunc), word(name), word(&count), word(argv));
        rt_trace_event(rt_event_api_entered, 1, uint32_t(rt_api_cobcall), word(name), word(&copy), word(argv));
    }
    volatile uint32_t result =
        call_by_name(area, 0, name, xe_call_flags_stated | xe_call_pass_count, count, 0,
                     reinterpret_cast<const uint32_t*>(argv));
    if (traced)
        rt_trace_event(rt_event_api_left, 1, uint32_t(rt_api_cobcall), word(const_cast<uint32_t*>(&result)));
    if (xe_call_needs.cancel)
        xe_call_needs.cancel(name);
    if (traced)
        rt_trace_event(rt_event_api_left, 1, uint32_t(rt_api_cobfunc), word(const_cast<uint32_t*>(&result)));
    return int(result);
}

int64_t cobcallpp(void* routine, int argc, void** argv)
{
    rt_thread_area* area = area_of_host();
    xe_count_descriptor descriptor = {uint32_t(argc), 0};
    return int64_t(call_with_argument_vector(routine, uint32_t(argc), reinterpret_cast<const uint32_t*>(argv),
                                             reinterpret_cast<const call_descriptor*>(&descriptor),
                                             word(area->current_frame)));
}

ld_entry* kQ_call2(const char* name)
{
    uint32_t block = 0, context = 0;
    rt_thread_area* area = caller_context_probe(&block, &context) ? marked_area(block) : nullptr;
    if (!area)
        area = rt_thread_area_key_open() ? rt_thread_area_current() : nullptr;
    char text[xe_name_buffer];
    text_name(name, text);
    ld_result r = {};
    return ld_find_entry(area, text, ld_request_by_name, &r);
}

ld_entry* call_find_program(rt_thread_area* area, const char* name, ld_result* error)
{
    if (!area)
        area = area_of_host();
    ld_result own = {};
    ld_result* r = error ? error : &own;
    ld_entry* e = xe_locate_name(area, name, r);
    if (!e && r->error == 0)
        r->error = rts_error_program_not_found;
    return e;
}

uint64_t call_start_program()
{
    rt_thread_area* area = rt_thread_area_current();
    auto* e = static_cast<ld_entry*>(area->start_entry);
    if (!e)
        rt_assert_fail(rts_error_internal_fault, 0, ident, __FILE__, __LINE__, 0);
    area->dyn_call_descriptor = nullptr;
    return enter(area, e, 0, nullptr);
}

// ---- the call-through routines ----------------------------------------

void* xe_call_through_for(rt_thread_area* area, ld_entry* e, const char*, uint32_t through_control)
{
    if (!area)
        return nullptr;
    int32_t index = -1;
    uint8_t information = 0;
    if (e->ops && e->ops->call_information)
        reinterpret_cast<xe_call_information_routine>(e->ops->call_information)(area, e, &index, &information);
    // The name the entry was found by is the caller's buffer; the entry's own name outlives it.
    area->call_entry = e;
    area->call_name = e->name;
    area->call_index = index;
    if (!through_control && (information & xe_call_info_indexed) && index != 0)
        return reinterpret_cast<void*>(xe_call_through_indexed);
    return reinterpret_cast<void*>(xe_call_through_plain);
}

namespace {

ld_entry* call_field(rt_thread_area* area)
{
    auto* e = static_cast<ld_entry*>(area->call_entry);
    if (!e)
        rt_assert_fail(rts_error_internal_fault, 0, ident, __FILE__, __LINE__, 0);
    return e;
}

} // namespace

uint64_t xe_call_through_enter(uint32_t count, const uint32_t* arguments)
{
    rt_thread_area* area = rt_thread_area_current();
    return enter(area, call_field(area), count, arguments);
}

uint64_t xe_call_through_indexed_enter(uint32_t count, const uint32_t* arguments)
{
    rt_thread_area* area = rt_thread_area_current();
    ld_entry* e = call_field(area);
    if (!e->ops || !e->ops->call)
        rt_assert_fail(rts_error_internal_fault, 0, ident, __FILE__, __LINE__, 0);
    return reinterpret_cast<xe_kind_call_routine>(e->ops->call)(area, e, area->call_index, count, arguments);
}
