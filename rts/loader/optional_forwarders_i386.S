// The forwarders of the optional modules' routines. Each jumps to its real
// routine with the caller's stack untouched, so that the arguments the
// caller pushed reach it unchanged and its result comes straight back.
// ld_optional_forward_target binds on first use.

    .text

// In: EAX = the forwarder's index.
    .p2align 4
optional_forward:
    sub $8, %esp            // the call below sees a 16-byte aligned stack
    push %eax
    call ld_optional_forward_target
    add $12, %esp
    jmp *%eax

.macro forwarder name, index
    .globl \name
    .type \name, @function
    .p2align 4
\name:
    mov $\index, %eax
    jmp optional_forward
    .size \name, . - \name
.endm

    // The order of the names of optional_forwarders.cpp.
    forwarder CBL_XMLIO, 0
    forwarder CBL_XMLIO_INTERFACE, 1
    forwarder CBL_XMLPARSE_INTERFACE, 2
    forwarder CBL_XMLPARSE_EXCEPTION, 3
    forwarder CBL_XMLP_INIT, 4
    forwarder CBL_XMLP_NEXTEVENT, 5
    forwarder CBL_XMLP_CLOSE, 6
    forwarder CBL_CEIP_USAGE, 7
    forwarder CBL_CEIP_EXTERNAL_USAGE, 8

    .section .note.GNU-stack, "", @progbits
