// The forwarders of the intermediate-code module's routines. Each jumps to
// its real routine with the caller's stack untouched, so that the
// arguments the caller pushed reach it unchanged and its result comes
// straight back. ld_int_forward_target binds on first use.

    .text

// In: EAX = the forwarder's index.
    .p2align 4
int_forward:
    sub $8, %esp            // the call below sees a 16-byte aligned stack
    push %eax
    call ld_int_forward_target
    add $12, %esp
    jmp *%eax

.macro forwarder name, index
    .globl \name
    .type \name, @function
    .p2align 4
\name:
    mov $\index, %eax
    jmp int_forward
    .size \name, . - \name
.endm

    // The order of the indexes of intermediate_code_bridge.h.
    forwarder _kQiD7B5, 0
    forwarder kQ_xe_onecycle, 1
    forwarder cob_db_runquery, 2

    .section .note.GNU-stack, "", @progbits
