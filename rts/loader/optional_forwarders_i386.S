// The forwarders of the optional modules' routines.
// ld_optional_forward_target binds on first use.
#include "forwarder_macros_i386.inc"

    .text

    forward_path optional_forward, ld_optional_forward_target

    // The order of the names of optional_forwarders.cpp.
    forwarder CBL_XMLIO, 0, optional_forward
    forwarder CBL_XMLIO_INTERFACE, 1, optional_forward
    forwarder CBL_XMLPARSE_INTERFACE, 2, optional_forward
    forwarder CBL_XMLPARSE_EXCEPTION, 3, optional_forward
    forwarder CBL_XMLP_INIT, 4, optional_forward
    forwarder CBL_XMLP_NEXTEVENT, 5, optional_forward
    forwarder CBL_XMLP_CLOSE, 6, optional_forward
    forwarder CBL_CEIP_USAGE, 7, optional_forward
    forwarder CBL_CEIP_EXTERNAL_USAGE, 8, optional_forward

    .section .note.GNU-stack, "", @progbits
