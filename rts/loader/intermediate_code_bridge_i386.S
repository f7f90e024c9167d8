// The forwarders of the intermediate-code module's routines.
// ld_int_forward_target binds on first use.
#include "forwarder_macros_i386.inc"

    .text

    forward_path int_forward, ld_int_forward_target

    // The order of the indexes of intermediate_code_bridge.h.
    forwarder _kQiD7B5, 0, int_forward
    forwarder kQ_xe_onecycle, 1, int_forward
    forwarder cob_db_runquery, 2, int_forward

    .section .note.GNU-stack, "", @progbits
