// The forwarders of the trace facility. Each jumps to its slot of the
// operations table with the caller's stack untouched, so that whatever
// arguments the caller pushed reach the slot unchanged and the slot's
// result comes straight back. os_ctf_forward_target picks the routine
// (loading the module on first use, or one that answers 0 before the start).

    .text

// In: EAX = the slot.
    .p2align 4
forward:
    sub $8, %esp            // the call below sees a 16-byte aligned stack
    push %eax
    call os_ctf_forward_target
    add $12, %esp
    jmp *%eax

.macro forwarder name, slot
    .globl \name
    .type \name, @function
    .p2align 4
\name:
    mov $\slot, %eax
    jmp forward
    .size \name, . - \name
.endm

    forwarder CBL_CTF_COMP_PROPERTY_GET, 0
    forwarder CBL_CTF_COMP_PROPERTY_SET, 3
    forwarder CBL_CTF_DEST, 4
    forwarder CBL_CTF_EMITTER, 5
    forwarder CBL_CTF_EMITTER_PROPERTY_GET, 6
    forwarder CBL_CTF_EMITTER_PROPERTY_SET, 7
    forwarder CBL_CTF_LEVEL, 8
    forwarder CBL_CTF_TRACE, 9
    forwarder CBL_CTF_TRACER_GET, 10
    forwarder CBL_CTF_TRACER_LEVEL_GET, 11
    forwarder cobctf_trace, 13
    forwarder cobctf_tracer_notify, 14

    .section .note.GNU-stack, "", @progbits
