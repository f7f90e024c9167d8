// The C side of the call gates: the two execution-control routines they
// hand on to, reached through call_gate_needs until execution control
// fills it.
#include "exec/dynamic_forwarding.h"
#include "kernel/run_time_errors.h"

call_gate_hooks call_gate_needs;

extern "C" {

__attribute__((force_align_arg_pointer)) uint64_t call_gate_entry_call(const uint32_t* arguments, uint32_t context)
{
    auto call = __atomic_load_n(&call_gate_needs.entry_call, __ATOMIC_ACQUIRE);
    if (!call)
        kQt_execerr(rts_error_internal_fault);
    return call(arguments, context);
}

__attribute__((force_align_arg_pointer)) uint32_t call_gate_argument_words(uint32_t count)
{
    auto adjust = __atomic_load_n(&call_gate_needs.argument_words, __ATOMIC_ACQUIRE);
    return adjust ? adjust(count) : count;
}

} // extern "C"
